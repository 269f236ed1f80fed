// Frames of the default show at chosen show times, rendered for real: the
// show time is set directly, the production's per-frame function runs, and
// the picture is read back. The checks are about properties of the picture
// (which region is lit, how bright), not about exact pixels.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/glu.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <shared/demosys.h>
#include <shared/productions.h>
#include <k/things.h>
#include <k/timeline_k.h>
#include <strativ/files.h>
#include <v/effect_utils.h>
#include <v/overlays.h>
#include <v/things_v.h>
#include <v/timeline_v.h>

#include "support/gl_context.h"
#include "support/png_write.h"
#include "support/scratch_dir.h"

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
	int m_Width = WIDTH;
	int m_Height = HEIGHT;

	// The pixel in column x of row y counted from the top.
	const unsigned char* Pixel(int x, int y) const
	{
		return &m_Pixels[((m_Height - 1 - y) * m_Width + x) * 4];
	}

	// Luminance at (x, y) in overlay units: x right, y down, 0..1.
	int Lum(float x, float y) const
	{
		int px = std::min(m_Width - 1, (int)(x * m_Width));
		int py = std::min(m_Height - 1, (int)(y * m_Height));
		const unsigned char* p = Pixel(px, py);
		return (p[0] * 3 + p[1] * 6 + p[2]) / 10;
	}

	// Mean and maximum luminance over a rectangle in overlay units.
	void Stats(float x0, float y0, float x1, float y1, double* pMean, int* pMax) const
	{
		double Sum = 0.0;
		int Max = 0, n = 0;
		for(int py = (int)(y0 * m_Height); py < (int)(y1 * m_Height); py++)
			for(int px = (int)(x0 * m_Width); px < (int)(x1 * m_Width); px++)
			{
				int l = Lum((px + 0.5f) / m_Width, (py + 0.5f) / m_Height);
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

	// A box in pixels, x0 <= x < x1 and y0 <= y < y1, y counted from the top.
	struct SBox
	{
		int x0, x1, y0, y1;
	};

	// Mean of red minus green over a box: how far a surface has turned red.
	double RedMinusGreen(SBox b) const
	{
		double Sum = 0.0;
		for(int y = b.y0; y < b.y1; y++)
			for(int x = b.x0; x < b.x1; x++)
				Sum += Pixel(x, y)[0] - Pixel(x, y)[1];
		return Sum / ((b.x1 - b.x0) * (b.y1 - b.y0));
	}

	// Share of the pixels of a box, in percent, that pass a test on r, g, b.
	template <typename TTest>
	double Percent(SBox b, TTest Test) const
	{
		int n = 0;
		for(int y = b.y0; y < b.y1; y++)
			for(int x = b.x0; x < b.x1; x++)
				n += Test(Pixel(x, y)[0], Pixel(x, y)[1], Pixel(x, y)[2]) ? 1 : 0;
		return 100.0 * n / ((b.x1 - b.x0) * (b.y1 - b.y0));
	}

	// Writes the frame as an RGB PNG file, top row first.
	bool WritePng(const std::string& Path) const
	{
		std::vector<unsigned char> Rows;
		for(int y = 0; y < m_Height; y++)
			for(int x = 0; x < m_Width; x++)
				Rows.insert(Rows.end(), Pixel(x, y), Pixel(x, y) + 3);
		return testpng::Write(Path, m_Width, m_Height, testpng::RGB, 8, Rows);
	}
};

class VireFrames : public ::testing::Test
{
protected:
	static bool ms_Ready;

	static void SetUpTestSuite()
	{
		if(ms_Ready)
			return;
		if(!TestGLContext(WIDTH, HEIGHT) || chdir(TEST_SOURCE_DIR) != 0)
			return;
		demo.m_ScreenRes = ivec2(WIDTH, HEIGHT);
		demo.m_GlobalTime = 0.0f;
		// The curves are random; the show built from constants below starts
		// its own from the same seed (the show never seeds the generator).
		srand(1);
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

// Frames at the size the capture mode writes (854 x 480), drawn into an
// off-screen target of that size so that pixel boxes measured on captured
// frames apply unchanged. With FRAMES_DUMP_DIR set, every frame drawn here is
// also written there as a PNG file (named after its show time, or after the
// test's view of the still life), to be looked at.
class VireCaptureFrames : public VireFrames
{
protected:
	static const int CAPTURE_WIDTH = 854;
	static const int CAPTURE_HEIGHT = 480;

	// Binds an off-screen target of the capture size (and sizes the viewport
	// and the runtime's idea of the screen to it); ReadAndUnbind returns to
	// the window.
	struct CTarget
	{
		GLuint m_Fbo = 0;
		GLuint m_aRenderbuffers[2] = {0, 0};
	};
	static CTarget BindCaptureTarget()
	{
		CTarget Target;
		glGenFramebuffersEXT(1, &Target.m_Fbo);
		glGenRenderbuffersEXT(2, Target.m_aRenderbuffers);
		glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, Target.m_Fbo);
		glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, Target.m_aRenderbuffers[0]);
		glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, CAPTURE_WIDTH, CAPTURE_HEIGHT);
		glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, Target.m_aRenderbuffers[0]);
		glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, Target.m_aRenderbuffers[1]);
		glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, CAPTURE_WIDTH, CAPTURE_HEIGHT);
		glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, Target.m_aRenderbuffers[1]);
		glViewport(0, 0, CAPTURE_WIDTH, CAPTURE_HEIGHT);
		demo.m_ScreenRes = ivec2(CAPTURE_WIDTH, CAPTURE_HEIGHT);
		return Target;
	}

	// Reads the target back, returns to the window and, with FRAMES_DUMP_DIR
	// set, writes the frame there as NAME.png.
	static CFrame ReadAndUnbind(CTarget Target, const char* pName)
	{
		glFinish();
		CFrame f;
		f.m_Width = CAPTURE_WIDTH;
		f.m_Height = CAPTURE_HEIGHT;
		f.m_Pixels = TestReadPixels(0, 0, CAPTURE_WIDTH, CAPTURE_HEIGHT);
		glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
		glDeleteRenderbuffersEXT(2, Target.m_aRenderbuffers);
		glDeleteFramebuffersEXT(1, &Target.m_Fbo);
		glViewport(0, 0, WIDTH, HEIGHT);
		demo.m_ScreenRes = ivec2(WIDTH, HEIGHT);
		const char* pDumpDir = getenv("FRAMES_DUMP_DIR");
		if(pDumpDir && *pDumpDir)
			f.WritePng(std::string(pDumpDir) + "/" + pName + ".png");
		return f;
	}

	// The still life alone, from a given camera with given weights.
	static CFrame RenderField(float Time, vec3 Eye, vec3 At, float AO, float Shad, float Bleed, const char* pName)
	{
		CTarget Target = BindCaptureTarget();
		CEffect_Things_v Field;
		Field.Init();
		Field.m_Eye = Eye;
		Field.m_At = At;
		Field.m_AO = AO;
		Field.m_Shad = Shad;
		Field.m_ColorBleed = Bleed;
		glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
		glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
		demo.m_GlobalTime = Time;
		demo.RenderEffect(demo.GetRenderInfo(0.0f, 1000.0f), &Field);
		CFrame f = ReadAndUnbind(Target, pName);
		Strativ::gl.ClearState();
		return f;
	}

	// A frame of the show at a show time.
	static CFrame RenderCapture(float Time)
	{
		CTarget Target = BindCaptureTarget();
		demo.m_GlobalTime = Time;
		vire_update();
		char aName[32];
		snprintf(aName, sizeof(aName), "%07.3f", Time);
		return ReadAndUnbind(Target, aName);
	}
};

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

// At full colour-bleeding weight (section 1 after its ramp) the light bounced
// off the red sphere shows on what faces it, fading with distance, while
// surfaces far from it keep their own colour.
TEST_F(VireCaptureFrames, BleedingFromTheRedSphereReadsOnWhatFacesIt)
{
	CFrame f = RenderCapture(25.0f);
	struct SCase
	{
		const char* m_pWhere;
		CFrame::SBox m_Box;
		double m_Min, m_Max;
	};
	const SCase aCases[] = {
		{"white sphere, side facing the red one", {185, 205, 150, 195}, 25.0, 255.0},
		{"white sphere, far side", {100, 120, 150, 190}, -3.0, 3.0},
		{"cube, side facing the red sphere", {372, 392, 140, 260}, 8.0, 255.0},
		{"cube, far part", {500, 540, 140, 260}, -3.0, 3.0},
		{"floor below the red sphere", {250, 320, 278, 300}, 8.0, 255.0},
		{"open floor", {420, 480, 330, 370}, -3.0, 3.0},
	};
	for(const SCase& c : aCases)
	{
		double v = f.RedMinusGreen(c.m_Box);
		printf("  red minus green, %s: %.1f\n", c.m_pWhere, v);
		EXPECT_GE(v, c.m_Min) << c.m_pWhere;
		EXPECT_LE(v, c.m_Max) << c.m_pWhere;
	}
}

// In the closing the red greetings are drawn over the dimmed lines; the
// picture's dark band behind the text keeps the lines out of the letters.
TEST_F(VireCaptureFrames, GreetingsReadOverTheLines)
{
	CFrame f = RenderCapture(67.0f);
	const CFrame::SBox TextBlock = {40, 810, 110, 275};
	double Letters = f.Percent(TextBlock, [](int r, int g, int) { return r > 100 && r - g > 60; });
	double Lines = f.Percent(TextBlock, [](int r, int g, int b) {
		bool Red = r > 100 && r - g > 60;
		return !Red && (r > 100 || g > 100 || b > 100);
	});
	printf("  text block: letter pixels %.1f %%, line pixels %.1f %%\n", Letters, Lines);
	EXPECT_GT(Letters, 10.0);
	EXPECT_LT(Lines, 2.0);
}

// Not a check: writes the frames at the given show times (FRAMES_TIMES, in
// seconds, separated by spaces; by default the middle of every section) to
// FRAMES_DUMP_DIR, for comparing pictures before and after a change. Run with
// --gtest_also_run_disabled_tests --gtest_filter=*WriteFrames.
TEST_F(VireCaptureFrames, DISABLED_WriteFrames)
{
	const char* pTimes = getenv("FRAMES_TIMES");
	std::string Times = pTimes ? pTimes : "4.660 13.981 23.301 32.621 41.942 51.262 60.583 67.573";
	ASSERT_NE(getenv("FRAMES_DUMP_DIR"), nullptr) << "set FRAMES_DUMP_DIR";
	char* pEnd = nullptr;
	for(const char* p = Times.c_str();; p = pEnd)
	{
		float Time = strtof(p, &pEnd);
		if(pEnd == p)
			break;
		RenderCapture(Time);
	}
}

// Ambient occlusion at full weight, against the same view without it: the
// floor where the objects stand darkens clearly, open floor keeps its
// brightness.
TEST_F(VireCaptureFrames, ContactShadingDarkensWhereObjectsMeetOnly)
{
	// Camera key 0, between the rhythm's spikes (nothing moves then).
	const float Time = get_time_beat(10, 0.5f);
	const vec3 Eye(-8.0f, 10.0f, 4.0f), At(4.0f, 0.0f, 0.0f);
	CFrame Without = RenderField(Time, Eye, At, 0.0f, 0.0f, 0.0f, "ao-0");
	CFrame With = RenderField(Time, Eye, At, 1.0f, 0.0f, 0.0f, "ao-1");
	auto Lum = [](const CFrame& f, CFrame::SBox b) {
		return f.Mean((float)b.x0 / f.m_Width, (float)b.y0 / f.m_Height, (float)b.x1 / f.m_Width, (float)b.y1 / f.m_Height);
	};
	struct SCase
	{
		const char* m_pWhere;
		CFrame::SBox m_Box;
		double m_MinDarkening, m_MaxDarkening; // 1 - with / without
	};
	const SCase aCases[] = {
		{"floor at the cube's foot", {430, 470, 251, 259}, 0.25, 1.0},
		{"floor where the red sphere stands", {295, 335, 248, 258}, 0.25, 1.0},
		{"open floor", {100, 250, 400, 460}, 0.0, 0.03},
	};
	for(const SCase& c : aCases)
	{
		double Darkening = 1.0 - Lum(With, c.m_Box) / Lum(Without, c.m_Box);
		printf("  darkening, %s: %.2f\n", c.m_pWhere, Darkening);
		EXPECT_GE(Darkening, c.m_MinDarkening) << c.m_pWhere;
		EXPECT_LE(Darkening, c.m_MaxDarkening) << c.m_pWhere;
	}
}

// ---------------------------------------------------------------------------
// The show as it was built from constants, before its values became tracks:
// the same effects, the same order, every value computed in the code. The
// timeline's built-in default and the shipped file must draw what this draws.

namespace before
{

CEffect_Clear gs_Clear(0.0f, 0.0f, 0.0f);
CEffect_Texture gs_StartText, gs_EndText, gs_Plates[5], gs_FadeOut;
CEffect_Things_v gs_Things;
CEffect_Things gs_KelvoThings;

const vec3 gs_aCameraPos[7] = {vec3(-8.0f, 10.0f, 4.0f), vec3(-8.0f, 10.0f, -4.0f), vec3(-3.0f, 8.0f, 5.0f),
	vec3(15.0f, 12.0f, 10.0f), vec3(-6.0f, 14.0f, 12.0f), vec3(-15.0f, 12.0f, 8.0f), vec3(-4.0f, 6.0f, -10.0f)};
const vec3 gs_aLookAt[8] = {vec3(4.0f, 0.0f, 0.0f), vec3(3.0f, 2.0f, 0.0f), vec3(3.0f, 2.0f, 0.0f),
	vec3(5.0f, -1.0f, -2.0f), vec3(5.0f, -1.0f, -2.0f), vec3(4.0f, -1.0f, 0.0f), vec3(4.0f, 0.0f, 0.0f),
	vec3(4.0f, 0.0f, 0.0f)};

void Init()
{
	gs_Things.Init();
	srand(1);
	gs_KelvoThings.Init();
	gs_StartText.m_Position.y = 0.15f;
	gs_StartText.m_Size.y = 0.7f;
	gs_StartText.m_UV.y = 0.375f;
	gs_StartText.Init("content/shared/title.png");
	gs_EndText.m_Color = vec4(0.95f, 0.05f, 0.05f, 1.0f);
	gs_EndText.Init("content/shared/greets.png");
	gs_EndText.m_Position.y = -0.2f;
	gs_EndText.m_Size = vec2(1.0f, 1.2f);
	for(int i = 0; i < 5; i++)
	{
		CEffect_Texture& Plate = gs_Plates[i];
		Plate.m_pTexture = gs_StartText.m_pTexture;
		Plate.m_UVStart.y = 0.375f + 0.125f * i;
		Plate.m_UV.y = Plate.m_UVStart.y + 0.125f;
		Plate.m_Position.y = 0.8f;
		Plate.m_Size.y = 0.2f;
		Plate.m_Size.x = 8.0f * Plate.m_Size.y / 1.7777778f;
	}
	gs_FadeOut.m_Color = vec4(0.0f, 0.0f, 0.0f, 1.0f);
}

void SideCamera(float x)
{
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	gluPerspective(70.0, 1.7777778, 1.0, 50.0);
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
	gluLookAt(x, 0.0, 3.0, x, 0.0, 0.0, 0.0, 1.0, 0.0);
}

void Fade(CRenderInfo r, float Alpha)
{
	gs_FadeOut.m_Color.w = Alpha;
	demo.RenderEffect(r, &gs_FadeOut);
}

// The camera of section k at progress Amount through it.
void Camera(int k, float Amount, vec3* pEye, vec3* pAt)
{
	*pAt = mix(gs_aLookAt[k], gs_aLookAt[k + 1], smoothcurve(Amount, 2.0f));
	*pEye = mix(gs_aCameraPos[k], gs_aCameraPos[k + 1], smoothcurve(Amount, k == 3 ? 4.0f : 2.0f));
}

// The still life's single events, as its effect computed them from the time.
void Events(float t)
{
	const float TwoBeats = get_time_beat(0, 2), QuarterBeat = get_time_beat(0, 0.25f);
	float a = 1.0f, b = 1.0f;
	const float aMarks[2] = {get_time_beat(20, 0), get_time_beat(24, 0)};
	for(float Mark : aMarks)
		if(t >= Mark)
		{
			a += 1.0f - timerange(t, Mark, Mark + TwoBeats);
			if(t >= Mark + QuarterBeat)
				b += 1.0f - timerange(t, Mark + QuarterBeat, Mark + TwoBeats + QuarterBeat);
		}
	gs_Things.m_Light0Pulse = a;
	gs_Things.m_Light1Pulse = b;
	gs_Things.m_Fade = timerange(t, get_time_beat(4, 0), get_time_beat(4, 2)) -
		timerange(t, get_time_beat(27, 0), get_time_beat(28, 0));
	gs_Things.m_LightsMove = timerange(t, get_time_beat(18, 0), get_time_beat(19, 0));
	gs_Things.m_LightsHue = timerange(t, get_time_beat(24, 0), get_time_beat(25, 0));
}

void Update()
{
	demo.RenderEffect(0.0f, 1000.0f, &gs_Clear);
	CRenderInfo r = demo.GetRenderInfo(T(0), T(4));
	if(r.m_Active)
	{
		r.m_LocalAmount = 0.5f + 0.4f * r.m_LocalAmount;
		SideCamera(100.0f * r.m_LocalAmount);
		demo.RenderEffect(r, &gs_KelvoThings);
		demo.RenderEffect(r, &gs_StartText);
		Fade(r, timerange(r.m_GlobalTime, T(4) - audio_spb, T(4)));
	}
	r = demo.GetRenderInfo(T(28), T(30));
	if(r.m_Active)
	{
		float real = r.m_LocalAmount;
		r.m_LocalAmount = 0.5f + 0.1f * real;
		SideCamera(100.0f * r.m_LocalAmount);
		demo.RenderEffect(r, &gs_KelvoThings);
		Fade(r, 0.3f);
		demo.RenderEffect(r, &gs_EndText);
		Fade(r, real * real * real * real);
		Fade(r, 1.0f - timerange(r.m_LocalTime, 0.0f, 0.29126212f));
	}
	Events(demo.m_GlobalTime);
	for(int k = 0; k < 6; k++)
	{
		r = demo.GetRenderInfo(T(4 + 4 * k), T(8 + 4 * k));
		Camera(k, r.m_LocalAmount, &gs_Things.m_Eye, &gs_Things.m_At);
		float ramp = timerange(r.m_LocalTime, 0.0f, 1.1650485f);
		const float aAO[6] = {0.0f, 0.0f, mix(0.0f, 1.0f, ramp), 1.0f, 1.0f, 1.0f};
		const float aShad[6] = {0.0f, 0.0f, 0.0f, mix(0.0f, 1.0f, ramp), 1.0f, 1.0f};
		const float aBleed[6] = {0.0f, mix(0.0f, 1.2f, ramp), mix(1.2f, 1.0f, ramp), 1.0f, 1.0f, 1.0f};
		gs_Things.m_AO = aAO[k];
		gs_Things.m_Shad = aShad[k];
		gs_Things.m_ColorBleed = aBleed[k];
		demo.RenderEffect(r, &gs_Things);
	}
	Strativ::gl.ClearState();
	static const float aPlateWindows[5][2] = {{4, 6}, {6, 8}, {8, 12}, {12, 16}, {16, 20}};
	for(int i = 0; i < 5; i++)
	{
		r = demo.GetRenderInfo(T(aPlateWindows[i][0]), T(aPlateWindows[i][1]));
		gs_Plates[i].m_Position.x = (smoothcurve(timerange(r.m_LocalAmount, -0.05f, 0.07f), 2.0f) - 1.0f) -
			smoothcurve(timerange(r.m_LocalAmount, 0.7f, 0.8f), 2.0f);
		demo.RenderEffect(r, &gs_Plates[i]);
	}
	Strativ::gl.ClearState();
}

} // namespace before

// The shipped file, read as the show reads it.
Strativ::CTimeline ShippedTimeline(const char* pPath)
{
	Strativ::CTimeline Timeline;
	std::string Text = ReadWholeFile(std::string(TEST_SOURCE_DIR) + "/" + pPath), Error;
	EXPECT_TRUE(Timeline.Read(Text.data(), Text.size(), &Error)) << Error;
	return Timeline;
}

TEST(VireTimeline, ShippedFileIsTheBuiltInTimelineWrittenOut)
{
	const Strativ::CTimeline Default = VireDefaultTimeline();
	EXPECT_EQ(ReadWholeFile(std::string(TEST_SOURCE_DIR) + "/content/v/timeline.txt"), Default.Write());
	EXPECT_TRUE(ShippedTimeline("content/v/timeline.txt") == Default);
}

TEST(KelvoTimeline, ShippedFileIsTheBuiltInTimelineWrittenOut)
{
	EXPECT_EQ(ReadWholeFile(std::string(TEST_SOURCE_DIR) + "/content/k/timeline.txt"), KelvoDefaultTimeline().Write());
}

// After a change to a built-in timeline: writes the shipped files anew
// (--gtest_also_run_disabled_tests --gtest_filter='*WriteShippedFiles').
TEST(VireTimeline, DISABLED_WriteShippedFiles)
{
	const struct
	{
		const char* m_pPath;
		Strativ::CTimeline m_Timeline;
	} aFiles[] = {{"content/v/timeline.txt", VireDefaultTimeline()}, {"content/k/timeline.txt", KelvoDefaultTimeline()}};
	for(const auto& File : aFiles)
	{
		std::string Error;
		EXPECT_TRUE(Strativ::TimelineWriteFileAtomic(
			(std::string(TEST_SOURCE_DIR) + "/" + File.m_pPath).c_str(), File.m_Timeline.Write(), &Error))
			<< Error;
	}
}

// The still life's camera from the tracks is the camera the constants gave,
// bit for bit, at every time of every section (sampled finely, and at the
// sections' edges).
TEST(VireTimeline, StillLifeCameraIsBitForBitTheOneFromConstants)
{
	const Strativ::CTimeline aTimelines[] = {VireDefaultTimeline(), ShippedTimeline("content/v/timeline.txt")};
	for(const Strativ::CTimeline& Timeline : aTimelines)
	{
		const Strativ::CTimelineTrack* pEye = Timeline.Track("camera.eye");
		const Strativ::CTimelineTrack* pAt = Timeline.Track("camera.at");
		ASSERT_TRUE(pEye && pAt);
		int Mismatches = 0, Checked = 0;
		for(int k = 0; k < 6; k++)
		{
			const float Start = T(4 + 4 * k), End = T(8 + 4 * k);
			std::vector<float> Times = {Start, nextafterf(Start, End), nextafterf(End, Start)};
			for(int i = 1; i < 2000; i++)
				Times.push_back(Start + (End - Start) * (i / 2000.0f));
			for(float t : Times)
			{
				float Amount = clamp((t - Start) / (End - Start), 0.0f, 1.0f);
				vec3 Eye, At;
				before::Camera(k, Amount, &Eye, &At);
				vec3 TrackEye = pEye->Evaluate(t, Timeline.BeatsPerSecond());
				vec3 TrackAt = pAt->Evaluate(t, Timeline.BeatsPerSecond());
				bool Same = memcmp(&Eye, &TrackEye, sizeof(vec3)) == 0 && memcmp(&At, &TrackAt, sizeof(vec3)) == 0;
				if(!Same && Mismatches++ < 5)
					ADD_FAILURE() << "section " << k << " at " << t << " s: eye (" << TrackEye.x << " " << TrackEye.y
								  << " " << TrackEye.z << ") against (" << Eye.x << " " << Eye.y << " " << Eye.z << ")";
				Checked++;
			}
		}
		EXPECT_EQ(Mismatches, 0) << "of " << Checked;
	}
}

// Frames of the show driven by its timeline against frames of the show built
// from constants: the middle of every section, every cue time and the edges
// where the show changes. Float rounding of the plates' and fades' progress
// (a division by the span here, a multiplication by its reciprocal there)
// may move a pixel by a level or two; nothing more.
TEST_F(VireCaptureFrames, TimelineDrawsTheShowAsTheConstantsDid)
{
	static bool s_Init = false;
	if(!s_Init)
	{
		before::Init();
		s_Init = true;
	}
	struct SCase
	{
		const char* m_pWhat;
		float m_Time;
	};
	const SCase aCases[] = {
		{"opening, middle", T(2)},
		{"section 1, middle", T(6)},
		{"section 2, middle", T(10)},
		{"section 3, middle", T(14)},
		{"section 4, middle", T(18)},
		{"section 5, middle", T(22)},
		{"section 6, middle", T(26)},
		{"closing, middle", T(29)},
		{"cue 0 s", 0.0f},
		{"cue 14 s", 14.0f},
		{"cue 23 s", 23.0f},
		{"cue 37 s", 37.0f},
		{"cue 52 s", 52.0f},
		{"cue 61 s", 61.0f},
		{"cue 68 s", 68.0f},
		{"cue 75 s", 75.0f},
		{"half a beat before measure 4", T(4) - audio_spb / 2.0f},
		{"measure 4", T(4)},
		{"end of the bleeding's ramp", T(8) + 1.1650485f},
		{"measure 28", T(28)},
		{"after measure 30", T(30) + 1.0f},
		{"first light pulse", T(20) + 0.3f},
		{"lights circling", T(18) + 1.0f},
		{"plate 3 sliding out", get_time_beat(10, 3.5f)},
		{"closing, darkening", T(29) + 1.5f},
	};
	const int MaxPixels = CAPTURE_WIDTH * CAPTURE_HEIGHT * 5 / 1000;
	for(const SCase& c : aCases)
	{
		CFrame Now = RenderCapture(c.m_Time);
		CTarget Target = BindCaptureTarget();
		demo.m_GlobalTime = c.m_Time;
		before::Update();
		CFrame Then = ReadAndUnbind(Target, "before");
		int Differing = 0, Largest = 0;
		for(size_t i = 0; i < Now.m_Pixels.size(); i += 4)
		{
			int d = 0;
			for(int ch = 0; ch < 3; ch++)
				d = std::max(d, abs((int)Now.m_Pixels[i + ch] - (int)Then.m_Pixels[i + ch]));
			Differing += d > 0;
			Largest = std::max(Largest, d);
		}
		printf("  %-30s %7.3f s: %d pixels differ, by at most %d\n", c.m_pWhat, c.m_Time, Differing, Largest);
		EXPECT_LE(Largest, 2) << c.m_pWhat;
		EXPECT_LE(Differing, MaxPixels) << c.m_pWhat;
	}
}

} // namespace
