/*
 * The show's runtime: window and GL context, keyboard snapshots, the music
 * and the clock derived from it, rehearsal keys (pause, seek, cue), frame
 * capture, and the scheduling and timing of effects.
 *
 * One instance exists, `demo`, shared by every production and effect.
 *
 * A frame: the audio callback (audio thread) hands out the next piece of the
 * track and notes how far it got and when; UpdateClock turns that into the
 * show time. The production's update function reads the time and calls
 * RenderEffect per effect, which renders the effect when its time window
 * holds the show time and records its cost. Refresh ends the frame: capture,
 * events and keyboard snapshot, buffer swap, subsystems (hot reload), the
 * rehearsal keys, and the clock for the next frame. Only the playback
 * position, the last fill time and the pause flag cross the two threads, and
 * they are atomics.
 */
#ifndef SHARED_DEMOSYS_H
#define SHARED_DEMOSYS_H

#include <SDL/SDL.h>

#include <atomic>

#include <shared/base/system.h>
#include <shared/clock_trace.h>
#include <shared/flycam.h>
#include <shared/frame_files.h>
#include <shared/key_latch.h>
#include <shared/overlay.h>
#include <shared/video_output.h>
#include <strativ/array.h>
#include <strativ/ogldevice.h>
#include <strativ/vmath.h>

class CDemoBase;

// Something that wants a call once per frame, after the buffer swap (the file
// manager's hot reload is one). The runtime never owns or deletes one.
class CDemoSubsystem
{
public:
	virtual void Refresh(CDemoBase* pDemo) = 0;

protected:
	// Not virtual: nothing deletes a subsystem through this interface.
	~CDemoSubsystem() {}
};

// Timing record handed to an effect for one call.
struct CRenderInfo
{
	float m_LocalTime;   // seconds since the start of the effect's window (negative before it)
	float m_LocalAmount; // progress through the window, clamped to 0..1
	float m_GlobalTime;  // show time in seconds
	float m_FrameTime;   // always 0.1
	bool m_Active;       // the window contains the show time
};

// One visual element of the show.
class CEffect
{
public:
	virtual ~CEffect() {}
	virtual const char* Name() = 0;
	virtual int Init() { return 0; }
	virtual void Render(CRenderInfo info) { (void)info; }
	virtual void Refresh(CRenderInfo info) { (void)info; }
};

// The music's fixed tempo; four beats make a measure.
const int audio_bpm = 103;
const float audio_bps = audio_bpm / 60.0f;
const float audio_spb = 60.0f / audio_bpm;

// Seconds at which beat `beat` of measure `measure` begins.
float get_time_beat(float measure, float beat);

class CDemoBase
{
public:
	enum
	{
		MAX_INFOS = 128,
		NUM_KEYS = CKeyLatch::NUM_KEYS, // SDL 1.2's SDLK_LAST

		KEY_ESCAPE = 27,
		KEY_SPACE = 32,
		KEY_UP = 273,
		KEY_DOWN = 274,
		KEY_RIGHT = 275,
		KEY_LEFT = 276,
		KEY_F1 = 282,
		KEY_F2 = 283,
		KEY_F3 = 284,
	};

	// One effect's measured cost in one frame, in time_get ticks.
	struct CEffectInfo
	{
		CEffect* m_pEffect;
		int64 m_CPUTimeSpent;
		int64 m_GPUTimeSpent;
		int64 m_TotalTimeSpent;
	};

	SDL_Surface* m_pScreenSurface;
	SDL_AudioSpec m_AudioSpec;
	unsigned char m_pKeyboard[2][NUM_KEYS];
	array<CDemoSubsystem*> m_lpSubsystems;
	int m_KeyboardCurrent;
	int64 m_DemoStartTime;  // tick at which show time 0 lies (wall clock)
	int64 m_DemoPausedTime; // tick at which the current pause began
	float m_GlobalTime;
	ivec2 m_ScreenRes;
	ivec2 m_ViewportPos;
	ivec2 m_ViewportSize;
	int m_PausedState;
	std::atomic<bool> m_bPaused; // read by the audio thread
	bool m_bInvertMouse;

	// The whole track as interleaved signed 16-bit stereo; written before the
	// audio device is opened and only read afterwards.
	unsigned char* m_pSoundData;
	unsigned int m_SoundDataSize;
	std::atomic<int64> m_SoundFillTime;          // written by the audio thread
	std::atomic<unsigned int> m_SoundCurrentPos; // written by both threads
	unsigned int m_SoundFrequency;

	CEffectInfo m_aInfos[MAX_INFOS];
	int m_NumInfos;
	bool m_TimeGPU;

	bool m_CaptureMode;
	int m_CaptureFrame;
	CTexture m_DefaultTexture;

	// Presses read from SDL's key-down events, so that a tap between two
	// snapshots still counts: presses not yet reported (a second press
	// within one frame waits for the next), and the one reported this frame.
	// Both are the latch's tables, named here as the runtime always has.
	CKeyLatch m_KeyLatch;
	unsigned char (&m_aPressesPending)[NUM_KEYS];
	unsigned char (&m_aPressedThisFrame)[NUM_KEYS];

	CRehearsalOverlay m_Overlay; // F1
	CFlyCamera m_FlyCamera;      // F4, F5
	CClockTrace m_ClockTrace;    // DEMO_TRACE_CLOCK: the show time of every frame (a testing aid)
	CVideoOutput m_VideoOutput;  // capture mode with DEMO_VIDEO_OUT
	CFrameFiles m_FrameFiles;    // capture mode without it: frames/NNNNN.png

	CDemoBase();

	int Init(ivec2 res, bool fullscreen, bool capturemode);
	int PollEvents();
	bool KeyDown(int key) const;
	bool KeyPressed(int key) const;
	void Start();
	int Refresh();

	void RegisterSubsystem(CDemoSubsystem* pSubsystem);
	void UnregisterSubsystem(CDemoSubsystem* pSubsystem);

	void SetViewport();
	void Ortho(float width, float height);
	void BlendAdd();
	void BlendNormal();
	void SetTexture(CTexture t);
	void DisableTexture();

	// Effect scheduling and timing.
	float GetBeat();
	CRenderInfo GetRenderInfo(float start, float end);
	bool IsActive(int start_measure, int end_measure);
	bool RenderEffect(CRenderInfo info, CEffect* pEffect);
	bool RefreshEffect(CRenderInfo info, CEffect* pEffect);
	bool RenderEffect(float start, float end, CEffect* pEffect);
	bool RefreshEffect(float start, float end, CEffect* pEffect);

	// Music.
	int LoadSound();
	static void SoundCallback(void* self, unsigned char* stream, int len);

	// Steps of Init and Refresh, callable on their own.
	void SetPictureArea(ivec2 res); // the 16:9 area as wide as the window
	void ApplyKeys();               // F1, F2, pause and seek keys of this frame
	void UpdateClock();             // show time from the audio position (or the wall clock)
	void CaptureFrame();            // writes the back buffer as frames/NNNNN.png
	void CloseVideoOutput();        // ends the raw video stream of DEMO_VIDEO_OUT; the next frame opens it again
	void Pause();                   // pauses as Space does; nothing when paused already
	void SeekTo(float Seconds);     // the clock at Seconds (or a sample later), playing or paused

	// Whether music plays and drives the clock; false when the track is
	// missing or cannot be played, and the clock then follows the wall clock.
	static bool MusicEnabled();
	static void SetMusicEnabled(bool enabled);

private:
	void StepPause(bool SpaceDown);
	int OpenAudio();
	void RecordTiming(CEffect* pEffect, int64 CPU, int64 GPU, int64 Total);
};

extern CDemoBase demo;

#endif
