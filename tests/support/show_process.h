// End-to-end helpers: a private Xvfb, the show's executable running on it in
// a working directory of its own, real key presses through xdotool, and the
// window's picture as the X server shows it (Xlib loaded at run time, so the
// tests link without it).
//
// Every test starts its own X server: key presses go to the focused window,
// and tests running side by side on one shared display would take the focus
// from each other and receive each other's keys. There is no window manager:
// the window is focused before every key.
#ifndef TESTS_SUPPORT_SHOW_PROCESS_H
#define TESTS_SUPPORT_SHOW_PROCESS_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace showproc
{

using Clock = std::chrono::steady_clock;

inline void SleepMs(int Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }

inline double SecondsSince(Clock::time_point Start)
{
	return std::chrono::duration<double>(Clock::now() - Start).count();
}

// A shell command's standard output and exit status (the exit code, or
// 1000 + signal); the one place tests run a command through the shell.
struct SRun
{
	int m_Status = -1;
	std::string m_Output;
};

inline SRun Shell(const std::string& Command)
{
	SRun Run;
	FILE* p = popen(Command.c_str(), "r");
	if(!p)
		return Run;
	char aBuf[4096];
	size_t n;
	while((n = fread(aBuf, 1, sizeof(aBuf), p)) > 0)
		Run.m_Output.append(aBuf, n);
	int How = pclose(p);
	Run.m_Status = WIFEXITED(How) ? WEXITSTATUS(How) : 1000 + WTERMSIG(How);
	return Run;
}

inline std::string RunCapture(const std::string& Command) { return Shell(Command).m_Output; }

// A word the shell passes on as it stands.
inline std::string Quote(const std::string& s)
{
	std::string q = "'";
	for(char c : s)
		q += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return q + "'";
}

inline bool FileExists(const std::string& Path)
{
	struct stat St;
	return lstat(Path.c_str(), &St) == 0;
}

// The names in a directory, without the hidden ones, sorted.
inline std::vector<std::string> ListDir(const std::string& Dir)
{
	std::vector<std::string> Names;
	if(DIR* d = opendir(Dir.c_str()))
	{
		while(dirent* e = readdir(d))
			if(e->d_name[0] != '.')
				Names.push_back(e->d_name);
		closedir(d);
	}
	std::sort(Names.begin(), Names.end());
	return Names;
}

// The repository's content seen from Dir/content, linked entry by entry, so
// that a test can leave out files of content/shared (and put its own there).
inline bool LinkContent(const std::string& Dir, const std::vector<std::string>& WithoutShared = {})
{
	const std::string Src = std::string(TEST_SOURCE_DIR) + "/content";
	bool Ok = mkdir((Dir + "/content").c_str(), 0755) == 0 && mkdir((Dir + "/content/shared").c_str(), 0755) == 0;
	for(const std::string& n : ListDir(Src))
		if(n != "shared")
			Ok = symlink((Src + "/" + n).c_str(), (Dir + "/content/" + n).c_str()) == 0 && Ok;
	for(const std::string& n : ListDir(Src + "/shared"))
		if(std::find(WithoutShared.begin(), WithoutShared.end(), n) == WithoutShared.end())
			Ok = symlink((Src + "/shared/" + n).c_str(), (Dir + "/content/shared/" + n).c_str()) == 0 && Ok;
	return Ok;
}

// How many times What stands in Text (a log, say).
inline int CountOf(const std::string& Text, const std::string& What)
{
	int n = 0;
	for(size_t p = Text.find(What); p != std::string::npos; p = Text.find(What, p + 1))
		n++;
	return n;
}

// A private X server on a free display number; it goes with the test
// process even when that is killed.
class CXServer
{
public:
	pid_t m_Pid = -1;
	std::string m_Display;

	// A screen large enough for the window asked for (Xvfb's default screen
	// is 1280 x 1024).
	bool Start(int ScreenWidth = 1280, int ScreenHeight = 1024)
	{
		int aFds[2];
		if(pipe(aFds) != 0)
			return false;
		m_Pid = fork();
		if(m_Pid == 0)
		{
			prctl(PR_SET_PDEATHSIG, SIGTERM);
			close(aFds[0]);
			int Null = open("/dev/null", O_WRONLY);
			dup2(Null, 1);
			dup2(Null, 2);
			std::string Fd = std::to_string(aFds[1]);
			// -noreset: without it the server resets whenever its last client
			// leaves, and a connection made during the reset fails.
			std::string Screen = std::to_string(ScreenWidth) + "x" + std::to_string(ScreenHeight) + "x24";
			execlp("Xvfb", "Xvfb", "-displayfd", Fd.c_str(), "-screen", "0", Screen.c_str(), "-nolisten", "tcp",
				"-noreset", (char*)nullptr);
			_exit(127);
		}
		close(aFds[1]);
		std::string Number;
		pollfd Poll = {aFds[0], POLLIN, 0};
		auto Start = Clock::now();
		while(SecondsSince(Start) < 15 && Number.find('\n') == std::string::npos)
		{
			char c;
			if(poll(&Poll, 1, 100) > 0)
			{
				if(read(aFds[0], &c, 1) != 1)
					break;
				Number += c;
			}
		}
		close(aFds[0]);
		if(Number.find('\n') == std::string::npos)
			return false;
		m_Display = ":" + Number.substr(0, Number.find('\n'));
		return true;
	}

	std::string Xdo(const std::string& Args) const
	{
		return RunCapture("DISPLAY=" + m_Display + " xdotool " + Args + " 2>&1");
	}

	~CXServer()
	{
		if(m_Pid > 0)
		{
			kill(m_Pid, SIGTERM);
			waitpid(m_Pid, nullptr, 0);
		}
	}
};

// The show's executable in its own working directory, its output in a file.
class CShow
{
public:
	pid_t m_Pid = -1;
	int m_Status = -1; // the exit code, or 1000 + signal, once it has ended
	std::string m_OutFile;

	// Env: NAME=value entries set, NAME entries taken away, in this order.
	bool Start(const std::string& Exe, const std::vector<std::string>& Args, const std::string& Cwd,
		const std::vector<std::string>& Env, const std::string& OutName = "show.out")
	{
		m_OutFile = Cwd + "/" + OutName;
		// Emptied before the child runs: a later look must not find the
		// output of an earlier run in the same directory.
		close(open(m_OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
		m_Pid = fork();
		if(m_Pid == 0)
		{
			prctl(PR_SET_PDEATHSIG, SIGKILL);
			if(chdir(Cwd.c_str()) != 0)
				_exit(126);
			int Out = open(m_OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			dup2(Out, 1);
			dup2(Out, 2);
			for(const std::string& e : Env)
			{
				size_t Eq = e.find('=');
				if(Eq == std::string::npos)
					unsetenv(e.c_str());
				else
					setenv(e.substr(0, Eq).c_str(), e.substr(Eq + 1).c_str(), 1);
			}
			std::vector<char*> Argv;
			Argv.push_back((char*)Exe.c_str());
			for(const std::string& a : Args)
				Argv.push_back((char*)a.c_str());
			Argv.push_back(nullptr);
			execv(Exe.c_str(), Argv.data());
			_exit(127);
		}
		return m_Pid > 0;
	}

	bool Running()
	{
		if(m_Pid <= 0)
			return false;
		int How;
		if(waitpid(m_Pid, &How, WNOHANG) == m_Pid)
		{
			m_Status = WIFEXITED(How) ? WEXITSTATUS(How) : 1000 + WTERMSIG(How);
			m_Pid = -1;
			return false;
		}
		return true;
	}

	// True once the process has ended.
	bool Wait(double Seconds)
	{
		auto Start = Clock::now();
		while(Running())
		{
			if(SecondsSince(Start) > Seconds)
				return false;
			SleepMs(20);
		}
		return true;
	}

	std::string Output() const { return ReadWholeFile(m_OutFile); }

	// Waits until Done(output) holds or the show ends; whether it held.
	template <typename F>
	bool WaitUntil(F Done, double Seconds)
	{
		auto Start = Clock::now();
		while(SecondsSince(Start) < Seconds)
		{
			if(Done(Output()))
				return true;
			if(!Running())
				return Done(Output());
			SleepMs(30);
		}
		return false;
	}

	bool WaitForOutput(const std::string& Text, double Seconds)
	{
		return WaitUntil([&](const std::string& Out) { return Out.find(Text) != std::string::npos; }, Seconds);
	}

	void Kill()
	{
		if(m_Pid > 0)
		{
			kill(m_Pid, SIGKILL);
			waitpid(m_Pid, nullptr, 0);
			m_Pid = -1;
		}
	}

	~CShow() { Kill(); }
};

// The window's picture, read with Xlib.
class CWindowPicture
{
public:
	int m_Width = 0, m_Height = 0;
	std::vector<unsigned> m_Pixels; // 0xRRGGBB, rows from the top

	void Resize(int Width, int Height)
	{
		m_Width = Width;
		m_Height = Height;
		m_Pixels.resize((size_t)Width * Height);
	}
	unsigned At(int x, int y) const { return m_Pixels[(size_t)y * m_Width + x]; }
	bool operator==(const CWindowPicture& o) const
	{
		return m_Width == o.m_Width && m_Height == o.m_Height && m_Pixels == o.m_Pixels;
	}
	bool operator!=(const CWindowPicture& o) const { return !(*this == o); }
};

class CXlib
{
public:
	bool Open(const std::string& DisplayName)
	{
		if(m_pDisplay)
			return true;
		if(!m_pLib)
			m_pLib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
		if(!m_pLib)
			return false;
		m_pOpen = (Display * (*)(const char*)) dlsym(m_pLib, "XOpenDisplay");
		m_pClose = (int (*)(Display*))dlsym(m_pLib, "XCloseDisplay");
		m_pGetImage = (XImage * (*)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int))
			dlsym(m_pLib, "XGetImage");
		if(!m_pOpen || !m_pClose || !m_pGetImage)
			return false;
		m_pDisplay = m_pOpen(DisplayName.c_str());
		return m_pDisplay != nullptr;
	}

	bool Grab(unsigned long Win, int Width, int Height, CWindowPicture* pPicture)
	{
		if(!m_pDisplay)
			return false;
		XImage* pImage = m_pGetImage(m_pDisplay, Win, 0, 0, Width, Height, AllPlanes, ZPixmap);
		if(!pImage)
			return false;
		pPicture->Resize(Width, Height);
		for(int y = 0; y < Height; y++)
			for(int x = 0; x < Width; x++)
			{
				unsigned long p = XGetPixel(pImage, x, y);
				pPicture->m_Pixels[(size_t)y * Width + x] = (Channel(p, pImage->red_mask) << 16) |
					(Channel(p, pImage->green_mask) << 8) | Channel(p, pImage->blue_mask);
			}
		XDestroyImage(pImage);
		return true;
	}

	// Before the server goes: Xlib ends the process when it loses a
	// connection.
	void Close()
	{
		if(m_pDisplay)
			m_pClose(m_pDisplay);
		m_pDisplay = nullptr;
	}

	~CXlib()
	{
		Close();
		if(m_pLib)
			dlclose(m_pLib);
	}

private:
	static unsigned Channel(unsigned long Pixel, unsigned long Mask)
	{
		if(!Mask)
			return 0;
		int Shift = 0;
		while(!((Mask >> Shift) & 1))
			Shift++;
		unsigned long Max = Mask >> Shift;
		return (unsigned)(((Pixel & Mask) >> Shift) * 255 / Max);
	}

	void* m_pLib = nullptr;
	Display* (*m_pOpen)(const char*) = nullptr;
	int (*m_pClose)(Display*) = nullptr;
	XImage* (*m_pGetImage)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
	Display* m_pDisplay = nullptr;
};

// One "clock" line of the show's log (DEMO_TRACE_CLOCK=1): the time the next
// frame is drawn with.
struct SClockLine
{
	double m_Time;
	long long m_Tick; // microseconds of the wall clock when it was computed
	bool m_Paused;
};

inline std::vector<SClockLine> ParseClock(const std::string& Log)
{
	std::vector<SClockLine> Lines;
	const std::string Marker = "[demo]: clock ";
	for(size_t p = Log.find(Marker); p != std::string::npos; p = Log.find(Marker, p + 1))
	{
		size_t End = Log.find('\n', p);
		if(End == std::string::npos)
			break; // still being written
		std::string Line = Log.substr(p + Marker.size(), End - p - Marker.size());
		SClockLine c;
		char aState[16] = {0};
		if(sscanf(Line.c_str(), "%lf s at tick %lld, %15s", &c.m_Time, &c.m_Tick, aState) != 3)
			continue;
		c.m_Paused = std::string(aState) == "paused";
		Lines.push_back(c);
	}
	return Lines;
}

// The show on a private X server, its window found: the one way the
// end-to-end tests start, drive (keys through xdotool), picture and stop the
// show.
class CShowOnScreen
{
public:
	CXServer m_X;
	CShow m_Show;
	CXlib m_Xlib;
	std::string m_Window; // the window's id, as xdotool names it
	std::string m_Found;  // what the search for windows titled Demo found
	int m_Width = 0, m_Height = 0;

	// Starts the X server (once, large enough for the window), then the show
	// in Cwd with Args (and "-w Width -h Height" when Width is given), the
	// display, the dummy audio driver and SDL's X11 driver in its environment
	// before Env; waits for "[demo]: Started", the point from which its
	// window is final, and finds that window.
	::testing::AssertionResult Start(const std::string& Cwd, std::vector<std::string> Args,
		const std::vector<std::string>& Env = {}, int Width = 0, int Height = 0, double StartSeconds = 60)
	{
		m_Width = Width;
		m_Height = Height;
		if(Width > 0)
			Args.insert(Args.end(), {"-w", std::to_string(Width), "-h", std::to_string(Height)});
		if(m_X.m_Pid <= 0 && !m_X.Start(std::max(Width, 1280), std::max(Height, 1024)))
			return ::testing::AssertionFailure() << "cannot start Xvfb";
		std::vector<std::string> AllEnv = {"DISPLAY=" + m_X.m_Display, "SDL_AUDIODRIVER=dummy",
			"SDL_VIDEODRIVER=x11"}; // never a text-console fallback
		AllEnv.insert(AllEnv.end(), Env.begin(), Env.end());
		if(!m_Show.Start(DEMO_EXECUTABLE, Args, Cwd, AllEnv))
			return ::testing::AssertionFailure() << "cannot start the show";
		if(!m_Show.WaitForOutput("[demo]: Started", StartSeconds))
			return ::testing::AssertionFailure() << "the show did not start";
		m_Found = m_X.Xdo("search --name '^Demo$'");
		m_Window = m_Found.substr(0, m_Found.find('\n'));
		if(m_Window.empty())
			return ::testing::AssertionFailure() << "no window titled Demo";
		if(!m_Xlib.Open(m_X.m_Display))
			return ::testing::AssertionFailure() << "cannot open the display with Xlib";
		return ::testing::AssertionSuccess();
	}

	std::string Xdo(const std::string& Args) const { return m_X.Xdo(Args); }

	// Keys are read from one snapshot per frame: a key held for Ms.
	void Key(const std::string& Name, int Ms)
	{
		char aCmd[256];
		snprintf(aCmd, sizeof(aCmd), "windowfocus --sync %s keydown %s sleep %.3f keyup %s", m_Window.c_str(),
			Name.c_str(), Ms / 1000.0, Name.c_str());
		m_X.Xdo(aCmd);
	}
	void Tap(const std::string& Name) { Key(Name, 15); }

	// The window's picture now (a failed grab fails the test).
	CWindowPicture Grab()
	{
		CWindowPicture Picture;
		EXPECT_TRUE(m_Xlib.Grab(std::stoul(m_Window), m_Width, m_Height, &Picture));
		return Picture;
	}

	// The picture once two grabs Frames frames apart agree.
	CWindowPicture SteadyPicture(size_t Frames)
	{
		CWindowPicture Last = Grab();
		for(int i = 0; i < 20; i++)
		{
			WaitFrames(Frames);
			CWindowPicture Now = Grab();
			if(Now == Last)
				return Now;
			Last = Now;
		}
		ADD_FAILURE() << "the paused picture does not stand still";
		return Last;
	}

	std::string Output() const { return m_Show.Output(); }
	std::vector<SClockLine> ClockLines() const { return ParseClock(m_Show.Output()); }

	// Whether a clock line from the From'th on satisfies Done in time.
	template <typename F>
	bool WaitForClock(size_t From, F Done, double Seconds = 30)
	{
		return m_Show.WaitUntil(
			[&](const std::string& Out) {
				std::vector<SClockLine> Lines = ParseClock(Out);
				for(size_t i = From; i < Lines.size(); i++)
					if(Done(Lines[i]))
						return true;
				return false;
			},
			Seconds);
	}

	// Whether N more frames are drawn in time.
	bool WaitFrames(size_t N, double Seconds = 30)
	{
		size_t Now = ClockLines().size();
		return m_Show.WaitUntil([&](const std::string& Out) { return ParseClock(Out).size() >= Now + N; }, Seconds);
	}

	bool WaitForLog(const std::string& Text, int Times = 1, double Seconds = 30)
	{
		return m_Show.WaitUntil([&](const std::string& Out) { return CountOf(Out, Text) >= Times; }, Seconds);
	}

	// Ends the show with a tap of Escape; its exit status.
	int TapEscape()
	{
		Tap("Escape");
		bool Ended = m_Show.Wait(30);
		EXPECT_TRUE(Ended) << "a tap of Escape did not end the show";
		return Ended ? m_Show.m_Status : -1;
	}

	// Holds Escape until the show has ended; its exit status, or -1.
	int PressEscape(double Seconds)
	{
		m_X.Xdo("windowfocus --sync " + m_Window + " keydown Escape");
		bool Ended = m_Show.Wait(Seconds);
		m_X.Xdo("keyup Escape");
		return Ended ? m_Show.m_Status : -1;
	}

	// The show first, then the connection, then (with this object) the server.
	void Stop()
	{
		m_Show.Kill();
		m_Xlib.Close();
	}

	~CShowOnScreen() { Stop(); }
};

} // namespace showproc

#endif
