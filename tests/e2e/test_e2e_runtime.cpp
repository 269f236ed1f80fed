// End-to-end: the real executable on a real X server, driven by real key
// presses (XTEST through xdotool) and by the window-close message a window
// manager would send.
//
// Every test starts its own Xvfb: key presses go to the focused window, and
// tests running side by side on one shared display would take the focus from
// each other and receive each other's keys.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "support/show_process.h"
#include "support/wavpack_track.h"

namespace
{

using namespace showproc;

class EndToEnd : public ::testing::Test
{
protected:
	CShowOnScreen m_Run;
	CScratchDir m_Scratch{"demo_e2e"};
	const std::string& m_Dir = m_Scratch.Dir();

	void SetUp() override
	{
		ASSERT_TRUE(m_Scratch.Ok());
		// The project's content, with a music track of our own in place of
		// the shipped one.
		LinkContent(m_Dir, {"music.wv"});
	}

	void TearDown() override
	{
		if(HasFailure())
			printf("--- output of the show on display %s ---\n%s\n", m_Run.m_X.m_Display.c_str(), m_Run.m_Show.Output().c_str());
		m_Run.m_Show.Kill();
	}

	void PutMusic(int seconds, int block_samples = 0)
	{
		track::SFormat Fmt;
		Fmt.m_BlockSamples = block_samples;
		std::string Data = track::Encode(track::CounterTrack(seconds * 44100), Fmt);
		ASSERT_FALSE(Data.empty());
		ASSERT_TRUE(track::WriteFile(m_Dir + "/content/shared/music.wv", Data));
	}

	void StartShow(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
	{
		ASSERT_TRUE(m_Run.Start(m_Dir, args, env, 0, 0, 30));
		ASSERT_EQ(m_Run.m_Found.find('\n'), m_Run.m_Found.size() - 1)
			<< "more than one window titled Demo: " << m_Run.m_Found;
	}

	// Keys are read from one snapshot per frame: hold each longer than a frame.
	void HoldKey(const std::string& key, int ms = 200) { m_Run.Key(key, ms); }

	// Holds Escape until the show has ended; its exit status.
	int PressEscape()
	{
		int ExitStatus = m_Run.PressEscape(30);
		EXPECT_NE(ExitStatus, -1) << "the show did not end on Escape";
		return ExitStatus;
	}
};

TEST_F(EndToEnd, NoArgumentsOpensAn854x480WindowTitledDemoAndEscapeEndsIt)
{
	PutMusic(3);
	StartShow({});
	std::string Geometry = m_Run.m_X.Xdo("getwindowgeometry " + m_Run.m_Window);
	EXPECT_NE(Geometry.find("Geometry: 854x480"), std::string::npos) << Geometry;
	std::string Names = RunCapture("DISPLAY=" + m_Run.m_X.m_Display + " xprop -id " + m_Run.m_Window + " WM_NAME WM_ICON_NAME");
	EXPECT_NE(Names.find("WM_NAME(STRING) = \"Demo\""), std::string::npos) << Names;
	EXPECT_NE(Names.find("WM_ICON_NAME(STRING) = \"Demo\""), std::string::npos) << Names;

	SleepMs(300);
	EXPECT_FALSE(m_Run.m_Show.Wait(0)) << "the show ended by itself";
	EXPECT_EQ(PressEscape(), 0);

	std::string Out = m_Run.m_Show.Output();
	EXPECT_NE(Out.find("[demo]: screen res = (854,480)\n"), std::string::npos);
	EXPECT_NE(Out.find("[demo]: viewport size = (854,480) pos = (0,0)\n"), std::string::npos);
	EXPECT_NE(Out.find("[sound]: freq=44100 format=8010 channels=2\n"), std::string::npos);
	EXPECT_LT(Out.find("[demo]: Disable clamp"), Out.find("[demo]: Started"));
}

TEST_F(EndToEnd, CommandLineMistakesPrintTheirTextAndExitWith255BeforeAnyWindow)
{
	const std::string Usage =
		"  -w N     Resolution width\n"
		"  -h N     Resolution height\n"
		"  -f       Fullscreen\n"
		"  -win     Windowed\n"
		"\n";
	const struct
	{
		std::vector<std::string> m_Args;
		std::string m_Output;
	} aCases[] = {
		{{"--help"}, Usage},
		{{"--HELP"}, Usage},
		{{"-h"}, Usage}, // "-h" as the last word asks for help
		{{"/?"}, Usage},
		{{"-h", "600", "-H"}, Usage},
		{{"-w"}, "-w needs value\n"},
		{{"kelvo", "-W"}, "-w needs value\n"},
		{{"-invertmouse"}, "-invertmouse needs value\n"},
		{{"bogus"}, "unrecognized option 'bogus'\n\n" + Usage},
		{{"-w", "100", "-x", "--help"}, "unrecognized option '-x'\n\n" + Usage}, // the first mistake ends it
		{{"vire", "-invertmouse", "1", "tesk", "-f", "-capture", "-win", "extra"}, "unrecognized option 'extra'\n\n" + Usage},
	};
	for(const auto& c : aCases)
	{
		std::string Args;
		for(const std::string& a : c.m_Args)
			Args += a + " ";
		SCOPED_TRACE(Args);
		// No display at all: had it tried to open a window it would have
		// failed with status 1 instead.
		CShow Run;
		ASSERT_TRUE(Run.Start(DEMO_EXECUTABLE, c.m_Args, m_Dir, {"DISPLAY", "SDL_VIDEODRIVER=x11"}));
		ASSERT_TRUE(Run.Wait(10));
		EXPECT_EQ(Run.m_Status, 255);
		EXPECT_EQ(Run.Output(), c.m_Output);
	}
}

TEST_F(EndToEnd, KeywordsAndOptionsAreCaseInsensitiveAndTheLastWordWins)
{
	PutMusic(3);
	StartShow({"KELVO", "-W", "999", "-w", "320", "-H", "200", "-F", "-WIN", "-invertmouse", "0"});
	std::string Geometry = m_Run.m_X.Xdo("getwindowgeometry " + m_Run.m_Window);
	EXPECT_NE(Geometry.find("Geometry: 320x200"), std::string::npos) << Geometry;
	EXPECT_EQ(PressEscape(), 0);
	EXPECT_NE(m_Run.m_Show.Output().find("[demo]: viewport size = (320,180) pos = (0,10)\n"), std::string::npos);
}

// Without a playable track the show still opens its audio device at a rate
// every device offers, and plays silently on the wall clock.
TEST_F(EndToEnd, WithoutAMusicFileTheShowRunsSilently)
{
	StartShow({"kelvo", "-w", "320", "-h", "180"});
	SleepMs(300);
	EXPECT_EQ(PressEscape(), 0);
	std::string Out = m_Run.m_Show.Output();
	EXPECT_NE(Out.find("cannot open music 'content/shared/music.wv'"), std::string::npos);
	EXPECT_NE(Out.find("[sound]: freq=44100 format=8010 channels=2\n"), std::string::npos);
}

TEST_F(EndToEnd, WithAnUndecodableMusicFileTheShowRunsSilently)
{
	ASSERT_TRUE(track::WriteFile(m_Dir + "/content/shared/music.wv", "RIFF, but not WavPack"));
	StartShow({"kelvo", "-w", "320", "-h", "180"});
	SleepMs(300);
	EXPECT_EQ(PressEscape(), 0);
	std::string Out = m_Run.m_Show.Output();
	const std::string Lol = "[demo]: failed to load music, lol\n";
	size_t At = Out.find(Lol);
	ASSERT_NE(At, std::string::npos) << Out;
	// The next line says which file and why.
	std::string Next = Out.substr(At + Lol.size(), Out.find('\n', At + Lol.size()) - At - Lol.size());
	EXPECT_EQ(Next.find("[demo]: music 'content/shared/music.wv' cannot be read: "), 10u) << Next;
	EXPECT_NE(Next.find("WavPack"), std::string::npos) << "no reason given: " << Next;
	EXPECT_NE(Out.find("[sound]: freq=44100 format=8010 channels=2\n"), std::string::npos);
}

TEST_F(EndToEnd, ClosingTheWindowEndsWithStatusZero)
{
	PutMusic(3);
	StartShow({"kelvo", "-w", "320", "-h", "180"});

	// What a window manager's close button does: WM_DELETE_WINDOW through
	// WM_PROTOCOLS. Xlib is loaded at run time so the test links without it.
	void* pLib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
	ASSERT_NE(pLib, nullptr);
	auto pOpen = (Display * (*)(const char*)) dlsym(pLib, "XOpenDisplay");
	auto pAtom = (Atom(*)(Display*, const char*, Bool))dlsym(pLib, "XInternAtom");
	auto pSend = (Status(*)(Display*, Window, Bool, long, XEvent*))dlsym(pLib, "XSendEvent");
	auto pSync = (int (*)(Display*, Bool))dlsym(pLib, "XSync");
	auto pClose = (int (*)(Display*))dlsym(pLib, "XCloseDisplay");
	ASSERT_TRUE(pOpen && pAtom && pSend && pSync && pClose);
	Display* pDisplay = pOpen(m_Run.m_X.m_Display.c_str());
	ASSERT_NE(pDisplay, nullptr);
	Window Win = std::stoul(m_Run.m_Window);
	XEvent Event;
	memset(&Event, 0, sizeof(Event));
	Event.xclient.type = ClientMessage;
	Event.xclient.window = Win;
	Event.xclient.message_type = pAtom(pDisplay, "WM_PROTOCOLS", False);
	Event.xclient.format = 32;
	Event.xclient.data.l[0] = pAtom(pDisplay, "WM_DELETE_WINDOW", False);
	Event.xclient.data.l[1] = CurrentTime;
	EXPECT_NE(pSend(pDisplay, Win, False, NoEventMask, &Event), 0);
	pSync(pDisplay, False);
	pClose(pDisplay);
	dlclose(pLib);

	ASSERT_TRUE(m_Run.m_Show.Wait(15)) << "the show did not end when its window was closed";
	EXPECT_EQ(m_Run.m_Show.m_Status, 0);
}

TEST_F(EndToEnd, CaptureWritesNumberedPngFramesAndLeavesNoTga)
{
	PutMusic(3);
	mkdir((m_Dir + "/frames").c_str(), 0755);
	StartShow({"kelvo", "-capture", "-w", "160", "-h", "90"});
	auto Deadline = Clock::now() + std::chrono::seconds(30);
	while(Clock::now() < Deadline && !FileExists(m_Dir + "/frames/00002.png"))
		SleepMs(50);
	EXPECT_EQ(PressEscape(), 0);

	std::vector<std::string> Files = ListDir(m_Dir + "/frames");
	ASSERT_GE(Files.size(), 3u);
	for(size_t i = 0; i < Files.size(); i++)
	{
		char aName[32];
		snprintf(aName, sizeof(aName), "%05d.png", (int)i);
		EXPECT_EQ(Files[i], aName); // numbered from 0 without gaps, and no .tga
		// The picture is the whole window: the PNG header holds 160 x 90.
		std::string Png = ReadWholeFile(m_Dir + "/frames/" + Files[i]);
		ASSERT_GE(Png.size(), 24u);
		const unsigned char* p = (const unsigned char*)Png.data();
		EXPECT_EQ(memcmp(p + 12, "IHDR", 4), 0);
		EXPECT_EQ((p[16] << 24) | (p[17] << 16) | (p[18] << 8) | p[19], 160);
		EXPECT_EQ((p[20] << 24) | (p[21] << 16) | (p[22] << 8) | p[23], 90);
	}
	std::string Out = m_Run.m_Show.Output();
	EXPECT_NE(Out.find("][]: saving frame 0\n"), std::string::npos);
	EXPECT_NE(Out.find("][]: saving frame 2\n"), std::string::npos);
}

// The converter of a frame runs while the next frame is drawn, but one at a
// time and in frame order, and the show does not end before the last one is
// done: a slow stand-in converter records when each run starts and ends.
TEST_F(EndToEnd, CaptureConvertsOneFrameAtATimeInOrderAndFinishesBeforeExit)
{
	PutMusic(3);
	mkdir((m_Dir + "/frames").c_str(), 0755);
	std::string Bin = m_Dir + "/bin";
	mkdir(Bin.c_str(), 0755);
	FILE* pScript = fopen((Bin + "/convert").c_str(), "w");
	ASSERT_TRUE(pScript);
	// Input first, output last, whatever options come between.
	fputs("#!/bin/sh\necho \"start $1\" >> convert.log\nsleep 0.2\nfor out; do :; done\ncp \"$1\" \"$out\"\n"
		  "echo \"end $1\" >> convert.log\n",
		pScript);
	fclose(pScript);
	chmod((Bin + "/convert").c_str(), 0755);

	StartShow({"kelvo", "-capture", "-w", "160", "-h", "90"}, {"PATH=" + Bin + ":/usr/bin:/bin"});
	auto Deadline = Clock::now() + std::chrono::seconds(30);
	while(Clock::now() < Deadline && !FileExists(m_Dir + "/frames/00003.png"))
		SleepMs(20);
	EXPECT_EQ(PressEscape(), 0);

	// Every frame saved has its picture, and no TGA file is left.
	std::string Out = m_Run.m_Show.Output();
	int Saved = CountOf(Out, "][]: saving frame ");
	ASSERT_GE(Saved, 4);
	std::vector<std::string> Files = ListDir(m_Dir + "/frames");
	ASSERT_EQ((int)Files.size(), Saved);
	std::string Expected;
	for(int i = 0; i < Saved; i++)
	{
		char aName[32];
		snprintf(aName, sizeof(aName), "%05d.png", i);
		EXPECT_EQ(Files[i], aName);
		Expected += std::string("start frames/") + aName + "\n";
		Expected += std::string("end frames/") + aName + "\n";
	}
	// "start frames/00000.tga", "end frames/00000.tga", "start frames/00001.tga", ...
	for(size_t p = Expected.find(".png"); p != std::string::npos; p = Expected.find(".png", p))
		Expected.replace(p, 4, ".tga");
	EXPECT_EQ(ReadWholeFile(m_Dir + "/convert.log"), Expected);
}

TEST_F(EndToEnd, CaptureWithoutAFramesDirectorySaysSoOnceAndGoesOn)
{
	PutMusic(3);
	StartShow({"kelvo", "-capture", "-w", "160", "-h", "90"});
	EXPECT_TRUE(m_Run.m_Show.WaitForOutput("][]: saving frame 5\n", 20));
	EXPECT_EQ(PressEscape(), 0);
	std::string Out = m_Run.m_Show.Output();
	EXPECT_EQ(CountOf(Out, "cannot write 'frames/"), 1) << Out;
	EXPECT_NE(Out.find("the directory 'frames'"), std::string::npos);
	EXPECT_FALSE(FileExists(m_Dir + "/frames")); // not created behind the user's back
}

// The bytes the show hands to the audio device, as SDL's disk driver writes
// them, cut into device buffers and compared with what wvunpack decodes.
class DiskAudio : public EndToEnd
{
protected:
	std::string m_Ref;   // the decoded track
	std::string m_Out;   // what the device received
	size_t m_Buffer = 0; // device buffer in bytes

	void StartDiskShow(int seconds)
	{
		PutMusic(seconds, 4410);
		ASSERT_EQ(system(("wvunpack -q -y -r " + m_Dir + "/content/shared/music.wv -o " + m_Dir + "/ref.raw >/dev/null 2>&1").c_str()), 0);
		m_Ref = ReadWholeFile(m_Dir + "/ref.raw");
		ASSERT_EQ(m_Ref.size(), (size_t)seconds * 44100 * 4);
		// 20 ms between buffers of ~46 ms: the track plays a little over
		// twice as fast as real time.
		StartShow({"kelvo", "-w", "320", "-h", "180"},
			{"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + m_Dir + "/out.raw", "SDL_DISKAUDIODELAY=20"});
		std::string Out = m_Run.m_Show.Output();
		size_t p = Out.find("buffer samples=");
		ASSERT_NE(p, std::string::npos);
		m_Buffer = 4 * (size_t)atoi(Out.c_str() + p + 15);
		ASSERT_GT(m_Buffer, 0u);
	}

	void Finish()
	{
		EXPECT_EQ(PressEscape(), 0);
		m_Out = ReadWholeFile(m_Dir + "/out.raw");
	}

	// One entry per device buffer: -1 for silence, else the track frame it
	// starts at. A buffer that is neither silence nor exactly the track's
	// bytes at that frame fails the test.
	std::vector<long> Buffers()
	{
		std::vector<long> v;
		for(size_t Off = 0; Off + m_Buffer <= m_Out.size(); Off += m_Buffer)
		{
			const unsigned char* p = (const unsigned char*)m_Out.data() + Off;
			bool Silent = true;
			for(size_t i = 0; i < m_Buffer && Silent; i++)
				Silent = p[i] == 0;
			if(Silent)
			{
				v.push_back(-1);
				continue;
			}
			long Frame = track::CounterFrameAt(p);
			EXPECT_GE(Frame, 0) << "buffer " << v.size() << " is neither silence nor track data";
			if(Frame < 0 || (size_t)Frame * 4 + m_Buffer > m_Ref.size())
			{
				v.push_back(-2);
				continue;
			}
			EXPECT_EQ(memcmp(p, m_Ref.data() + Frame * 4, m_Buffer), 0) << "buffer " << v.size() << " differs from the track at frame " << Frame;
			v.push_back(Frame);
		}
		return v;
	}
};

TEST_F(DiskAudio, TheDeviceReceivesTheDecodedTrackFromItsStart)
{
	StartDiskShow(6);
	SleepMs(1000);
	Finish();

	std::vector<long> v = Buffers();
	size_t i = 0;
	while(i < v.size() && v[i] == -1) // silence while the device waited for the start
		i++;
	ASSERT_LT(i + 5, v.size()) << "fewer than five buffers of music were played";
	for(long Expected = 0; i < v.size(); i++, Expected += m_Buffer / 4)
		ASSERT_EQ(v[i], Expected) << "buffer " << i;
}

TEST_F(DiskAudio, SilenceWhilePausedAndJumpsOnTheSeekKeys)
{
	StartDiskShow(20);
	const long F = 44100;
	SleepMs(500);
	HoldKey("space"); // pause
	SleepMs(400);
	HoldKey("space"); // resume
	SleepMs(300);
	HoldKey("Right");
	SleepMs(300);
	HoldKey("Left");
	SleepMs(300);
	HoldKey("Down");
	SleepMs(300);
	HoldKey("Up");
	SleepMs(300);
	HoldKey("2"); // cue at 14 s
	SleepMs(300);
	Finish();

	std::vector<long> v = Buffers();
	size_t i = 0;
	while(i < v.size() && v[i] == -1)
		i++;
	ASSERT_LT(i, v.size());
	EXPECT_EQ(v[i], 0) << "the music does not start at its beginning";

	// Walk the buffers: each continues the one before, except where the
	// pause put silence in between or a seek moved the position.
	int Pauses = 0;
	std::vector<long> Jumps; // frames skipped (negative: back) at each seek
	std::vector<long> Targets;
	long Next = v[i] + (long)m_Buffer / 4;
	for(i++; i < v.size(); i++)
	{
		if(v[i] == -1)
		{
			size_t j = i;
			while(j < v.size() && v[j] == -1)
				j++;
			if(j == v.size())
				break;
			Pauses++;
			EXPECT_EQ(v[j], Next) << "after the pause the music does not go on from the same byte";
			i = j;
		}
		if(v[i] != Next)
		{
			Jumps.push_back(v[i] - Next);
			Targets.push_back(v[i]);
		}
		Next = v[i] + (long)m_Buffer / 4;
	}
	EXPECT_EQ(Pauses, 1);
	ASSERT_EQ(Jumps.size(), 5u);
	EXPECT_EQ(Jumps[0], F);        // Right: one second forward
	EXPECT_EQ(Jumps[1], -F);       // Left: one second back
	EXPECT_EQ(Jumps[2], F / 50);   // Down: a fiftieth forward
	EXPECT_EQ(Jumps[3], -F / 50);  // Up: a fiftieth back
	EXPECT_EQ(Targets[4], 14 * F); // "2": the cue at 14 s
}

} // namespace
