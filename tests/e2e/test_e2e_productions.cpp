// End-to-end: the real executable plays each production in capture mode, on
// the X server the tests run under, in a scratch directory that sees the
// repository's content. The frames it writes and the lines it logs are
// checked; the process is stopped once enough frames are on disk.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_dir.h"
#include "support/show_process.h"

namespace
{

using showproc::CountOf;
using showproc::FileExists;

const int WIDTH = 320;
const int HEIGHT = 180;

std::string FrameName(int n)
{
	char aBuf[32];
	snprintf(aBuf, sizeof(aBuf), "frames/%05d.png", n);
	return aBuf;
}

// Decoded RGB pixels of a captured frame (through the image converter, which
// also wrote it).
std::vector<unsigned char> ReadFrame(const std::string& Path)
{
	std::string Rgb = showproc::Shell("convert '" + Path + "' -depth 8 rgb:- 2>/dev/null").m_Output;
	return std::vector<unsigned char>(Rgb.begin(), Rgb.end());
}

// Pixels brighter than the given luminance.
int CountBright(const std::vector<unsigned char>& Px, int Threshold)
{
	int n = 0;
	for(size_t i = 0; i + 2 < Px.size(); i += 3)
		if((Px[i] * 3 + Px[i + 1] * 6 + Px[i + 2]) / 10 > Threshold)
			n++;
	return n;
}

// One capture run of the executable in a scratch directory.
class CCaptureRun
{
public:
	CScratchDir m_Scratch{"strativ_e2e"};
	const std::string& m_Dir = m_Scratch.Dir();
	showproc::CShow m_Show;

	bool Start(const std::vector<std::string>& Args)
	{
		if(!m_Scratch.Ok())
			return false;
		if(mkdir((m_Dir + "/frames").c_str(), 0755) != 0)
			return false;
		if(symlink(TEST_SOURCE_DIR "/content", (m_Dir + "/content").c_str()) != 0)
			return false;
		return m_Show.Start(DEMO_EXECUTABLE, Args, m_Dir, {"SDL_AUDIODRIVER=dummy"}, "demo.log");
	}

	// Waits until frame n is complete: the converter works through the frames
	// in order, so frame n is whole once frame n + 1 exists.
	bool WaitForFrame(int n, int TimeoutSeconds)
	{
		auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TimeoutSeconds);
		while(std::chrono::steady_clock::now() < Deadline)
		{
			if(FileExists(m_Dir + "/" + FrameName(n + 1)))
				return true;
			if(!m_Show.Running())
				return false;
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
		}
		return false;
	}

	void Stop() { m_Show.Kill(); }

	std::string Log() const { return m_Show.Output(); }
	std::vector<unsigned char> Frame(int n) const { return ReadFrame(m_Dir + "/" + FrameName(n)); }
};

class Productions : public ::testing::Test
{
protected:
	void SetUp() override
	{
		if(!getenv("DISPLAY"))
			GTEST_SKIP() << "no X display";
	}

	std::vector<std::string> Args(const char* pProduction)
	{
		std::vector<std::string> a;
		if(pProduction)
			a.push_back(pProduction);
		a.push_back("-capture");
		a.push_back("-w");
		a.push_back(std::to_string(WIDTH));
		a.push_back("-h");
		a.push_back(std::to_string(HEIGHT));
		return a;
	}
};

TEST_F(Productions, DefaultShowCapturesNumberedFramesFromTheTitle)
{
	CCaptureRun Run;
	ASSERT_TRUE(Run.Start(Args(nullptr)));
	ASSERT_TRUE(Run.WaitForFrame(2, 120)) << Run.Log();
	Run.Stop();
	std::string Dir = Run.m_Dir + "/";
	for(int i = 0; i <= 2; i++)
		EXPECT_TRUE(FileExists(Dir + FrameName(i))) << FrameName(i);
	EXPECT_FALSE(FileExists(Dir + "frames/00000.tga"));
	std::vector<unsigned char> First = Run.Frame(0);
	ASSERT_EQ(First.size(), (size_t)WIDTH * HEIGHT * 3);
	EXPECT_GT(CountBright(First, 200), 100) << "the title should be on the first frame";
	// The big title letters sit in the upper half of the picture; a frame
	// written bottom row first would put them in the lower half.
	size_t Half = First.size() / 2;
	std::vector<unsigned char> Upper(First.begin(), First.begin() + Half), Lower(First.begin() + Half, First.end());
	EXPECT_GT(CountBright(Upper, 200), 2 * CountBright(Lower, 200)) << "the captured frame is upside down";

	std::string Log = Run.Log();
	EXPECT_EQ(CountOf(Log, "][]: SHADER FAN!"), 1) << Log;
	EXPECT_EQ(CountOf(Log, "Compiling shader 'content/v/shaders/tst_shader.glsl'"), 1) << Log;
	EXPECT_GE(CountOf(Log, "][]: saving frame 0"), 1) << Log;
	EXPECT_EQ(CountOf(Log, "no uniform named"), 0) << Log;
}

TEST_F(Productions, KelvoDrawsTheGlowingLinesAndLogsItsFrameTime)
{
	CCaptureRun Run;
	ASSERT_TRUE(Run.Start(Args("kelvo")));
	// Half a second in, the glow is at the start of the lines, where the
	// camera looks.
	ASSERT_TRUE(Run.WaitForFrame(30, 120)) << Run.Log();
	Run.Stop();
	std::vector<unsigned char> Px = Run.Frame(30);
	ASSERT_EQ(Px.size(), (size_t)WIDTH * HEIGHT * 3);
	// Mostly the grey background, with glowing line pixels over it.
	int Background = 0;
	for(size_t i = 0; i + 2 < Px.size(); i += 3)
		if(Px[i] == 51 && Px[i + 1] == 51 && Px[i + 2] == 51)
			Background++;
	EXPECT_GT(Background, WIDTH * HEIGHT / 2);
	EXPECT_GT(CountBright(Px, 120), 50);

	std::string Log = Run.Log();
	EXPECT_GE(CountOf(Log, "][demo]: 0.10ms"), 30) << Log;
	EXPECT_EQ(CountOf(Log, "][demo]: Started"), 1) << Log;
}

TEST_F(Productions, TeskShowsThePotAfterTheFirstLevelChange)
{
	CCaptureRun Run;
	ASSERT_TRUE(Run.Start(Args("tesk")));
	// The level first changes after a hundred frames; until then the
	// tessellated vertices are zero and the screen stays cleared.
	ASSERT_TRUE(Run.WaitForFrame(104, 180)) << Run.Log();
	Run.Stop();
	std::vector<unsigned char> Before = Run.Frame(5);
	std::vector<unsigned char> After = Run.Frame(104);
	ASSERT_EQ(Before.size(), (size_t)WIDTH * HEIGHT * 3);
	ASSERT_EQ(After.size(), (size_t)WIDTH * HEIGHT * 3);
	EXPECT_EQ(CountBright(Before, 0), 0);
	EXPECT_GT(CountBright(After, 40), 200);

	std::string Log = Run.Log();
	EXPECT_EQ(CountOf(Log, "Compiling shader 'content/t/ubershader.glsl'"), 2) << Log;
	EXPECT_EQ(CountOf(Log, "][OGL]: ok"), 2) << Log;
}

} // namespace
