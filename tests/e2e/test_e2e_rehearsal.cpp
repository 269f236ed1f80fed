// End-to-end: rehearsing the show as a user does on a software renderer,
// with real key presses (XTEST through xdotool) on a real window under Xvfb.
//
// Frames are made slow the way a user meets them: a large window of the
// ray-traced still life draws a few frames per second on llvmpipe, so a
// 15 ms tap goes down and up between two keyboard snapshots. The show logs
// its clock once per frame (DEMO_TRACE_CLOCK), which is how the test reads the
// show time, the pause state and the frame times from outside. Captured
// frames are compared between a run with a tap of F1 and one without.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "support/show_process.h"

namespace
{

using namespace showproc;

const char* const OVERLAY_NO_FONT = "the rehearsal overlay has no font";

std::string FrameFile(const std::string& Dir, int Frame)
{
	char aName[32];
	snprintf(aName, sizeof(aName), "/%05d.png", Frame);
	return Dir + aName;
}

// A captured frame as the show wrote it: the stand-in converter below keeps
// the TGA bytes (18-byte header, blue-green-red rows from the bottom).
bool ReadCapturedFrame(const std::string& Path, CWindowPicture* pPicture)
{
	std::string Tga = ReadWholeFile(Path);
	if(Tga.size() < 18)
		return false;
	const unsigned char* p = (const unsigned char*)Tga.data();
	int Width = p[12] | (p[13] << 8), Height = p[14] | (p[15] << 8);
	if(Tga.size() != 18 + (size_t)Width * Height * 3)
		return false;
	pPicture->Resize(Width, Height);
	for(int y = 0; y < Height; y++)
		for(int x = 0; x < Width; x++)
		{
			const unsigned char* q = p + 18 + ((size_t)(Height - 1 - y) * Width + x) * 3;
			pPicture->m_Pixels[(size_t)y * Width + x] = (q[2] << 16) | (q[1] << 8) | q[0];
		}
	return true;
}

// The smallest rectangle holding every pixel that differs; empty (m_X1 < 0)
// when the pictures are equal.
struct SBox
{
	int m_X0 = 1 << 30, m_Y0 = 1 << 30, m_X1 = -1, m_Y1 = -1;
	bool Empty() const { return m_X1 < 0; }
	std::string Text() const
	{
		return "(" + std::to_string(m_X0) + "," + std::to_string(m_Y0) + ")-(" + std::to_string(m_X1) + "," +
			std::to_string(m_Y1) + ")";
	}
};

SBox Difference(const CWindowPicture& a, const CWindowPicture& b)
{
	SBox Box;
	for(int y = 0; y < a.m_Height; y++)
		for(int x = 0; x < a.m_Width; x++)
			if(a.At(x, y) != b.At(x, y))
			{
				Box.m_X0 = std::min(Box.m_X0, x);
				Box.m_Y0 = std::min(Box.m_Y0, y);
				Box.m_X1 = std::max(Box.m_X1, x);
				Box.m_Y1 = std::max(Box.m_Y1, y);
			}
	return Box;
}

class Rehearsal : public ::testing::Test
{
protected:
	CShowOnScreen m_Run;
	CScratchDir m_Scratch{"demo_rehearsal"};
	const std::string& m_Dir = m_Scratch.Dir();

	void SetUp() override
	{
		ASSERT_TRUE(m_Scratch.Ok());
	}

	void TearDown() override
	{
		if(HasFailure())
			printf("--- end of the show's output ---\n%s\n", Tail(m_Run.m_Show.Output(), 60).c_str());
		m_Run.Stop();
	}

	static std::string Tail(const std::string& Text, int Lines)
	{
		size_t p = Text.size();
		for(int i = 0; i <= Lines && p != std::string::npos && p > 0; i++)
			p = Text.rfind('\n', p - 1);
		return p == std::string::npos ? Text : Text.substr(p + 1);
	}

	// The project's content tree, file by file, without the files named.
	void LinkContent(const std::vector<std::string>& Without = {}) { showproc::LinkContent(m_Dir, Without); }

	void StartShow(const std::vector<std::string>& Args, int Width, int Height, const std::vector<std::string>& MoreEnv = {})
	{
		std::vector<std::string> Env = {"DEMO_TRACE_CLOCK=1"};
		Env.insert(Env.end(), MoreEnv.begin(), MoreEnv.end());
		ASSERT_TRUE(m_Run.Start(m_Dir, Args, Env, Width, Height));
	}

	void Hold(const std::string& Name) { m_Run.Key(Name, 400); }

	// Seconds of one audio device buffer: the clock may run this far ahead
	// of the picture of the wall clock between two callbacks.
	double BufferSeconds() const
	{
		std::string Out = m_Run.m_Show.Output();
		size_t p = Out.find("buffer samples=");
		return p == std::string::npos ? 0 : atoi(Out.c_str() + p + 15) / 44100.0;
	}

	// Waits until the picture satisfies Done; whether it did.
	template <typename F>
	bool WaitForPicture(F Done, CWindowPicture* pPicture, double Seconds = 20)
	{
		auto Start = Clock::now();
		while(SecondsSince(Start) < Seconds && m_Run.m_Show.Running())
		{
			*pPicture = m_Run.Grab();
			if(Done(*pPicture))
				return true;
			SleepMs(50);
		}
		return false;
	}

	// Reaches the still life (cue "2", 14 s) and pauses there.
	void PauseInTheStillLife()
	{
		Hold("2");
		ASSERT_TRUE(m_Run.WaitForClock(0, [](const SClockLine& c) { return c.m_Time >= 14.0 && !c.m_Paused; }))
			<< "the cue key did not reach the still life";
		size_t From = m_Run.ClockLines().size();
		Hold("space");
		ASSERT_TRUE(m_Run.WaitForClock(From, [](const SClockLine& c) { return c.m_Paused; })) << "Space did not pause";
	}
};

TEST_F(Rehearsal, TapsShorterThanAFrameActOnceAndTheClockGoesOnFromWhereThePauseHeldIt)
{
	LinkContent();
	// A window this large makes every frame of the still life several times
	// longer than a tap on the software renderer, even on a fast, idle machine.
	ASSERT_NO_FATAL_FAILURE(StartShow({}, 2560, 1440));
	const double Buffer = BufferSeconds();
	ASSERT_GT(Buffer, 0);

	Hold("2");
	ASSERT_TRUE(m_Run.WaitForClock(0, [](const SClockLine& c) { return c.m_Time >= 14.0; }));
	ASSERT_TRUE(m_Run.WaitFrames(6));
	// The frames really are longer than a tap.
	std::vector<SClockLine> Lines = m_Run.ClockLines();
	std::vector<long long> Intervals;
	for(size_t i = Lines.size() - 5; i < Lines.size(); i++)
		Intervals.push_back(Lines[i].m_Tick - Lines[i - 1].m_Tick);
	std::sort(Intervals.begin(), Intervals.end());
	printf("still life at 2560 x 1440: %.0f ms per frame\n", Intervals[2] / 1000.0);
	ASSERT_GT(Intervals[2], 3 * 15000) << "frames too fast for the taps to fall between two of them";

	// Space, tapped: one pause, which lasts.
	size_t From = m_Run.ClockLines().size();
	m_Run.Tap("space");
	ASSERT_TRUE(m_Run.WaitForClock(
		From, [](const SClockLine& c) { return c.m_Paused; }, 10))
		<< "a tap of Space was lost";
	ASSERT_TRUE(m_Run.WaitFrames(4));
	Lines = m_Run.ClockLines();
	size_t FirstPaused = From;
	while(!Lines[FirstPaused].m_Paused)
		FirstPaused++;
	for(size_t i = FirstPaused; i < Lines.size(); i++)
		ASSERT_TRUE(Lines[i].m_Paused) << "the tap toggled the pause more than once";

	// A digit, tapped while paused: the show stands at its cue (23 s), less
	// the buffer queued in the device.
	const double Cue = 23.0 - Buffer;
	From = m_Run.ClockLines().size();
	m_Run.Tap("3");
	ASSERT_TRUE(m_Run.WaitForClock(
		From, [&](const SClockLine& c) { return c.m_Paused && std::fabs(c.m_Time - Cue) < 1e-3; }, 10))
		<< "a tap of the cue key was lost";

	// Three seconds of pause, then a tap of Space resumes. The show goes on
	// from where it stood: every frame at most one audio buffer ahead of the
	// paused time plus the time since resuming, never behind the paused time.
	SleepMs(3000);
	From = m_Run.ClockLines().size();
	m_Run.Tap("space");
	ASSERT_TRUE(m_Run.WaitForClock(
		From, [](const SClockLine& c) { return !c.m_Paused; }, 10))
		<< "a tap of Space was lost";
	SleepMs(1500);
	Lines = m_Run.ClockLines();
	size_t Resumed = From;
	while(Lines[Resumed].m_Paused)
	{
		EXPECT_NEAR(Lines[Resumed].m_Time, Cue, 1e-3) << "the paused clock moved";
		Resumed++;
	}
	const long long ResumeTick = Lines[Resumed].m_Tick;
	int Checked = 0;
	for(size_t i = Resumed; i < Lines.size(); i++, Checked++)
	{
		const SClockLine& c = Lines[i];
		ASSERT_FALSE(c.m_Paused) << "the tap toggled the pause more than once";
		double SinceResuming = (c.m_Tick - ResumeTick) / 1e6;
		EXPECT_LE(c.m_Time, Cue + SinceResuming + Buffer + 0.005)
			<< "frame " << i - Resumed << " after resuming, " << SinceResuming << " s after it";
		EXPECT_GE(c.m_Time, Cue - 1e-3) << "frame " << i - Resumed << " after resuming";
	}
	EXPECT_GE(Checked, 3);
	EXPECT_GT(Lines.back().m_Time, Cue + 0.5) << "the show did not run on after resuming";

	EXPECT_EQ(m_Run.TapEscape(), 0);
}

TEST_F(Rehearsal, F1ShowsTheOverlayInTheTopLeftCornerAndF1AgainTakesItAway)
{
	LinkContent();
	ASSERT_NO_FATAL_FAILURE(StartShow({}, 854, 480));
	ASSERT_NO_FATAL_FAILURE(PauseInTheStillLife());
	const CWindowPicture Plain = m_Run.SteadyPicture(2);

	// Time, measure and beat, name, frame rate and "paused": two lines of
	// about twenty characters of 6 pixels, 12 pixels apart.
	CWindowPicture Shown;
	m_Run.Tap("F1");
	ASSERT_TRUE(WaitForPicture([&](const CWindowPicture& p) { return p != Plain; }, &Shown)) << "F1 showed nothing";
	SBox Box = Difference(Plain, Shown);
	EXPECT_LE(Box.m_X0, 8) << Box.Text();
	EXPECT_LE(Box.m_Y0, 8) << Box.Text();
	EXPECT_LE(Box.m_X1, 160) << Box.Text();
	EXPECT_LE(Box.m_Y1, 34) << Box.Text();
	EXPECT_GE(Box.m_X1, 60) << Box.Text();
	EXPECT_GE(Box.m_Y1, 20) << Box.Text();

	// F2's timing adds a table of the frame's effects below, still in the corner.
	CWindowPicture Timed;
	m_Run.Tap("F2");
	ASSERT_TRUE(WaitForPicture([&](const CWindowPicture& p) { return Difference(Plain, p).m_Y1 > Box.m_Y1 + 20; }, &Timed))
		<< "no timing table under F2";
	SBox TableBox = Difference(Plain, Timed);
	EXPECT_LT(TableBox.m_X1, m_Run.m_Width / 2) << TableBox.Text();
	EXPECT_LT(TableBox.m_Y1, m_Run.m_Height / 2) << TableBox.Text();

	// Off again: the frame is the one that never had the overlay.
	m_Run.Tap("F2");
	m_Run.Tap("F1");
	CWindowPicture Gone;
	EXPECT_TRUE(WaitForPicture([&](const CWindowPicture& p) { return p == Plain; }, &Gone))
		<< "the overlay left pixels behind in " << Difference(Plain, Gone).Text();

	EXPECT_EQ(m_Run.TapEscape(), 0);
}

TEST_F(Rehearsal, WithoutItsFontTheOverlayDrawsNothingSaysSoOnceAndTheShowGoesOn)
{
	LinkContent({"debug_font.png"});
	ASSERT_NO_FATAL_FAILURE(StartShow({}, 320, 180));
	ASSERT_NO_FATAL_FAILURE(PauseInTheStillLife());
	const CWindowPicture Plain = m_Run.SteadyPicture(2);

	for(int i = 0; i < 3; i++)
	{
		m_Run.Tap("F1");
		ASSERT_TRUE(m_Run.WaitFrames(3));
		EXPECT_TRUE(m_Run.Grab() == Plain) << "F1 changed the picture, press " << i + 1;
		ASSERT_TRUE(m_Run.m_Show.Running());
	}
	std::string Out = m_Run.m_Show.Output();
	EXPECT_EQ(CountOf(Out, OVERLAY_NO_FONT), 1) << "not said exactly once";
	EXPECT_EQ(m_Run.TapEscape(), 0);
}

// Captured frames are read back after the overlay is drawn, so they carry it
// exactly while it is on. A capture is the same frame by frame in every run,
// so a run without F1 is the reference for one with a tap of F1 in the middle.
TEST_F(Rehearsal, CapturedFramesCarryTheOverlayFromTheTapOfF1On)
{
	LinkContent();
	std::string Bin = m_Dir + "/bin";
	mkdir(Bin.c_str(), 0755);
	// Input first, output last, whatever options come between.
	FILE* pScript = fopen((Bin + "/convert").c_str(), "w");
	ASSERT_TRUE(pScript);
	fputs("#!/bin/sh\nfor out; do :; done\ncp \"$1\" \"$out\"\n", pScript);
	fclose(pScript);
	chmod((Bin + "/convert").c_str(), 0755);
	const std::vector<std::string> Env = {"PATH=" + Bin + ":/usr/bin:/bin"};
	const std::string Frames = m_Dir + "/frames";

	// With F1 tapped once ten frames in.
	mkdir(Frames.c_str(), 0755);
	ASSERT_NO_FATAL_FAILURE(StartShow({"-capture"}, 320, 180, Env));
	ASSERT_TRUE(m_Run.m_Show.WaitUntil([&](const std::string&) { return FileExists(FrameFile(Frames, 10)); }, 60));
	m_Run.Tap("F1");
	int Tapped = 10;
	while(FileExists(FrameFile(Frames, Tapped + 1)))
		Tapped++;
	const int Last = Tapped + 20;
	ASSERT_TRUE(m_Run.m_Show.WaitUntil([&](const std::string&) { return FileExists(FrameFile(Frames, Last + 1)); }, 60));
	EXPECT_EQ(m_Run.TapEscape(), 0);
	ASSERT_EQ(rename(Frames.c_str(), (m_Dir + "/with_f1").c_str()), 0);

	// Without.
	mkdir(Frames.c_str(), 0755);
	ASSERT_NO_FATAL_FAILURE(StartShow({"-capture"}, 320, 180, Env));
	ASSERT_TRUE(m_Run.m_Show.WaitUntil([&](const std::string&) { return FileExists(FrameFile(Frames, Last + 1)); }, 60));
	EXPECT_EQ(m_Run.TapEscape(), 0);

	int FirstWith = -1;
	for(int i = 0; i <= Last; i++)
	{
		SCOPED_TRACE("frame " + std::to_string(i));
		CWindowPicture Plain, Captured;
		ASSERT_TRUE(ReadCapturedFrame(FrameFile(Frames, i), &Plain));
		ASSERT_TRUE(ReadCapturedFrame(FrameFile(m_Dir + "/with_f1", i), &Captured));
		SBox Box = Difference(Plain, Captured);
		if(Box.Empty())
		{
			EXPECT_EQ(FirstWith, -1) << "the overlay went away by itself";
			continue;
		}
		if(FirstWith < 0)
			FirstWith = i;
		EXPECT_LE(Box.m_X1, 160) << Box.Text();
		EXPECT_LE(Box.m_Y1, 34) << Box.Text();
	}
	// The frame being drawn when F1 went down is saved without it: the key
	// is read after the read-back.
	EXPECT_GT(FirstWith, 10);
	EXPECT_LE(FirstWith, Tapped + 2);
}

} // namespace
