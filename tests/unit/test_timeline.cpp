// The show's timeline: evaluation of tracks, the file's reader and writer,
// the numbers written back exactly, the document with its history and its
// file, and the evaluation cases shared with the browser editor.
//
// tests/data/timeline_eval_cases.json (made by make_timeline_eval_cases.py
// beside it, which computes the expected values in double precision from the
// interpolations' definitions) is one JSON object:
//
//   {
//     "bpm": 103,                // the tempo: seconds = beat / (bpm / 60)
//     "tolerance": 0.0001,       // largest |evaluated - expected| per component
//     "tracks": [
//       {
//         "name": "case.linear", // a track name as in the timeline file
//         "vector": false,       // true: values are [x, y, z]
//         "default": 0.0,        // the value of a track without keys
//         "keys": [              // in time order, at most one per beat
//           {"beat": 8, "value": 2.0, "interp": "bezier",
//            "in": [-2, 0.5], "out": [4, -1.0]}
//         ],
//         "samples": [{"seconds": 4.66, "value": 2.0}]
//       }
//     ]
//   }
//
// "interp" is the file's name of the interpolation towards the next key.
// "in" and "out" (optional, zero when absent) are a key's handles: a time
// offset in beats and a value offset (a number, or [x, y, z] on a vector
// track). A sample's "seconds" is the show time; an evaluator takes it as
// its show time and must give "value" within the tolerance. No sample lies
// within 0.005 of a span from a step's jump, so that the rounding of the
// time to the runtime's float cannot move it across.
#include <strativ/container.h>
#include <strativ/timeline.h>

#include <shared/demosys.h>
#include <v/effect_utils.h>

#include "support/log_lines.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <math.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace Strativ;

namespace
{

// Beats per second at 103 beats per minute. For example, beat 8 falls at 8 / (103 / 60) ≈ 4.66 s,
// the show time the case file uses for that key.
const float BPS = 103 / 60.0f;

// Compares floats by their bits, so -0.0 and 0.0 differ and a one-ulp error fails an ASSERT_EQ.
uint32_t Bits(float v)
{
	uint32_t b;
	memcpy(&b, &v, sizeof(b));
	return b;
}

float Seconds(float Beat)
{
	return Beat / BPS;
}

// The container format's own tokenizer, to read numbers back as the format does.
class CLineParser : public CContainerReader
{
public:
	// Room for two values lets stray trailing text show up as a second value, which fails the
	// check on Num. The first value is returned as a float.
	float ReadNumber(const std::string& Text)
	{
		CVariant aValues[2];
		int32 Num = 2;
		ParseVariants((const int8*)Text.c_str(), aValues, &Num);
		EXPECT_EQ(1, Num) << Text;
		return aValues[0].GetFloat();
	}
};

// m_bVector and m_Default keep their initial values, so the track is a scalar track with no
// default set.
CTimelineTrack ScalarTrack(const char* pName, const std::vector<CTimelineKey>& lKeys)
{
	CTimelineTrack Track;
	Track.m_Name = pName;
	Track.m_lKeys = lKeys;
	return Track;
}

// ---------------------------------------------------------------------------
// Evaluation

// A span from beat 8 (value 2, the interpolation under test) to beat 12
// (value 10, step) and on to beat 20 (value -4).
struct SEvalCase
{
	int m_Interp;
	float m_AtQuarter;       // the value a quarter into the first span
	float m_AtThreeQuarters; // and three quarters into it
};

// The first span goes from 2 to 10. A quarter in (f = 0.25), linear gives 2 + 8 × 0.25 = 4, smooth
// uses 3f² − 2f³ = 0.15625 for 3.25, ramp f² gives 2.5, ramp4 f⁴ gives 2.03125, ease2 2f² gives 3,
// and ease4 8f⁴ gives 2.25. At 0.75 the eases mirror: 1 − 2(0.25)² gives 9.
const SEvalCase gs_aEvalCases[] = {
	{TIMELINE_INTERP_STEP, 2.0f, 2.0f},
	{TIMELINE_INTERP_LINEAR, 4.0f, 8.0f},
	{TIMELINE_INTERP_SMOOTH, 3.25f, 8.75f},
	{TIMELINE_INTERP_RAMP, 2.5f, 6.5f},
	{TIMELINE_INTERP_RAMP4, 2.03125f, 4.53125f},
	{TIMELINE_INTERP_EASE2, 3.0f, 9.0f},
	{TIMELINE_INTERP_EASE4, 2.25f, 9.75f},
	{TIMELINE_INTERP_BEZIER, 4.0f, 8.0f}, // without handles the cubic is a straight line
};

TEST(TimelineEvaluate, EveryInterpolationAtItsKeysWithinAndAround)
{
	for(const SEvalCase& Case : gs_aEvalCases)
	{
		// The trace names the interpolation, so a failure says which case failed.
		SCOPED_TRACE(TimelineInterpName(Case.m_Interp));
		CTimelineTrack Track = ScalarTrack("t", {CTimelineKey(8, 2.0f, Case.m_Interp), CTimelineKey(12, 10.0f, TIMELINE_INTERP_STEP), CTimelineKey(20, -4.0f, TIMELINE_INTERP_LINEAR)});
		// Before the first key the track holds its value. A NaN time fails every comparison and
		// gives the same first value.
		EXPECT_EQ(2.0f, Track.Evaluate(0.0f, BPS).x) << "before the first key";
		EXPECT_EQ(2.0f, Track.Evaluate(Seconds(8), BPS).x) << "at the key";
		EXPECT_NEAR(Case.m_AtQuarter, Track.Evaluate(Seconds(9), BPS).x, 1e-5f);
		EXPECT_NEAR(Case.m_AtThreeQuarters, Track.Evaluate(Seconds(11), BPS).x, 1e-5f);
		EXPECT_EQ(10.0f, Track.Evaluate(Seconds(12), BPS).x) << "at the far key";
		// Beat 19.9 still lies in the span that starts with the step at beat 12, so the value
		// stays 10 until the key at 20.
		EXPECT_EQ(10.0f, Track.Evaluate(Seconds(19.9f), BPS).x) << "held by the far key's step";
		EXPECT_EQ(-4.0f, Track.Evaluate(Seconds(20), BPS).x) << "at the last key";
		EXPECT_EQ(-4.0f, Track.Evaluate(1000.0f, BPS).x) << "after the last key";
		EXPECT_EQ(2.0f, Track.Evaluate(NAN, BPS).x);
	}
}

TEST(TimelineEvaluate, ContinuousInterpolationsReachTheFarKey)
{
	// Every interpolation numbered from LINEAR up to the end of the list is checked. The step is
	// left out because it jumps at the far key.
	for(int Interp = TIMELINE_INTERP_LINEAR; Interp < NUM_TIMELINE_INTERPS; Interp++)
	{
		CTimelineTrack Track =
			ScalarTrack("t", {CTimelineKey(8, 2.0f, Interp), CTimelineKey(12, 10.0f, TIMELINE_INTERP_LINEAR)});
		// The largest float below the far key's time must already give about 10: continuous spans
		// end on the far key's value without a jump.
		const float JustBefore = nextafterf(Seconds(12), 0.0f);
		EXPECT_NEAR(10.0f, Track.Evaluate(JustBefore, BPS).x, 1e-4f) << TimelineInterpName(Interp);
	}
}

TEST(TimelineEvaluate, TrackWithoutKeysGivesItsDefaultAndOneKeyItsValue)
{
	CTimelineTrack Empty;
	// A track without keys gives m_Default in every component, and it has no time window.
	Empty.m_bVector = true;
	Empty.m_Default = vec3(1.0f, 2.0f, 3.0f);
	const vec3 v = Empty.Evaluate(5.0f, BPS);
	EXPECT_EQ(1.0f, v.x);
	EXPECT_EQ(2.0f, v.y);
	EXPECT_EQ(3.0f, v.z);
	float Start, End;
	EXPECT_FALSE(Empty.Window(BPS, &Start, &End));

	CTimelineTrack One = ScalarTrack("t", {CTimelineKey(16, 0.5f, TIMELINE_INTERP_EASE4)});
	EXPECT_EQ(0.5f, One.Evaluate(0.0f, BPS).x);
	EXPECT_EQ(0.5f, One.Evaluate(100.0f, BPS).x);
	ASSERT_TRUE(One.Window(BPS, &Start, &End));
	// With a single key, the window starts and ends at that key's time in seconds.
	EXPECT_EQ(Seconds(16), Start);
	EXPECT_EQ(Seconds(16), End);
}

TEST(TimelineEvaluate, KeysAtOneBeatAreOneKey)
{
	CTimelineTrack Track;
	Track.m_Name = "t";
	// SetKey returns the index where the key ended up. The key at 0 goes in front, and the key at
	// 4.00005 replaces the one at 4 (index 1) instead of adding a fourth.
	EXPECT_EQ(0, Track.SetKey(CTimelineKey(4, 1.0f, TIMELINE_INTERP_LINEAR)));
	EXPECT_EQ(1, Track.SetKey(CTimelineKey(8, 3.0f, TIMELINE_INTERP_LINEAR)));
	EXPECT_EQ(0, Track.SetKey(CTimelineKey(0, 0.0f, TIMELINE_INTERP_LINEAR)));
	EXPECT_EQ(1, Track.SetKey(CTimelineKey(4.00005f, 2.0f, TIMELINE_INTERP_STEP)));
	ASSERT_EQ(3u, Track.m_lKeys.size());
	// Between beats 4 and 8 the replacing key's step holds its value, 2.
	EXPECT_EQ(2.0f, Track.Evaluate(Seconds(6), BPS).x);
	// The key is found at 4.0 but not at 4.001, so keys count as one beat when closer than some
	// gap between 0.00005 and 0.001.
	EXPECT_EQ(1, Track.FindKey(4.0f));
	EXPECT_EQ(-1, Track.FindKey(4.001f));

	// In a file the later line wins, noted once.
	CTimeline Timeline;
	std::string Error, Warnings;
	const char* pText = "timeline {\n"
						"\ttrack \"a.b\" {\n"
						"\t\tkey 4 1.0 linear\n"
						"\t\tkey 0 0.0 linear\n"
						"\t\tkey 4 2.0 step\n"
						"\t\tkey 8 3.0 linear\n"
						"\t\tkey 8 5.0 linear\n"
						"\t}\n"
						"}\n";
	ASSERT_TRUE(Timeline.Read(pText, strlen(pText), &Error, &Warnings)) << Error;
	const CTimelineTrack* pTrack = Timeline.Track("a.b");
	ASSERT_TRUE(pTrack);
	ASSERT_EQ(3u, pTrack->m_lKeys.size());
	EXPECT_EQ(2.0f, pTrack->m_lKeys[1].m_Value.x);
	EXPECT_EQ(TIMELINE_INTERP_STEP, pTrack->m_lKeys[1].m_Interp);
	EXPECT_EQ(5.0f, pTrack->m_lKeys[2].m_Value.x);
	// All duplicates go on one warning line: the first one with its line, and a count of the rest.
	EXPECT_EQ(std::string::npos, Warnings.find('\n')) << Warnings;
	EXPECT_NE(std::string::npos, Warnings.find("line 5: two keys at beat 4")) << Warnings;
	EXPECT_NE(std::string::npos, Warnings.find("1 more")) << Warnings;
}

// The span is found in beats and put right in seconds, or taken from the
// hint: at every key's own time, just before it and anywhere between, in
// order and seeking, the value is the one of the span a scan in seconds
// finds.
TEST(TimelineEvaluate, SpanSearchAndHintAgreeWithAScanInSeconds)
{
	// A fixed seed makes the keys and the shuffle the same on every run.
	std::mt19937 Random(7);
	CTimelineTrack Track;
	float Beat = 3.0f;
	for(int k = 0; k < 600; k++)
	{
		// nextafterf keeps beats strictly rising even when the random step is 0. Every hundredth
		// key jumps the beat ninefold, into ranges where neighbouring floats are far apart.
		Track.m_lKeys.push_back(CTimelineKey(Beat, (float)(Random() % 1000) / 7.0f, TIMELINE_INTERP_LINEAR));
		// Mostly close keys, now and then a long jump to beats where floats are sparse.
		Beat = k % 100 == 99 ? Beat * 9.0f : nextafterf(Beat + (float)(Random() % 4) * 0.01f, INFINITY);
	}
	// The reference scans the keys' times in seconds. The negated comparison also sends NaN to the
	// first key.
	auto Reference = [&](float t) {
		const std::vector<CTimelineKey>& lKeys = Track.m_lKeys;
		if(!(t >= lKeys.front().m_Beat / BPS))
			return lKeys.front().m_Value.x;
		if(t >= lKeys.back().m_Beat / BPS)
			return lKeys.back().m_Value.x;
		size_t Lo = 0;
		// Lo moves forward while the next key's time is not later than t, so a time equal to a
		// key's starts that key's span.
		while(lKeys[Lo + 1].m_Beat / BPS <= t)
			Lo++;
		const float t0 = lKeys[Lo].m_Beat / BPS, t1 = lKeys[Lo + 1].m_Beat / BPS;
		return mix(lKeys[Lo].m_Value.x, lKeys[Lo + 1].m_Value.x, clamp((t - t0) / (t1 - t0), 0.0f, 1.0f));
	};
	std::vector<float> lTimes;
	for(const CTimelineKey& Key : Track.m_lKeys)
	{
		const float t = Key.m_Beat / BPS;
		// Each key adds four times to probe: its own time, the floats just below and just above
		// it, and a slightly earlier time between keys.
		lTimes.insert(lTimes.end(), {t, nextafterf(t, 0.0f), nextafterf(t, INFINITY), Key.m_Beat / (BPS * 1.0001f)});
	}
	std::sort(lTimes.begin(), lTimes.end());
	// -1 starts without a hint. Evaluate then updates Hint with the span it found, for the next
	// call.
	int Hint = -1;
	for(float t : lTimes)
	{
		const float Want = Reference(t);
		// Both ways of evaluating must give the reference's bits exactly, not just a close value.
		ASSERT_EQ(Bits(Want), Bits(Track.Evaluate(t, BPS).x)) << t;
		ASSERT_EQ(Bits(Want), Bits(Track.Evaluate(t, BPS, &Hint).x)) << t << " in order";
	}
	// Shuffled times make the hint point far from the next span, so it must be checked and
	// abandoned rather than trusted.
	std::shuffle(lTimes.begin(), lTimes.end(), Random);
	for(float t : lTimes)
		ASSERT_EQ(Bits(Reference(t)), Bits(Track.Evaluate(t, BPS, &Hint).x)) << t << " seeking";
	// A hint past the last key must be recognised as unusable and still give the reference value.
	Hint = 100000;
	EXPECT_EQ(Bits(Reference(lTimes[0])), Bits(Track.Evaluate(lTimes[0], BPS, &Hint).x)) << "a hint out of range";
}

// The still life's camera as the show computed it in code: the section's
// progress through its window of four measures, eased. The track must give
// the very same floats at every frame.
TEST(TimelineEvaluate, GivesTheStillLifeCameraBitForBit)
{
	const vec3 aCamera[7] = {vec3(-8.0f, 10.0f, 4.0f), vec3(-8.0f, 10.0f, -4.0f), vec3(-3.0f, 8.0f, 5.0f),
		vec3(15.0f, 12.0f, 10.0f), vec3(-6.0f, 14.0f, 12.0f), vec3(-15.0f, 12.0f, 8.0f), vec3(-4.0f, 6.0f, -10.0f)};
	CTimelineTrack Track;
	Track.m_Name = "camera.eye";
	Track.m_bVector = true;
	for(int k = 0; k < 7; k++)
		Track.m_lKeys.push_back(
			CTimelineKey(16.0f + 16.0f * k, aCamera[k], k == 3 ? TIMELINE_INTERP_EASE4 : TIMELINE_INTERP_EASE2));
	CTimeline Timeline;
	int Compared = 0;
	for(int Frame = 0; Frame < 4200; Frame++)
	{
		const float t = Frame / 60.0f;
		for(int k = 0; k < 6; k++)
		{
			// The code's window for section k runs between these two times, the very floats whose
			// eased progress the track has to reproduce.
			const float Start = get_time_beat(4 + 4 * k, 0), End = get_time_beat(8 + 4 * k, 0);
			const float LocalTime = t - Start;
			const float Amount = clamp(LocalTime / (End - Start), 0.0f, 1.0f);
			// Only frames inside a section's window are compared. A frame whose progress has
			// reached 1 belongs to the next section.
			if(LocalTime < 0 || Amount >= 1.0f)
				continue;
			const vec3 Want = mix(aCamera[k], aCamera[k + 1], smoothcurve(Amount, k == 3 ? 4.0f : 2.0f));
			// The track is given the beats per second of a default CTimeline, which is what the
			// show runs with.
			const vec3 Got = Track.Evaluate(t, Timeline.BeatsPerSecond());
			ASSERT_EQ(Bits(Want.x), Bits(Got.x)) << "frame " << Frame;
			ASSERT_EQ(Bits(Want.y), Bits(Got.y)) << "frame " << Frame;
			ASSERT_EQ(Bits(Want.z), Bits(Got.z)) << "frame " << Frame;
			Compared++;
		}
	}
	// Most of the 4200 frames must have been compared, so that a wrong window cannot pass by
	// comparing almost nothing.
	EXPECT_GT(Compared, 3000);
}

// A cubic solved here by plain bisection in double, for the engine's
// Newton steps to be checked against.
double ReferenceBezier(double a, double OutDt, double OutDv, double b, double InDt, double InDv, double Span, double f)
{
	// Handle times become fractions of the span: the out handle from 0 and the in handle from 1,
	// both held inside [0, 1]. With a span of 4 and handles of ±50, they become 1 and 0.
	const double x1 = std::min(std::max(OutDt / Span, 0.0), 1.0);
	const double x2 = std::min(std::max(1.0 + InDt / Span, 0.0), 1.0);
	double Lo = 0.0, Hi = 1.0;
	// 200 halvings of [0, 1] find the curve parameter u whose time equals f, far closer than float
	// precision.
	for(int i = 0; i < 200; i++)
	{
		const double u = 0.5 * (Lo + Hi);
		const double x = 3 * (1 - u) * (1 - u) * u * x1 + 3 * (1 - u) * u * u * x2 + u * u * u;
		(x < f ? Lo : Hi) = u;
	}
	const double u = 0.5 * (Lo + Hi), v = 1.0 - u;
	// The control values are the key values plus their handle value offsets.
	return v * v * v * a + 3 * v * v * u * (a + OutDv) + 3 * v * u * u * (b + InDv) + u * u * u * b;
}

TEST(TimelineEvaluate, BezierFollowsItsHandlesHeldInsideTheSpan)
{
	struct SCase
	{
		float m_OutDt, m_OutDv, m_InDt, m_InDv;
	};
	const SCase aCases[] = {
		{2.0f, 0.0f, -2.0f, 0.0f},   // flat: ease in and out
		{0.5f, 9.0f, -3.5f, -12.0f}, // overshooting, leaning
		{0.0f, 0.0f, 0.0f, 0.0f},    // a straight line
		{50.0f, 3.0f, -50.0f, 1.0f}, // times past the span, held at its ends
		{-1.0f, 2.0f, 3.0f, -2.0f},  // times pointing the wrong way, held too
		{3.99f, 0.0f, -3.99f, 0.0f}, // nearly flat in time at the middle
	};
	for(const SCase& Case : aCases)
	{
		// A span of 4 beats, from -1 at beat 8 to 3 at beat 12.
		CTimelineKey A(8, -1.0f, TIMELINE_INTERP_BEZIER), B(12, 3.0f, TIMELINE_INTERP_LINEAR);
		A.m_OutBeats = Case.m_OutDt;
		A.m_OutValue.x = Case.m_OutDv;
		B.m_InBeats = Case.m_InDt;
		B.m_InValue.x = Case.m_InDv;
		const CTimelineTrack Track = ScalarTrack("t", {A, B});
		for(int i = 0; i <= 40; i++)
		{
			const float t = Seconds(8.0f + 0.1f * i);
			// The fraction is taken in seconds, as the track sees it, so the reference solves for
			// the same f.
			const float f = (t - Seconds(8)) / (Seconds(12) - Seconds(8));
			const double Want = ReferenceBezier(-1, Case.m_OutDt, Case.m_OutDv, 3, Case.m_InDt, Case.m_InDv, 4, f);
			EXPECT_NEAR(Want, Track.Evaluate(t, BPS).x, 2e-5) << "f " << f << " handles " << Case.m_OutDt;
		}
		// Whatever the handles, the curve passes exactly through both keys' values.
		EXPECT_EQ(-1.0f, Track.Evaluate(Seconds(8), BPS).x);
		EXPECT_EQ(3.0f, Track.Evaluate(Seconds(12), BPS).x);
	}
}

TEST(TimelineEvaluate, SharedCasesForEveryEvaluator)
{
	// TEST_SOURCE_DIR points at the source tree, so the case file is read where it lies and not
	// from the build directory.
	const std::string Text = ReadWholeFile(TEST_SOURCE_DIR "/tests/data/timeline_eval_cases.json");
	ASSERT_FALSE(Text.empty());
	const nlohmann::json Doc = nlohmann::json::parse(Text);
	CTimeline Timeline;
	Timeline.m_Bpm = Doc.at("bpm").get<int>();
	const float Tolerance = Doc.at("tolerance").get<float>();
	// A scalar value goes into x with y and z at 0. A vector value must be a three-element array.
	auto ToVec = [](const nlohmann::json& j, bool bVector) {
		if(!bVector)
			return vec3(j.get<float>(), 0.0f, 0.0f);
		return vec3(j.at(0).get<float>(), j.at(1).get<float>(), j.at(2).get<float>());
	};
	int NumSamples = 0;
	for(const nlohmann::json& JTrack : Doc.at("tracks"))
	{
		CTimelineTrack Track;
		Track.m_Name = JTrack.at("name").get<std::string>();
		Track.m_bVector = JTrack.at("vector").get<bool>();
		Track.m_Default = ToVec(JTrack.at("default"), Track.m_bVector);
		for(const nlohmann::json& JKey : JTrack.at("keys"))
		{
			CTimelineKey Key;
			Key.m_Beat = JKey.at("beat").get<float>();
			Key.m_Value = ToVec(JKey.at("value"), Track.m_bVector);
			// A negative result means the name is not one of the interpolations, and the test
			// stops on that key.
			Key.m_Interp = TimelineInterpFromName(JKey.at("interp").get<std::string>().c_str());
			ASSERT_GE(Key.m_Interp, 0) << JKey.dump();
			if(JKey.contains("in"))
			{
				// A handle is [beats, value]. The value has the track's kind: a number, or [x, y,
				// z].
				Key.m_InBeats = JKey["in"].at(0).get<float>();
				Key.m_InValue = ToVec(JKey["in"].at(1), Track.m_bVector);
			}
			if(JKey.contains("out"))
			{
				Key.m_OutBeats = JKey["out"].at(0).get<float>();
				Key.m_OutValue = ToVec(JKey["out"].at(1), Track.m_bVector);
			}
			Track.m_lKeys.push_back(Key);
		}
		for(const nlohmann::json& Sample : JTrack.at("samples"))
		{
			// The time is read as double and rounded to float, as the show's clock would give it.
			const float t = (float)Sample.at("seconds").get<double>();
			const vec3 Want = ToVec(Sample.at("value"), Track.m_bVector);
			const vec3 Got = Track.Evaluate(t, Timeline.BeatsPerSecond());
			// Scalar tracks compare only x; vector tracks compare all three components.
			for(int c = 0; c < (Track.m_bVector ? 3 : 1); c++)
				EXPECT_NEAR(Want[c], Got[c], Tolerance) << Track.m_Name << " at " << t << " s, component " << c;
			NumSamples++;
		}
	}
	// A case file that lost most of its samples fails here instead of passing on too little.
	EXPECT_GT(NumSamples, 150);
}

// ---------------------------------------------------------------------------
// Numbers

TEST(TimelineNumbers, FewestDigitsThatReadBackTheSameFloat)
{
	struct SCase
	{
		float m_Value;
		const char* m_pNumber; // as a value (always with a point)
		const char* m_pBeat;   // as a beat
	};
	// FormatNumber always writes a point. FormatBeat drops ".0" from whole numbers but keeps
	// "-0.0", since "-0" would lose the sign.
	const SCase aCases[] = {
		{0.0f, "0.0", "0"},
		{-0.0f, "-0.0", "-0.0"},
		{16.0f, "16.0", "16"},
		{34.5f, "34.5", "34.5"},
		{-8.0f, "-8.0", "-8"},
		{1.2f, "1.2", "1.2"},
		{0.1f, "0.1", "0.1"},
		{1.0f / 3.0f, "0.33333334", "0.33333334"},
		{1e-7f, "0.0000001", "0.0000001"},
		{16777217.0f, "16777216.0", "16777216"}, // the float 16777217 rounds to
		{1.1650485f, "1.1650485", "1.1650485"},
		// 2^31: the integer part stops below it, and 2147483647 reads as 2^31.
		{2147483648.0f, "2147483647.9", "2147483647"},
		{-2147483648.0f, "-2147483647.9", "-2147483647"},
		{2147483520.0f, "2147483520.0", "2147483520"},
	};
	CLineParser Parser;
	for(const SCase& Case : aCases)
	{
		char aBuf[64];
		ASSERT_TRUE(CTimeline::FormatNumber(Case.m_Value, aBuf, sizeof(aBuf))) << Case.m_pNumber;
		EXPECT_STREQ(Case.m_pNumber, aBuf);
		// Every written text must parse back to the very same bits through the format's own
		// tokenizer.
		EXPECT_EQ(Bits(Case.m_Value), Bits(Parser.ReadNumber(aBuf))) << aBuf;
		ASSERT_TRUE(CTimeline::FormatBeat(Case.m_Value, aBuf, sizeof(aBuf))) << Case.m_pBeat;
		EXPECT_STREQ(Case.m_pBeat, aBuf);
		EXPECT_EQ(Bits(Case.m_Value), Bits(Parser.ReadNumber(aBuf))) << aBuf;
	}
}

TEST(TimelineNumbers, RefusesWhatNoTextReaches)
{
	// NaN, the infinities and sizes at or beyond 2^31 have no text, and neither do nonzero values
	// too small for the plain decimal form, down to the denormal 1e-45.
	const float aRefused[] = {NAN, INFINITY, -INFINITY, 2147483904.0f, -3e9f, 1e30f, 1e-30f, 1e-45f, -1e-20f};
	for(float Value : aRefused)
	{
		char aBuf[64];
		EXPECT_FALSE(CTimeline::WritableNumber(Value)) << Value;
		EXPECT_FALSE(CTimeline::FormatNumber(Value, aBuf, sizeof(aBuf))) << Value;
	}
	// "12.5" needs 5 bytes with its NUL, which is more than 4, so it is refused. "1.5" just fits.
	char aSmall[4];
	EXPECT_FALSE(CTimeline::FormatNumber(12.5f, aSmall, sizeof(aSmall))) << "no room";
	EXPECT_TRUE(CTimeline::FormatNumber(1.5f, aSmall, sizeof(aSmall)));
	EXPECT_STREQ("1.5", aSmall);
}

// Every float the format reads from some text is found again, and every
// number written reads back as the same bits, over random texts and floats.
TEST(TimelineNumbers, WrittenNumbersReadBackExactly)
{
	std::mt19937 Random(21);
	CLineParser Parser;
	char aBuf[64];
	for(int i = 0; i < 40000; i++)
	{
		// A random text of the format: up to 10 integer digits, 1 to 18 fraction digits.
		std::string Text = (Random() & 1) ? "-" : "";
		// With 10 integer digits the first is 0 or 1, which keeps every text below 2^31 and so
		// within what the format reads.
		const int IntDigits = 1 + Random() % 10, FracDigits = 1 + Random() % 18;
		for(int d = 0; d < IntDigits; d++)
			Text += (char)('0' + (d == 0 && IntDigits == 10 ? Random() % 2 : Random() % 10));
		Text += '.';
		for(int d = 0; d < FracDigits; d++)
			Text += (char)('0' + Random() % 10);
		const float Value = Parser.ReadNumber(Text);
		ASSERT_TRUE(CTimeline::FormatNumber(Value, aBuf, sizeof(aBuf))) << Text;
		ASSERT_EQ(Bits(Value), Bits(Parser.ReadNumber(aBuf))) << Text << " written as " << aBuf;
		// The written form is never more than one character longer than the text the float came
		// from.
		ASSERT_LE(strlen(aBuf), Text.size() + 1) << Text << " written as " << aBuf;
	}
	int Writable = 0;
	for(int i = 0; i < 40000; i++)
	{
		// Random floats from 2^-40 to 2^31.
		const uint32_t Sign = (Random() & 1) << 31, Exponent = 87 + Random() % 71, Mantissa = Random() & 0x7fffff;
		const uint32_t b = Sign | (Exponent << 23) | Mantissa;
		float Value;
		memcpy(&Value, &b, sizeof(Value));
		if(!CTimeline::FormatNumber(Value, aBuf, sizeof(aBuf)))
		{
			// Only values below 1e-6 in size may be refused. Anything larger must have a text.
			EXPECT_LT(fabsf(Value), 1e-6f) << "a float of ordinary size has a text: " << Value;
			continue;
		}
		Writable++;
		ASSERT_EQ(b, Bits(Parser.ReadNumber(aBuf))) << Value << " written as " << aBuf;
		// Output is plain decimal, without exponent notation or a plus sign.
		ASSERT_EQ(nullptr, strpbrk(aBuf, "eE+")) << aBuf;
	}
	EXPECT_GT(Writable, 30000);
}

// ---------------------------------------------------------------------------
// Reading and writing

const char* const gs_pExample = "timeline {\n"
								"\tbpm 103\n"
								"\ttrack \"camera.eye\" {\n"
								"\t\tkey 16 (-8.0 10.0 4.0) ease2\n"
								"\t\tkey 32 (-8.0 10.0 -4.0) ease2\n"
								"\t}\n"
								"\ttrack \"still.bleed\" {\n"
								"\t\tkey 32 0.0 linear\n"
								"\t\tkey 34 1.2 bezier -0.5 0.0 0.5 0.1\n"
								"\t}\n"
								"}\n";

TEST(TimelineFile, ReadsAndWritesTheCanonicalLayout)
{
	CTimeline Timeline;
	std::string Error, Warnings;
	// The canonical layout has tabs, bpm first, tracks in order and one key per line. Writing what
	// was read reproduces the text byte for byte.
	ASSERT_TRUE(Timeline.Read(gs_pExample, strlen(gs_pExample), &Error, &Warnings)) << Error;
	EXPECT_EQ("", Warnings);
	ASSERT_EQ(2u, Timeline.m_lTracks.size());
	const CTimelineTrack& Eye = Timeline.m_lTracks[0];
	// The group is the part of the name before the dot. Parenthesised values made the track a
	// vector track.
	EXPECT_EQ("camera", Eye.Group());
	EXPECT_TRUE(Eye.m_bVector);
	ASSERT_EQ(2u, Eye.m_lKeys.size());
	EXPECT_EQ(-4.0f, Eye.m_lKeys[1].m_Value.z);
	const CTimelineKey& Bleed = Timeline.m_lTracks[1].m_lKeys[1];
	EXPECT_EQ(TIMELINE_INTERP_BEZIER, Bleed.m_Interp);
	EXPECT_EQ(-0.5f, Bleed.m_InBeats);
	// The bezier line holds the in handle (-0.5 beats, 0.0) and then the out handle (0.5 beats,
	// 0.1).
	EXPECT_EQ(0.1f, Bleed.m_OutValue.x);
	EXPECT_EQ(gs_pExample, Timeline.Write());

	// Any order, comments, blank lines and CR LF line ends read the same.
	const char* pLoose = "// the show\r\n"
						 "timeline {\r\n"
						 "\r\n"
						 "  track \"still.bleed\" {   \r\n"
						 "     key 34 1.2 bezier -0.5 0.0 0.5 0.1 // a note\r\n"
						 "     key 32 0 linear\r\n"
						 "  }\r\n"
						 "  bpm 103\r\n"
						 "  track \"camera.eye\" {\r\n"
						 "    key 32 (-8 10 -4) ease2\r\n"
						 "    key 16 (-8.0 10.0 4.0) ease2\r\n"
						 "  }\r\n"
						 "}\r\n"
						 "// the end\r\n";
	CTimeline Loose;
	ASSERT_TRUE(Loose.Read(pLoose, strlen(pLoose), &Error)) << Error;
	ASSERT_EQ(2u, Loose.m_lTracks.size());
	// Keys are sorted by beat on reading, but tracks keep file order. So the two tracks are
	// swapped before the timelines are compared.
	std::swap(Loose.m_lTracks[0], Loose.m_lTracks[1]);
	EXPECT_EQ(Timeline, Loose);
}

TEST(TimelineFile, WriteThenReadGivesTheSameTimeline)
{
	CTimeline Timeline;
	CTimelineTrack* pOdd = Timeline.AddTrack("odd.values", false);
	// The values cover a small fraction, a denormal-free tiny value, a value that rounds on
	// conversion, negative zero, a repeating fraction, the most negative writable magnitude and
	// the float just below 1.
	const float aValues[] = {0.1f, 1e-7f, 1.0000001e-7f, 16777217.0f, -0.0f, 1.0f / 3.0f, 123456.79f, -2147483648.0f,
		3.4e-10f, 0.99999994f, 7.0f};
	float Beat = -4.0f;
	for(float Value : aValues)
	{
		CTimelineKey Key(Beat, Value, TIMELINE_INTERP_SMOOTH);
		pOdd->m_lKeys.push_back(Key);
		// Beats start at -4, so negative beats must survive the round trip as well.
		Beat += 0.1f;
	}
	CTimelineTrack* pBezier = Timeline.AddTrack("b.handles", false);
	CTimelineKey A(0.0001f, 2.5f, TIMELINE_INTERP_BEZIER);
	A.m_OutBeats = 1.0f / 3.0f;
	A.m_OutValue.x = -0.0f;
	CTimelineKey B(100000.25f, -1.5f, TIMELINE_INTERP_LINEAR); // handles on a linear key are kept too
	B.m_InBeats = -0.3f;
	B.m_InValue.x = 1e-6f;
	pBezier->m_lKeys = {A, B};
	CTimelineTrack* pVector = Timeline.AddTrack("v.vec3", true);
	CTimelineKey V(8, vec3(0.1f, -0.0f, 16777217.0f), TIMELINE_INTERP_BEZIER);
	V.m_OutBeats = 2.0f;
	V.m_OutValue = vec3(0.2f, 0.3f, -0.4f);
	pVector->m_lKeys = {V, CTimelineKey(16, vec3(1.0f, 2.0f, 3.0f), TIMELINE_INTERP_STEP)};
	Timeline.AddTrack("empty", false);

	const std::string Text = Timeline.Write();
	CTimeline Read;
	std::string Error;
	ASSERT_TRUE(Read.Read(Text.data(), Text.size(), &Error)) << Error << "\n"
															 << Text;
	EXPECT_EQ(Timeline, Read) << Text;
	// Writing the timeline that was read back gives the same text again.
	EXPECT_EQ(Text, Read.Write());
	// Key layout: beat, value, interpolation, then the in handle (beats, value) and the out
	// handle. Handles are written here even on a linear key.
	EXPECT_NE(std::string::npos, Text.find("\t\tkey 100000.25 -1.5 linear -0.3 0.000001 0 0.0\n")) << Text;
	// On a vector key, handle values are parenthesised triples, and an absent in handle is written
	// as zeros.
	EXPECT_NE(std::string::npos, Text.find("\t\tkey 8 (0.1 -0.0 16777216.0) bezier 0 (0.0 0.0 0.0) 2 (0.2 0.3 -0.4)\n"))
		<< Text;
	EXPECT_NE(std::string::npos, Text.find("\ttrack \"empty\" {\n\t}\n")) << Text;
}

struct SReadError
{
	// A text that must fail, the line its error has to name, and a piece of the error message.
	const char* m_pText;
	int m_Line;
	const char* m_pWhat;
};

// Line counting treats LF, CR LF and a lone CR alike. Numbers must have digits on both sides of
// the point, with no sign other than minus and no exponent.
const SReadError gs_aReadErrors[] = {
	{"", 1, "expected 'timeline {'"},
	{"// nothing\n\ntimeline\n{\n}\n", 3, "expected 'timeline {'"},
	{"timeline {\n\tbpm 103\n", 2, "ends before its last '}'"},
	{"timeline {\n{\n}\n}\n", 2, "a lone '{'"},
	{"timeline {\n\ttrack \"a\"\n\t{\n\t}\n}\n", 2, "expected '{' at the end"},
	{"timeline {\n\ttrack \"a\" { key 1 1.0 linear\n\t}\n}\n", 2, "text after '{'"},
	{"timeline {\n\tkey 1 1.0 linear\n}\n", 2, "a key outside a track"},
	{"timeline {\n\ttrack \"a\" {\n\t\tkey 1 1.0 linear 0 0.0 0 0.0 5\n\t}\n}\n", 3, "extra values"},
	{"timeline {\n\ttrack \"a\" {\n\t\tkey 1 linear\n\t}\n}\n", 3, "missing"},
	{"timeline {\n\ttrack \"a\" {\n\t\tkey 1 1.0 bezier 0 0.0\n\t}\n}\n", 3, "handles are four values"},
	{"timeline {\n\ttrack \"a\" {\n\t\tkey 1 1.0 linear\n\t\tkey 2 (1 2 3) linear\n\t}\n}\n", 4,
		"a vector where a number belongs"},
	{"timeline {\n\ttrack \"a\" {\n\t\tkey 1 (1 2 3) linear\n\t\tkey 2 4.0 linear\n\t}\n}\n", 4,
		"a number where a vector belongs"},
	{"timeline {\n\ttrack \"a\" {\n\t\tkey 1 1.0 linear 0 (1 2 3) 0 0.0\n\t}\n}\n", 3, "a vector where a number"},
	{"timeline {\n\ttrack \"a\" {\n\t\tkey (1 2 3) 1.0 linear\n\t}\n}\n", 3, "a vector where a number belongs"},
	{"timeline {\n\ttrack \"a\" {\n\t\tkey 1 (1 2) linear\n\t}\n}\n", 3, "a vector of 3 numbers"},
	{"timeline {\n\ttrack \"a\" {\n\t\tkey 1 1.0 cubic\n\t}\n}\n", 3, "unknown interpolation 'cubic'"},
	{"timeline {\n\ttrack \"a\" {\n\t\tkey 1 1.0 lin-ear\n\t}\n}\n", 3, "unknown interpolation 'lin-ear'"},
	{"timeline {\n\ttrack \"a\" {\n\t\tkey 1 1.0 \"linear\"\n\t}\n}\n", 3, "unknown interpolation"},
	{"timeline {\n\ttrack \"a\" {\n\t\tkey 1 1.0e5 linear\n\t}\n}\n", 3, "syntax error"},
	{"timeline {\n\ttrack \"a\" {\n\t\tkey +1 1.0 linear\n\t}\n}\n", 3, "syntax error"},
	{"timeline {\n\ttrack \"a\" {\n\t\tkey 1 .5 linear\n\t}\n}\n", 3, "syntax error"},
	{"timeline {\n\ttrack \"a\" {\n\t\tkey 1 -.5 linear\n\t}\n}\n", 3, "syntax error"},
	{"timeline {\n\ttrack \"a\" {\n\t\tkey 1 - linear\n\t}\n}\n", 3, "syntax error"},
	{"timeline {\n\ttrack \"a\" {\n\t\tkey 1 (1 2 3)x linear\n\t}\n}\n", 3, "syntax error"},
	{"timeline {\n\ttrack \"a\" {\n\t\tkey 1 1/2 linear\n\t}\n}\n", 3, "syntax error"},
	{"timeline {\n\ttrack \"a\n}\n", 2, "syntax error"},
	{"timeline {\n\ttrack \"a\" {\n\t\tkey 3000000000 1.0 linear\n\t}\n}\n", 3, "beyond 2^31"},
	{"timeline {\n\ttrack \"a\" {\n\t\tkey 1 -2147483648.0 linear\n\t}\n}\n", 3, "beyond 2^31"},
	{"timeline {\n\ttrack \"a..b\" {\n\t}\n}\n", 2, "invalid track name 'a..b'"},
	{"timeline {\n\ttrack \"a b\" {\n\t}\n}\n", 2, "invalid track name"},
	{"timeline {\n\ttrack \"\" {\n\t}\n}\n", 2, "invalid track name"},
	{"timeline {\n\ttrack a {\n\t}\n}\n", 2, "name in quotes"},
	{"timeline {\n\ttrack \"a.b\" {\n\t}\n\ttrack \"a.b\" {\n\t}\n}\n", 4, "given twice"},
	{"timeline {\n\ttrack \"a\" {\n\t\ttrack \"b\" {\n\t}\n}\n", 3, "a track inside a track"},
	{"timeline {\n\ttrack \"a\" {\n\t\tkey 1 1.0 linear }\n}\n", 3, "'}' must stand on a line of its own"},
	{"timeline {\n}\n}\n", 3, "text after the last '}'"},
	{"timeline {\n}\nmore\n", 3, "text after the last '}'"},
	{"timeline {\n} }\n", 2, "text after '}'"},
	{"}\n", 1, "without its '{'"},
	{"timeline {\n\tbpm 0\n}\n", 2, "bpm must be"},
	{"timeline {\n\tbpm 103.0\n}\n", 2, "bpm must be"},
	{"timeline {\n\tbpm 103\n\tbpm 103\n}\n", 3, "bpm given twice"},
	{"timeline {\n\tspeed 3\n}\n", 2, "expected 'bpm', 'track' or '}'"},
	{"timeline {\r\n\tbpm 103\r\n\toops\r\n}\r\n", 3, "expected 'bpm'"},
	{"timeline {\r\r\toops\r}\r", 3, "expected 'bpm'"},
	{"timeline {\n\tbpm 1\x01\n}\n", 2, "syntax error"},
};

TEST(TimelineFile, ReaderErrorsNameTheirLine)
{
	for(const SReadError& Case : gs_aReadErrors)
	{
		SCOPED_TRACE(Case.m_pText);
		CTimeline Timeline;
		// The timeline already holds a track, so a failed read has to leave it exactly as it was.
		// Reading is all or nothing.
		Timeline.AddTrack("kept", false)->m_lKeys.push_back(CTimelineKey(1, 1.0f, TIMELINE_INTERP_STEP));
		const CTimeline Before = Timeline;
		std::string Error;
		EXPECT_FALSE(Timeline.Read(Case.m_pText, strlen(Case.m_pText), &Error));
		const std::string Prefix = "line " + std::to_string(Case.m_Line) + ": ";
		// Every error begins with "line N: ", N being the line where the problem was found.
		EXPECT_EQ(Prefix, Error.substr(0, Prefix.size())) << Error;
		EXPECT_NE(std::string::npos, Error.find(Case.m_pWhat)) << Error;
		EXPECT_EQ(Before, Timeline) << "a failed read changed the timeline";
	}
}

TEST(TimelineFile, ReaderLimitsAreErrors)
{
	std::string Error;
	CTimeline Timeline;

	std::string Long = "timeline {\n// " + std::string(70000, 'x') + "\n}\n";
	EXPECT_FALSE(Timeline.Read(Long.data(), Long.size(), &Error));
	EXPECT_EQ("line 2: a line longer than 65535 characters", Error);

	// The explicit length keeps the embedded NUL, where strlen would stop.
	const std::string Nul("timeline {\n\tbpm 103\0\n}\n", 22);
	EXPECT_FALSE(Timeline.Read(Nul.data(), Nul.size(), &Error));
	EXPECT_EQ("line 2: a NUL byte", Error);

	std::string Many = "timeline {\n";
	for(int t = 0; t <= CTimeline::MAX_TRACKS; t++)
		Many += "\ttrack \"t" + std::to_string(t) + "\" {\n\t}\n";
	Many += "}\n";
	EXPECT_FALSE(Timeline.Read(Many.data(), Many.size(), &Error));
	EXPECT_EQ("line " + std::to_string(2 + 2 * CTimeline::MAX_TRACKS) + ": more than 4096 tracks", Error);
}

TEST(TimelineFile, TemplateGivesKindsDefaultsAndTheTempo)
{
	CTimeline Template;
	Template.AddTrack("camera.eye", true, vec3(1.0f, 2.0f, 3.0f));
	Template.AddTrack("still.ao", false, vec3(0.5f, 0.0f, 0.0f));
	const char* pText = "timeline {\n"
						"\tbpm 120\n"
						"\ttrack \"camera.eye\" {\n"
						"\t}\n"
						"\ttrack \"still.ao\" {\n"
						"\t\tkey 4 1.0 linear\n"
						"\t}\n"
						"}\n";
	CTimeline Timeline;
	std::string Error, Warnings;
	// The template supplies each track's kind and default. A bpm that differs from the music's
	// tempo is still taken, with a warning.
	ASSERT_TRUE(Timeline.Read(pText, strlen(pText), &Error, &Warnings, &Template)) << Error;
	EXPECT_EQ(120, Timeline.m_Bpm);
	EXPECT_EQ("line 2: bpm 120 is not the music's tempo 103", Warnings);
	EXPECT_TRUE(Timeline.m_lTracks[0].m_bVector);
	// The file gives camera.eye no keys, so it evaluates to the template's default, whose y is 2.
	EXPECT_EQ(2.0f, Timeline.m_lTracks[0].Evaluate(0.0f, BPS).y);

	const char* pWrong = "timeline {\n"
						 "\ttrack \"camera.eye\" {\n"
						 "\t\tkey 4 1.0 linear\n"
						 "\t}\n"
						 "}\n";
	// The template makes camera.eye a vector track, so a scalar key is an error. Without a
	// template the track's kind follows its keys.
	EXPECT_FALSE(Timeline.Read(pWrong, strlen(pWrong), &Error, nullptr, &Template));
	EXPECT_NE(std::string::npos, Error.find("line 3: a number where a vector belongs")) << Error;
	EXPECT_TRUE(Timeline.Read(pWrong, strlen(pWrong), &Error)) << "without a template the keys decide";
}

// ---------------------------------------------------------------------------
// The document

CTimeline Defaults()
{
	// The production's own timeline: two keyed tracks and still.ao, which has no keys and a
	// default of 0.25.
	CTimeline Timeline;
	CTimelineTrack* pEye = Timeline.AddTrack("camera.eye", true, vec3(0.0f, 1.0f, 0.0f));
	pEye->m_lKeys = {CTimelineKey(16, vec3(-8.0f, 10.0f, 4.0f), TIMELINE_INTERP_EASE2),
		CTimelineKey(32, vec3(-8.0f, 10.0f, -4.0f), TIMELINE_INTERP_EASE2)};
	CTimelineTrack* pBleed = Timeline.AddTrack("still.bleed", false);
	pBleed->m_lKeys = {CTimelineKey(32, 0.0f, TIMELINE_INTERP_LINEAR), CTimelineKey(34, 1.2f, TIMELINE_INTERP_STEP)};
	Timeline.AddTrack("still.ao", false, vec3(0.25f, 0.0f, 0.0f));
	return Timeline;
}

// A document on a file in a folder of its own.
class CTimelineDocumentTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// Log capture starts fresh for each test, so counts only see this test's lines.
		testlog::Start();
		ASSERT_TRUE(m_Dir.Ok());
		m_Path = m_Dir.Path("timeline.txt");
		// Each write of the document's own file calls this, and m_Writes counts them.
		m_Document.m_OnWritten = [this]() { m_Writes++; };
	}

	std::string File() const { return ReadWholeFile(m_Path); }
	// Lists the folder, so a temporary file left behind by a write shows up in the checks.
	std::vector<std::string> FolderEntries() const
	{
		std::vector<std::string> lNames;
		for(const auto& Entry : std::filesystem::directory_iterator(m_Dir.Dir()))
			lNames.push_back(Entry.path().filename().string());
		return lNames;
	}

	CScratchDir m_Dir{"timeline"};
	std::string m_Path;
	CTimelineDocument m_Document;
	int m_Writes = 0;
};

TEST_F(CTimelineDocumentTest, MissingFileGivesTheDefaultsLoggedOnce)
{
	// A missing file leaves the defaults in place: nothing is written, there is no undo step, and
	// a single log line says so.
	m_Document.Open(m_Path.c_str(), Defaults());
	EXPECT_EQ(Defaults(), m_Document.Current());
	EXPECT_EQ("", m_Document.LastError());
	EXPECT_EQ(1, testlog::Count("not found, using the built-in timeline", "timeline")) << testlog::All();
	EXPECT_TRUE(FolderEntries().empty()) << "opening writes nothing";
	EXPECT_FALSE(m_Document.CanUndo());
	EXPECT_EQ(0, m_Writes);
}

TEST_F(CTimelineDocumentTest, FileTracksMeetTheProductionsTracks)
{
	ASSERT_TRUE(WriteWholeFile(m_Path, "timeline {\n"
									   "\tbpm 90\n"
									   "\ttrack \"extra.glow\" {\n"
									   "\t\tkey 0 1.0 linear\n"
									   "\t}\n"
									   "\ttrack \"still.bleed\" {\n"
									   "\t\tkey 8 0.5 linear\n"
									   "\t}\n"
									   "}\n"));
	m_Document.Open(m_Path.c_str(), Defaults());
	const CTimeline& Now = m_Document.Current();
	// The file's bpm 90 is only warned about. The timeline keeps the music's tempo.
	EXPECT_EQ(103, Now.m_Bpm) << "the music's tempo holds";
	ASSERT_EQ(4u, Now.m_lTracks.size());
	// The file's tracks come first in file order, followed by the production's tracks that the
	// file lacks.
	EXPECT_EQ("extra.glow", Now.m_lTracks[0].m_Name);
	EXPECT_EQ(0.5f, Now.Track("still.bleed")->Evaluate(100.0f, Now.BeatsPerSecond()).x);
	// Tracks the file lacks are there, empty, giving the production's default.
	ASSERT_TRUE(Now.Track("camera.eye"));
	EXPECT_TRUE(Now.Track("camera.eye")->m_lKeys.empty());
	EXPECT_TRUE(Now.Track("camera.eye")->m_bVector);
	EXPECT_EQ(1.0f, Now.Track("camera.eye")->Evaluate(0.0f, BPS).y);
	EXPECT_EQ(0.25f, Now.Track("still.ao")->Evaluate(0.0f, BPS).x);
	EXPECT_EQ(1, testlog::Count("track \"extra.glow\" is not one the production uses; kept", "timeline"))
		<< testlog::All();
	EXPECT_EQ(1, testlog::Count("line 2: bpm 90 is not the music's tempo 103", "timeline")) << testlog::All();

	// A reload logs the unknown track no more.
	ASSERT_TRUE(WriteWholeFile(m_Path, File() + "// touched\n"));
	EXPECT_TRUE(m_Document.ReloadFromDisk());
	EXPECT_EQ(1, testlog::Count("extra.glow", "timeline")) << testlog::All();
}

TEST_F(CTimelineDocumentTest, EditsUndoAndRedoWriteTheFile)
{
	m_Document.Open(m_Path.c_str(), Defaults());
	const std::string Original = Defaults().Write();
	const uint64_t Revision = m_Document.Revision();
	std::string Error;

	// Each edit writes the file right away and raises the revision by one.
	ASSERT_TRUE(m_Document.SetKey("still.bleed", CTimelineKey(40, 0.25f, TIMELINE_INTERP_EASE4), false, &Error)) << Error;
	EXPECT_EQ(Revision + 1, m_Document.Revision());
	const std::string AfterSet = File();
	EXPECT_NE(std::string::npos, AfterSet.find("\t\tkey 34 1.2 step\n\t\tkey 40 0.25 ease4\n\t}\n")) << AfterSet;
	EXPECT_EQ(m_Document.Current().Write(), AfterSet);

	ASSERT_TRUE(m_Document.DeleteKey("still.bleed", 32, &Error)) << Error;
	const std::string AfterDelete = File();
	EXPECT_EQ(std::string::npos, AfterDelete.find("key 32 0.0 linear")) << AfterDelete;

	ASSERT_TRUE(m_Document.Undo());
	EXPECT_EQ(AfterSet, File());
	ASSERT_TRUE(m_Document.Undo());
	EXPECT_EQ(Original, File());
	EXPECT_EQ(Defaults(), m_Document.Current());
	EXPECT_FALSE(m_Document.Undo());
	ASSERT_TRUE(m_Document.Redo());
	ASSERT_TRUE(m_Document.Redo());
	EXPECT_EQ(AfterDelete, File());
	EXPECT_FALSE(m_Document.Redo());
	// Six writes: the set, the delete, two undos and two redos.
	EXPECT_EQ(6, m_Writes) << "every write of the document's own is announced";

	// A new edit after an undo drops what could be redone.
	ASSERT_TRUE(m_Document.Undo());
	ASSERT_TRUE(m_Document.SetKey("still.ao", CTimelineKey(0, 1.0f, TIMELINE_INTERP_STEP), false, &Error));
	EXPECT_FALSE(m_Document.CanRedo());
	// The new edit cleared the redo side, and the folder holds only the document's file.
	EXPECT_EQ(std::vector<std::string>{"timeline.txt"}, FolderEntries()) << "no temporary file stays";
}

TEST_F(CTimelineDocumentTest, EditsWithOneMergeIdAreOneStep)
{
	m_Document.Open(m_Path.c_str(), Defaults());
	std::string Error;
	for(int i = 1; i <= 5; i++)
		ASSERT_TRUE(m_Document.MoveKeys("camera.eye", {16.0f + (i - 1) * 0.5f}, 0.5f, vec3(0.0f, 0.25f, 0.0f), &Error, 7))
			<< Error;
	const CTimelineKey& Moved = m_Document.Current().Track("camera.eye")->m_lKeys[0];
	EXPECT_EQ(18.5f, Moved.m_Beat);
	EXPECT_EQ(11.25f, Moved.m_Value.y);
	ASSERT_TRUE(m_Document.SetKey("still.ao", CTimelineKey(0, 1.0f, TIMELINE_INTERP_STEP), false, &Error, 7));
	ASSERT_TRUE(m_Document.SetKey("still.ao", CTimelineKey(0, 2.0f, TIMELINE_INTERP_STEP), false, &Error, 8));

	// The first undo reverts the id-8 edit. The second reverts the five moves together with the
	// id-7 SetKey.
	ASSERT_TRUE(m_Document.Undo());
	ASSERT_TRUE(m_Document.Undo()) << "the drag and the edit after it with the same id are one step";
	EXPECT_EQ(Defaults(), m_Document.Current());
	EXPECT_FALSE(m_Document.CanUndo());

	// An undo ends a drag: the same id afterwards starts a new step.
	ASSERT_TRUE(m_Document.Redo());
	// After an undo and redo, id 7 no longer joins the earlier moves. Undoing this move alone
	// brings the key back to 18.5.
	ASSERT_TRUE(m_Document.MoveKeys("camera.eye", {18.5f}, -0.5f, vec3(0.0f, 0.0f, 0.0f), &Error, 7));
	ASSERT_TRUE(m_Document.Undo());
	EXPECT_EQ(18.5f, m_Document.Current().Track("camera.eye")->m_lKeys[0].m_Beat);
}

TEST_F(CTimelineDocumentTest, HandEditIsAStepUndoNeverLoses)
{
	m_Document.Open(m_Path.c_str(), Defaults());
	std::string Error;
	ASSERT_TRUE(m_Document.SetKey("still.ao", CTimelineKey(4, 0.5f, TIMELINE_INTERP_LINEAR), false, &Error, 3));
	const CTimeline BeforeHand = m_Document.Current();

	std::string Text = File();
	const size_t At = Text.find("key 34 1.2 step");
	ASSERT_NE(std::string::npos, At);
	Text.replace(At, strlen("key 34 1.2 step"), "key 34 0.7 step");
	ASSERT_TRUE(WriteWholeFile(m_Path, Text));
	const uint64_t Revision = m_Document.Revision();
	// A change made to the file by hand and picked up by the reload counts as an edit: the
	// revision rises by one and it can be undone.
	ASSERT_TRUE(m_Document.ReloadFromDisk());
	EXPECT_EQ(Revision + 1, m_Document.Revision());
	EXPECT_EQ(0.7f, m_Document.Current().Track("still.bleed")->m_lKeys[1].m_Value.x);

	// The next edit, even with the drag's id, is a step of its own.
	ASSERT_TRUE(m_Document.SetKey("still.ao", CTimelineKey(4, 0.75f, TIMELINE_INTERP_LINEAR), false, &Error, 3));
	ASSERT_TRUE(m_Document.Undo());
	EXPECT_EQ(0.7f, m_Document.Current().Track("still.bleed")->m_lKeys[1].m_Value.x) << "the hand edit survives";
	ASSERT_TRUE(m_Document.Undo());
	EXPECT_EQ(BeforeHand, m_Document.Current());
	EXPECT_EQ(BeforeHand.Write(), File());

	// Its own write read back is no step.
	const uint64_t Now = m_Document.Revision();
	ASSERT_TRUE(m_Document.ReloadFromDisk());
	EXPECT_EQ(Now, m_Document.Revision());
	EXPECT_TRUE(m_Document.CanRedo());
}

TEST_F(CTimelineDocumentTest, BrokenFileKeepsTheLastGoodTimelineWhole)
{
	m_Document.Open(m_Path.c_str(), Defaults());
	std::string Error;
	ASSERT_TRUE(m_Document.SetKey("still.ao", CTimelineKey(4, 0.5f, TIMELINE_INTERP_LINEAR), false, &Error));
	const CTimeline Good = m_Document.Current();
	const uint64_t Revision = m_Document.Revision();

	// The first track's change would read; the broken line comes after it.
	std::string Text = File();
	Text.replace(Text.find("(-8.0 10.0 4.0)"), strlen("(-8.0 10.0 4.0)"), "(1.0 1.0 1.0)");
	Text.replace(Text.find("key 34 1.2 step"), strlen("key 34 1.2 step"), "key 34 1.2 stepp");
	ASSERT_TRUE(WriteWholeFile(m_Path, Text));
	// Capture restarts so that the count below sees only the reload's message.
	testlog::Start();
	EXPECT_FALSE(m_Document.ReloadFromDisk());
	EXPECT_EQ(Good, m_Document.Current());
	EXPECT_EQ(Revision, m_Document.Revision());
	// The error names the file, the line and the valid interpolation names, and ends by saying the
	// last good timeline is kept.
	EXPECT_EQ("timeline.txt line 9: unknown interpolation 'stepp' (step, linear, smooth, ramp, ramp4, ease2, ease4 or "
			  "bezier), keeping the last good timeline",
		m_Document.LastError());
	EXPECT_EQ(1, testlog::Count(m_Document.LastError(), "timeline")) << testlog::All();

	Text.replace(Text.find("stepp"), 5, "step");
	ASSERT_TRUE(WriteWholeFile(m_Path, Text));
	EXPECT_TRUE(m_Document.ReloadFromDisk());
	EXPECT_EQ("", m_Document.LastError());
	EXPECT_EQ(1.0f, m_Document.Current().Track("camera.eye")->m_lKeys[0].m_Value.x);

	// Broken from the start: the defaults, and the error.
	ASSERT_TRUE(WriteWholeFile(m_Path, "timeline {\n\ttrack \"x\" {\n\t\tkey 1 (1 2 3) linear\n"));
	CTimelineDocument Fresh;
	Fresh.Open(m_Path.c_str(), Defaults());
	EXPECT_EQ(Defaults(), Fresh.Current());
	EXPECT_EQ("timeline.txt line 3: the text ends before its last '}', keeping the last good timeline", Fresh.LastError());
}

TEST_F(CTimelineDocumentTest, RefusedEditsChangeNothing)
{
	m_Document.Open(m_Path.c_str(), Defaults());
	std::string Error;
	ASSERT_TRUE(m_Document.SetKey("still.ao", CTimelineKey(4, 0.5f, TIMELINE_INTERP_LINEAR), false, &Error));
	const CTimeline Before = m_Document.Current();
	const std::string FileBefore = File();
	const uint64_t Revision = m_Document.Revision();

	CTimelineKey Handles(8, 1.0f, TIMELINE_INTERP_BEZIER);
	Handles.m_OutValue.x = NAN;
	CTimelineKey BadInterp(8, 1.0f, TIMELINE_INTERP_LINEAR);
	BadInterp.m_Interp = NUM_TIMELINE_INTERPS;
	struct SRefused
	{
		std::function<bool()> m_Edit;
		const char* m_pWhy;
	};
	// Each refused edit must name its reason in Error, leave the timeline and revision unchanged,
	// and write nothing to the file.
	const SRefused aRefused[] = {
		{[&] { return m_Document.SetKey("still.ao", CTimelineKey(8, NAN, 1), false, &Error); }, "value"},
		{[&] { return m_Document.SetKey("still.ao", CTimelineKey(8, 1e30f, 1), false, &Error); }, "value"},
		{[&] { return m_Document.SetKey("still.ao", CTimelineKey(8, 1e-30f, 1), false, &Error); }, "value"},
		{[&] { return m_Document.SetKey("still.ao", CTimelineKey(3e9f, 1.0f, 1), false, &Error); }, "beat"},
		{[&] { return m_Document.SetKey("still.ao", Handles, false, &Error); }, "out handle value"},
		{[&] { return m_Document.SetKey("still.ao", BadInterp, false, &Error); }, "interpolation"},
		{[&] { return m_Document.SetKey("still..ao", CTimelineKey(8, 1.0f, 1), false, &Error); }, "track name"},
		{[&] { return m_Document.SetKey("still.ao", CTimelineKey(8, vec3(1, 2, 3), 1), true, &Error); }, "numbers"},
		{[&] { return m_Document.SetKey("camera.eye", CTimelineKey(8, 1.0f, 1), false, &Error); }, "vectors"},
		{[&] { return m_Document.DeleteKey("still.ao", 5, &Error); }, "no key at beat 5"},
		{[&] { return m_Document.DeleteKey("no.track", 4, &Error); }, "no track"},
		{[&] { return m_Document.MoveKeys("still.bleed", {32}, 2.0f, vec3(0, 0, 0), &Error); }, "land on"},
		{[&] { return m_Document.MoveKeys("still.bleed", {32}, 0.0f, vec3(1e-30f, 0, 0), &Error); }, "value"},
		{[&] { return m_Document.MoveKeys("still.bleed", {33}, 1.0f, vec3(0, 0, 0), &Error); }, "no key at beat 33"},
		{[&] { return m_Document.SetTrackOrder({"still.ao", "nope"}, &Error); }, "no track \"nope\""},
		{[&] { return m_Document.SetTrackOrder({"still.ao", "still.ao"}, &Error); }, "twice"},
	};
	for(const SRefused& Case : aRefused)
	{
		Error.clear();
		EXPECT_FALSE(Case.m_Edit()) << Case.m_pWhy;
		EXPECT_NE(std::string::npos, Error.find(Case.m_pWhy)) << Error;
		EXPECT_EQ(Before, m_Document.Current());
		EXPECT_EQ(Revision, m_Document.Revision());
	}
	EXPECT_EQ(FileBefore, File());
}

TEST_F(CTimelineDocumentTest, ReplaceChecksLikeTheReaderAndOrdersTracks)
{
	m_Document.Open(m_Path.c_str(), Defaults());
	std::string Error;
	CTimeline Next = Defaults();
	Next.m_Bpm = 140;
	Next.m_lTracks.erase(Next.m_lTracks.begin()); // camera.eye comes back empty
	Next.AddTrack("new.track", false)->m_lKeys = {CTimelineKey(9, 1.0f, 1), CTimelineKey(3, 2.0f, 1)};
	// Replace keeps the music's tempo, sorts keys, brings back missing production tracks without
	// keys, and writes the file.
	ASSERT_TRUE(m_Document.Replace(Next, &Error)) << Error;
	const CTimeline& Now = m_Document.Current();
	EXPECT_EQ(103, Now.m_Bpm);
	EXPECT_EQ(3.0f, Now.Track("new.track")->m_lKeys[0].m_Beat) << "keys sorted";
	ASSERT_TRUE(Now.Track("camera.eye"));
	EXPECT_TRUE(Now.Track("camera.eye")->m_lKeys.empty());
	EXPECT_EQ(Now.Write(), File());

	CTimeline Twice = Defaults();
	// 34.00001 counts as the same beat as 34, so Replace refuses the timeline, as the reader
	// would.
	Twice.m_lTracks[1].m_lKeys.push_back(CTimelineKey(34.00001f, 1.0f, 1));
	EXPECT_FALSE(m_Document.Replace(Twice, &Error));
	EXPECT_NE(std::string::npos, Error.find("two keys at beat")) << Error;
	CTimeline WrongKind = Defaults();
	WrongKind.m_lTracks[1].m_bVector = true;
	EXPECT_FALSE(m_Document.Replace(WrongKind, &Error));
	CTimeline Huge = Defaults();
	Huge.m_lTracks[1].m_lKeys[0].m_Value.x = 1e20f;
	EXPECT_FALSE(m_Document.Replace(Huge, &Error));

	// Named tracks move to the front in the given order. The others follow in their previous
	// order.
	ASSERT_TRUE(m_Document.SetTrackOrder({"still.ao", "new.track"}, &Error)) << Error;
	std::vector<std::string> lNames;
	for(const CTimelineTrack& Track : m_Document.Current().m_lTracks)
		lNames.push_back(Track.m_Name);
	EXPECT_EQ((std::vector<std::string>{"still.ao", "new.track", "still.bleed", "camera.eye"}), lNames);
}

TEST_F(CTimelineDocumentTest, AtomicWriteLeavesNothingBehindOnFailure)
{
	ASSERT_TRUE(m_Dir.MakeDir("taken.txt"));
	std::string Error;
	// A directory stands where the file should go. The write fails, naming the path, and leaves no
	// temporary file behind.
	EXPECT_FALSE(TimelineWriteFileAtomic(m_Dir.Path("taken.txt").c_str(), "x\n", &Error));
	EXPECT_NE(std::string::npos, Error.find("taken.txt")) << Error;
	EXPECT_EQ(std::vector<std::string>{"taken.txt"}, FolderEntries());
	EXPECT_FALSE(TimelineWriteFileAtomic(m_Dir.Path("no/such/folder.txt").c_str(), "x\n", &Error));

	ASSERT_TRUE(WriteWholeFile(m_Path, "old"));
	chmod(m_Path.c_str(), 0640);
	// Replacing the file's contents keeps its 0640 permissions.
	ASSERT_TRUE(TimelineWriteFileAtomic(m_Path.c_str(), "new\n", &Error)) << Error;
	EXPECT_EQ("new\n", File());
	struct stat Info;
	ASSERT_EQ(0, stat(m_Path.c_str(), &Info));
	EXPECT_EQ(0640u, Info.st_mode & 0777) << "the file keeps its permissions";

	// A document whose file cannot be written refuses the edit.
	CTimelineDocument Stuck;
	// The document opens on a path it cannot write. Edits are then refused and leave no undo step.
	Stuck.Open(m_Dir.Path("taken.txt").c_str(), Defaults());
	EXPECT_FALSE(Stuck.SetKey("still.ao", CTimelineKey(1, 1.0f, 1), false, &Error));
	EXPECT_EQ(Defaults(), Stuck.Current());
	EXPECT_FALSE(Stuck.CanUndo());
}

TEST(TimelineDocument, HistoryIsBounded)
{
	CTimelineDocument Document; // no file: edits stay in memory
	Document.Open("", Defaults());
	std::string Error;
	// Twenty more edits than the history holds. The oldest steps are dropped.
	for(int i = 0; i < CTimelineDocument::MAX_HISTORY + 20; i++)
		ASSERT_TRUE(Document.SetKey("still.ao", CTimelineKey(0, (float)i, 1), false, &Error)) << Error;
	int Undos = 0;
	while(Document.Undo())
		Undos++;
	EXPECT_EQ(CTimelineDocument::MAX_HISTORY, Undos);
	// After all possible undos, the earliest state kept is the one after edit 19, the twentieth
	// edit.
	EXPECT_EQ(19.0f, Document.Current().Track("still.ao")->m_lKeys[0].m_Value.x);
}

TEST(TimelineDocument, TrackRefsFollowTheDocument)
{
	CTimelineDocument Document;
	Document.Open("", Defaults());
	// Refs hold a track name. Evaluating through a ref takes the current document and a time; a
	// name that matches no track resolves to null and evaluates to 0.
	CTimelineTrackRef Eye("camera.eye"), Ao("still.ao"), Missing("no.such");
	EXPECT_EQ(-4.0f, Eye.Vec3(Document, 100.0f).z);
	EXPECT_EQ(0.25f, Ao.Float(Document, 0.0f));
	EXPECT_EQ(nullptr, Missing.Resolve(Document));
	EXPECT_EQ(0.0f, Missing.Float(Document, 0.0f));

	std::string Error;
	CTimeline Reordered = Defaults();
	std::swap(Reordered.m_lTracks[0], Reordered.m_lTracks[2]);
	Reordered.m_lTracks[0].m_lKeys = {CTimelineKey(0, 0.75f, 1)};
	ASSERT_TRUE(Document.Replace(Reordered, &Error)) << Error;
	EXPECT_EQ(0.75f, Ao.Float(Document, 0.0f));
	// After the tracks were reordered, the ref finds camera.eye at its new index.
	EXPECT_EQ(&Document.Current().m_lTracks[2], Eye.Resolve(Document));
	ASSERT_TRUE(Document.Undo());
	EXPECT_EQ(0.25f, Ao.Float(Document, 0.0f));

	CTimelineDocument Other;
	Other.Open("", Reordered);
	// The same ref used with a second document looks the name up there.
	EXPECT_EQ(0.75f, Ao.Float(Other, 0.0f)) << "a ref used with another document resolves again";
}

} // namespace
