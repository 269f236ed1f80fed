// The show's runtime (shared/demosys.h). What it does beside the show has
// files of its own: the key latch (key_latch.h), the clock trace
// (clock_trace.h), the video output (video_output.cpp), the PNG frames
// (frame_files.cpp) and the music's decoding (music_decoder.cpp).
//
// Sections, in this order:
//   Window, keys and the frame   Init, key queries, Start, Refresh
//                       (tests/unit/test_runtime.cpp: Runtime; tests/gl/test_rehearsal.cpp:
//                       Keys; PictureArea in tests/unit/test_schedule.cpp; the
//                       window in tests/e2e/test_e2e_runtime.cpp: EndToEnd)
//   Rehearsal keys and the clock  pause, seek, cue, Pause, SeekTo, UpdateClock
//                       (Runtime; PauseClock in tests/gl/test_rehearsal.cpp;
//                       tests/unit/test_flycam.cpp; tests/e2e/test_e2e_rehearsal.cpp)
//   Subsystems and drawing helpers   viewport, ortho, blending, textures
//   Effect scheduling   (tests/unit/test_schedule.cpp: Tempo, Schedule)
//   Frame capture       (EndToEnd.Capture...; tests/e2e/test_e2e_video.cpp)
//   Music               LoadSound, the audio device and its callback
//                       (tests/unit/test_runtime.cpp: Callback, Music; DiskAudio in
//                       tests/e2e/test_e2e_runtime.cpp)
#include "demosys.h"

#include <GL/glew.h>
#include <stdlib.h>
#include <string.h>

#include <climits>
#include <cmath>

#include <shared/music_decoder.h>

CDemoBase demo;

// Read by the audio thread; set on the main thread only before the audio
// device is opened, but kept atomic so that no access to it is a data race.
static std::atomic<bool> g_EnableMusic(true);

static const char* const MUSIC_FILE = "content/shared/music.wv";

// Cue times of the digit keys "1" to "9" and "0", in seconds.
static const int gs_aCueTimes[10] = {0, 14, 23, 37, 52, 61, 68, 75, 94, 112};

// ---------------------------------------------------------------------------
// Window, keys and the frame

float get_time_beat(float measure, float beat)
{
	return beat / audio_bps + (4 * measure) / audio_bps;
}

bool CDemoBase::MusicEnabled() { return g_EnableMusic.load(); }
void CDemoBase::SetMusicEnabled(bool enabled) { g_EnableMusic.store(enabled); }

CDemoBase::CDemoBase()
: m_bPaused(false), m_SoundFillTime(0), m_SoundCurrentPos(0),
  m_aPressesPending(m_KeyLatch.m_aPending), m_aPressedThisFrame(m_KeyLatch.m_aThisFrame)
{
	m_pScreenSurface = nullptr;
	memset(&m_AudioSpec, 0, sizeof(m_AudioSpec));
	memset(m_pKeyboard, 0, sizeof(m_pKeyboard));
	m_KeyboardCurrent = 0;
	m_DemoStartTime = 0;
	m_DemoPausedTime = 0;
	m_GlobalTime = 0;
	m_ScreenRes = ivec2(800, 600);
	m_ViewportPos = ivec2(0, 0);
	m_ViewportSize = ivec2(0, 0);
	m_PausedState = 0;
	m_bInvertMouse = true;
	m_pSoundData = nullptr;
	m_SoundDataSize = 0;
	m_SoundFillTime.store(time_get());
	m_SoundFrequency = 0;
	memset(m_aInfos, 0, sizeof(m_aInfos));
	m_NumInfos = 0;
	m_TimeGPU = false;
	m_CaptureMode = false;
	m_CaptureFrame = 0;
	// The fallback record for textures that failed to load: GL texture 0 and
	// every other field 0 too, unlike a fresh record.
	m_DefaultTexture.m_id = 0;
	m_DefaultTexture.m_MinFilter = 0;
	m_DefaultTexture.m_MagFilter = 0;
	m_DefaultTexture.m_WrapS = 0;
	m_DefaultTexture.m_WrapT = 0;
	m_DefaultTexture.m_Width = 0;
	m_DefaultTexture.m_Height = 0;
	m_DefaultTexture.m_Type = 0;
}

void CDemoBase::SetPictureArea(ivec2 res)
{
	// Widened so that an absurd width from the command line cannot overflow;
	// the result always fits back, being smaller than the width.
	m_ViewportSize = ivec2(res.x, (int)((int64)res.x * 9 / 16));
	m_ViewportPos = ivec2((int)(((int64)res.x - m_ViewportSize.x) / 2),
		(int)(((int64)res.y - m_ViewportSize.y) / 2));
}

int CDemoBase::Init(ivec2 res, bool fullscreen, bool capturemode)
{
	m_CaptureMode = capturemode;
	m_ScreenRes = res;
	SetPictureArea(res);

	dbg_msg("demo", "screen res = (%d,%d)", m_ScreenRes.x, m_ScreenRes.y);
	dbg_msg("demo", "viewport size = (%d,%d) pos = (%d,%d)",
		m_ViewportSize.x, m_ViewportSize.y, m_ViewportPos.x, m_ViewportPos.y);

	m_PausedState = 0;
	m_bPaused.store(false);
	m_GlobalTime = 0;

	if(m_CaptureMode && CVideoOutput::RefusesSize(res))
		return -1;

	setenv("SDL_VIDEO_X11_DGAMOUSE", "0", 1);

	if(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0)
	{
		dbg_msg("gfx", "unable to init SDL: %s", SDL_GetError());
		return -1;
	}
	atexit(SDL_Quit);

	Uint32 flags = SDL_OPENGL | SDL_HWSURFACE | SDL_ASYNCBLIT | SDL_HWPALETTE;
	const SDL_VideoInfo* pInfo = SDL_GetVideoInfo();
	if(pInfo && pInfo->blit_hw)
		flags |= SDL_HWACCEL;
	if(fullscreen)
		flags |= SDL_FULLSCREEN;

	SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
	SDL_GL_SetAttribute(SDL_GL_SWAP_CONTROL, 1);
	SDL_WM_SetCaption("Demo", "Demo");

	m_pScreenSurface = SDL_SetVideoMode(res.x, res.y, 0, flags);
	if(!m_pScreenSurface)
	{
		dbg_msg("gfx", "unable to set video mode: %s", SDL_GetError());
		return -1;
	}

	memset(m_pKeyboard, 0, sizeof(m_pKeyboard));
	glewInit();
	SDL_ShowCursor(0);
	PollEvents();

	// Effects keep colours outside 0..1 through vertices, fragments and
	// read-backs, so clamping has to go.
	dbg_msg("demo", "Disable clamp");
	PFNGLCLAMPCOLORARBPROC pClampColor = nullptr;
	if(GLEW_ARB_color_buffer_float)
		pClampColor = glClampColorARB;
	if(!pClampColor)
		pClampColor = (PFNGLCLAMPCOLORARBPROC)SDL_GL_GetProcAddress("glClampColorARB");
	if(!pClampColor)
	{
		dbg_msg("demo", "your'e fucked, probably ati");
		return -1;
	}
	pClampColor(GL_CLAMP_VERTEX_COLOR_ARB, GL_FALSE);
	pClampColor(GL_CLAMP_READ_COLOR_ARB, GL_FALSE);
	pClampColor(GL_CLAMP_FRAGMENT_COLOR_ARB, GL_FALSE);

	GLint MaxAttachments = 0, MaxDrawBuffers = 0;
	glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS_EXT, &MaxAttachments);
	glGetIntegerv(GL_MAX_DRAW_BUFFERS, &MaxDrawBuffers);
	dbg_msg("demo", "Max color attatchments = %d", MaxAttachments);
	dbg_msg("demo", "Max draw buffers = %d", MaxDrawBuffers);

	LoadSound();
	if(OpenAudio() != 0)
		return -1;
	return 0;
}

int CDemoBase::PollEvents()
{
	SDL_Event Event;
	while(SDL_PollEvent(&Event))
	{
		if(Event.type == SDL_QUIT)
			exit(0);
		// At a few frames per second a tap goes down and up between two
		// snapshots; only its event tells of it.
		if(Event.type != SDL_KEYDOWN)
			continue;
		m_KeyLatch.Press((int)Event.key.keysym.sym);
	}
	m_KeyLatch.NextFrame();

	m_KeyboardCurrent ^= 1;
	int Count = 0;
	Uint8* pState = SDL_GetKeyState(&Count);
	if(Count > NUM_KEYS)
		Count = NUM_KEYS;
	if(Count < 0)
		Count = 0;
	memset(m_pKeyboard[m_KeyboardCurrent], 0, NUM_KEYS);
	if(pState)
		memcpy(m_pKeyboard[m_KeyboardCurrent], pState, Count);
	return 0;
}

// A key pressed within the frame counts as down for that frame, even when it
// was released again before the snapshot.
bool CDemoBase::KeyDown(int key) const
{
	if(key < 0 || key >= NUM_KEYS)
		return false;
	return m_pKeyboard[m_KeyboardCurrent][key] != 0 || m_KeyLatch.PressedThisFrame(key);
}

bool CDemoBase::KeyPressed(int key) const
{
	if(key < 0 || key >= NUM_KEYS)
		return false;
	bool Edge = m_pKeyboard[m_KeyboardCurrent][key] != 0 && m_pKeyboard[m_KeyboardCurrent ^ 1][key] == 0;
	return Edge || m_KeyLatch.PressedThisFrame(key);
}

void CDemoBase::Start()
{
	m_ClockTrace.Start();
	if(m_CaptureMode)
	{
		m_CaptureFrame = 0;
		return;
	}
	m_DemoStartTime = time_get();
	// The clock interpolates from the last buffer fill; until the first one,
	// count from now rather than from start-up, so the loading time of the
	// production does not show up as a jump ahead on the first frames.
	m_SoundFillTime.store(m_DemoStartTime);
	SDL_PauseAudio(0);
}

int CDemoBase::Refresh()
{
	m_Overlay.CountFrame(time_get());
	// Over the finished picture and before it is read back, so that captured
	// frames have the overlay exactly when the screen has it.
	m_Overlay.Draw(*this);
	if(m_CaptureMode)
		CaptureFrame();

	PollEvents();
	SDL_GL_SwapBuffers();

	int Num = m_lpSubsystems.size();
	for(int i = 0; i < Num; i++)
		m_lpSubsystems[i]->Refresh(this);

	m_NumInfos = 0;

	ApplyKeys();
	UpdateClock();

	if(m_CaptureMode)
	{
		m_CaptureFrame++;
		m_GlobalTime = m_CaptureFrame / 60.0f;
	}
	m_ClockTrace.Frame(m_GlobalTime, m_bPaused.load());
	return 0;
}

// ---------------------------------------------------------------------------
// Rehearsal keys and the clock

void CDemoBase::ApplyKeys()
{
	m_FlyCamera.ApplyKeys(*this);
	if(KeyPressed(KEY_F1))
		m_Overlay.Toggle();
	if(KeyPressed(KEY_F2))
		m_TimeGPU = !m_TimeGPU;
	if(KeyPressed(KEY_F3))
		m_Overlay.ToggleTimeline();

	// A press within the frame means Space was up just before it, even when
	// the snapshots saw it held throughout (released and pressed again
	// between two of them): the state machine hears of the release first.
	if(KeyPressed(KEY_SPACE))
		StepPause(false);
	StepPause(KeyDown(KEY_SPACE));

	// Seeks move the playback position in whole sample frames and shift the
	// wall-clock reference by the same time. The position is also advanced by
	// the audio callback; SDL holds the audio lock around every callback, so
	// taking it here keeps either update from overwriting the other.
	const int64 F = m_SoundFrequency;
	const int64 TF = time_freq();
	// The wall-clock "now": the show time stands still during a pause.
	const int64 Now = m_bPaused.load() ? m_DemoPausedTime : time_get();
	const int64 MaxPos = UINT_MAX - (UINT_MAX % 4);

	struct
	{
		int m_Key;
		int64 m_Bytes;
		int64 m_Ticks;
	} aSteps[4] = {
		{KEY_LEFT, -4 * F, -TF},
		{KEY_UP, -4 * (F / 50), -TF / 50},
		{KEY_RIGHT, 4 * F, TF},
		{KEY_DOWN, 4 * (F / 50), TF / 50},
	};
	bool Seek = false;
	for(auto& Step : aSteps)
		Seek = Seek || KeyPressed(Step.m_Key);
	for(int Key = '0'; Key <= '9'; Key++)
		Seek = Seek || KeyPressed(Key);
	if(!Seek)
		return;

	int64 Pos = -1; // unchanged unless a key acts
	SDL_LockAudio();
	int64 Cur = m_SoundCurrentPos.load();
	for(auto& Step : aSteps)
	{
		if(!KeyPressed(Step.m_Key))
			continue;
		Cur += Step.m_Bytes;
		if(Cur < 0)
			Cur = 0;
		if(Cur > MaxPos) // never wraps round to the start of the track
			Cur = MaxPos;
		Pos = Cur;
		// Moving the show time forward is subtracting from the reference; it
		// stops at show time 0, as the position stops at byte 0.
		m_DemoStartTime -= Step.m_Ticks;
		if(m_DemoStartTime > Now)
			m_DemoStartTime = Now;
	}
	for(int i = 0; i < 10; i++)
	{
		int Key = i == 9 ? '0' : '1' + i;
		if(!KeyPressed(Key))
			continue;
		int64 T = gs_aCueTimes[i];
		Cur = 4 * F * T;
		if(Cur > MaxPos)
			Cur = MaxPos;
		Pos = Cur;
		m_DemoStartTime = Now - T * TF;
	}
	if(Pos >= 0)
		m_SoundCurrentPos.store((unsigned int)Pos);
	SDL_UnlockAudio();
}

void CDemoBase::Pause()
{
	if(m_bPaused.load())
		return;
	m_bPaused.store(true);
	m_DemoPausedTime = time_get();
	// As a press of Space would leave it: paused, the key up or still held.
	m_PausedState = m_PausedState == 3 ? 1 : 2;
}

void CDemoBase::SeekTo(float Seconds)
{
	const int64 TF = time_freq();
	const int64 Now = m_bPaused.load() ? m_DemoPausedTime : time_get();
	// Never before Seconds: a key there must already be in force.
	m_DemoStartTime = Now - (int64)ceil((double)Seconds * (double)TF) - TF / 40000;
	if(!g_EnableMusic.load() || m_SoundFrequency == 0)
		return;
	// The clock is the position less the buffer queued in the device; one
	// sample frame more keeps the float time from rounding below Seconds.
	double Frames = ceil((double)Seconds * m_SoundFrequency) + 1.0 + m_AudioSpec.samples;
	const double MaxPos = UINT_MAX - (UINT_MAX % 4);
	double Pos = clamp(4.0 * Frames, 0.0, MaxPos);
	SDL_LockAudio();
	m_SoundCurrentPos.store((unsigned int)Pos);
	SDL_UnlockAudio();
}

// Each press of Space toggles the pause once, however long it is held.
void CDemoBase::StepPause(bool SpaceDown)
{
	switch(m_PausedState)
	{
	case 0:
		if(SpaceDown && !m_bPaused.load())
		{
			m_bPaused.store(true);
			m_DemoPausedTime = time_get();
			m_PausedState = 1;
		}
		break;
	case 1:
		if(!SpaceDown)
			m_PausedState = 2;
		break;
	case 2:
		if(SpaceDown)
		{
			int64 Now = time_get();
			// The last buffer fill is from before the pause: interpolating
			// from it would put the show ahead by the whole pause until the
			// next callback. The clock goes on from where it stood. Stored
			// before the audio thread may fill again, so its later fill time
			// is never overwritten by this one.
			m_SoundFillTime.store(Now);
			m_bPaused.store(false);
			m_DemoStartTime += Now - m_DemoPausedTime;
			m_PausedState = 3;
		}
		break;
	case 3:
		if(!SpaceDown)
			m_PausedState = 0;
		break;
	}
}

void CDemoBase::UpdateClock()
{
	if(!g_EnableMusic.load())
	{
		// No music to follow: the show runs on the wall clock.
		int64 Now = m_bPaused.load() ? m_DemoPausedTime : time_get();
		m_GlobalTime = (float)(Now - m_DemoStartTime) / (float)time_freq();
		return;
	}
	if(m_SoundFrequency == 0)
		return;

	// Frames handed to the device minus the one buffer still queued there:
	// the audio being heard now.
	int64 Frames = (int64)(m_SoundCurrentPos.load() / 4) - (int64)m_AudioSpec.samples;
	float Time = (float)Frames / (float)m_SoundFrequency;
	if(!m_bPaused.load())
		Time += (float)(time_get() - m_SoundFillTime.load()) / (float)time_freq();
	m_GlobalTime = Time;
}

// ---------------------------------------------------------------------------
// Subsystems and drawing helpers

void CDemoBase::RegisterSubsystem(CDemoSubsystem* pSubsystem)
{
	m_lpSubsystems.add(pSubsystem);
}

void CDemoBase::UnregisterSubsystem(CDemoSubsystem* pSubsystem)
{
	m_lpSubsystems.remove(pSubsystem);
}

void CDemoBase::SetViewport()
{
	glViewport(m_ViewportPos.x, m_ViewportPos.y, m_ViewportSize.x, m_ViewportSize.y);
}

void CDemoBase::Ortho(float width, float height)
{
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	glOrtho(0, width, height, 0, 1, 10);
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
	glTranslatef(0, 0, -5);
	glDisable(GL_DEPTH_TEST);
	glDisable(GL_CULL_FACE);
}

void CDemoBase::BlendAdd()
{
	glEnable(GL_BLEND);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE);
}

void CDemoBase::BlendNormal()
{
	glEnable(GL_BLEND);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void CDemoBase::SetTexture(CTexture t)
{
	glBindTexture(GL_TEXTURE_2D, t.m_id);
	glEnable(GL_TEXTURE_2D);
}

void CDemoBase::DisableTexture()
{
	glDisable(GL_TEXTURE_2D);
}

// ---------------------------------------------------------------------------
// Effect scheduling

// Hook for bending the show time before effects see it; identity.
static float get_modified_time(float t)
{
	return t;
}

static bool IsRecordActive(const CRenderInfo& info)
{
	return info.m_LocalTime >= 0 && info.m_LocalAmount >= 0 && info.m_LocalAmount < 1;
}

float CDemoBase::GetBeat()
{
	return audio_bps * m_GlobalTime;
}

CRenderInfo CDemoBase::GetRenderInfo(float start, float end)
{
	float t = get_modified_time(m_GlobalTime);
	CRenderInfo Info;
	Info.m_GlobalTime = t;
	Info.m_LocalTime = t - start;
	// An empty window divides 0 by 0; the NaN passes the clamp and keeps the
	// window inactive.
	Info.m_LocalAmount = clamp(Info.m_LocalTime / (end - start), 0.0f, 1.0f);
	Info.m_FrameTime = 0.1f;
	Info.m_Active = IsRecordActive(Info);
	return Info;
}

bool CDemoBase::IsActive(int start_measure, int end_measure)
{
	return GetRenderInfo(get_time_beat(start_measure, 0), get_time_beat(end_measure, 0)).m_Active;
}

bool CDemoBase::RenderEffect(CRenderInfo info, CEffect* pEffect)
{
	// Decided from the times, not from m_Active: a production may have
	// adjusted the record it passes in.
	if(!IsRecordActive(info))
		return false;

	int64 Start = time_get();
	int64 GPU = 0;
	if(m_TimeGPU)
	{
		glFlush();
		glFinish();
	}
	pEffect->Render(info);
	int64 CPU = time_get() - Start;
	if(m_TimeGPU)
	{
		int64 GPUStart = time_get();
		glFlush();
		glFinish();
		GPU = time_get() - GPUStart;
	}
	int64 Total = time_get() - Start;
	RecordTiming(pEffect, CPU, GPU, Total);
	return true;
}

bool CDemoBase::RefreshEffect(CRenderInfo info, CEffect* pEffect)
{
	if(!IsRecordActive(info))
		return false;

	int64 Start = time_get();
	pEffect->Refresh(info);
	int64 CPU = time_get() - Start;
	int64 Total = time_get() - Start;
	RecordTiming(pEffect, CPU, 0, Total);
	return true;
}

// One row of the frame's timing table; rows past its size are dropped.
void CDemoBase::RecordTiming(CEffect* pEffect, int64 CPU, int64 GPU, int64 Total)
{
	if(m_NumInfos >= MAX_INFOS)
		return;
	CEffectInfo& Rec = m_aInfos[m_NumInfos++];
	Rec.m_pEffect = pEffect;
	Rec.m_CPUTimeSpent = CPU;
	Rec.m_GPUTimeSpent = GPU;
	Rec.m_TotalTimeSpent = Total;
}

bool CDemoBase::RenderEffect(float start, float end, CEffect* pEffect)
{
	return RenderEffect(GetRenderInfo(start, end), pEffect);
}

bool CDemoBase::RefreshEffect(float start, float end, CEffect* pEffect)
{
	return RefreshEffect(GetRenderInfo(start, end), pEffect);
}

// ---------------------------------------------------------------------------
// Frame capture

void CDemoBase::CloseVideoOutput()
{
	m_VideoOutput.Close();
}

void CDemoBase::CaptureFrame()
{
	dbg_msg("", "saving frame %d", m_CaptureFrame);

	int Width = m_ScreenRes.x;
	int Height = m_ScreenRes.y;
	int64 Size = (int64)Width * Height * 3;
	if(Width <= 0 || Height <= 0 || Size > INT_MAX - 64)
		return;

	if(const char* pVideoPath = CVideoOutput::Path())
		m_VideoOutput.WriteFrame(pVideoPath, m_CaptureFrame, Width, Height, Size);
	else
		m_FrameFiles.Save(m_CaptureFrame, Width, Height, Size);
}

// ---------------------------------------------------------------------------
// Music

// Decodes the whole track into m_pSoundData. Any failure leaves the show
// without music (the clock then follows the wall clock), never without a show.
int CDemoBase::LoadSound()
{
	IOHANDLE File = io_open(MUSIC_FILE, IOFLAG_READ);
	if(!File)
	{
		g_EnableMusic.store(false);
		dbg_msg("demo", "cannot open music '%s': playing without music, the clock follows the wall clock", MUSIC_FILE);
		return -1;
	}
	CMusicDecoder::CTrack Track;
	if(CMusicDecoder::Decode(File, MUSIC_FILE, &Track))
	{
		m_SoundFrequency = Track.m_Frequency;
		m_pSoundData = Track.m_pData;
		m_SoundDataSize = Track.m_Size;
	}
	else
		g_EnableMusic.store(false);
	io_close(File);
	return 0;
}

int CDemoBase::OpenAudio()
{
	SDL_AudioSpec Desired;
	memset(&Desired, 0, sizeof(Desired));
	// Without a playable track any rate would do; one that every device
	// offers keeps the opening from failing for lack of it.
	Desired.freq = g_EnableMusic.load() && m_SoundFrequency ? (int)m_SoundFrequency : 44100;
	Desired.format = AUDIO_S16LSB;
	Desired.channels = 2;
	Desired.samples = 0;
	Desired.callback = SoundCallback;
	Desired.userdata = this;

	dbg_msg("sound", "freq=%d format=%x channels=%d", Desired.freq, Desired.format, Desired.channels);
	int WantFreq = Desired.freq;
	if(SDL_OpenAudio(&Desired, &m_AudioSpec) < 0)
	{
		dbg_msg("sound", "unable to open audio: %s", SDL_GetError());
		return -1;
	}
	dbg_msg("sound", "buffer samples=%d", m_AudioSpec.samples);
	if(m_AudioSpec.freq != WantFreq || m_AudioSpec.format != AUDIO_S16LSB || m_AudioSpec.channels != 2)
		dbg_msg("sound", "the device granted freq=%d format=%x channels=%d instead: the music will not sound right",
			m_AudioSpec.freq, m_AudioSpec.format, m_AudioSpec.channels);
	return 0;
}

void CDemoBase::SoundCallback(void* self, unsigned char* stream, int len)
{
	// Audio thread: no allocation, no logging, no locks of our own.
	CDemoBase* pThis = (CDemoBase*)self;
	if(len <= 0)
		return;
	if(!g_EnableMusic.load() || pThis->m_bPaused.load())
	{
		mem_zero(stream, (unsigned)len);
		return;
	}

	unsigned int Pos = pThis->m_SoundCurrentPos.load();
	if((uint64_t)Pos + (uint64_t)len <= pThis->m_SoundDataSize)
	{
		mem_copy(stream, pThis->m_pSoundData + Pos, (unsigned)len);
		pThis->m_SoundCurrentPos.store(Pos + (unsigned)len);
		pThis->m_SoundFillTime.store(time_get());
	}
	else
	{
		// Past the end of the track: silence, and the clock runs on from the
		// last buffer filled.
		mem_zero(stream, (unsigned)len);
	}
}
