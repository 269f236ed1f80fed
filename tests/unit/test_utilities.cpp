// The curve, blending, colour and camera helpers of the productions.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <string>

#include <v/effect_local.h>
#include <v/effect_utils.h>

namespace
{

struct RangeCase
{
	float t, start, end, expected; // NaN expected: the result must be NaN
};

TEST(Timerange, TableOfCases)
{
	const RangeCase aCases[] = {
		{0.5f, 0.0f, 1.0f, 0.5f},
		{-1.0f, 0.0f, 1.0f, 0.0f}, // before the window
		{2.0f, 0.0f, 1.0f, 1.0f},  // after it
		{0.5f, -0.05f, 0.07f, 1.0f},
		{0.0f, -0.05f, 0.07f, 0.41666666f},
		{3.0f, 2.0f, 2.0f, 1.0f},   // empty window: after its start
		{1.0f, 2.0f, 2.0f, 0.0f},   // before it
		{2.0f, 2.0f, 2.0f, NAN},    // exactly at it
		{0.25f, 1.0f, 0.0f, 0.75f}, // reversed window runs backwards
	};
	for(const RangeCase& c : aCases)
	{
		float r = timerange(c.t, c.start, c.end);
		if(isnan(c.expected))
			EXPECT_TRUE(isnan(r)) << "timerange(" << c.t << ", " << c.start << ", " << c.end << ") = " << r;
		else
			EXPECT_NEAR(r, c.expected, 1e-6f) << "timerange(" << c.t << ", " << c.start << ", " << c.end << ")";
	}
}

TEST(Smoothcurve, TableOfCases)
{
	const struct
	{
		float a, power, expected;
	} aCases[] = {
		{0.0f, 2.0f, 0.0f},
		{0.25f, 2.0f, 0.125f},
		{0.5f, 2.0f, 0.5f},
		{0.75f, 2.0f, 0.875f},
		{1.0f, 2.0f, 1.0f},
		{0.5f, 1.0f, 0.5f},
		{0.5f, 4.0f, 0.5f},
		{0.5f, 7.5f, 0.5f},
		{0.25f, 4.0f, 0.03125f}, // a higher power stays flatter at the ends
		{-0.5f, 2.0f, 0.5f},     // not clamped: the parabola goes on
		{1.5f, 2.0f, 0.5f},
	};
	for(const auto& c : aCases)
		EXPECT_NEAR(smoothcurve(c.a, c.power), c.expected, 1e-6f) << "smoothcurve(" << c.a << ", " << c.power << ")";
}

TEST(HermiteMix, EndsTangentsAndBasis)
{
	const vec3 s(1.0f, 2.0f, 3.0f), st(4.0f, -1.0f, 0.5f), d(-2.0f, 5.0f, 7.0f), dt(0.0f, 3.0f, -6.0f);
	EXPECT_TRUE(hermite_mix(s, st, d, dt, 0.0f).almostequal(s, 1e-6f));
	EXPECT_TRUE(hermite_mix(s, st, d, dt, 1.0f).almostequal(d, 1e-6f));
	// With no tangents the midpoint is halfway.
	vec3 zero(0.0f, 0.0f, 0.0f);
	EXPECT_TRUE(hermite_mix(s, zero, d, zero, 0.5f).almostequal((s + d) * 0.5f, 1e-6f));
	// The slope at the start is the start tangent.
	const float h = 1e-3f;
	vec3 Slope = (hermite_mix(s, st, d, dt, h) - hermite_mix(s, st, d, dt, 0.0f)) / h;
	EXPECT_TRUE(Slope.almostequal(st, 2e-2f));
	for(float a = 0.0f; a <= 1.0f; a += 0.125f)
		EXPECT_NEAR(hermite_basis1(a) + hermite_basis2(a), 1.0f, 1e-6f) << a;
}

TEST(HslToRgb, TableOfCases)
{
	const struct
	{
		vec3 hsl, rgb;
	} aCases[] = {
		{vec3(0.0f, 1.0f, 0.5f), vec3(1.0f, 0.0f, 0.0f)},
		{vec3(0.3333333f, 1.0f, 0.5f), vec3(0.0f, 1.0f, 0.0f)},
		{vec3(0.6666667f, 1.0f, 0.5f), vec3(0.0f, 0.0f, 1.0f)},
		{vec3(1.0f, 1.0f, 0.5f), vec3(1.0f, 0.0f, 0.0f)}, // hue wraps round
		{vec3(0.5f, 0.5f, 0.25f), vec3(0.125f, 0.375f, 0.375f)},
		{vec3(0.1666667f, 1.0f, 0.75f), vec3(1.0f, 1.0f, 0.5f)}, // light yellow, l above 0.5
		{vec3(0.7f, 0.0f, 0.3f), vec3(0.3f, 0.3f, 0.3f)},        // no saturation: grey whatever the hue
		{vec3(0.0f, 1.0f, 1.0f), vec3(1.0f, 1.0f, 1.0f)},
	};
	for(const auto& c : aCases)
	{
		vec3 rgb = hsl_to_rgb(c.hsl);
		EXPECT_TRUE(rgb.almostequal(c.rgb, 1e-5f)) << "hsl (" << c.hsl.x << ", " << c.hsl.y << ", " << c.hsl.z
												   << ") gave (" << rgb.x << ", " << rgb.y << ", " << rgb.z << ")";
	}
}

TEST(MatLookAt2, CameraPoseAndRowForm)
{
	mat4 m = matLookAt2_v(vec3(0.0f, 0.0f, 5.0f), vec3(0.0f, 0.0f, 0.0f), vec3(0.0f, 1.0f, 0.0f), true);
	EXPECT_TRUE(m.GetColumn(0).almostequal(vec3(1.0f, 0.0f, 0.0f), 1e-6f));  // right
	EXPECT_TRUE(m.GetColumn(1).almostequal(vec3(0.0f, 1.0f, 0.0f), 1e-6f));  // up
	EXPECT_TRUE(m.GetColumn(2).almostequal(vec3(0.0f, 0.0f, -1.0f), 1e-6f)); // forward
	EXPECT_TRUE(m.GetPos().almostequal(vec3(0.0f, 0.0f, 5.0f), 1e-6f));
	// As a pose it carries the camera's origin to the eye and its z axis along the view.
	EXPECT_TRUE((m * vec3(0.0f, 0.0f, 0.0f)).almostequal(vec3(0.0f, 0.0f, 5.0f), 1e-6f));
	EXPECT_TRUE((m * vec3(0.0f, 0.0f, 5.0f)).almostequal(vec3(0.0f, 0.0f, 0.0f), 1e-5f));
	EXPECT_FLOAT_EQ(m.k[3][3], 1.0f);

	// A tilted view keeps an orthonormal, right-handed frame.
	mat4 t = matLookAt2_v(vec3(-8.0f, 10.0f, 4.0f), vec3(4.0f, 0.0f, 0.0f), vec3(0.0f, 1.0f, 0.0f), true);
	vec3 r = t.GetColumn(0), u = t.GetColumn(1), f = t.GetColumn(2);
	const float e = 1e-5f;
	EXPECT_NEAR(r.x * u.x + r.y * u.y + r.z * u.z, 0.0f, e);
	EXPECT_NEAR(r.x * f.x + r.y * f.y + r.z * f.z, 0.0f, e);
	EXPECT_NEAR(u.x * f.x + u.y * f.y + u.z * f.z, 0.0f, e);
	EXPECT_TRUE(cross(r, u).almostequal(f * -1.0f, e) || cross(f, r).almostequal(u, e));
	EXPECT_NEAR(r.y, 0.0f, e); // no roll: right stays level
	EXPECT_GT(u.y, 0.0f);

	// The row form puts forward, up and right in rows 0 to 2.
	mat4 w = matLookAt2_v(vec3(0.0f, 0.0f, 5.0f), vec3(0.0f, 0.0f, 0.0f), vec3(0.0f, 1.0f, 0.0f), false);
	EXPECT_TRUE(w.GetRow(0).almostequal(vec3(0.0f, 0.0f, -1.0f), 1e-6f));
	EXPECT_TRUE(w.GetRow(1).almostequal(vec3(0.0f, 1.0f, 0.0f), 1e-6f));
	EXPECT_TRUE(w.GetRow(2).almostequal(vec3(1.0f, 0.0f, 0.0f), 1e-6f));
	EXPECT_TRUE(w.GetPos().almostequal(vec3(0.0f, 0.0f, 5.0f), 1e-6f));
}

TEST(Frandom, SameSequenceEveryRunAndNeverOne)
{
	srand(1);
	float a = frandom(), b = frandom();
	srand(1);
	EXPECT_EQ(frandom(), a);
	EXPECT_EQ(frandom(), b);

	// The largest values of rand() would round up to exactly 1 in float. Find
	// one in the (fixed) sequence and make sure frandom stays below 1 there.
	srand(1);
	long Index = -1;
	for(long i = 0; i < 200000000L; i++)
		if(rand() >= 2147483647 - 63)
		{
			Index = i;
			break;
		}
	if(Index < 0)
		GTEST_SKIP() << "no top value of rand() in the searched range";
	srand(1);
	for(long i = 0; i < Index; i++)
		rand();
	float Top = frandom();
	EXPECT_LT(Top, 1.0f);
	EXPECT_GT(Top, 0.9999f);
	srand(1); // leave the generator as an unseeded process has it
}

TEST(TraceVec, PrintsThreeDecimalsAndMatrixRows)
{
	testing::internal::CaptureStdout();
	TraceVec(vec3(1.0f, -2.5f, 0.12345f), "pos");
	TraceVec(vec2(0.5f, 1.0f), (const char*)0);
	mat4 m;
	m.Unit();
	m.SetPos(vec3(7.0f, 8.0f, 9.0f));
	TraceVec(m, "M");
	std::string Out = testing::internal::GetCapturedStdout();
	EXPECT_EQ(Out, "pos: {1.000, -2.500, 0.123}\n"
				   "{0.500, 1.000}\n"
				   "M:\n"
				   "{1.000, 0.000, 0.000, 7.000}\n"
				   "{0.000, 1.000, 0.000, 8.000}\n"
				   "{0.000, 0.000, 1.000, 9.000}\n"
				   "{0.000, 0.000, 0.000, 1.000}\n");
}

} // namespace
