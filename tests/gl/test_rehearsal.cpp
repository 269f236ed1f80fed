// Rehearsal in the runtime, driven directly: key presses as SDL delivers them
// (events pushed into SDL's queue, the keyboard state written where SDL keeps
// it), the clock around a pause, and the F1 overlay's text and its drawing on
// a real GL context.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL/SDL.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include <shared/demosys.h>
#include <shared/overlay.h>

#include "support/gl_context.h"
#include "support/log_lines.h"
#include "support/scratch_dir.h"

#include <strativ/timeline.h>

namespace
{

const int F = 44100;
const unsigned SEC = 4 * F; // bytes of one second of 16-bit stereo
const int SAMPLES = 2048;   // device buffer in sample frames
const float BUFFER = (float)SAMPLES / F;

void SleepMs(int Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }

void ResetDemo()
{
	demo.m_SoundFrequency = F;
	demo.m_SoundDataSize = 0;
	demo.m_SoundCurrentPos = 0;
	demo.m_SoundFillTime = time_get();
	demo.m_AudioSpec.samples = SAMPLES;
	demo.m_bPaused = false;
	demo.m_PausedState = 0;
	demo.m_KeyboardCurrent = 0;
	memset(demo.m_pKeyboard, 0, sizeof(demo.m_pKeyboard));
	memset(demo.m_aPressesPending, 0, sizeof(demo.m_aPressesPending));
	memset(demo.m_aPressedThisFrame, 0, sizeof(demo.m_aPressedThisFrame));
	demo.m_TimeGPU = false;
	demo.m_DemoStartTime = time_get();
	demo.m_DemoPausedTime = 0;
	demo.m_GlobalTime = 0;
	demo.m_NumInfos = 0;
	if(demo.m_Overlay.IsShown())
		demo.m_Overlay.Toggle();
	if(demo.m_Overlay.IsTimelineShown())
		demo.m_Overlay.ToggleTimeline();
	CDemoBase::SetMusicEnabled(true);
}

// What happens at the keyboard between two frames.
struct SKeys
{
	std::vector<int> m_Taps;    // pressed and released again before the frame ends
	std::vector<int> m_Held;    // down when the frame ends (pressed now or earlier)
	std::vector<int> m_Pressed; // of the held keys, those pressed within this frame
};

void PushKeyEvent(int Key, bool Down)
{
	SDL_Event Event;
	memset(&Event, 0, sizeof(Event));
	Event.type = Down ? SDL_KEYDOWN : SDL_KEYUP;
	Event.key.type = Event.type;
	Event.key.state = Down ? SDL_PRESSED : SDL_RELEASED;
	Event.key.keysym.sym = (SDLKey)Key;
	ASSERT_EQ(SDL_PushEvent(&Event), 0);
}

// One frame's end as Refresh does it: poll, then the keys and the clock.
void Frame(const SKeys& Keys = SKeys())
{
	for(int k : Keys.m_Taps)
	{
		PushKeyEvent(k, true);
		PushKeyEvent(k, false);
	}
	for(int k : Keys.m_Pressed)
		PushKeyEvent(k, true);
	// Pushed events leave SDL's key state alone; a held key is written there
	// as SDL's own event handling would.
	Uint8* pState = SDL_GetKeyState(nullptr);
	memset(pState, 0, CDemoBase::NUM_KEYS);
	for(int k : Keys.m_Held)
		pState[k] = 1;
	demo.PollEvents();
	demo.ApplyKeys();
	demo.UpdateClock();
}

SKeys Tap(std::initializer_list<int> Keys)
{
	SKeys k;
	k.m_Taps = Keys;
	return k;
}

SKeys Press(int Key)
{
	SKeys k;
	k.m_Held = {Key};
	k.m_Pressed = {Key};
	return k;
}

SKeys Held(int Key)
{
	SKeys k;
	k.m_Held = {Key};
	return k;
}

class Keys : public ::testing::Test
{
protected:
	void SetUp() override
	{
		REQUIRE_GL_CONTEXT(); // SDL's event queue and key state
		SDL_Event Event;
		while(SDL_PollEvent(&Event))
		{
		}
		ResetDemo();
	}
	void TearDown() override
	{
		memset(SDL_GetKeyState(nullptr), 0, CDemoBase::NUM_KEYS);
		ResetDemo();
	}
};

TEST_F(Keys, ATapBetweenTwoFramesIsPressedAndDownOnTheNextFrameOnly)
{
	Frame(Tap({'a'}));
	EXPECT_TRUE(demo.KeyPressed('a'));
	EXPECT_TRUE(demo.KeyDown('a'));
	EXPECT_FALSE(demo.KeyPressed('b'));
	Frame();
	EXPECT_FALSE(demo.KeyPressed('a'));
	EXPECT_FALSE(demo.KeyDown('a'));
}

TEST_F(Keys, EveryPressActsOnceHeldTappedOrSeveralInOneFrame)
{
	const struct
	{
		const char* m_pWhat;
		std::vector<SKeys> m_Frames;
		std::vector<bool> m_Pressed; // KeyPressed('a') after each frame
	} aCases[] = {
		{"held over three frames", {Press('a'), Held('a'), Held('a'), SKeys()}, {true, false, false, false}},
		{"two taps within one frame", {[] { SKeys k; k.m_Taps = {'a', 'a'}; return k; }(), SKeys(), SKeys()},
			{true, true, false}},
		{"released and pressed again between two snapshots",
			{Press('a'), [] { SKeys k = Press('a'); return k; }(), Held('a')}, {true, true, false}},
	};
	for(const auto& c : aCases)
	{
		SCOPED_TRACE(c.m_pWhat);
		ResetDemo();
		Frame();
		for(size_t i = 0; i < c.m_Frames.size(); i++)
		{
			Frame(c.m_Frames[i]);
			EXPECT_EQ(demo.KeyPressed('a'), c.m_Pressed[i]) << "frame " << i;
		}
	}
}

TEST_F(Keys, TapsOfSpaceToggleThePauseOnceEach)
{
	const int S = CDemoBase::KEY_SPACE;
	Frame(Tap({S}));
	EXPECT_TRUE(demo.m_bPaused.load());
	Frame();
	Frame();
	EXPECT_TRUE(demo.m_bPaused.load());
	Frame(Tap({S}));
	EXPECT_FALSE(demo.m_bPaused.load());
	Frame();
	EXPECT_FALSE(demo.m_bPaused.load());

	// Held, released and pressed again between two snapshots: the second
	// press resumes even though no snapshot saw Space up.
	Frame(Press(S));
	EXPECT_TRUE(demo.m_bPaused.load());
	Frame(Held(S));
	Frame(Press(S));
	EXPECT_FALSE(demo.m_bPaused.load());
	Frame(Held(S));
	EXPECT_FALSE(demo.m_bPaused.load());
	Frame();
	EXPECT_FALSE(demo.m_bPaused.load());
}

TEST_F(Keys, TappedSeekAndCueKeysActWhilePausedAndEscapeIsDownForItsFrame)
{
	demo.m_SoundCurrentPos = 5 * SEC;
	Frame(Tap({CDemoBase::KEY_SPACE}));
	Frame(Tap({'3'}));
	EXPECT_EQ(demo.m_SoundCurrentPos.load(), 23 * SEC);
	Frame(Tap({CDemoBase::KEY_RIGHT, CDemoBase::KEY_DOWN}));
	EXPECT_EQ(demo.m_SoundCurrentPos.load(), 24 * SEC + 4 * (F / 50));
	EXPECT_TRUE(demo.m_bPaused.load());

	Frame(Tap({CDemoBase::KEY_ESCAPE}));
	EXPECT_TRUE(demo.KeyDown(CDemoBase::KEY_ESCAPE));
	Frame();
	EXPECT_FALSE(demo.KeyDown(CDemoBase::KEY_ESCAPE));
}

TEST_F(Keys, F1AndF3ToggleTheirPanelsOncePerPressEachOnItsOwn)
{
	const struct
	{
		int m_Key;
		bool (CRehearsalOverlay::*m_pShown)() const;
		bool (CRehearsalOverlay::*m_pOther)() const;
	} aPanels[] = {
		{CDemoBase::KEY_F1, &CRehearsalOverlay::IsShown, &CRehearsalOverlay::IsTimelineShown},
		{CDemoBase::KEY_F3, &CRehearsalOverlay::IsTimelineShown, &CRehearsalOverlay::IsShown},
	};
	for(const auto& Panel : aPanels)
	{
		const int K = Panel.m_Key;
		SCOPED_TRACE(K == CDemoBase::KEY_F1 ? "F1" : "F3");
		const struct
		{
			SKeys m_Keys;
			bool m_Shown;
		} aFrames[] = {
			{Press(K), true}, {Held(K), true}, {SKeys(), true},
			{Tap({K}), false}, {SKeys(), false},
			{Press(K), true}, {Press(K), false}, {Held(K), false}, // pressed again between two snapshots
		};
		int n = 0;
		for(const auto& f : aFrames)
		{
			Frame(f.m_Keys);
			EXPECT_EQ((demo.m_Overlay.*Panel.m_pShown)(), f.m_Shown) << "frame " << n;
			EXPECT_FALSE((demo.m_Overlay.*Panel.m_pOther)()) << "frame " << n++;
		}
	}
}

// The clock around a pause, with the snapshots written by hand and no audio
// callback running: the last buffer fill stays where it was before the pause.
class PauseClock : public ::testing::Test
{
protected:
	void SetUp() override { ResetDemo(); }
	void TearDown() override { ResetDemo(); }

	void SnapshotFrame(bool Space, int Key = 0)
	{
		demo.m_KeyboardCurrent ^= 1;
		memset(demo.m_pKeyboard[demo.m_KeyboardCurrent], 0, CDemoBase::NUM_KEYS);
		if(Space)
			demo.m_pKeyboard[demo.m_KeyboardCurrent][CDemoBase::KEY_SPACE] = 1;
		if(Key)
			demo.m_pKeyboard[demo.m_KeyboardCurrent][Key] = 1;
		demo.ApplyKeys();
		demo.UpdateClock();
	}

	void Pause()
	{
		SnapshotFrame(true);
		SnapshotFrame(false);
		ASSERT_TRUE(demo.m_bPaused.load());
	}

	void Resume()
	{
		SnapshotFrame(true);
		ASSERT_FALSE(demo.m_bPaused.load());
	}
};

TEST_F(PauseClock, ResumingGoesOnFromWhereThePauseHeldTheClock)
{
	const struct
	{
		const char* m_pWhat;
		int m_KeyWhilePaused;
		float m_Held; // show time while paused and right after resuming
	} aCases[] = {
		{"plain pause", 0, 10.0f - BUFFER},
		{"cue key while paused", '3', 23.0f - BUFFER},
		{"seek while paused", CDemoBase::KEY_LEFT, 9.0f - BUFFER},
	};
	for(const auto& c : aCases)
	{
		SCOPED_TRACE(c.m_pWhat);
		ResetDemo();
		demo.m_SoundCurrentPos = 10 * SEC;
		demo.m_SoundFillTime = time_get();
		Pause();
		if(c.m_KeyWhilePaused)
		{
			SnapshotFrame(false, c.m_KeyWhilePaused);
			SnapshotFrame(false);
		}
		EXPECT_FLOAT_EQ(demo.m_GlobalTime, c.m_Held);
		SleepMs(300);
		Resume();
		EXPECT_NEAR(demo.m_GlobalTime, c.m_Held, 0.02f) << "the clock jumped by the length of the pause";
		SleepMs(100);
		SnapshotFrame(true);
		EXPECT_NEAR(demo.m_GlobalTime, c.m_Held + 0.1f, 0.05f) << "the clock does not run on";
	}
}

TEST_F(PauseClock, PastTheEndOfTheTrackTheClockStillRunsOnAfterResuming)
{
	// The cue at 75 s lies past the end of a 74 s track: no callback ever
	// fills again, and the wall clock alone moves the show on.
	demo.m_SoundDataSize = 74 * SEC;
	Pause();
	SnapshotFrame(false, '8');
	SnapshotFrame(false);
	Resume();
	SleepMs(400);
	SnapshotFrame(true);
	EXPECT_NEAR(demo.m_GlobalTime, 75.0f - BUFFER + 0.4f, 0.1f);
}

TEST_F(PauseClock, TheFillTimeOfAResumeIsNeverLaterThanTheNextCallbacks)
{
	// The audio thread fills right after the resume; its fill time must
	// stand, so the clock is not set back by the main thread's.
	std::vector<unsigned char> Data(4 * SEC);
	demo.m_pSoundData = Data.data();
	demo.m_SoundDataSize = (unsigned)Data.size();
	demo.m_SoundCurrentPos = SEC;
	Pause();
	SleepMs(50);
	Resume();
	int64 Resumed = demo.m_SoundFillTime.load();
	std::vector<unsigned char> Stream(4 * SAMPLES);
	SleepMs(5);
	CDemoBase::SoundCallback(&demo, Stream.data(), (int)Stream.size());
	EXPECT_GT(demo.m_SoundFillTime.load(), Resumed);
	EXPECT_EQ(demo.m_SoundCurrentPos.load(), SEC + 4 * SAMPLES);
	demo.UpdateClock();
	EXPECT_NEAR(demo.m_GlobalTime, 1.0f, 0.01f);
	demo.m_pSoundData = nullptr;
}

// ---------------------------------------------------------------------------
// The overlay's text

class NamedEffect : public CEffect
{
public:
	const char* m_pName;
	explicit NamedEffect(const char* pName) : m_pName(pName) {}
	const char* Name() override { return m_pName; }
};

std::vector<std::string> OverlayText(const CRehearsalOverlay& Overlay, int MaxLines = CRehearsalOverlay::MAX_LINES)
{
	static char s_aaLines[CRehearsalOverlay::MAX_LINES][CRehearsalOverlay::LINE_SIZE];
	int n = Overlay.FormatLines(demo, s_aaLines, MaxLines);
	return std::vector<std::string>(s_aaLines, s_aaLines + n);
}

class OverlayLines : public ::testing::Test
{
protected:
	CRehearsalOverlay m_Overlay;
	void SetUp() override
	{
		ResetDemo();
		m_Overlay.SetProductionName("vire");
	}
	void TearDown() override { ResetDemo(); }
};

TEST_F(OverlayLines, TimeMeasureAndBeatCountedFromOneAndTheProductionsName)
{
	const struct
	{
		float m_Time;
		const char* m_pLine;
	} aCases[] = {
		{0.0f, "0.00 s  1.1  vire"},
		{0.59f, "0.59 s  1.2  vire"},                        // a beat is 0.5825 s
		{get_time_beat(1, 0) + 0.001f, "2.33 s  2.1  vire"}, // a measure is four beats
		{14.95f, "14.95 s  7.2  vire"},
		{-0.0464f, "-0.05 s  0.4  vire"}, // before the first audio buffer: the beat before the show
		{75.0f, "75.00 s  33.1  vire"},
		{NAN, "nan s  ?.?  vire"},
	};
	for(const auto& c : aCases)
	{
		demo.m_GlobalTime = c.m_Time;
		EXPECT_EQ(OverlayText(m_Overlay)[0], c.m_pLine) << c.m_Time;
	}
}

TEST_F(OverlayLines, FrameRateAveragedOverHalfASecondAndPaused)
{
	EXPECT_EQ(OverlayText(m_Overlay)[1], "0.0 fps");
	// Ten frames a second, then four.
	int64 t = 1000000;
	m_Overlay.CountFrame(t);
	for(int i = 0; i < 5; i++)
		m_Overlay.CountFrame(t += 100000);
	EXPECT_FLOAT_EQ(m_Overlay.AverageFPS(), 10.0f);
	for(int i = 0; i < 2; i++)
		m_Overlay.CountFrame(t += 250000);
	EXPECT_FLOAT_EQ(m_Overlay.AverageFPS(), 4.0f);
	// A wall clock set back starts the count again instead of going wild.
	m_Overlay.CountFrame(t - 5000000);
	EXPECT_FLOAT_EQ(m_Overlay.AverageFPS(), 4.0f);

	demo.m_bPaused = true;
	EXPECT_EQ(OverlayText(m_Overlay)[1], "4.0 fps  paused");
	EXPECT_EQ(OverlayText(m_Overlay).size(), 2u); // no table without F2's timing
}

TEST_F(OverlayLines, UnderF2TheFramesTimingTableInMilliseconds)
{
	NamedEffect Clear("Clear"), Long("an effect with a long name");
	demo.m_TimeGPU = true;
	demo.m_aInfos[0] = {&Clear, 40, 610, 700};
	demo.m_aInfos[1] = {&Long, 12340, 73390, 90000};
	demo.m_NumInfos = 2;
	std::vector<std::string> Lines = OverlayText(m_Overlay);
	ASSERT_EQ(Lines.size(), 5u);
	EXPECT_EQ(Lines[2], "effect             cpu ms    gl ms");
	EXPECT_EQ(Lines[3], "Clear                0.04     0.61");
	EXPECT_EQ(Lines[4], "an effect with a    12.34    73.39");

	// What does not fit is counted on the last line.
	demo.m_NumInfos = CDemoBase::MAX_INFOS;
	for(int i = 2; i < CDemoBase::MAX_INFOS; i++)
		demo.m_aInfos[i] = {&Clear, 1000, 0, 1000};
	Lines = OverlayText(m_Overlay, 10);
	ASSERT_EQ(Lines.size(), 10u);
	EXPECT_EQ(Lines[8], "Clear                1.00     0.00");
	EXPECT_EQ(Lines[9], "... 122 more");
	EXPECT_EQ(OverlayText(m_Overlay).size(), 3u + CDemoBase::MAX_INFOS);
}

// ---------------------------------------------------------------------------
// The overlay's drawing

// ---------------------------------------------------------------------------
// The timeline panel's text (F3)

// A document over a timeline file in a scratch folder: the given text, or
// none at all when it is empty.
struct STimelineFixture
{
	CScratchDir m_Scratch{"overlay_timeline"};
	Strativ::CTimelineDocument m_Document;

	STimelineFixture(const Strativ::CTimeline& Defaults, const std::string& FileText)
	{
		std::string Path = m_Scratch.Dir() + "/timeline.txt";
		if(!FileText.empty())
		{
			FILE* f = fopen(Path.c_str(), "wb");
			fwrite(FileText.data(), 1, FileText.size(), f);
			fclose(f);
		}
		m_Document.Open(Path.c_str(), Defaults);
	}
};

Strativ::CTimeline TwoGroups()
{
	using namespace Strativ;
	CTimeline Timeline;
	CTimelineTrack* pEye = Timeline.AddTrack("camera.eye", true);
	pEye->SetKey(CTimelineKey(0.0f, vec3(1.0f, 2.0f, 3.0f), TIMELINE_INTERP_LINEAR));
	pEye->SetKey(CTimelineKey(4.0f, vec3(3.0f, 2.0f, 1.0f), TIMELINE_INTERP_STEP));
	Timeline.AddTrack("still.bleed", false)->SetKey(CTimelineKey(0.0f, 1.2f, TIMELINE_INTERP_STEP));
	// Not beside its group in the file: listed with it.
	Timeline.AddTrack("camera.at", true, vec3(4.0f, 0.0f, 0.0f));
	return Timeline;
}

std::vector<std::string> TimelineText(const Strativ::CTimelineDocument* pDocument, float Time, int MaxLines)
{
	static char s_aaLines[CRehearsalOverlay::MAX_LINES][CRehearsalOverlay::LINE_SIZE];
	int n = CRehearsalOverlay::FormatTimelineLines(pDocument, Time, s_aaLines, MaxLines);
	return std::vector<std::string>(s_aaLines, s_aaLines + n);
}

TEST(TimelinePanel, TracksByGroupWithTheirValuesNow)
{
	STimelineFixture Fixture(TwoGroups(), "");
	// Two beats in: half way from the first camera key to the second.
	std::vector<std::string> Text = TimelineText(&Fixture.m_Document, 2.0f / audio_bps, 20);
	const std::vector<std::string> Expected = {
		"camera",
		"  eye                 2.00    2.00    2.00",
		"  at                  4.00    0.00    0.00",
		"still",
		"  bleed              1.200",
	};
	EXPECT_EQ(Text, Expected);
}

TEST(TimelinePanel, ABrokenFileLeadsWithItsErrorAndWhatDoesNotFitIsCounted)
{
	const std::string Broken = "timeline {\n\tbpm 103\n\ttrack \"still.bleed\" {\n\t\tkey 4 1.0 lienar\n\t}\n}\n";
	STimelineFixture Fixture(TwoGroups(), Broken);
	ASSERT_FALSE(Fixture.m_Document.LastError().empty());
	std::vector<std::string> Text = TimelineText(&Fixture.m_Document, 0.0f, 6);
	ASSERT_EQ(Text.size(), 6u);
	// The error, wrapped at word ends, whole.
	std::string Error;
	size_t Lines = 0;
	while(Lines < Text.size() && Text[Lines].rfind("camera", 0) != 0)
		Error += (Error.empty() ? "" : " ") + Text[Lines++];
	EXPECT_EQ(Error, Fixture.m_Document.LastError());
	EXPECT_NE(Error.find("timeline.txt line 4"), std::string::npos) << Error;
	EXPECT_NE(Error.find("keeping the last good timeline"), std::string::npos) << Error;
	for(const std::string& Line : Text)
		EXPECT_LT(Line.size(), (size_t)CRehearsalOverlay::LINE_SIZE);
	// The last good timeline (the defaults) is what is listed, cut short:
	// the group's head, as many tracks as fit and a count of the rest.
	ASSERT_EQ(Lines, 3u);
	EXPECT_EQ(Text[3], "camera");
	EXPECT_EQ(Text[4].rfind("  eye ", 0), 0u) << Text[4];
	EXPECT_EQ(Text[5], "... 2 more");
}

TEST(TimelinePanel, AProductionWithoutATimelineSaysSo)
{
	EXPECT_EQ(TimelineText(nullptr, 0.0f, 10), std::vector<std::string>{"no timeline in this production"});
}

// GL state a production may leave behind at the end of its frame.
// All of one size, so that no padding enters the comparison.
struct SState
{
	GLint m_aViewport[4];
	GLint m_Program, m_ActiveTexture, m_Texture0, m_Texture1, m_MatrixMode, m_BlendSrc, m_BlendDst;
	GLint m_Blend, m_Depth, m_Texturing1, m_DepthMask;
	GLfloat m_aColor[4], m_aModelView[16];

	static SState Read()
	{
		SState s;
		memset(&s, 0, sizeof(s));
		glGetIntegerv(GL_VIEWPORT, s.m_aViewport);
		glGetIntegerv(GL_CURRENT_PROGRAM, &s.m_Program);
		glGetIntegerv(GL_ACTIVE_TEXTURE, &s.m_ActiveTexture);
		glGetIntegerv(GL_MATRIX_MODE, &s.m_MatrixMode);
		glGetIntegerv(GL_BLEND_SRC, &s.m_BlendSrc);
		glGetIntegerv(GL_BLEND_DST, &s.m_BlendDst);
		s.m_Blend = glIsEnabled(GL_BLEND);
		s.m_Depth = glIsEnabled(GL_DEPTH_TEST);
		glGetIntegerv(GL_DEPTH_WRITEMASK, &s.m_DepthMask);
		glGetFloatv(GL_CURRENT_COLOR, s.m_aColor);
		glGetFloatv(GL_MODELVIEW_MATRIX, s.m_aModelView);
		GLint Active = s.m_ActiveTexture;
		glActiveTexture(GL_TEXTURE0);
		glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.m_Texture0);
		glActiveTexture(GL_TEXTURE1);
		glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.m_Texture1);
		s.m_Texturing1 = glIsEnabled(GL_TEXTURE_2D);
		glActiveTexture(Active);
		return s;
	}

	bool operator==(const SState& o) const { return memcmp(this, &o, sizeof(*this)) == 0; }
};

GLuint FlatProgram()
{
	const char* pVertex = "void main() { gl_Position = ftransform(); }";
	const char* pFragment = "void main() { gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0); }";
	GLuint Program = glCreateProgram();
	for(int i = 0; i < 2; i++)
	{
		GLuint Shader = glCreateShader(i == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
		glShaderSource(Shader, 1, i == 0 ? &pVertex : &pFragment, nullptr);
		glCompileShader(Shader);
		glAttachShader(Program, Shader);
	}
	glLinkProgram(Program);
	return Program;
}

class OverlayDrawing : public ::testing::Test
{
protected:
	CRehearsalOverlay m_Overlay;
	GLuint m_Program = 0, m_Texture = 0;
	int m_W = 0, m_H = 0;

	void SetUp() override
	{
		REQUIRE_GL_CONTEXT();
		ResetDemo();
		m_W = TestGLWidth();
		m_H = TestGLHeight();
		demo.m_ScreenRes = ivec2(m_W, m_H);
		demo.m_GlobalTime = 14.95f;
		m_Overlay.SetProductionName("vire");
		m_Program = FlatProgram();
		glGenTextures(1, &m_Texture);
	}

	void TearDown() override
	{
		glUseProgram(0);
		glActiveTexture(GL_TEXTURE1);
		glDisable(GL_TEXTURE_2D);
		glActiveTexture(GL_TEXTURE0);
		glDisable(GL_DEPTH_TEST);
		glDisable(GL_BLEND);
		glViewport(0, 0, m_W, m_H);
		glMatrixMode(GL_MODELVIEW);
		glLoadIdentity();
		glDeleteProgram(m_Program);
		glDeleteTextures(1, &m_Texture);
		ResetDemo();
	}

	// A picture of fine stripes, and the untidy state of a production's
	// last effect.
	void ProductionFrame()
	{
		glUseProgram(0);
		glViewport(0, 0, m_W, m_H);
		glClearColor(0.8f, 0.3f, 0.1f, 1.0f);
		glClear(GL_COLOR_BUFFER_BIT);
		glEnable(GL_SCISSOR_TEST);
		for(int x = 0; x < m_W; x += 4)
		{
			glScissor(x, 0, 2, m_H);
			glClearColor(x / (float)m_W, 0.5f, 1.0f - x / (float)m_W, 1.0f);
			glClear(GL_COLOR_BUFFER_BIT);
		}
		glDisable(GL_SCISSOR_TEST);

		glViewport(10, 20, 30, 40);
		glUseProgram(m_Program);
		glEnable(GL_DEPTH_TEST);
		glDepthMask(GL_FALSE);
		glEnable(GL_BLEND);
		glBlendFunc(GL_ONE, GL_ONE);
		glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
		glMatrixMode(GL_MODELVIEW);
		glLoadIdentity();
		glTranslatef(1, 2, 3);
		glActiveTexture(GL_TEXTURE1);
		glBindTexture(GL_TEXTURE_2D, m_Texture);
		glEnable(GL_TEXTURE_2D);
		glMatrixMode(GL_PROJECTION);
	}

	// Changed pixels between two read-backs, as a box in window pixels from
	// the top left; empty (x1 < 0) when none changed.
	struct SBox
	{
		int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
	};
	SBox Changed(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) const
	{
		SBox Box;
		for(int y = 0; y < m_H; y++)
			for(int x = 0; x < m_W; x++)
			{
				size_t i = ((size_t)y * m_W + x) * 4;
				if(memcmp(&a[i], &b[i], 3) != 0)
				{
					int Top = m_H - 1 - y;
					Box.x0 = std::min(Box.x0, x);
					Box.x1 = std::max(Box.x1, x);
					Box.y0 = std::min(Box.y0, Top);
					Box.y1 = std::max(Box.y1, Top);
				}
			}
		return Box;
	}
};

TEST_F(OverlayDrawing, OffItTouchesNoPixelAndNoState)
{
	ProductionFrame();
	SState Before = SState::Read();
	std::vector<unsigned char> Picture = TestReadPixels(0, 0, m_W, m_H);
	m_Overlay.Draw(demo);
	EXPECT_TRUE(SState::Read() == Before);
	EXPECT_TRUE(TestReadPixels(0, 0, m_W, m_H) == Picture);
	EXPECT_EQ(TestGLError(), (GLenum)GL_NO_ERROR);
}

TEST_F(OverlayDrawing, OnItDrawsInTheTopLeftCornerOnlyAndPutsTheStateBack)
{
	m_Overlay.Toggle();
	const struct
	{
		bool m_Timing;
		int m_Lines;
	} aCases[] = {{false, 2}, {true, 4}};
	NamedEffect Clear("Clear");
	demo.m_aInfos[0] = {&Clear, 40, 610, 700};
	demo.m_NumInfos = 1;
	for(const auto& c : aCases)
	{
		SCOPED_TRACE(c.m_Timing ? "with the timing table" : "status lines");
		demo.m_TimeGPU = c.m_Timing;
		ProductionFrame();
		SState Before = SState::Read();
		std::vector<unsigned char> Picture = TestReadPixels(0, 0, m_W, m_H);
		m_Overlay.Draw(demo);
		EXPECT_TRUE(SState::Read() == Before) << "the overlay left GL state changed";
		EXPECT_EQ(TestGLError(), (GLenum)GL_NO_ERROR);

		// The backing box: 4 pixels around lines of 6-pixel characters 12
		// apart, from the corner.
		std::vector<unsigned char> Drawn = TestReadPixels(0, 0, m_W, m_H);
		SBox Box = Changed(Picture, Drawn);
		EXPECT_EQ(Box.x0, 0);
		EXPECT_EQ(Box.y0, 0);
		EXPECT_EQ(Box.y1, 8 + 12 * c.m_Lines - 1);
		std::vector<std::string> Text = OverlayText(m_Overlay);
		size_t Longest = 0;
		for(const std::string& s : Text)
			Longest = std::max(Longest, s.size());
		EXPECT_EQ(Box.x1, 8 + 6 * (int)Longest - 1);

		// Darkened inside, with light text on it.
		int Light = 0;
		for(int y = 0; y <= Box.y1; y++)
			for(int x = 0; x <= Box.x1; x++)
			{
				const unsigned char* p = &Drawn[(((size_t)(m_H - 1 - y)) * m_W + x) * 4];
				Light += p[0] > 200 && p[1] > 200 && p[2] > 200;
			}
		EXPECT_GT(Light, 50) << "no text in the box";
	}
}

TEST_F(OverlayDrawing, TheTimelinePanelDrawsInTheTopRightCornerAndPutsTheStateBack)
{
	STimelineFixture Fixture(TwoGroups(), "");
	Strativ::g_pShowTimeline = &Fixture.m_Document;
	m_Overlay.ToggleTimeline();
	ProductionFrame();
	SState Before = SState::Read();
	std::vector<unsigned char> Picture = TestReadPixels(0, 0, m_W, m_H);
	m_Overlay.Draw(demo);
	EXPECT_TRUE(SState::Read() == Before) << "the panel left GL state changed";
	EXPECT_EQ(TestGLError(), (GLenum)GL_NO_ERROR);

	SBox Box = Changed(Picture, TestReadPixels(0, 0, m_W, m_H));
	std::vector<std::string> Text = TimelineText(&Fixture.m_Document, demo.m_GlobalTime, 100);
	size_t Longest = 0;
	for(const std::string& Line : Text)
		Longest = std::max(Longest, Line.size());
	EXPECT_EQ(Box.x1, m_W - 1);
	EXPECT_EQ(Box.x0, std::max(0, m_W - (8 + 6 * (int)Longest))); // a panel wider than the window starts at its left edge
	EXPECT_EQ(Box.y0, 0);
	EXPECT_EQ(Box.y1, 8 + 12 * (int)Text.size() - 1);
	Strativ::g_pShowTimeline = nullptr;
}

} // namespace
