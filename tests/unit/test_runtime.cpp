// The runtime's rehearsal keys, show clock, audio callback and music decoding,
// driven directly (keyboard snapshots written by hand, the callback called as
// the audio thread would), without a window or an audio device.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include <shared/demosys.h>

#include "support/scratch_dir.h"
#include "support/wavpack_track.h"

namespace
{

const int F = 44100;
const unsigned SEC = 4 * F;         // bytes of one second of 16-bit stereo
const unsigned STEP = 4 * (F / 50); // bytes of a fine seek step

std::vector<std::string> g_Log;
void CollectLine(const char* pLine) { g_Log.push_back(pLine); }

void ResetDemo()
{
	mem_free(demo.m_pSoundData);
	demo.m_pSoundData = nullptr;
	demo.m_SoundDataSize = 0;
	demo.m_SoundFrequency = F;
	demo.m_SoundCurrentPos = 0;
	demo.m_SoundFillTime = time_get();
	demo.m_AudioSpec.samples = 2048;
	demo.m_bPaused = false;
	demo.m_PausedState = 0;
	demo.m_KeyboardCurrent = 0;
	memset(demo.m_pKeyboard, 0, sizeof(demo.m_pKeyboard));
	demo.m_TimeGPU = false;
	demo.m_DemoStartTime = time_get();
	demo.m_DemoPausedTime = 0;
	demo.m_GlobalTime = 0;
	CDemoBase::SetMusicEnabled(true);
}

// One frame's end: a new keyboard snapshot with exactly these keys down,
// then the key handling and the clock of Refresh.
void Frame(std::initializer_list<int> keys = {})
{
	demo.m_KeyboardCurrent ^= 1;
	memset(demo.m_pKeyboard[demo.m_KeyboardCurrent], 0, CDemoBase::NUM_KEYS);
	for(int k : keys)
		demo.m_pKeyboard[demo.m_KeyboardCurrent][k] = 1;
	demo.ApplyKeys();
	demo.UpdateClock();
}

class Runtime : public ::testing::Test
{
protected:
	void SetUp() override { ResetDemo(); }
	void TearDown() override { ResetDemo(); }
};

TEST_F(Runtime, KeyQueries)
{
	Frame({'a'});
	EXPECT_TRUE(demo.KeyDown('a'));
	EXPECT_TRUE(demo.KeyPressed('a'));
	Frame({'a'});
	EXPECT_TRUE(demo.KeyDown('a'));
	EXPECT_FALSE(demo.KeyPressed('a')); // held, not pressed again
	EXPECT_FALSE(demo.KeyDown(-1));
	EXPECT_FALSE(demo.KeyDown(CDemoBase::NUM_KEYS));
}

TEST_F(Runtime, SpaceTogglesThePauseOncePerPress)
{
	const struct
	{
		bool m_Space;
		bool m_Paused;
	} aFrames[] = {
		{true, true}, {true, true}, {true, true}, // held: stays paused
		{false, true},
		{true, false}, {true, false}, // second press resumes
		{false, false}, {false, false},
		{true, true}, // and the third pauses again
	};
	int n = 0;
	for(const auto& f : aFrames)
	{
		if(f.m_Space)
			Frame({CDemoBase::KEY_SPACE});
		else
			Frame();
		EXPECT_EQ(demo.m_bPaused.load(), f.m_Paused) << "frame " << n;
		n++;
	}
}

TEST_F(Runtime, ResumingShiftsTheWallClockReferenceByThePause)
{
	int64 Start = demo.m_DemoStartTime;
	Frame({CDemoBase::KEY_SPACE});
	Frame();
	std::this_thread::sleep_for(std::chrono::milliseconds(30));
	Frame({CDemoBase::KEY_SPACE});
	EXPECT_FALSE(demo.m_bPaused.load());
	EXPECT_GE(demo.m_DemoStartTime - Start, 30000);
}

TEST_F(Runtime, SeekKeysMoveThePlaybackPositionOncePerPress)
{
	const struct
	{
		unsigned m_From;
		int m_Key;
		unsigned m_To;
	} aCases[] = {
		{10 * SEC, CDemoBase::KEY_LEFT, 9 * SEC},
		{10 * SEC, CDemoBase::KEY_UP, 10 * SEC - STEP},
		{10 * SEC, CDemoBase::KEY_RIGHT, 11 * SEC},
		{10 * SEC, CDemoBase::KEY_DOWN, 10 * SEC + STEP},
		{SEC / 2, CDemoBase::KEY_LEFT, 0}, // never below the start
		{1000, CDemoBase::KEY_UP, 0},
		{5000 * SEC, CDemoBase::KEY_RIGHT, 5001 * SEC},           // no upper limit
		{UINT_MAX - 100 - 3, CDemoBase::KEY_RIGHT, UINT_MAX - 3}, // but no wrap to the start
		{7 * SEC, '1', 0},
		{0, '2', 14 * SEC},
		{0, '3', 23 * SEC},
		{0, '4', 37 * SEC},
		{0, '5', 52 * SEC},
		{0, '6', 61 * SEC},
		{0, '7', 68 * SEC},
		{0, '8', 75 * SEC},
		{0, '9', 94 * SEC},
		{0, '0', 112 * SEC},
	};
	for(const auto& c : aCases)
	{
		SCOPED_TRACE(testing::Message() << "key " << c.m_Key << " from " << c.m_From);
		Frame();
		demo.m_SoundCurrentPos = c.m_From;
		Frame({c.m_Key});
		EXPECT_EQ(demo.m_SoundCurrentPos.load(), c.m_To);
		EXPECT_EQ(demo.m_SoundCurrentPos.load() % 4, 0u);
		Frame({c.m_Key}); // still held: no second step
		EXPECT_EQ(demo.m_SoundCurrentPos.load(), c.m_To);
	}
}

TEST_F(Runtime, SeveralSeekKeysInOneFrameActInTheirFixedOrder)
{
	// Left before Right: half a second back clamps to 0, then one forward.
	demo.m_SoundCurrentPos = SEC / 2;
	Frame({CDemoBase::KEY_RIGHT, CDemoBase::KEY_LEFT});
	EXPECT_EQ(demo.m_SoundCurrentPos.load(), SEC);

	// The cue keys come after the arrows and win.
	Frame();
	Frame({'3', CDemoBase::KEY_RIGHT});
	EXPECT_EQ(demo.m_SoundCurrentPos.load(), 23 * SEC);
}

TEST_F(Runtime, FineStepsWhilePaused)
{
	demo.m_SoundCurrentPos = 2 * SEC;
	Frame({CDemoBase::KEY_SPACE});
	Frame();
	Frame({CDemoBase::KEY_DOWN});
	Frame();
	Frame({CDemoBase::KEY_DOWN});
	EXPECT_TRUE(demo.m_bPaused.load());
	EXPECT_EQ(demo.m_SoundCurrentPos.load(), 2 * SEC + 2 * STEP);
	// Paused, the clock stands at the position minus the queued buffer.
	EXPECT_FLOAT_EQ(demo.m_GlobalTime, (float)((2 * SEC + 2 * STEP) / 4 - 2048) / F);
}

TEST_F(Runtime, F2TogglesGPUTimingOncePerPress)
{
	Frame({CDemoBase::KEY_F2});
	EXPECT_TRUE(demo.m_TimeGPU);
	Frame({CDemoBase::KEY_F2});
	EXPECT_TRUE(demo.m_TimeGPU);
	Frame();
	Frame({CDemoBase::KEY_F2});
	EXPECT_FALSE(demo.m_TimeGPU);
}

TEST_F(Runtime, ClockFollowsTheAudioPosition)
{
	// Position minus the buffer queued in the device.
	demo.m_bPaused = true;
	demo.m_SoundCurrentPos = 4 * (F + 2048);
	demo.UpdateClock();
	EXPECT_FLOAT_EQ(demo.m_GlobalTime, 1.0f);

	// Negative until the first buffer has been handed out.
	demo.m_SoundCurrentPos = 0;
	demo.UpdateClock();
	EXPECT_FLOAT_EQ(demo.m_GlobalTime, -2048.0f / F);

	// Running: plus the time since the last buffer was filled.
	demo.m_bPaused = false;
	demo.m_SoundCurrentPos = 4 * (F + 2048);
	demo.m_SoundFillTime = time_get() - time_freq() / 4;
	demo.UpdateClock();
	EXPECT_NEAR(demo.m_GlobalTime, 1.25f, 0.05f);
}

TEST_F(Runtime, AfterStartTheClockBeginsOneBufferBeforeZero)
{
	// However long the start-up took, until the first buffer is filled.
	demo.m_SoundFillTime = time_get() - 3 * time_freq();
	demo.m_CaptureMode = false;
	demo.Start(); // no audio device is open: only the clock is set up
	demo.UpdateClock();
	EXPECT_LT(demo.m_GlobalTime, 0.0f);
	EXPECT_NEAR(demo.m_GlobalTime, -2048.0f / F, 0.02f);
}

TEST_F(Runtime, WithoutMusicTheClockFollowsTheWallClock)
{
	CDemoBase::SetMusicEnabled(false);
	demo.m_DemoStartTime = time_get() - 5 * time_freq();
	Frame();
	EXPECT_NEAR(demo.m_GlobalTime, 5.0f, 0.05f);

	// Paused, a cue puts the show exactly at its time and it stays there.
	Frame({CDemoBase::KEY_SPACE});
	Frame();
	Frame({'3'});
	EXPECT_FLOAT_EQ(demo.m_GlobalTime, 23.0f);
	Frame();
	Frame({CDemoBase::KEY_LEFT});
	EXPECT_FLOAT_EQ(demo.m_GlobalTime, 22.0f);
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	Frame();
	EXPECT_FLOAT_EQ(demo.m_GlobalTime, 22.0f);

	// Resumed, it runs on from there.
	Frame({CDemoBase::KEY_SPACE});
	EXPECT_NEAR(demo.m_GlobalTime, 22.0f, 0.05f);
	EXPECT_GE(demo.m_GlobalTime, 22.0f);

	// Stepping back stops at time 0, as the playback position does.
	Frame();
	Frame({'1'});
	Frame();
	Frame({CDemoBase::KEY_LEFT});
	EXPECT_GE(demo.m_GlobalTime, 0.0f);
	EXPECT_NEAR(demo.m_GlobalTime, 0.0f, 0.05f);
}

// The callback, called as the audio thread calls it.
class Callback : public Runtime
{
protected:
	std::vector<unsigned char> m_Track;
	unsigned char m_aOut[1024];

	void SetUp() override
	{
		Runtime::SetUp();
		m_Track.resize(4000);
		for(size_t i = 0; i < m_Track.size(); i++)
			m_Track[i] = (unsigned char)(i * 7 + 1);
		demo.m_pSoundData = (unsigned char*)mem_alloc_debug(__FILE__, __LINE__, (unsigned)m_Track.size(), 1);
		memcpy(demo.m_pSoundData, m_Track.data(), m_Track.size());
		demo.m_SoundDataSize = (unsigned)m_Track.size();
		memset(m_aOut, 0x55, sizeof(m_aOut));
	}

	bool OutIsSilent(int len)
	{
		for(int i = 0; i < len; i++)
			if(m_aOut[i])
				return false;
		return true;
	}
};

TEST_F(Callback, HandsOutTheTrackBufferByBuffer)
{
	demo.m_SoundFillTime = 0;
	CDemoBase::SoundCallback(&demo, m_aOut, 1024);
	EXPECT_EQ(memcmp(m_aOut, m_Track.data(), 1024), 0);
	CDemoBase::SoundCallback(&demo, m_aOut, 1024);
	EXPECT_EQ(memcmp(m_aOut, m_Track.data() + 1024, 1024), 0);
	EXPECT_EQ(demo.m_SoundCurrentPos.load(), 2048u);
	EXPECT_NEAR((double)demo.m_SoundFillTime.load(), (double)time_get(), 1e6);
}

TEST_F(Callback, SilenceWhenPausedDisabledOrPastTheEnd)
{
	const struct
	{
		const char* m_pWhat;
		bool m_Paused;
		bool m_Music;
		unsigned m_Pos;
	} aCases[] = {
		{"paused", true, true, 1000},
		{"music disabled", false, false, 1000},
		{"less than a buffer left", false, true, 4000 - 1020},
		{"past the end", false, true, 100000},
		{"far past the end", false, true, UINT_MAX - 3},
	};
	for(const auto& c : aCases)
	{
		SCOPED_TRACE(c.m_pWhat);
		demo.m_bPaused = c.m_Paused;
		CDemoBase::SetMusicEnabled(c.m_Music);
		demo.m_SoundCurrentPos = c.m_Pos;
		demo.m_SoundFillTime = 12345;
		memset(m_aOut, 0x55, sizeof(m_aOut));
		CDemoBase::SoundCallback(&demo, m_aOut, 1024);
		EXPECT_TRUE(OutIsSilent(1024));
		EXPECT_EQ(demo.m_SoundCurrentPos.load(), c.m_Pos); // position holds
		EXPECT_EQ(demo.m_SoundFillTime.load(), 12345);     // so does the fill time
	}
}

TEST_F(Callback, ResumesFromTheSameByteAndAfterASeekBackIntoTheTrack)
{
	demo.m_SoundCurrentPos = 1000;
	demo.m_bPaused = true;
	CDemoBase::SoundCallback(&demo, m_aOut, 512);
	demo.m_bPaused = false;
	CDemoBase::SoundCallback(&demo, m_aOut, 512);
	EXPECT_EQ(memcmp(m_aOut, m_Track.data() + 1000, 512), 0);

	demo.m_SoundCurrentPos = 8000; // seeked past the end
	CDemoBase::SoundCallback(&demo, m_aOut, 512);
	EXPECT_TRUE(OutIsSilent(512));
	demo.m_SoundCurrentPos = 400; // and back
	CDemoBase::SoundCallback(&demo, m_aOut, 512);
	EXPECT_EQ(memcmp(m_aOut, m_Track.data() + 400, 512), 0);
}

// Music decoding, from "content/shared/music.wv" below a scratch directory.
class Music : public Runtime
{
protected:
	CScratchDir m_Scratch{"demo_music"};

	void SetUp() override
	{
		Runtime::SetUp();
		static bool s_Registered = false;
		if(!s_Registered)
			dbg_logger(CollectLine);
		s_Registered = true;

		ASSERT_TRUE(m_Scratch.MakeDir("content/shared"));
		ASSERT_TRUE(m_Scratch.Enter());

		demo.m_SoundFrequency = 0; // no track read yet
		g_Log.clear();
	}
	void TearDown() override
	{
		m_Scratch.Leave();
		Runtime::TearDown();
	}

	void PutMusic(const std::string& data)
	{
		ASSERT_TRUE(track::WriteFile("content/shared/music.wv", data));
	}

	int LinesContaining(const char* pText)
	{
		int n = 0;
		for(const std::string& l : g_Log)
			if(l.find(pText) != std::string::npos)
				n++;
		return n;
	}
};

TEST_F(Music, DecodesA16BitStereoTrackIntoLittleEndianSamples)
{
	std::vector<int32_t> Samples = track::CounterTrack(3000);
	Samples[0] = -2; // negative samples keep their two's-complement low half
	Samples[5] = 32767;
	Samples[7] = -32768;
	track::SFormat Fmt;
	Fmt.m_Rate = 22050;
	PutMusic(track::Encode(Samples, Fmt));

	EXPECT_EQ(demo.LoadSound(), 0);
	EXPECT_TRUE(CDemoBase::MusicEnabled());
	EXPECT_EQ(demo.m_SoundFrequency, 22050u);
	ASSERT_EQ(demo.m_SoundDataSize, 3000u * 4);
	for(size_t i = 0; i < Samples.size(); i++)
	{
		int16_t v = (int16_t)(demo.m_pSoundData[i * 2] | (demo.m_pSoundData[i * 2 + 1] << 8));
		ASSERT_EQ(v, Samples[i]) << "sample " << i;
	}
	EXPECT_TRUE(g_Log.empty()) << g_Log[0];
}

TEST_F(Music, TracksThatAreNot16BitStereoAreRefusedWithOneLine)
{
	const struct
	{
		const char* m_pWhat;
		int m_Channels, m_Bits;
		bool m_Float;
	} aCases[] = {
		{"mono", 1, 16, false},
		{"24-bit", 2, 24, false},
		{"8-bit", 2, 8, false},
		{"float", 2, 32, true},
		{"four channels", 4, 16, false},
	};
	for(const auto& c : aCases)
	{
		SCOPED_TRACE(c.m_pWhat);
		ResetDemo();
		demo.m_SoundFrequency = 0;
		g_Log.clear();
		track::SFormat Fmt;
		Fmt.m_Channels = c.m_Channels;
		Fmt.m_Bits = c.m_Bits;
		Fmt.m_Float = c.m_Float;
		std::vector<int32_t> Samples(1000 * c.m_Channels, c.m_Float ? 0x3e800000 : 5); // 0.25f
		std::string Data = track::Encode(Samples, Fmt);
		ASSERT_FALSE(Data.empty());
		PutMusic(Data);

		EXPECT_EQ(demo.LoadSound(), 0);
		EXPECT_FALSE(CDemoBase::MusicEnabled());
		EXPECT_EQ(demo.m_pSoundData, nullptr);
		EXPECT_EQ(demo.m_SoundDataSize, 0u);
		EXPECT_EQ(demo.m_SoundFrequency, 0u);
		ASSERT_EQ(g_Log.size(), 1u);
		EXPECT_NE(g_Log[0].find("is not 16-bit stereo"), std::string::npos) << g_Log[0];
	}
}

TEST_F(Music, FilesThatAreNotWavPackStreams)
{
	const std::string aFiles[] = {
		"",
		"this is not a WavPack stream at all, just some text\n",
		std::string("wvpk\x10\0\0\0", 8), // a header cut short
	};
	for(const std::string& Data : aFiles)
	{
		ResetDemo();
		g_Log.clear();
		PutMusic(Data);
		EXPECT_EQ(demo.LoadSound(), 0); // the file was opened
		EXPECT_FALSE(CDemoBase::MusicEnabled());
		EXPECT_EQ(demo.m_pSoundData, nullptr);
		ASSERT_EQ(g_Log.size(), 2u);
		EXPECT_EQ(g_Log[0].substr(10), "[demo]: failed to load music, lol");
		// The second line names the file and the decoder's reason.
		EXPECT_EQ(g_Log[1].find("[demo]: music 'content/shared/music.wv' cannot be read: "), 10u) << g_Log[1];
	}
}

TEST_F(Music, AMissingFileDisablesTheMusic)
{
	EXPECT_EQ(demo.LoadSound(), -1);
	EXPECT_FALSE(CDemoBase::MusicEnabled());
	EXPECT_EQ(demo.m_SoundFrequency, 0u);
	ASSERT_EQ(g_Log.size(), 1u);
	EXPECT_NE(g_Log[0].find("content/shared/music.wv"), std::string::npos) << g_Log[0];
}

TEST_F(Music, ATruncatedTrackPlaysWhatCouldBeDecoded)
{
	std::vector<int32_t> Samples = track::CounterTrack(2 * F);
	track::SFormat Fmt;
	Fmt.m_BlockSamples = 4410;
	std::string Data = track::Encode(Samples, Fmt);
	ASSERT_FALSE(Data.empty());
	PutMusic(Data.substr(0, Data.size() * 6 / 10));

	EXPECT_EQ(demo.LoadSound(), 0);
	EXPECT_TRUE(CDemoBase::MusicEnabled());
	EXPECT_EQ(demo.m_SoundFrequency, (unsigned)F);
	EXPECT_GT(demo.m_SoundDataSize, 0u);
	EXPECT_LT(demo.m_SoundDataSize, 2u * F * 4);
	EXPECT_EQ(demo.m_SoundDataSize % 4, 0u);
	for(unsigned i = 0; i < demo.m_SoundDataSize / 4; i++)
		ASSERT_EQ(track::CounterFrameAt(demo.m_pSoundData + i * 4), (long)i) << "frame " << i;
	EXPECT_EQ(LinesContaining("frames could be decoded"), 1);
}

} // namespace
