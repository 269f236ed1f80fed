// The "vire" production, the default show: 30 measures at 103 beats per
// minute. A title over the glowing curves, six sections through the
// ray-traced still life with text plates sliding in over the first four, and
// a closing with the greetings.
#include <GL/glew.h>
#include <GL/glu.h>

#include <math.h>

#include <shared/base/system.h>
#include <shared/demosys.h>
#include <shared/productions.h>
#include <strativ/files.h>
#include <strativ/ogldevice.h>
#include <k/things.h>
#include <v/effect_utils.h>
#include <v/overlays.h>
#include <v/things_v.h>
#include <v/timeline_v.h>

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
static CTimelineDocument* gs_pTimeline = nullptr; // the production's timeline, from vire_init on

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

	// Every value the show animates comes from its timeline, which reloads
	// with the rest of the content when its file changes.
	gs_pTimeline = g_Subsystem_FileManager.m_FileManager
					   .CreateTimelineFile(CString("content/v/timeline.txt"), VireDefaultTimeline())
					   ->GetDocument();
	g_pShowTimeline = gs_pTimeline;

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

// The tracks this production animates with; see timeline_v.cpp for what
// each one moves.

static const CTimelineTrackRef gs_CameraEye("camera.eye");
static const CTimelineTrackRef gs_CameraAt("camera.at");
static const CTimelineTrackRef gs_StillAO("still.ao");
static const CTimelineTrackRef gs_StillShadows("still.shadows");
static const CTimelineTrackRef gs_StillBleed("still.bleed");
static const CTimelineTrackRef gs_StillFade("still.fade");
static const CTimelineTrackRef gs_StillLight0Pulse("still.light0_pulse");
static const CTimelineTrackRef gs_StillLight1Pulse("still.light1_pulse");
static const CTimelineTrackRef gs_StillLightsMove("still.lights_move");
static const CTimelineTrackRef gs_StillLightsHue("still.lights_hue");
static const CTimelineTrackRef gs_OpeningGlow("opening.glow");
static const CTimelineTrackRef gs_OpeningCameraX("opening.camera_x");
static const CTimelineTrackRef gs_OpeningFade("opening.fade");
static const CTimelineTrackRef gs_ClosingGlow("closing.glow");
static const CTimelineTrackRef gs_ClosingCameraX("closing.camera_x");
static const CTimelineTrackRef gs_ClosingDim("closing.dim");
static const CTimelineTrackRef gs_ClosingFadeOut("closing.fade_out");
static const CTimelineTrackRef gs_ClosingFadeIn("closing.fade_in");
static const CTimelineTrackRef gs_aPlateX[NUM_PLATES] = {CTimelineTrackRef("plates.p1_x"),
	CTimelineTrackRef("plates.p2_x"), CTimelineTrackRef("plates.p3_x"), CTimelineTrackRef("plates.p4_x"),
	CTimelineTrackRef("plates.p5_x")};
static const CTimelineTrackRef gs_WindowOpening("window.opening");
static const CTimelineTrackRef gs_aWindowSections[NUM_SECTIONS] = {CTimelineTrackRef("window.section1"),
	CTimelineTrackRef("window.section2"), CTimelineTrackRef("window.section3"), CTimelineTrackRef("window.section4"),
	CTimelineTrackRef("window.section5"), CTimelineTrackRef("window.section6")};
static const CTimelineTrackRef gs_WindowClosing("window.closing");
static const CTimelineTrackRef gs_aWindowPlates[NUM_PLATES] = {CTimelineTrackRef("window.plate1"),
	CTimelineTrackRef("window.plate2"), CTimelineTrackRef("window.plate3"), CTimelineTrackRef("window.plate4"),
	CTimelineTrackRef("window.plate5")};

static float Value(const CTimelineTrackRef& Track, float Time)
{
	return Track.Float(*gs_pTimeline, Time);
}

// The timing record of a window track's effect window; an empty or missing
// window gives a record that is never active.
static CRenderInfo WindowInfo(const CTimelineTrackRef& Track)
{
	float Start = 0.0f, End = 0.0f;
	const CTimelineTrack* pTrack = Track.Resolve(*gs_pTimeline);
	if(!pTrack || !pTrack->Window(gs_pTimeline->Current().BeatsPerSecond(), &Start, &End))
		Start = End = -1.0f;
	return demo.GetRenderInfo(Start, End);
}

// The curves read their glow's position from the record's progress: the
// opening's glow travels from the middle of the curves to nine tenths along
// them (Glow 0 to 1), the closing's from the middle on by a tenth. The
// runtime draws a record only while its progress is below 1, so a glow
// edited past the end of the curves stays at their end.
static float GlowProgress(float Start, float Length, float Glow)
{
	return clamp(Start + Length * Glow, 0.0f, nextafterf(1.0f, 0.0f));
}

int vire_update()
{
	const float t = demo.m_GlobalTime;
	demo.RenderEffect(0.0f, 1000.0f, &gs_Effect_Clear);

	// Opening: the curves with a sideways camera, the title, and a fade to
	// black.
	CRenderInfo r = WindowInfo(gs_WindowOpening);
	if(r.m_Active)
	{
		r.m_LocalAmount = GlowProgress(0.5f, 0.4f, Value(gs_OpeningGlow, t));
		SideCamera(Value(gs_OpeningCameraX, t));
		demo.RenderEffect(r, &gs_Effect_KelvoThings);
		demo.RenderEffect(r, &gs_Effect_StartText);
		Fade(r, Value(gs_OpeningFade, t));
	}

	// Closing: the curves again, dimmed, the greetings in red, a slow fade to
	// black and a quick fade in from black at the start.
	r = WindowInfo(gs_WindowClosing);
	if(r.m_Active)
	{
		r.m_LocalAmount = GlowProgress(0.5f, 0.1f, Value(gs_ClosingGlow, t));
		SideCamera(Value(gs_ClosingCameraX, t));
		demo.RenderEffect(r, &gs_Effect_KelvoThings);
		Fade(r, Value(gs_ClosingDim, t));
		demo.RenderEffect(r, &gs_Effect_EndText);
		Fade(r, Value(gs_ClosingFadeOut, t));
		Fade(r, Value(gs_ClosingFadeIn, t));
	}

	// The still life: its camera, the weights of ambient occlusion, shadows
	// and colour bleeding, and its lights, drawn in whichever of its six
	// sections holds the show time.
	gs_Effect_Things.m_Eye = gs_CameraEye.Vec3(*gs_pTimeline, t);
	gs_Effect_Things.m_At = gs_CameraAt.Vec3(*gs_pTimeline, t);
	gs_Effect_Things.m_AO = Value(gs_StillAO, t);
	gs_Effect_Things.m_Shad = Value(gs_StillShadows, t);
	gs_Effect_Things.m_ColorBleed = Value(gs_StillBleed, t);
	gs_Effect_Things.m_Fade = Value(gs_StillFade, t);
	gs_Effect_Things.m_Light0Pulse = Value(gs_StillLight0Pulse, t);
	gs_Effect_Things.m_Light1Pulse = Value(gs_StillLight1Pulse, t);
	gs_Effect_Things.m_LightsMove = Value(gs_StillLightsMove, t);
	gs_Effect_Things.m_LightsHue = Value(gs_StillLightsHue, t);
	for(int k = 0; k < NUM_SECTIONS; k++)
	{
		CRenderInfo Section = WindowInfo(gs_aWindowSections[k]);
		// The camera drawn in this frame can be flown (F4).
		if(Section.m_Active)
		{
			demo.m_FlyCamera.Offer(gs_Effect_Things.m_Eye, gs_Effect_Things.m_At);
			demo.m_FlyCamera.Apply(&gs_Effect_Things.m_Eye, &gs_Effect_Things.m_At);
		}
		demo.RenderEffect(Section, &gs_Effect_Things);
	}

	gl.ClearState();

	// Text plates: each slides in from the left, rests, and slides out.
	for(int iPlate = 0; iPlate < NUM_PLATES; iPlate++)
	{
		gs_Effect_Plates[iPlate].m_Position.x = Value(gs_aPlateX[iPlate], t);
		demo.RenderEffect(WindowInfo(gs_aWindowPlates[iPlate]), &gs_Effect_Plates[iPlate]);
	}

	gl.ClearState();
	return 0;
}
