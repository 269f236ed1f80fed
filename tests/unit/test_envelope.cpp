// Envelopes: key and block text, every span type, pre and post behaviours,
// and the degenerate inputs (equal key times, no keys, broken counts).

#include <strativ/lwscene.h>

#include <support/lws_testing.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Strativ;
using namespace lws_testing;

namespace
{

CKey MakeKey(float Value, float Time, int Span, std::vector<float> Params = {})
{
	CKey Key;
	Key.m_Value = Value;
	Key.m_Time = Time;
	Key.m_SpanType = Span;
	for(size_t i = 0; i < Params.size() && i < 6; i++)
		Key.m_CurveParams[i] = Params[i];
	return Key;
}

CEnvelope MakeEnvelope(const std::vector<CKey>& Keys, int Pre = LWS_BEHAVIOR_CONSTANT,
	int Post = LWS_BEHAVIOR_CONSTANT)
{
	CEnvelope Env;
	for(const CKey& Key : Keys)
		Env.m_Keys.add(Key);
	Env.m_PreBehavior = Pre;
	Env.m_PostBehavior = Post;
	return Env;
}

bool ReadBlock(CEnvelope& rEnv, const std::string& Text)
{
	return rEnv.ReadEnvelope(CString(Text.c_str()));
}

} // namespace

// ---------------------------------------------------------------------------
// Text form

TEST(KeyText, ReadsAllFields)
{
	CKey Key;
	ASSERT_TRUE(Key.ReadKey("Key 0.5 1.25 3 0.1 0.2 0.3 0.4 0.5 0.6"));
	EXPECT_FLOAT_EQ(Key.GetValue(), 0.5f);
	EXPECT_FLOAT_EQ(Key.GetTime(), 1.25f);
	EXPECT_EQ(Key.GetSpanType(), 3);
	for(int i = 0; i < 6; i++)
		EXPECT_FLOAT_EQ(Key.GetParam(i), 0.1f * (i + 1)) << i;
}

TEST(KeyText, LeadingBlanksMissingAndEmptyTokensReadAsZero)
{
	CKey Key;
	// Tabs, spaces and a line feed in front; a double space makes an empty
	// token (the time), and the parameters are missing altogether.
	ASSERT_TRUE(Key.ReadKey("\t \nKey 2  4"));
	EXPECT_FLOAT_EQ(Key.GetValue(), 2.0f);
	EXPECT_FLOAT_EQ(Key.GetTime(), 0.0f);
	EXPECT_EQ(Key.GetSpanType(), 4);
	EXPECT_FLOAT_EQ(Key.GetParam(0), 0.0f);
}

TEST(KeyText, NonKeyLineIsRejectedAndKeyUnchanged)
{
	CKey Key;
	Key.m_Value = 7.0f;
	EXPECT_FALSE(Key.ReadKey("Behaviors 1 1"));
	EXPECT_FALSE(Key.ReadKey(""));
	EXPECT_FLOAT_EQ(Key.GetValue(), 7.0f);
}

TEST(EnvelopeText, ReadsTypicalBlock)
{
	CEnvelope Env;
	ASSERT_TRUE(ReadBlock(Env, "{ Envelope\n  2\n  Key 0 0 0 0 0 0 0 0 0\n  Key 1 2 3 0 0 0 0 0 0\n"
							   "  Behaviors 4 2\n}\n"));
	ASSERT_EQ(Env.NumKeys(), 2);
	EXPECT_EQ(Env.GetNumKeys(), 2);
	EXPECT_FLOAT_EQ(Env.GetKey(1).GetValue(), 1.0f);
	EXPECT_FLOAT_EQ(Env.GetKey(1).GetTime(), 2.0f);
	EXPECT_EQ(Env.GetKey(1).GetSpanType(), 3);
	EXPECT_EQ(Env.GetPreBehavior(), 4);
	EXPECT_EQ(Env.GetPostBehavior(), 2);
	EXPECT_FLOAT_EQ(Env.GetMinTime(), 0.0f);
	EXPECT_FLOAT_EQ(Env.GetMaxTime(), 2.0f);
}

TEST(EnvelopeText, RejectsNonEnvelopeAndNegativeCount)
{
	CEnvelope Env;
	EXPECT_FALSE(ReadBlock(Env, "{ Something\n  1\n  Key 1 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\n"));
	EXPECT_FALSE(ReadBlock(Env, "{ Envelope\n  -3\n  Key 1 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\n"));
	EXPECT_EQ(Env.NumKeys(), 0);
}

TEST(EnvelopeText, ZeroCountReadsOneKeyFromTheNextLine)
{
	{
		CEnvelope Env;
		ASSERT_TRUE(ReadBlock(Env, "{ Envelope\n  0\n  Key 5 1 0 0 0 0 0 0 0\n  Behaviors 2 2\n}\n"));
		ASSERT_EQ(Env.NumKeys(), 1);
		EXPECT_FLOAT_EQ(Env.GetKey(0).GetValue(), 5.0f);
		EXPECT_EQ(Env.GetPreBehavior(), 2);
	}
	{
		// Without key lines the behaviours line is taken as the key line: it
		// fails as a key and is then missing as behaviours.
		LogCapture Log;
		CEnvelope Env;
		ASSERT_TRUE(ReadBlock(Env, "{ Envelope\n  0\n  Behaviors 2 2\n}\n"));
		ASSERT_EQ(Env.NumKeys(), 1);
		EXPECT_FLOAT_EQ(Env.GetKey(0).GetValue(), 0.0f);
		EXPECT_EQ(Log.Count("Fucked up key:   Behaviors 2 2"), 1u);
		EXPECT_EQ(Log.Count("No Pre/post Behaviors found"), 1u);
		EXPECT_EQ(Env.GetPreBehavior(), LWS_BEHAVIOR_CONSTANT);
		EXPECT_EQ(Env.GetPostBehavior(), LWS_BEHAVIOR_CONSTANT);
	}
}

TEST(EnvelopeText, CountLargerThanKeyLinesConsumesFollowingLines)
{
	LogCapture Log;
	CEnvelope Env;
	// Three keys declared, one present: the behaviours line and the brace line
	// are read as keys (and fail), so no behaviours are found.
	ASSERT_TRUE(ReadBlock(Env, "{ Envelope\n  3\n  Key 1 0 0 0 0 0 0 0 0\n  Behaviors 2 2\n}\n"));
	ASSERT_EQ(Env.NumKeys(), 3);
	EXPECT_FLOAT_EQ(Env.GetKey(0).GetValue(), 1.0f);
	EXPECT_FLOAT_EQ(Env.GetKey(1).GetValue(), 0.0f);
	EXPECT_EQ(Log.Count("Fucked up key"), 2u);
	EXPECT_EQ(Log.Count("No Pre/post Behaviors found"), 1u);
	EXPECT_EQ(Env.GetPostBehavior(), LWS_BEHAVIOR_CONSTANT);
}

TEST(EnvelopeText, HugeCountIsCutToTheLinesLeft)
{
	LogCapture Log;
	CEnvelope Env;
	ASSERT_TRUE(ReadBlock(Env, "{ Envelope\n  2000000000\n  Key 1 0 0 0 0 0 0 0 0\n  Key 2 1 0 0 0 0 0 0 0\n"));
	EXPECT_EQ(Env.NumKeys(), 2);
	EXPECT_FLOAT_EQ(Env.GetKey(1).GetValue(), 2.0f);
	EXPECT_EQ(Log.Count("key count 2000000000"), 1u);
}

TEST(EnvelopeText, RereadingResizesAndKeepsBehavioursWhenMissing)
{
	CEnvelope Env;
	ASSERT_TRUE(ReadBlock(Env, EnvelopeBlock({KeyLine(1, 0), KeyLine(2, 1), KeyLine(3, 2)}, 2, 3)));
	ASSERT_EQ(Env.NumKeys(), 3);
	ASSERT_TRUE(ReadBlock(Env, "{ Envelope\n  1\n  Key 9 0 0 0 0 0 0 0 0\n}\n"));
	ASSERT_EQ(Env.NumKeys(), 1);
	EXPECT_FLOAT_EQ(Env.GetKey(0).GetValue(), 9.0f);
	EXPECT_EQ(Env.GetPreBehavior(), 2);
	EXPECT_EQ(Env.GetPostBehavior(), 3);
}

TEST(EnvelopeText, CopiesAreIndependent)
{
	CEnvelope Env = MakeEnvelope({MakeKey(1, 0, 0), MakeKey(2, 1, 0)}, 2, 3);
	CEnvelope Copy(Env);
	CEnvelope Assigned;
	Assigned = Env;
	Env.m_Keys[0].m_Value = 5.0f;
	EXPECT_FLOAT_EQ(Copy.GetKey(0).GetValue(), 1.0f);
	EXPECT_FLOAT_EQ(Assigned.GetKey(0).GetValue(), 1.0f);
	EXPECT_EQ(Assigned.GetPostBehavior(), 3);
	Env.Clear();
	EXPECT_EQ(Env.NumKeys(), 0);
	EXPECT_EQ(Env.GetPreBehavior(), LWS_BEHAVIOR_CONSTANT);
}

// ---------------------------------------------------------------------------
// Evaluation inside the key range

TEST(EnvelopeValue, TcbZeroToOneIsHalfAtHalf)
{
	CEnvelope Env = MakeEnvelope({MakeKey(0, 0, 0), MakeKey(1, 1, 0)});
	EXPECT_FLOAT_EQ(Env.GetValue(0.5f), 0.5f);
	EXPECT_FLOAT_EQ(Env.GetValue(0.0f), 0.0f);
	EXPECT_FLOAT_EQ(Env.GetValue(1.0f), 1.0f);
}

TEST(EnvelopeValue, TimeOnAKeyBelongsToTheSpanEndingThere)
{
	// Keys 10, 20, 30 at times 0, 1, 2; the span type at key j governs the
	// span that ends at j.
	struct Case
	{
		int Span;
		float AtKey1;
		float AtKey2;
	};
	const Case Cases[] = {
		{LWS_SPANTYPE_TCB, 20, 30},
		{LWS_SPANTYPE_HERMITE, 20, 30},
		{LWS_SPANTYPE_1DBEZIER, 20, 30},
		{LWS_SPANTYPE_LINEAR, 20, 30},
		{LWS_SPANTYPE_STEPPED, 10, 20},
	};
	for(const Case& c : Cases)
	{
		CEnvelope Env = MakeEnvelope({MakeKey(10, 0, c.Span), MakeKey(20, 1, c.Span), MakeKey(30, 2, c.Span)});
		EXPECT_FLOAT_EQ(Env.GetValue(0.0f), 10.0f) << c.Span;
		EXPECT_NEAR(Env.GetValue(1.0f), c.AtKey1, 1e-5f) << c.Span;
		EXPECT_NEAR(Env.GetValue(2.0f), c.AtKey2, 1e-5f) << c.Span;
	}
}

TEST(EnvelopeValue, LinearAndSteppedBetweenKeys)
{
	CEnvelope Linear = MakeEnvelope({MakeKey(2, 1, 3), MakeKey(6, 3, 3)});
	EXPECT_FLOAT_EQ(Linear.GetValue(1.5f), 3.0f);
	CEnvelope Stepped = MakeEnvelope({MakeKey(2, 1, 4), MakeKey(6, 3, 4)});
	EXPECT_FLOAT_EQ(Stepped.GetValue(2.9f), 2.0f);
}

TEST(EnvelopeValue, HermiteUsesTheStoredTangents)
{
	// Outgoing tangent 2 at key 0 (its own span type decides), incoming 0 at
	// key 1: at u = 0.5 the basis gives 0.5 * 1 + 0.125 * 2 = 0.75.
	CEnvelope Env = MakeEnvelope({MakeKey(0, 0, LWS_SPANTYPE_HERMITE, {0, 0, 0, 0, 2}),
		MakeKey(1, 1, LWS_SPANTYPE_HERMITE, {0, 0, 0, 0, 0})});
	EXPECT_FLOAT_EQ(Env.GetValue(0.5f), 0.75f);

	// A TCB key 0 has no outgoing tangent parameter: out = b * d = 1, giving
	// 0.5 + 0.125 * 1 - 0.125 * 0 = 0.625.
	CEnvelope Mixed = MakeEnvelope({MakeKey(0, 0, LWS_SPANTYPE_TCB, {0, 0, 0, 0, 2}),
		MakeKey(1, 1, LWS_SPANTYPE_HERMITE, {0, 0, 0, 0, 0})});
	EXPECT_FLOAT_EQ(Mixed.GetValue(0.5f), 0.625f);
}

TEST(EnvelopeValue, TcbTensionOneGivesNoOvershoot)
{
	// Tension 1 zeroes both tangents: a pure ease (h2) between the values.
	CEnvelope Env = MakeEnvelope({MakeKey(0, 0, 0, {1, 0, 0}), MakeKey(4, 1, 0, {1, 0, 0})});
	EXPECT_FLOAT_EQ(Env.GetValue(0.25f), 4.0f * (-2.0f / 64 + 3.0f / 16));
}

TEST(EnvelopeValue, TwoDimensionalBezierFollowsItsCurve)
{
	auto Bernstein = [](double x0, double x1, double x2, double x3, double u) {
		double v = 1 - u;
		return x0 * v * v * v + 3 * x1 * u * v * v + 3 * x2 * u * u * v + x3 * u * u * u;
	};
	// Solves the time curve independently in double precision and returns
	// the value curve there.
	auto Expected = [&](double t0, double t1, double t2, double t3, double v0, double v1, double v2, double v3,
						double t) {
		double lo = 0, hi = 1;
		for(int i = 0; i < 60; i++)
		{
			double mid = (lo + hi) / 2;
			(Bernstein(t0, t1, t2, t3, mid) > t ? hi : lo) = mid;
		}
		return Bernstein(v0, v1, v2, v3, lo);
	};

	// Two 2D Bezier keys with zero handles: time and value follow the same
	// curve, so the value equals the time.
	CEnvelope Plain = MakeEnvelope({MakeKey(0, 0, LWS_SPANTYPE_2DBEZIER), MakeKey(1, 1, LWS_SPANTYPE_2DBEZIER)});
	// A linear key in front: its time handle sits a third into the span and
	// its value handle at its value plus a third of parameter 1.
	CEnvelope AfterLinear = MakeEnvelope({MakeKey(0, 0, LWS_SPANTYPE_LINEAR, {0, 0.6f}),
		MakeKey(1, 1, LWS_SPANTYPE_2DBEZIER, {-0.2f, -0.5f})});
	// Explicit handles on both keys.
	CEnvelope Handles = MakeEnvelope({MakeKey(0, 0, LWS_SPANTYPE_2DBEZIER, {0, 0, 0.5f, 1.0f}),
		MakeKey(2, 2, LWS_SPANTYPE_2DBEZIER, {-0.5f, 0.5f})});
	for(double t : {0.1, 0.5, 0.9})
	{
		EXPECT_NEAR(Plain.GetValue((float)t), t, 1e-3) << t;
		EXPECT_NEAR(AfterLinear.GetValue((float)t), Expected(0, 1.0 / 3, 0.8, 1, 0, 0.2, 0.5, 1, t), 1e-3) << t;
		EXPECT_NEAR(Handles.GetValue((float)(2 * t)), Expected(0, 0.5, 1.5, 2, 0, 1, 2.5, 2, 2 * t), 1e-3) << t;
	}
}

TEST(EnvelopeValue, BezierSolverEndsWhenToleranceIsOutOfReach)
{
	// At times around 1e7 a float cannot resolve 0.0001, and a handle far
	// behind the key makes the time curve non-monotone: both must still end.
	CEnvelope Far = MakeEnvelope({MakeKey(0, 1e7f, LWS_SPANTYPE_2DBEZIER), MakeKey(1, 1e7f + 3, LWS_SPANTYPE_2DBEZIER)});
	float v = Far.GetValue(1e7f + 1.5f);
	EXPECT_TRUE(std::isfinite(v));
	EXPECT_GE(v, -0.01f);
	EXPECT_LE(v, 1.01f);

	CEnvelope Twisted = MakeEnvelope(
		{MakeKey(0, 0, LWS_SPANTYPE_2DBEZIER, {0, 0, 5, 0}), MakeKey(1, 1, LWS_SPANTYPE_2DBEZIER, {-7, 0, 0, 0})});
	EXPECT_TRUE(std::isfinite(Twisted.GetValue(0.37f)));

	float u0 = 0, u1 = 1;
	float u = CEnvelope::Bezier2_Time(0, 1, 2, 3, 100.0f, u0, u1); // the curve never reaches 100
	EXPECT_GE(u, 0.0f);
	EXPECT_LE(u, 1.0f);
}

TEST(EnvelopeValue, EqualKeyTimesGiveTheFirstKeysValue)
{
	for(int Span : {LWS_SPANTYPE_TCB, LWS_SPANTYPE_HERMITE, LWS_SPANTYPE_1DBEZIER, LWS_SPANTYPE_LINEAR,
			LWS_SPANTYPE_STEPPED, LWS_SPANTYPE_2DBEZIER})
	{
		CEnvelope Env = MakeEnvelope({MakeKey(3, 1, Span), MakeKey(8, 1, Span)});
		EXPECT_FLOAT_EQ(Env.GetValue(1.0f), 3.0f) << Span;
		EXPECT_FLOAT_EQ(Env.SpanFunctionLinear(1.0f, 0, 1), 3.0f);
	}
}

TEST(EnvelopeValue, UnknownSpanTypeGivesZero)
{
	for(int Span : {6, -1, 100})
	{
		CEnvelope Env = MakeEnvelope({MakeKey(3, 0, 0), MakeKey(8, 1, Span)});
		EXPECT_FLOAT_EQ(Env.GetValue(0.5f), 0.0f) << Span;
	}
}

TEST(EnvelopeValue, NoKeysAndOneKey)
{
	CEnvelope Empty;
	EXPECT_FLOAT_EQ(Empty.GetValue(3.0f), 0.0f);
	EXPECT_FLOAT_EQ(Empty.GetMinTime(), 0.0f);
	EXPECT_FLOAT_EQ(Empty.GetMaxTime(), 0.0f);

	CEnvelope One = MakeEnvelope({MakeKey(4, 2, 0)});
	for(float t : {-10.0f, 2.0f, 50.0f})
		EXPECT_FLOAT_EQ(One.GetValue(t), 4.0f) << t;
}

// ---------------------------------------------------------------------------
// Behaviours

TEST(EnvelopeBehaviour, ResetConstantAndLinearOutsideTheKeys)
{
	// Linear keys 1 -> 3 over times 1 -> 2.
	auto Env = [](int Pre, int Post) {
		return MakeEnvelope({MakeKey(1, 1, LWS_SPANTYPE_LINEAR), MakeKey(3, 2, LWS_SPANTYPE_LINEAR)}, Pre, Post);
	};
	EXPECT_FLOAT_EQ(Env(LWS_BEHAVIOR_RESET, 1).GetValue(0.5f), 0.0f);
	EXPECT_FLOAT_EQ(Env(1, LWS_BEHAVIOR_RESET).GetValue(2.5f), 0.0f);
	EXPECT_FLOAT_EQ(Env(LWS_BEHAVIOR_CONSTANT, 1).GetValue(0.5f), 1.0f);
	EXPECT_FLOAT_EQ(Env(1, LWS_BEHAVIOR_CONSTANT).GetValue(2.5f), 3.0f);
	// Linear before the first key is the same as Reset.
	EXPECT_FLOAT_EQ(Env(LWS_BEHAVIOR_LINEAR, 1).GetValue(0.5f), 0.0f);
	// Linear after the last key continues the slope of 2 per time unit.
	EXPECT_NEAR(Env(1, LWS_BEHAVIOR_LINEAR).GetValue(3.0f), 5.0f, 0.01f);
	EXPECT_NEAR(Env(1, LWS_BEHAVIOR_LINEAR).GetValue(2.5f), 4.0f, 0.01f);
}

TEST(EnvelopeBehaviour, RepeatWrapsTheTime)
{
	CEnvelope Env = MakeEnvelope({MakeKey(0, 0, LWS_SPANTYPE_LINEAR), MakeKey(2, 2, LWS_SPANTYPE_LINEAR)},
		LWS_BEHAVIOR_REPEAT, LWS_BEHAVIOR_REPEAT);
	EXPECT_NEAR(Env.GetValue(2.5f), 0.5f, 1e-5f);
	EXPECT_NEAR(Env.GetValue(5.5f), 1.5f, 1e-5f);
	EXPECT_NEAR(Env.GetValue(-0.5f), 1.5f, 1e-5f);
}

TEST(EnvelopeBehaviour, OffsetRepeatAddsTheTimeRangePerCycle)
{
	// Values 0 -> 1 over times 0 -> 2: the offset is the time range (2), not
	// the value difference (1).
	CEnvelope Env = MakeEnvelope({MakeKey(0, 0, LWS_SPANTYPE_LINEAR), MakeKey(1, 2, LWS_SPANTYPE_LINEAR)},
		LWS_BEHAVIOR_OFFSETREPEAT, LWS_BEHAVIOR_OFFSETREPEAT);
	EXPECT_NEAR(Env.GetValue(2.5f), 0.25f + 2.0f, 1e-5f);
	EXPECT_NEAR(Env.GetValue(4.5f), 0.25f + 4.0f, 1e-5f);
	EXPECT_NEAR(Env.GetValue(-0.5f), 0.75f - 2.0f, 1e-5f);
}

TEST(EnvelopeBehaviour, OscillateMirrorsOddCycles)
{
	CEnvelope Env = MakeEnvelope({MakeKey(0, 0, LWS_SPANTYPE_LINEAR), MakeKey(1, 1, LWS_SPANTYPE_LINEAR)},
		LWS_BEHAVIOR_OSCILLATE, LWS_BEHAVIOR_OSCILLATE);
	EXPECT_NEAR(Env.GetValue(1.25f), 0.75f, 1e-5f);  // cycle 1: mirrored
	EXPECT_NEAR(Env.GetValue(2.25f), 0.25f, 1e-5f);  // cycle 2: straight
	EXPECT_NEAR(Env.GetValue(-0.25f), 0.25f, 1e-5f); // cycle -1: mirrored
}

TEST(EnvelopeBehaviour, UnknownBehaviourEvaluatesTheEndSpans)
{
	// The time is used as it is: the first and last spans extrapolate.
	CEnvelope Env = MakeEnvelope({MakeKey(0, 0, LWS_SPANTYPE_LINEAR), MakeKey(1, 1, LWS_SPANTYPE_LINEAR)}, 9, 9);
	EXPECT_NEAR(Env.GetValue(2.0f), 2.0f, 1e-5f);
	EXPECT_NEAR(Env.GetValue(-1.0f), -1.0f, 1e-5f);
}

TEST(EnvelopeBehaviour, TcbOutsideItsSpanIsLogged)
{
	// Oscillate with the first key away from 0 lands before the first key;
	// the first span's curve is extrapolated and the odd parameter logged.
	LogCapture Log;
	CEnvelope Env = MakeEnvelope({MakeKey(0, 1, 0), MakeKey(1, 2, 0)}, LWS_BEHAVIOR_OSCILLATE, 1);
	float v = Env.GetValue(0.5f);
	EXPECT_TRUE(std::isfinite(v));
	EXPECT_EQ(Log.Count("arg.. less then 0"), 1u);
}

TEST(RepeatRange, WrapsAndCountsCycles)
{
	struct Case
	{
		float t, lo, hi, Wrapped;
		int Cycle;
	};
	const Case Cases[] = {
		{2.5f, 0, 2, 0.5f, 1},
		{4.5f, 0, 2, 0.5f, 2},
		{-0.5f, 0, 2, 1.5f, -1},
		{-2.5f, 0, 2, 1.5f, -2},
		{0.5f, 3, 3, 3.0f, 0}, // empty range: the first key's time
	};
	for(const Case& c : Cases)
	{
		int Cycle = 99;
		EXPECT_NEAR(CEnvelope::RepeatRange(c.t, c.lo, c.hi, &Cycle), c.Wrapped, 1e-6f) << c.t;
		EXPECT_EQ(Cycle, c.Cycle) << c.t;
		EXPECT_NEAR(CEnvelope::RepeatRange(c.t, c.lo, c.hi, nullptr), c.Wrapped, 1e-6f);
	}
}

TEST(RepeatRange, HugeTimesDoNotOverflowTheCycle)
{
	for(float t : {1e30f, -1e30f, INFINITY, NAN})
	{
		int Cycle = 0;
		CEnvelope::RepeatRange(t, 0.0f, 1.0f, &Cycle);
		(void)Cycle;
	}
	CEnvelope Env = MakeEnvelope({MakeKey(0, 0, LWS_SPANTYPE_LINEAR), MakeKey(1, 1, LWS_SPANTYPE_LINEAR)},
		LWS_BEHAVIOR_OSCILLATE, LWS_BEHAVIOR_OFFSETREPEAT);
	Env.GetValue(1e30f);
	Env.GetValue(-1e30f);
}
