// The "kelvo" production: the curve bundle with its travelling glow on a
// dark grey background, the camera panning along with the glow.
#include <GL/glew.h>
#include <GL/glu.h>

#include <shared/base/system.h>
#include <shared/demosys.h>
#include <shared/productions.h>
#include <strativ/files.h>
#include <strativ/timeline.h>
#include <k/things.h>
#include <k/timeline_k.h>
#include <v/effect_local.h>
#include <v/effect_utils.h>
#include <v/overlays.h>

using namespace Strativ;

static CEffect_Clear gs_Effect_Clear(0.2f, 0.2f, 0.2f);
static CEffect_Things gs_Effect_Things;

// Time warps for a swinging, beat-locked clock. Nothing uses them at present;
// they stay for trying out timing ideas.
float Forward(float c, float time, float start)
{
	return c + 0.05f * hermite_basis2(timerange(time, start, start + 0.3f));
}

float Swing(float c, float time, float start)
{
	float t = timerange(time, start, start + 0.3f);
	return c + 0.05f * hermite_basis2(t) - 0.15f * hermite_basis3(timerange(t, 0.2f, 0.6f));
}

float GetCustomTime(float time)
{
	float c = 0.0f;
	for(int i = 0; i < 3; i++)
	{
		float b = 4.0f * i;
		c = Forward(c, time, (b + 0.5f) * audio_spb);
		c = Forward(c, time, (b + 2.5f) * audio_spb);
		c = Forward(c, time, (b + 4.5f) * audio_spb);
		c = Swing(c, time, (b + 6.5f) * audio_spb);
	}
	return c;
}

// The camera's pan is the production's one track (content/k/timeline.txt).
static CTimelineDocument* gs_pTimeline = nullptr;
static const CTimelineTrackRef gs_CameraPan("camera.pan");

// The built-in timeline: the camera pans from x = 0 to 100 over the first
// ten seconds, keeping pace with the glow.
CTimeline KelvoDefaultTimeline()
{
	CTimeline Timeline;
	CTimelineTrack* pPan = Timeline.AddTrack("camera.pan", false);
	pPan->SetKey(CTimelineKey(0.0f, 0.0f, TIMELINE_INTERP_LINEAR));
	pPan->SetKey(CTimelineKey(10.0f * audio_bps, 100.0f, TIMELINE_INTERP_STEP));
	return Timeline;
}

int kelvo_init()
{
	gs_Effect_Things.Init();
	gs_pTimeline = g_Subsystem_FileManager.m_FileManager
					   .CreateTimelineFile(CString("content/k/timeline.txt"), KelvoDefaultTimeline())
					   ->GetDocument();
	g_pShowTimeline = gs_pTimeline;
	// Registered here too, so that the timeline (and the shaders and
	// pictures) reload while this production plays.
	demo.RegisterSubsystem(&g_Subsystem_FileManager);
	return 0;
}

int kelvo_update()
{
	demo.RenderEffect(0.0f, 1000.0f, &gs_Effect_Clear);

	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	gluPerspective(70.0, 16.0f / 9.0f, 1.0, 50.0);

	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
	CRenderInfo Info = demo.GetRenderInfo(0.0f, 10.0f);
	float d = gs_CameraPan.Float(*gs_pTimeline, demo.m_GlobalTime);
	gluLookAt(d, 0.0, 5.0, d, 0.0, 0.0, 0.0, 1.0, 0.0);

	DebugGuides(vec3(0.5f, 0.5f, 0.5f), 1.0f, true, true);

	demo.RenderEffect(0.0f, 10.0f, &gs_Effect_Things);

	dbg_msg("demo", "%.2fms", Info.m_FrameTime);
	return 0;
}
