// Effect scheduling: tempo arithmetic, timing records, running and recording
// effects, and the 16:9 picture area. No window is needed: the runtime object
// is driven through its show time directly.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include <shared/demosys.h>

namespace
{

class CCountingEffect : public CEffect
{
public:
	int m_Renders = 0;
	int m_Refreshes = 0;
	CRenderInfo m_Last{};
	int m_SleepMicros = 0;

	const char* Name() override { return "Counting"; }
	void Render(CRenderInfo info) override
	{
		m_Renders++;
		m_Last = info;
		if(m_SleepMicros)
			std::this_thread::sleep_for(std::chrono::microseconds(m_SleepMicros));
	}
	void Refresh(CRenderInfo info) override
	{
		m_Refreshes++;
		m_Last = info;
	}
};

class Schedule : public ::testing::Test
{
protected:
	void SetUp() override
	{
		demo.m_GlobalTime = 0;
		demo.m_NumInfos = 0;
		demo.m_TimeGPU = false;
	}
};

TEST(Tempo, ConstantsAndBeatTimes)
{
	EXPECT_EQ(audio_bpm, 103);
	EXPECT_FLOAT_EQ(audio_bps, 1.7166667f);
	EXPECT_FLOAT_EQ(audio_spb, 0.58252424f);
	EXPECT_FLOAT_EQ(get_time_beat(1, 0), 2.3300970f);
	EXPECT_FLOAT_EQ(get_time_beat(0, 2), 1.1650485f);
	EXPECT_FLOAT_EQ(get_time_beat(30, 0), 30 * 4 * 60.0f / 103);
	// A beat given past the end of its measure simply runs on.
	EXPECT_FLOAT_EQ(get_time_beat(0, 4), get_time_beat(1, 0));
}

TEST_F(Schedule, BeatFollowsShowTime)
{
	demo.m_GlobalTime = 60;
	EXPECT_FLOAT_EQ(demo.GetBeat(), 103);
}

struct SWindowCase
{
	float m_Start, m_End, m_Time;
	bool m_Active;
	float m_Amount; // NAN: the progress is undefined (empty window at its start)
};

TEST_F(Schedule, TimingRecordOfAWindow)
{
	const SWindowCase aCases[] = {
		{10, 20, 9.5f, false, 0}, // before the start: negative local time
		{10, 20, 10, true, 0},    // the start is included
		{10, 20, 15, true, 0.5f},
		{10, 20, 19.99f, true, 0.999f},
		{10, 20, 20, false, 1}, // the end is excluded
		{10, 20, 35, false, 1},
		{5, 5, 4, false, 0}, // empty window: never active
		{5, 5, 5, false, NAN},
		{5, 5, 6, false, 1},
		{20, 10, 19, false, 0.1f}, // reversed window: active from its start for ever
		{20, 10, 20, true, 0},
		{20, 10, 1000, true, 0},
	};
	for(const SWindowCase& c : aCases)
	{
		SCOPED_TRACE(testing::Message() << "window [" << c.m_Start << ", " << c.m_End << ") at " << c.m_Time);
		demo.m_GlobalTime = c.m_Time;
		CRenderInfo r = demo.GetRenderInfo(c.m_Start, c.m_End);
		EXPECT_EQ(r.m_Active, c.m_Active);
		EXPECT_FLOAT_EQ(r.m_LocalTime, c.m_Time - c.m_Start);
		EXPECT_FLOAT_EQ(r.m_GlobalTime, c.m_Time);
		EXPECT_FLOAT_EQ(r.m_FrameTime, 0.1f);
		if(std::isnan(c.m_Amount))
			EXPECT_TRUE(std::isnan(r.m_LocalAmount));
		else
			EXPECT_NEAR(r.m_LocalAmount, c.m_Amount, 1e-3);

		// Running an effect on the same window agrees with the record.
		CCountingEffect e;
		EXPECT_EQ(demo.RenderEffect(c.m_Start, c.m_End, &e), c.m_Active);
		EXPECT_EQ(e.m_Renders, c.m_Active ? 1 : 0);
	}
}

TEST_F(Schedule, MeasureWindowsStartAndEndOnTheirDownbeats)
{
	const float Start = get_time_beat(8, 0);
	const float End = get_time_beat(16, 0);
	EXPECT_NEAR(Start, 18.64f, 0.01f);
	EXPECT_NEAR(End, 37.28f, 0.01f);

	const struct
	{
		float m_Time;
		bool m_Active;
	} aCases[] = {
		{std::nextafter(Start, 0.0f), false},
		{Start, true},
		{30, true},
		{std::nextafter(End, 0.0f), true},
		{End, false},
	};
	for(const auto& c : aCases)
	{
		demo.m_GlobalTime = c.m_Time;
		EXPECT_EQ(demo.IsActive(8, 16), c.m_Active) << "at " << c.m_Time;
	}
}

TEST_F(Schedule, RenderDecidesFromTheTimesNotFromTheActiveFlag)
{
	CCountingEffect e;
	CRenderInfo r{};
	r.m_LocalTime = 3;
	r.m_LocalAmount = 1; // at the end of its window
	r.m_Active = true;
	EXPECT_FALSE(demo.RenderEffect(r, &e));
	EXPECT_FALSE(demo.RefreshEffect(r, &e));

	r.m_LocalAmount = 0.25f;
	r.m_Active = false; // stale flag, the times say active
	EXPECT_TRUE(demo.RenderEffect(r, &e));
	EXPECT_EQ(e.m_Renders, 1);
	EXPECT_FLOAT_EQ(e.m_Last.m_LocalAmount, 0.25f); // the record is passed as given

	r.m_LocalTime = -0.5f; // negative local time is never active
	EXPECT_FALSE(demo.RenderEffect(r, &e));
	EXPECT_EQ(e.m_Renders, 1);
	EXPECT_EQ(e.m_Refreshes, 0);
	EXPECT_EQ(demo.m_NumInfos, 1);
}

TEST_F(Schedule, RefreshCallsRefreshAndRecordsNoGPUTime)
{
	CCountingEffect e;
	demo.m_GlobalTime = 2;
	EXPECT_TRUE(demo.RefreshEffect(0, 10, &e));
	EXPECT_EQ(e.m_Refreshes, 1);
	EXPECT_EQ(e.m_Renders, 0);
	EXPECT_FLOAT_EQ(e.m_Last.m_LocalAmount, 0.2f);
	ASSERT_EQ(demo.m_NumInfos, 1);
	EXPECT_EQ(demo.m_aInfos[0].m_pEffect, &e);
	EXPECT_EQ(demo.m_aInfos[0].m_GPUTimeSpent, 0);
}

TEST_F(Schedule, EffectsAreRecordedInCallOrderWithTheirCost)
{
	CCountingEffect Slow, Fast;
	Slow.m_SleepMicros = 3000;
	demo.m_GlobalTime = 1;
	EXPECT_TRUE(demo.RenderEffect(0, 5, &Slow));
	EXPECT_FALSE(demo.RenderEffect(2, 5, &Fast)); // inactive: not recorded
	EXPECT_TRUE(demo.RenderEffect(0, 5, &Fast));

	ASSERT_EQ(demo.m_NumInfos, 2);
	EXPECT_EQ(demo.m_aInfos[0].m_pEffect, &Slow);
	EXPECT_EQ(demo.m_aInfos[1].m_pEffect, &Fast);
	const CDemoBase::CEffectInfo& s = demo.m_aInfos[0];
	EXPECT_GE(s.m_CPUTimeSpent, 3000);
	EXPECT_GE(s.m_TotalTimeSpent, s.m_CPUTimeSpent);
	EXPECT_EQ(s.m_GPUTimeSpent, 0); // GPU timing is off
}

TEST_F(Schedule, TheTableKeepsTheFirst128EffectsOfAFrame)
{
	std::vector<CCountingEffect> aEffects(CDemoBase::MAX_INFOS + 1);
	demo.m_GlobalTime = 1;
	for(CCountingEffect& e : aEffects)
		EXPECT_TRUE(demo.RenderEffect(0, 5, &e));

	// The 129th runs all the same but finds the table full.
	EXPECT_EQ(aEffects.back().m_Renders, 1);
	ASSERT_EQ(demo.m_NumInfos, CDemoBase::MAX_INFOS);
	for(int i = 0; i < CDemoBase::MAX_INFOS; i++)
		EXPECT_EQ(demo.m_aInfos[i].m_pEffect, &aEffects[i]) << i;
}

TEST(PictureArea, SixteenByNineAsWideAsTheWindow)
{
	const struct
	{
		int w, h, sw, sh, px, py;
	} aCases[] = {
		{854, 480, 854, 480, 0, 0},
		{800, 600, 800, 450, 0, 75},
		{1280, 1024, 1280, 720, 0, 152},
		{1920, 800, 1920, 1080, 0, -140}, // wider than 16:9: overhangs top and bottom
		{855, 480, 855, 480, 0, 0},       // 480.9 truncated
		{100, 57, 100, 56, 0, 0},         // (57 - 56) / 2 truncated toward zero
		{100, 55, 100, 56, 0, 0},         // (55 - 56) / 2 truncated toward zero
		{0, 480, 0, 0, 0, 240},
		{2000000000, 480, 2000000000, 1125000000, 0, -562499760}, // no overflow
	};
	for(const auto& c : aCases)
	{
		CDemoBase d;
		d.SetPictureArea(ivec2(c.w, c.h));
		EXPECT_EQ(d.m_ViewportSize.x, c.sw) << c.w << "x" << c.h;
		EXPECT_EQ(d.m_ViewportSize.y, c.sh) << c.w << "x" << c.h;
		EXPECT_EQ(d.m_ViewportPos.x, c.px) << c.w << "x" << c.h;
		EXPECT_EQ(d.m_ViewportPos.y, c.py) << c.w << "x" << c.h;
	}
}

} // namespace
