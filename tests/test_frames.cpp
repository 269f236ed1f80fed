// Frames of the default show at chosen show times, rendered for real: the
// show time is set directly, the production's per-frame function runs, and
// the picture is read back. The checks are about properties of the picture
// (which region is lit, how bright), not about exact pixels.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <vector>

#include <shared/demosys.h>
#include <shared/productions.h>
#include <strativ/files.h>
#include <v/things_v.h>

#include "support/gl_context.h"

namespace
{

const int WIDTH = 320;
const int HEIGHT = 180;

float T(float Measure)
{
	return get_time_beat(Measure, 0);
}

struct CFrame
{
	std::vector<unsigned char> m_Pixels; // RGBA, bottom row first

	// Luminance at (x, y) in overlay units: x right, y down, 0..1.
	int Lum(float x, float y) const
	{
		int px = std::min(WIDTH - 1, (int)(x * WIDTH));
		int py = std::min(HEIGHT - 1, (int)(y * HEIGHT));
		const unsigned char* p = &m_Pixels[((HEIGHT - 1 - py) * WIDTH + px) * 4];
		return (p[0] * 3 + p[1] * 6 + p[2]) / 10;
	}

	// Mean and maximum luminance over a rectangle in overlay units.
	void Stats(float x0, float y0, float x1, float y1, double* pMean, int* pMax) const
	{
		double Sum = 0.0;
		int Max = 0, n = 0;
		for(int py = (int)(y0 * HEIGHT); py < (int)(y1 * HEIGHT); py++)
			for(int px = (int)(x0 * WIDTH); px < (int)(x1 * WIDTH); px++)
			{
				int l = Lum((px + 0.5f) / WIDTH, (py + 0.5f) / HEIGHT);
				Sum += l;
				Max = std::max(Max, l);
				n++;
			}
		*pMean = n ? Sum / n : 0.0;
		*pMax = Max;
	}
	double Mean(float x0, float y0, float x1, float y1) const
	{
		double m;
		int M;
		Stats(x0, y0, x1, y1, &m, &M);
		return m;
	}
	int Max(float x0, float y0, float x1, float y1) const
	{
		double m;
		int M;
		Stats(x0, y0, x1, y1, &m, &M);
		return M;
	}
};

class VireFrames : public ::testing::Test
{
protected:
	static bool ms_Ready;

	static void SetUpTestSuite()
	{
		if(!TestGLContext(WIDTH, HEIGHT) || chdir(TEST_SOURCE_DIR) != 0)
			return;
		demo.m_ScreenRes = ivec2(WIDTH, HEIGHT);
		demo.m_GlobalTime = 0.0f;
		vire_init();
		ms_Ready = true;
	}

	void SetUp() override
	{
		if(!ms_Ready)
			GTEST_SKIP() << "no OpenGL context";
	}

	static CFrame Render(float Time)
	{
		demo.m_GlobalTime = Time;
		vire_update();
		glFinish();
		CFrame f;
		f.m_Pixels = TestReadPixels(0, 0, WIDTH, HEIGHT);
		return f;
	}
};
bool VireFrames::ms_Ready = false;

TEST_F(VireFrames, TitleVisibleAtTheStart)
{
	CFrame f = Render(0.0f);
	// The title fills 0.15 to 0.85 of the height; its letters are bright.
	EXPECT_GT(f.Max(0.1f, 0.2f, 0.9f, 0.6f), 200);
	EXPECT_GT(f.Mean(0.1f, 0.2f, 0.9f, 0.6f), 20.0);
}

TEST_F(VireFrames, FadeIsHalfWayHalfABeatBeforeMeasureFour)
{
	// Reference: the start of the fade, alpha 0. The title is a fixed
	// overlay, so its opaque letters can be compared between the frames.
	CFrame Ref = Render(T(4) - audio_spb);
	CFrame Half = Render(T(4) - audio_spb / 2.0f);
	std::vector<double> Ratios;
	for(int y = 0; y < HEIGHT; y++)
		for(int x = 0; x < WIDTH; x++)
		{
			float u = (x + 0.5f) / WIDTH, v = (y + 0.5f) / HEIGHT;
			int l = Ref.Lum(u, v);
			if(l > 200)
				Ratios.push_back(Half.Lum(u, v) / (double)l);
		}
	ASSERT_GT(Ratios.size(), 50u);
	std::sort(Ratios.begin(), Ratios.end());
	EXPECT_NEAR(Ratios[Ratios.size() / 2], 0.5, 0.05);
	// And at the end of the opening the picture is black.
	CFrame End = Render(T(4) - 0.001f);
	EXPECT_LE(End.Max(0.0f, 0.0f, 1.0f, 1.0f), 4);
}

TEST_F(VireFrames, SphereFieldStartsAndTheFirstPlateEntersFromTheLeft)
{
	// At measure 4 the still life begins from black (its lights fade in over
	// two beats) and the first plate is still almost wholly off to the left.
	CFrame Start = Render(T(4));
	EXPECT_LE(Start.Max(0.0f, 0.0f, 1.0f, 0.78f), 4);
	EXPECT_LT(Start.Max(0.3f, 0.8f, 1.0f, 1.0f), 20);

	// A tenth of a second later the plate's text shows on the left half of
	// its band while the right end of the band is still empty.
	CFrame Entering = Render(T(4) + 0.1f);
	EXPECT_GT(Entering.Max(0.02f, 0.82f, 0.5f, 0.98f), 150);
	EXPECT_LT(Entering.Max(0.65f, 0.82f, 1.0f, 0.98f), 60);

	// Two beats in, the lights are up: the floor in front of the camera is
	// lit and brighter than the sky at the top.
	CFrame Lit = Render(T(4) + 2.0f * audio_spb);
	double Floor = Lit.Mean(0.1f, 0.5f, 0.9f, 0.75f);
	double Sky = Lit.Mean(0.0f, 0.0f, 1.0f, 0.05f);
	EXPECT_GT(Floor, 60.0);
	EXPECT_GT(Floor, Sky + 20.0);
	// The plate has arrived: it spans most of the width.
	EXPECT_GT(Lit.Max(0.7f, 0.82f, 0.85f, 0.98f), 0);
}

TEST_F(VireFrames, ClosingAndAfterTheEnd)
{
	// The closing starts from black (the fade in from black is at alpha 1).
	EXPECT_LE(Render(T(28)).Max(0.0f, 0.0f, 1.0f, 1.0f), 4);
	// Mid-closing the red greetings show.
	CFrame Mid = Render(T(29));
	EXPECT_GT(Mid.Max(0.0f, 0.0f, 1.0f, 1.0f), 60);
	// After the last measure only the black clear is left.
	EXPECT_EQ(Render(T(30)).Max(0.0f, 0.0f, 1.0f, 1.0f), 0);
	EXPECT_EQ(Render(T(30) + 5.0f).Max(0.0f, 0.0f, 1.0f, 1.0f), 0);
}

TEST_F(VireFrames, SameTimeGivesTheSamePictureInAnyOrder)
{
	// One time from the opening, three from the still life (one with a plate,
	// one with the pulses, one with the circling coloured light) and one from
	// the closing.
	const float aTimes[] = {3.0f, T(9), T(17) + 0.3f, T(25) + 1.0f, T(29)};
	const int Num = sizeof(aTimes) / sizeof(aTimes[0]);
	std::vector<CFrame> Forward;
	for(int i = 0; i < Num; i++)
		Forward.push_back(Render(aTimes[i]));
	for(int i = Num - 1; i >= 0; i--)
	{
		CFrame Again = Render(aTimes[i]);
		EXPECT_TRUE(Again.m_Pixels == Forward[i].m_Pixels) << "time " << aTimes[i];
	}
}

TEST_F(VireFrames, StillLifeWithoutItsShaderDrawsNothing)
{
	// A shader file that is not there: the effect must not cover the frame
	// with its bare quad.
	CEffect_Things_v Field;
	Field.m_pTstShader = Strativ::g_Subsystem_FileManager.m_FileManager.CreateShaderFile(
		Strativ::CString("content/v/shaders/no_such_shader.glsl"));
	ASSERT_NE(Field.m_pTstShader, nullptr);
	Field.m_Eye = vec3(-8.0f, 10.0f, 4.0f);
	Field.m_At = vec3(4.0f, 0.0f, 0.0f);
	Field.m_AO = Field.m_Shad = Field.m_ColorBleed = 1.0f;
	glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
	glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
	demo.m_GlobalTime = T(10);
	demo.RenderEffect(demo.GetRenderInfo(0.0f, 1000.0f), &Field);
	glFinish();
	CFrame f;
	f.m_Pixels = TestReadPixels(0, 0, WIDTH, HEIGHT);
	EXPECT_EQ(f.Max(0.0f, 0.0f, 1.0f, 1.0f), 0);
	Strativ::gl.ClearState();
}

} // namespace
