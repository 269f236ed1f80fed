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
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "scratch_dir.h"

namespace showproc
{

using Clock = std::chrono::steady_clock;

inline void SleepMs(int Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }

inline double SecondsSince(Clock::time_point Start)
{
	return std::chrono::duration<double>(Clock::now() - Start).count();
}

inline std::string RunCapture(const std::string& Cmd)
{
	std::string Out;
	FILE* p = popen(Cmd.c_str(), "r");
	if(!p)
		return Out;
	char aBuf[4096];
	size_t n;
	while((n = fread(aBuf, 1, sizeof(aBuf), p)) > 0)
		Out.append(aBuf, n);
	pclose(p);
	return Out;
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

	bool Start(const std::string& Exe, const std::vector<std::string>& Args, const std::string& Cwd,
		const std::vector<std::string>& Env)
	{
		m_OutFile = Cwd + "/show.out";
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
		pPicture->m_Width = Width;
		pPicture->m_Height = Height;
		pPicture->m_Pixels.resize((size_t)Width * Height);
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

} // namespace showproc

#endif
