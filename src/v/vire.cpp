// The "vire" production, the default show: 30 measures at 103 beats per
// minute. A title over the glowing curves, six sections through the
// ray-traced still life with text plates sliding in over the first four, and
// a closing with the greetings.
#include <GL/glew.h>
#include <GL/glu.h>

#include <shared/base/system.h>
#include <shared/demosys.h>
#include <shared/productions.h>
#include <strativ/files.h>
#include <strativ/ogldevice.h>
#include <k/things.h>
#include <v/effect_utils.h>
#include <v/overlays.h>
#include <v/things_v.h>

using namespace Strativ;

enum
{
	NUM_PLATES = 5,
	NUM_SECTIONS = 6,
};

static CEffect_Clear gs_Effect_Clear(0.0f, 0.0f, 0.0f);
static CEffect_Texture gs_Effect_StartText;
static CEffect_Texture gs_Effect_EndText;
static CEffect_Texture gs_Effect_Plates[NUM_PLATES];
static CEffect_Texture gs_Effect_FadeOut;
static CEffect_Things_v gs_Effect_Things;
static CEffect_Things gs_Effect_KelvoThings;
CFPS g_FPS;

// Start of measure m in seconds.
static float T(float m)
{
	return get_time_beat(m, 0);
}

int vire_init()
{
	gs_Effect_Things.Init();
	gs_Effect_KelvoThings.Init();

	// The title is the top three of the eight strips of the title image.
	gs_Effect_StartText.m_Position.y = 0.15f;
	gs_Effect_StartText.m_Size.y = 0.7f;
	gs_Effect_StartText.m_UV.y = 0.375f;
	gs_Effect_StartText.Init("content/shared/title.png");

	gs_Effect_EndText.m_Color = vec4(0.95f, 0.05f, 0.05f, 1.0f);
	gs_Effect_EndText.Init("content/shared/greets.png");
	gs_Effect_EndText.m_Position.y = -0.2f;
	gs_Effect_EndText.m_Size = vec2(1.0f, 1.2f);

	// Each plate is one of the five strips below the title, kept at its 8:1
	// shape on the 16:9 picture.
	for(int i = 0; i < NUM_PLATES; i++)
	{
		CEffect_Texture& Plate = gs_Effect_Plates[i];
		Plate.m_pTexture = gs_Effect_StartText.m_pTexture;
		Plate.m_UVStart.y = 0.375f + 0.125f * i;
		Plate.m_UV.y = Plate.m_UVStart.y + 0.125f;
		Plate.m_Position.y = 0.8f;
		Plate.m_Size.y = 0.2f;
		Plate.m_Size.x = 8.0f * Plate.m_Size.y / 1.7777778f;
	}

	// No texture: a black rectangle over the whole frame, alpha set per use.
	gs_Effect_FadeOut.m_Color = vec4(0.0f, 0.0f, 0.0f, 1.0f);

	demo.RegisterSubsystem(&g_Subsystem_FileManager);
	g_FPS.Create(&demo);

	// Every frame ends with a device reset and the next one builds on it; the
	// first frame gets the same start, so that it looks like any later frame
	// of the same show time.
	gl.ClearState();
	return 0;
}

// Projection and a camera at (x, 0, 3) looking straight at the curves.
static void SideCamera(float x)
{
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	gluPerspective(70.0, 1.7777778, 1.0, 50.0);
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
	gluLookAt(x, 0.0, 3.0, x, 0.0, 0.0, 0.0, 1.0, 0.0);
}

static void Fade(CRenderInfo r, float Alpha)
{
	gs_Effect_FadeOut.m_Color.w = Alpha;
	demo.RenderEffect(r, &gs_Effect_FadeOut);
}

int vire_update()
{
	static const vec3 aCameraPos[NUM_SECTIONS + 1] = {
		vec3(-8.0f, 10.0f, 4.0f),
		vec3(-8.0f, 10.0f, -4.0f),
		vec3(-3.0f, 8.0f, 5.0f),
		vec3(15.0f, 12.0f, 10.0f),
		vec3(-6.0f, 14.0f, 12.0f),
		vec3(-15.0f, 12.0f, 8.0f),
		vec3(-4.0f, 6.0f, -10.0f),
	};
	static const vec3 aLookAt[NUM_SECTIONS + 2] = {
		vec3(4.0f, 0.0f, 0.0f),
		vec3(3.0f, 2.0f, 0.0f),
		vec3(3.0f, 2.0f, 0.0f),
		vec3(5.0f, -1.0f, -2.0f),
		vec3(5.0f, -1.0f, -2.0f),
		vec3(4.0f, -1.0f, 0.0f),
		vec3(4.0f, 0.0f, 0.0f),
		vec3(4.0f, 0.0f, 0.0f), // never reached
	};

	demo.RenderEffect(0.0f, 1000.0f, &gs_Effect_Clear);

	// Opening: the curves with a sideways camera, the title, and a fade to
	// black during the last beat.
	CRenderInfo r = demo.GetRenderInfo(T(0), T(4));
	if(r.m_Active)
	{
		r.m_LocalAmount = 0.5f + 0.4f * r.m_LocalAmount;
		SideCamera(100.0f * r.m_LocalAmount);
		demo.RenderEffect(r, &gs_Effect_KelvoThings);
		demo.RenderEffect(r, &gs_Effect_StartText);
		Fade(r, timerange(r.m_GlobalTime, T(4) - audio_spb, T(4)));
	}

	// Closing: the curves again, dimmed, the greetings in red, a slow fade to
	// black and a quick fade in from black at the start.
	r = demo.GetRenderInfo(T(28), T(30));
	if(r.m_Active)
	{
		float real = r.m_LocalAmount;
		r.m_LocalAmount = 0.5f + 0.1f * real;
		SideCamera(100.0f * r.m_LocalAmount);
		demo.RenderEffect(r, &gs_Effect_KelvoThings);
		Fade(r, 0.3f);
		demo.RenderEffect(r, &gs_Effect_EndText);
		Fade(r, real * real * real * real);
		Fade(r, 1.0f - timerange(r.m_LocalTime, 0.0f, 0.29126212f));
	}

	// The still life: six sections with their camera moves and with ambient
	// occlusion, shadows and colour bleeding brought in one after another.
	// Every section assigns the fields, active or not; only the active one
	// draws.
	for(int k = 0; k < NUM_SECTIONS; k++)
	{
		r = demo.GetRenderInfo(T(4 + 4 * k), T(8 + 4 * k));
		float s = smoothcurve(r.m_LocalAmount, 2.0f);
		vec3 At = mix(aLookAt[k], aLookAt[k + 1], s);
		float e = k == 3 ? 4.0f : 2.0f;
		vec3 Eye = mix(aCameraPos[k], aCameraPos[k + 1], smoothcurve(r.m_LocalAmount, e));
		// The camera drawn this frame can be flown (F4).
		if(r.m_Active)
		{
			demo.m_FlyCamera.Offer(Eye, At);
			demo.m_FlyCamera.Apply(&Eye, &At);
		}
		gs_Effect_Things.m_At = At;
		gs_Effect_Things.m_Eye = Eye;

		float ramp = timerange(r.m_LocalTime, 0.0f, 1.1650485f);
		switch(k)
		{
		case 0:
			gs_Effect_Things.m_AO = 0.0f;
			gs_Effect_Things.m_Shad = 0.0f;
			gs_Effect_Things.m_ColorBleed = 0.0f;
			break;
		case 1:
			gs_Effect_Things.m_AO = 0.0f;
			gs_Effect_Things.m_Shad = 0.0f;
			gs_Effect_Things.m_ColorBleed = mix(0.0f, 1.2f, ramp);
			break;
		case 2:
			gs_Effect_Things.m_AO = mix(0.0f, 1.0f, ramp);
			gs_Effect_Things.m_Shad = 0.0f;
			gs_Effect_Things.m_ColorBleed = mix(1.2f, 1.0f, ramp);
			break;
		case 3:
			gs_Effect_Things.m_AO = 1.0f;
			gs_Effect_Things.m_Shad = mix(0.0f, 1.0f, ramp);
			gs_Effect_Things.m_ColorBleed = 1.0f;
			break;
		default:
			gs_Effect_Things.m_AO = 1.0f;
			gs_Effect_Things.m_Shad = 1.0f;
			gs_Effect_Things.m_ColorBleed = 1.0f;
			break;
		}
		demo.RenderEffect(r, &gs_Effect_Things);
	}

	gl.ClearState();

	// Text plates: each slides in from the left, rests, and slides out to the
	// left between 70 % and 80 % of its window.
	static const float aPlateWindows[NUM_PLATES][2] = {{4, 6}, {6, 8}, {8, 12}, {12, 16}, {16, 20}};
	for(int iPlate = 0; iPlate < NUM_PLATES; iPlate++)
	{
		r = demo.GetRenderInfo(T(aPlateWindows[iPlate][0]), T(aPlateWindows[iPlate][1]));
		gs_Effect_Plates[iPlate].m_Position.x = (smoothcurve(timerange(r.m_LocalAmount, -0.05f, 0.07f), 2.0f) - 1.0f) -
			smoothcurve(timerange(r.m_LocalAmount, 0.7f, 0.8f), 2.0f);
		demo.RenderEffect(r, &gs_Effect_Plates[iPlate]);
	}

	gl.ClearState();
	return 0;
}
