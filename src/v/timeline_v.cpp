// The default show's built-in timeline. Beats count from the start of the
// music, four to a measure: measure m starts at beat 4m.
#include <v/timeline_v.h>

using namespace Strativ;

namespace
{

enum
{
	STEP = TIMELINE_INTERP_STEP,
	LINEAR = TIMELINE_INTERP_LINEAR,
	RAMP4 = TIMELINE_INTERP_RAMP4,
	EASE2 = TIMELINE_INTERP_EASE2,
	EASE4 = TIMELINE_INTERP_EASE4,
};

void Key(CTimeline& Timeline, const char* pTrack, float Beat, float Value, int Interp)
{
	Timeline.AddTrack(pTrack, false)->SetKey(CTimelineKey(Beat, Value, Interp));
}

void Key(CTimeline& Timeline, const char* pTrack, float Beat, vec3 Value, int Interp)
{
	Timeline.AddTrack(pTrack, true)->SetKey(CTimelineKey(Beat, Value, Interp));
}

// An effect's time window: open from beat Start to beat End.
void Window(CTimeline& Timeline, const char* pTrack, float Start, float End)
{
	Key(Timeline, pTrack, Start, 1.0f, STEP);
	Key(Timeline, pTrack, End, 0.0f, STEP);
}

// Six sections of four measures through the still life, from measure 4:
// the camera moves from one key to the next over each section.
void StillLifeCamera(CTimeline& Timeline)
{
	static const vec3 s_aEye[] = {
		vec3(-8.0f, 10.0f, 4.0f),
		vec3(-8.0f, 10.0f, -4.0f),
		vec3(-3.0f, 8.0f, 5.0f),
		vec3(15.0f, 12.0f, 10.0f),
		vec3(-6.0f, 14.0f, 12.0f),
		vec3(-15.0f, 12.0f, 8.0f),
		vec3(-4.0f, 6.0f, -10.0f),
	};
	static const vec3 s_aAt[] = {
		vec3(4.0f, 0.0f, 0.0f),
		vec3(3.0f, 2.0f, 0.0f),
		vec3(3.0f, 2.0f, 0.0f),
		vec3(5.0f, -1.0f, -2.0f),
		vec3(5.0f, -1.0f, -2.0f),
		vec3(4.0f, -1.0f, 0.0f),
		vec3(4.0f, 0.0f, 0.0f),
	};
	for(int k = 0; k < 7; k++)
	{
		float Beat = 16.0f + 16.0f * k;
		// The fourth section's move eases in and out more steeply.
		Key(Timeline, "camera.eye", Beat, s_aEye[k], k == 3 ? EASE4 : EASE2);
		Key(Timeline, "camera.at", Beat, s_aAt[k], EASE2);
	}
}

// The weights come in over the first two beats of a section each: colour
// bleeding in section 2 (overshooting to 1.2), occlusion in section 3 (the
// bleeding settling back to 1), shadows in section 4.
void StillLifeWeights(CTimeline& Timeline)
{
	Key(Timeline, "still.ao", 48.0f, 0.0f, LINEAR);
	Key(Timeline, "still.ao", 50.0f, 1.0f, STEP);
	Key(Timeline, "still.shadows", 64.0f, 0.0f, LINEAR);
	Key(Timeline, "still.shadows", 66.0f, 1.0f, STEP);
	Key(Timeline, "still.bleed", 32.0f, 0.0f, LINEAR);
	Key(Timeline, "still.bleed", 34.0f, 1.2f, STEP);
	Key(Timeline, "still.bleed", 48.0f, 1.2f, LINEAR);
	Key(Timeline, "still.bleed", 50.0f, 1.0f, STEP);
}

// The still life's single events: its lights fade in over the first two
// beats of measure 4 and out over measure 27; at measures 20 and 24 the first
// light jumps to double brightness and falls back over two beats, the second
// a quarter beat later; between measures 18 and 19 the lights leave their
// corners and circle the scene; from measure 24 to 25 the first light takes
// on its cycling hue.
void StillLifeEvents(CTimeline& Timeline)
{
	Key(Timeline, "still.fade", 16.0f, 0.0f, LINEAR);
	Key(Timeline, "still.fade", 18.0f, 1.0f, STEP);
	Key(Timeline, "still.fade", 108.0f, 1.0f, LINEAR);
	Key(Timeline, "still.fade", 112.0f, 0.0f, STEP);
	static const float s_aPulses[] = {80.0f, 96.0f};
	Key(Timeline, "still.light0_pulse", 0.0f, 1.0f, STEP);
	Key(Timeline, "still.light1_pulse", 0.0f, 1.0f, STEP);
	for(float Beat : s_aPulses)
	{
		Key(Timeline, "still.light0_pulse", Beat, 2.0f, LINEAR);
		Key(Timeline, "still.light0_pulse", Beat + 2.0f, 1.0f, STEP);
		Key(Timeline, "still.light1_pulse", Beat + 0.25f, 2.0f, LINEAR);
		Key(Timeline, "still.light1_pulse", Beat + 2.25f, 1.0f, STEP);
	}
	Key(Timeline, "still.lights_move", 72.0f, 0.0f, LINEAR);
	Key(Timeline, "still.lights_move", 76.0f, 1.0f, STEP);
	Key(Timeline, "still.lights_hue", 96.0f, 0.0f, LINEAR);
	Key(Timeline, "still.lights_hue", 100.0f, 1.0f, STEP);
}

// Opening (measures 0 to 4) and closing (28 to 30): the curves' glow and the
// sideways camera move along (the glows' tracks run from 0 to 1 over the
// stretch of the curves each part shows), the opening fades to black in its last beat,
// the closing dims the curves, fades in from black over half a beat and
// darkens towards black to its end.
void OpeningAndClosing(CTimeline& Timeline)
{
	Key(Timeline, "opening.glow", 0.0f, 0.0f, LINEAR);
	Key(Timeline, "opening.glow", 16.0f, 1.0f, STEP);
	Key(Timeline, "opening.camera_x", 0.0f, 50.0f, LINEAR);
	Key(Timeline, "opening.camera_x", 16.0f, 90.0f, STEP);
	Key(Timeline, "opening.fade", 15.0f, 0.0f, LINEAR);
	Key(Timeline, "opening.fade", 16.0f, 1.0f, STEP);

	Key(Timeline, "closing.glow", 112.0f, 0.0f, LINEAR);
	Key(Timeline, "closing.glow", 120.0f, 1.0f, STEP);
	Key(Timeline, "closing.camera_x", 112.0f, 50.0f, LINEAR);
	Key(Timeline, "closing.camera_x", 120.0f, 60.0f, STEP);
	Key(Timeline, "closing.dim", 112.0f, 0.3f, STEP);
	Key(Timeline, "closing.fade_out", 112.0f, 0.0f, RAMP4);
	Key(Timeline, "closing.fade_out", 120.0f, 1.0f, STEP);
	Key(Timeline, "closing.fade_in", 112.0f, 1.0f, LINEAR);
	Key(Timeline, "closing.fade_in", 112.5f, 0.0f, STEP);
}

// Each plate slides in from the left over 5 % before to 7 % into its window,
// rests, and slides out to the left between 70 % and 80 % of it.
void Plates(CTimeline& Timeline)
{
	static const float s_aaWindows[5][2] = {{16, 24}, {24, 32}, {32, 48}, {48, 64}, {64, 80}};
	static const char* const s_apTracks[5] = {"plates.p1_x", "plates.p2_x", "plates.p3_x", "plates.p4_x", "plates.p5_x"};
	for(int i = 0; i < 5; i++)
	{
		// In double, so that each beat is the float nearest its decimal
		// (15.6, not 15.600001) and the file reads as plainly as this.
		double Start = s_aaWindows[i][0], Length = s_aaWindows[i][1] - s_aaWindows[i][0];
		Key(Timeline, s_apTracks[i], (float)(Start - 0.05 * Length), -1.0f, EASE2);
		Key(Timeline, s_apTracks[i], (float)(Start + 0.07 * Length), 0.0f, STEP);
		Key(Timeline, s_apTracks[i], (float)(Start + 0.7 * Length), 0.0f, EASE2);
		Key(Timeline, s_apTracks[i], (float)(Start + 0.8 * Length), -1.0f, STEP);
	}
}

void Windows(CTimeline& Timeline)
{
	Window(Timeline, "window.opening", 0.0f, 16.0f);
	static const char* const s_apSections[6] = {"window.section1", "window.section2", "window.section3",
		"window.section4", "window.section5", "window.section6"};
	for(int k = 0; k < 6; k++)
		Window(Timeline, s_apSections[k], 16.0f + 16.0f * k, 32.0f + 16.0f * k);
	Window(Timeline, "window.closing", 112.0f, 120.0f);
	static const float s_aaPlates[5][2] = {{16, 24}, {24, 32}, {32, 48}, {48, 64}, {64, 80}};
	static const char* const s_apPlates[5] = {"window.plate1", "window.plate2", "window.plate3", "window.plate4",
		"window.plate5"};
	for(int i = 0; i < 5; i++)
		Window(Timeline, s_apPlates[i], s_aaPlates[i][0], s_aaPlates[i][1]);
}

} // namespace

CTimeline VireDefaultTimeline()
{
	CTimeline Timeline;
	StillLifeCamera(Timeline);
	StillLifeWeights(Timeline);
	StillLifeEvents(Timeline);
	OpeningAndClosing(Timeline);
	Plates(Timeline);
	Windows(Timeline);
	return Timeline;
}
