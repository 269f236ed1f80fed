// The fly camera without a window: the snapped beat, the look-at point kept
// with a flown pose, the keys it puts on the timeline, and flying, keeping
// and undoing against a real timeline document and its file, driven frame by
// frame with the input a frame would bring.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include <shared/demosys.h>
#include <shared/flycam.h>
#include <strativ/timeline.h>
#include <v/effect_local.h>

#include "support/scratch_dir.h"

using namespace Strativ;

namespace
{

float Distance(vec3 a, vec3 b)
{
	vec3 d = a - b;
	return sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
}

float Dot(vec3 a, vec3 b)
{
	return a.x * b.x + a.y * b.y + a.z * b.z;
}

#define EXPECT_VEC3_NEAR(a, b, eps)                                                                 \
	do                                                                                              \
	{                                                                                               \
		vec3 _a = (a), _b = (b);                                                                    \
		EXPECT_LE(Distance(_a, _b), (eps)) << "(" << _a.x << " " << _a.y << " " << _a.z << ") vs (" \
										   << _b.x << " " << _b.y << " " << _b.z << ")";            \
	} while(0)

TEST(FlySnap, TheNearestQuarterBeatHalvesRoundingUp)
{
	const struct
	{
		float m_Beat, m_Snapped;
	} aCases[] = {
		{63.516666f, 63.5f}, // 37 s
		{63.62f, 63.5f},
		{63.625f, 63.75f}, // half way: up
		{63.9f, 64.0f},
		{64.0f, 64.0f},
		{0.12f, 0.0f},
		{0.125f, 0.25f},
		{111.99f, 112.0f},
		{-0.2f, -0.25f},
	};
	for(const auto& c : aCases)
		EXPECT_EQ(FlySnapBeat(c.m_Beat), c.m_Snapped) << c.m_Beat;
}

TEST(FlyLook, AnglesAndDirectionsAgreeWithTheStillLifesCamera)
{
	// Yaw 0 looks along -z; turning right (positive yaw) turns towards the
	// right of the picture as the effect's camera matrix has it.
	EXPECT_VEC3_NEAR(FlyDirection(0.0f, 0.0f), vec3(0.0f, 0.0f, -1.0f), 1e-6f);
	const vec3 aDirs[] = {vec3(4.0f, -3.0f, -1.0f), vec3(-2.0f, 1.0f, 7.0f), vec3(0.0f, -5.0f, 0.5f)};
	for(vec3 d : aDirs)
	{
		float Yaw, Pitch;
		FlyAngles(d, &Yaw, &Pitch);
		EXPECT_VEC3_NEAR(FlyDirection(Yaw, Pitch), normalize(d), 1e-5f);
		mat4 M = matLookAt2_v(vec3(0.0f, 0.0f, 0.0f), d, vec3(0.0f, 1.0f, 0.0f), true);
		vec3 Right = M * vec3(1.0f, 0.0f, 0.0f);
		EXPECT_GT(Dot(FlyDirection(Yaw + 0.1f, Pitch) - normalize(d), Right), 0.0f);
	}
}

TEST(FlyLook, TheTargetStaysAsFarAsTheOldOneAlongTheNewView)
{
	const vec3 OldAt(3.0f, 2.0f, 0.0f);
	// Still looking at the old target: the old target itself.
	vec3 Eye(-3.0f, 8.0f, 5.0f);
	EXPECT_VEC3_NEAR(FlyLookAt(Eye, OldAt - Eye, OldAt), OldAt, 1e-5f);
	// Moved and looking elsewhere: as far as the old target, along the view.
	Eye = vec3(1.0f, 6.0f, 2.0f);
	vec3 Dir = normalize(vec3(1.0f, -1.0f, -3.0f));
	vec3 At = FlyLookAt(Eye, Dir * 5.0f, OldAt);
	EXPECT_NEAR(Distance(At, Eye), Distance(OldAt, Eye), 1e-5f);
	EXPECT_VEC3_NEAR(normalize(At - Eye), Dir, 1e-5f);
	// On top of the old target: never closer than the least distance, so
	// that the view keeps a direction.
	At = FlyLookAt(OldAt, Dir, OldAt);
	EXPECT_NEAR(Distance(At, OldAt), CFlyCamera::MIN_AT_DISTANCE, 1e-5f);
	EXPECT_VEC3_NEAR(normalize(At - OldAt), Dir, 1e-5f);
}

CTimelineKey BezierKey(float Beat, vec3 Value)
{
	CTimelineKey Key(Beat, Value, TIMELINE_INTERP_BEZIER);
	Key.m_InBeats = -1.0f;
	Key.m_InValue = vec3(0.5f, 0.0f, 0.0f);
	Key.m_OutBeats = 2.0f;
	Key.m_OutValue = vec3(0.0f, -1.0f, 0.0f);
	return Key;
}

TEST(FlyKeys, ANewKeyTakesTheShapeOfTheKeyBeforeAndAKeyOnTheBeatKeepsItsOwn)
{
	CTimelineTrack Track;
	Track.m_Name = "camera.eye";
	Track.m_bVector = true;
	Track.SetKey(CTimelineKey(16.0f, vec3(1.0f, 2.0f, 3.0f), TIMELINE_INTERP_SMOOTH));
	Track.SetKey(BezierKey(32.0f, vec3(4.0f, 5.0f, 6.0f)));
	Track.SetKey(CTimelineKey(48.0f, vec3(7.0f, 8.0f, 9.0f), TIMELINE_INTERP_STEP));
	const vec3 V(-1.0f, -2.0f, -3.0f);

	const struct
	{
		const char* m_pWhat;
		float m_Beat;
		int m_Interp;
		size_t m_NumKeys;
	} aCases[] = {
		{"on a key: its interpolation", 32.0f, TIMELINE_INTERP_BEZIER, 3},
		{"between keys: the one before's", 40.0f, TIMELINE_INTERP_BEZIER, 4},
		{"between keys: the one before's", 20.0f, TIMELINE_INTERP_SMOOTH, 4},
		{"before the first: the first's", 8.0f, TIMELINE_INTERP_SMOOTH, 4},
		{"after the last: the last's", 60.25f, TIMELINE_INTERP_STEP, 4},
	};
	for(const auto& c : aCases)
	{
		SCOPED_TRACE(c.m_pWhat);
		CTimelineTrack t = Track;
		FlySetKey(&t, c.m_Beat, V);
		ASSERT_EQ(t.m_lKeys.size(), c.m_NumKeys);
		int i = t.FindKey(c.m_Beat);
		ASSERT_GE(i, 0);
		EXPECT_EQ(t.m_lKeys[i].m_Value, V);
		EXPECT_EQ(t.m_lKeys[i].m_Interp, c.m_Interp);
		for(size_t k = 1; k < t.m_lKeys.size(); k++)
			EXPECT_LT(t.m_lKeys[k - 1].m_Beat, t.m_lKeys[k].m_Beat);
		// Every other key as it was.
		for(const CTimelineKey& Old : Track.m_lKeys)
		{
			if(Old.m_Beat != c.m_Beat)
			{
				EXPECT_TRUE(t.m_lKeys[t.FindKey(Old.m_Beat)] == Old);
			}
		}
	}

	// On a bezier key its handles stay; a new key gets none.
	CTimelineTrack t = Track;
	FlySetKey(&t, 32.0f, V);
	CTimelineKey Expected = BezierKey(32.0f, V);
	EXPECT_TRUE(t.m_lKeys[1] == Expected);
	FlySetKey(&t, 40.0f, V);
	EXPECT_FALSE(t.m_lKeys[2].HasHandles());

	// A track without keys: the still life's ease.
	CTimelineTrack Empty;
	Empty.m_bVector = true;
	FlySetKey(&Empty, 12.5f, V);
	ASSERT_EQ(Empty.m_lKeys.size(), 1u);
	EXPECT_EQ(Empty.m_lKeys[0].m_Interp, TIMELINE_INTERP_EASE2);
}

TEST(FlyKeys, APoseIsAKeyOnEachCameraTrackMadeWhenMissing)
{
	CTimeline Timeline;
	FlyKeepPose(&Timeline, 50.0f, vec3(1.0f, 2.0f, 3.0f), vec3(4.0f, 5.0f, 6.0f));
	const CTimelineTrack* pEye = Timeline.Track("camera.eye");
	const CTimelineTrack* pAt = Timeline.Track("camera.at");
	ASSERT_TRUE(pEye && pAt);
	EXPECT_TRUE(pEye->m_bVector && pAt->m_bVector);
	ASSERT_EQ(pEye->m_lKeys.size(), 1u);
	ASSERT_EQ(pAt->m_lKeys.size(), 1u);
	EXPECT_EQ(pEye->m_lKeys[0].m_Value, vec3(1.0f, 2.0f, 3.0f));
	EXPECT_EQ(pAt->m_lKeys[0].m_Value, vec3(4.0f, 5.0f, 6.0f));
	EXPECT_EQ(pEye->m_lKeys[0].m_Beat, 50.0f);
}

// ---------------------------------------------------------------------------
// Flying against a document

const vec3 EYE_48(-3.0f, 8.0f, 5.0f), EYE_64(15.0f, 12.0f, 10.0f);
const vec3 AT_48(3.0f, 2.0f, 0.0f), AT_64(5.0f, -1.0f, -2.0f);

class FlyCamera : public ::testing::Test
{
protected:
	CScratchDir m_Dir{"flycam"};
	std::string m_File;
	std::string m_Original; // the file's bytes before the test
	CTimeline m_Timeline;   // the timeline in the file before the test
	CTimelineDocument m_Document;
	CFlyCamera m_Fly;
	int64 m_Now = 1000000;

	void SetUp() override
	{
		ASSERT_TRUE(m_Dir.Ok());
		CTimelineTrack* pEye = m_Timeline.AddTrack("camera.eye", true);
		pEye->SetKey(CTimelineKey(48.0f, EYE_48, TIMELINE_INTERP_SMOOTH));
		pEye->SetKey(CTimelineKey(64.0f, EYE_64, TIMELINE_INTERP_EASE4));
		CTimelineTrack* pAt = m_Timeline.AddTrack("camera.at", true);
		pAt->SetKey(CTimelineKey(48.0f, AT_48, TIMELINE_INTERP_EASE2));
		pAt->SetKey(CTimelineKey(64.0f, AT_64, TIMELINE_INTERP_EASE2));
		m_File = m_Dir.Path("timeline.txt");
		m_Original = m_Timeline.Write();
		std::string Error;
		ASSERT_TRUE(TimelineWriteFileAtomic(m_File.c_str(), m_Original, &Error)) << Error;
		m_Document.Open(m_File.c_str(), m_Timeline);
		ASSERT_TRUE(m_Document.Current() == m_Timeline) << m_Document.LastError();
		g_pShowTimeline = &m_Document;

		demo.m_SoundFrequency = 44100;
		demo.m_AudioSpec.samples = 2048;
		demo.m_SoundDataSize = 0;
		demo.m_bPaused = false;
		demo.m_PausedState = 0;
		demo.m_DemoStartTime = time_get();
		CDemoBase::SetMusicEnabled(true);
		SetTime(37.0f);
	}

	void TearDown() override { g_pShowTimeline = nullptr; }

	// The clock at Seconds, as the audio position puts it.
	void SetTime(float Seconds)
	{
		demo.m_SoundCurrentPos = 4 * ((unsigned)lround(Seconds * 44100.0) + 2048);
		demo.m_SoundFillTime = time_get();
		demo.UpdateClock();
	}

	vec3 TrackAt(const char* pTrack, float Seconds) const
	{
		return m_Document.Current().Track(pTrack)->Evaluate(Seconds, audio_bps);
	}

	// One frame: the production offers its tracks' camera (unless bOffer is
	// false, as outside the still life), then the end of the frame.
	void Frame(const CFlyCamera::SInput& Input = CFlyCamera::SInput(), bool bOffer = true)
	{
		float t = demo.m_GlobalTime;
		if(bOffer)
			m_Fly.Offer(TrackAt("camera.eye", t), TrackAt("camera.at", t));
		m_Now += time_freq() / 60;
		m_Fly.Step(demo, Input, m_Now);
		demo.UpdateClock();
	}

	// The pose a frame draws: the offered one after Apply.
	void Drawn(vec3* pEye, vec3* pAt)
	{
		float t = demo.m_GlobalTime;
		*pEye = TrackAt("camera.eye", t);
		*pAt = TrackAt("camera.at", t);
		m_Fly.Apply(pEye, pAt);
	}

	static CFlyCamera::SInput Keys(bool bToggle, bool bKeep = false, bool bUndo = false)
	{
		CFlyCamera::SInput Input;
		Input.m_Toggle = bToggle;
		Input.m_Keep = bKeep;
		Input.m_Undo = bUndo;
		return Input;
	}

	static CFlyCamera::SInput Moving(vec3 Move, float Seconds, bool bFast = false)
	{
		CFlyCamera::SInput Input;
		Input.m_Move = Move;
		Input.m_Seconds = Seconds;
		Input.m_Fast = bFast;
		return Input;
	}

	static CFlyCamera::SInput Turning(int dx, int dy, bool bButton = true)
	{
		CFlyCamera::SInput Input;
		Input.m_Turn = ivec2(dx, dy);
		Input.m_Button = bButton;
		return Input;
	}
};

TEST_F(FlyCamera, WithoutACameraInTheFrameF4SaysSoAndDoesNothingElse)
{
	const uint64_t Revision = m_Document.Revision();
	Frame(Keys(true), false);
	EXPECT_FALSE(m_Fly.Flying());
	EXPECT_STREQ(m_Fly.Message(), "no camera to fly here");
	EXPECT_FALSE(demo.m_bPaused.load());
	// Nothing to keep either.
	Frame(Keys(false, true), false);
	EXPECT_EQ(m_Document.Revision(), Revision);

	// The message goes after a few seconds.
	m_Now += (int64)(CFlyCamera::MESSAGE_SECONDS * time_freq());
	Frame();
	EXPECT_STREQ(m_Fly.Message(), "");
	EXPECT_FALSE(m_Fly.HasOverlay());
}

TEST_F(FlyCamera, FlyingForwardAndKeepingPutsBothKeysOnTheSnappedBeatAsOneStep)
{
	const vec3 OldEye = TrackAt("camera.eye", demo.m_GlobalTime);
	const vec3 OldAt = TrackAt("camera.at", demo.m_GlobalTime);
	Frame(Keys(true));
	ASSERT_TRUE(m_Fly.Flying());
	EXPECT_TRUE(demo.m_bPaused.load());

	// Entering alone changes nothing drawn.
	vec3 Eye, At;
	Drawn(&Eye, &At);
	EXPECT_EQ(Eye, OldEye);
	EXPECT_EQ(At, OldAt);

	// A second of W: MOVE_SPEED units along the view.
	const float PausedTime = demo.m_GlobalTime;
	Frame(Moving(vec3(0.0f, 0.0f, 1.0f), 0.5f));
	Frame(Moving(vec3(0.0f, 0.0f, 1.0f), 0.5f));
	EXPECT_EQ(demo.m_GlobalTime, PausedTime) << "the paused clock moved";
	Drawn(&Eye, &At);
	const vec3 View = normalize(OldAt - OldEye);
	EXPECT_VEC3_NEAR(Eye, OldEye + View * CFlyCamera::MOVE_SPEED, 1e-4f);
	EXPECT_VEC3_NEAR(At, OldAt, 1e-4f); // still looking at the old target

	// Return: one key on each camera track at beat 63.5 (37 s is beat
	// 63.52), the eye's taking the smooth shape of the key before.
	const uint64_t Revision = m_Document.Revision();
	Frame(Keys(false, true));
	EXPECT_EQ(m_Document.Revision(), Revision + 1);
	EXPECT_TRUE(m_Fly.Flying());
	EXPECT_STREQ(m_Fly.Message(), "kept the camera at beat 63.5");
	const CTimelineTrack* pEye = m_Document.Current().Track("camera.eye");
	const CTimelineTrack* pAt = m_Document.Current().Track("camera.at");
	ASSERT_GE(pEye->FindKey(63.5f), 0);
	ASSERT_GE(pAt->FindKey(63.5f), 0);
	EXPECT_EQ(pEye->m_lKeys[pEye->FindKey(63.5f)].m_Value, Eye);
	EXPECT_EQ(pEye->m_lKeys[pEye->FindKey(63.5f)].m_Interp, TIMELINE_INTERP_SMOOTH);
	EXPECT_EQ(pAt->m_lKeys[pAt->FindKey(63.5f)].m_Value, At);
	EXPECT_EQ(pAt->m_lKeys[pAt->FindKey(63.5f)].m_Interp, TIMELINE_INTERP_EASE2);
	EXPECT_EQ(pEye->m_lKeys.size(), 3u);
	EXPECT_EQ(pAt->m_lKeys.size(), 3u);

	// The file holds what the document holds.
	CTimeline OnDisk;
	std::string Text = ReadWholeFile(m_File), Error;
	ASSERT_TRUE(OnDisk.Read(Text.data(), Text.size(), &Error)) << Error;
	EXPECT_TRUE(OnDisk == m_Document.Current());

	// The clock stands on the key's beat, where the tracks give the pose
	// just kept, and the camera follows them again.
	const float KeyTime = 63.5f / audio_bps;
	EXPECT_GE(demo.m_GlobalTime, KeyTime);
	EXPECT_LT(demo.m_GlobalTime, KeyTime + 1e-3f);
	EXPECT_FALSE(m_Fly.HasOwnPose());
	vec3 After, AfterAt;
	Drawn(&After, &AfterAt);
	EXPECT_VEC3_NEAR(After, Eye, 1e-4f);
	EXPECT_VEC3_NEAR(normalize(AfterAt - After), normalize(At - Eye), 1e-5f);

	// One undo takes both keys back, and the file is again the one before.
	Frame(Keys(false, false, true));
	EXPECT_STREQ(m_Fly.Message(), "undone");
	EXPECT_TRUE(m_Document.Current() == m_Timeline);
	EXPECT_EQ(ReadWholeFile(m_File), m_Original);
	Frame(Keys(false, false, true));
	EXPECT_STREQ(m_Fly.Message(), "nothing to undo");
}

TEST_F(FlyCamera, LeavingWithoutReturnChangesNeitherTheTimelineNorTheClock)
{
	const uint64_t Revision = m_Document.Revision();
	Frame(Keys(true));
	const float PausedTime = demo.m_GlobalTime;
	Frame(Moving(vec3(0.0f, 0.0f, 1.0f), 0.3f));
	Frame(Turning(0, 0));
	Frame(Turning(40, -10));
	ASSERT_TRUE(m_Fly.HasOwnPose());
	Frame(Keys(true));
	EXPECT_FALSE(m_Fly.Flying());
	EXPECT_TRUE(demo.m_bPaused.load()) << "the show stays paused";
	EXPECT_EQ(demo.m_GlobalTime, PausedTime);
	EXPECT_EQ(m_Document.Revision(), Revision);
	EXPECT_EQ(ReadWholeFile(m_File), m_Original);
	vec3 Eye, At;
	Drawn(&Eye, &At);
	EXPECT_EQ(Eye, TrackAt("camera.eye", PausedTime));
	EXPECT_EQ(At, TrackAt("camera.at", PausedTime));
}

TEST_F(FlyCamera, KeepAndLeaveInOneFrameKeepsFirst)
{
	Frame(Keys(true));
	Frame(Moving(vec3(1.0f, 0.0f, 0.0f), 0.25f));
	const uint64_t Revision = m_Document.Revision();
	Frame(Keys(true, true));
	EXPECT_FALSE(m_Fly.Flying());
	EXPECT_EQ(m_Document.Revision(), Revision + 1);
}

TEST_F(FlyCamera, UntilMovedTheCameraFollowsTheTracksThroughSeeksAndEdits)
{
	Frame(Keys(true));
	SetTime(30.0f); // a seek
	vec3 Eye, At;
	Drawn(&Eye, &At);
	EXPECT_EQ(Eye, TrackAt("camera.eye", 30.0f));
	// Moved, it keeps its own pose wherever the time goes.
	Frame(Moving(vec3(0.0f, 1.0f, 0.0f), 0.25f));
	Drawn(&Eye, &At);
	const vec3 Flown = TrackAt("camera.eye", 30.0f) + vec3(0.0f, 1.0f, 0.0f);
	EXPECT_VEC3_NEAR(Eye, Flown, 1e-5f);
	SetTime(35.0f);
	Drawn(&Eye, &At);
	EXPECT_VEC3_NEAR(Eye, Flown, 1e-5f);
	// A frame without a camera moves nothing and keeps nothing.
	const uint64_t Revision = m_Document.Revision();
	Frame(Moving(vec3(0.0f, 0.0f, 1.0f), 0.25f), false);
	Frame(Keys(false, true), false);
	EXPECT_EQ(m_Document.Revision(), Revision);
	EXPECT_STREQ(m_Fly.Message(), "no camera to fly here");
	Drawn(&Eye, &At);
	EXPECT_VEC3_NEAR(Eye, Flown, 1e-5f);
}

TEST_F(FlyCamera, KeysMoveAlongThePicturesAxesAndShiftAndLongFramesScaleThem)
{
	const struct
	{
		vec3 m_Move;
		float m_Seconds;
		bool m_Fast;
		int m_Axis; // 0 right, 1 world up, 2 forward
		float m_Sign;
		float m_MovedSeconds; // at the normal speed
	} aCases[] = {
		{vec3(0, 0, 1), 0.25f, false, 2, 1.0f, 0.25f},                            // W
		{vec3(0, 0, -1), 0.25f, false, 2, -1.0f, 0.25f},                          // S
		{vec3(1, 0, 0), 0.25f, false, 0, 1.0f, 0.25f},                            // D
		{vec3(-1, 0, 0), 0.25f, true, 0, -1.0f, 0.25f * CFlyCamera::FAST_FACTOR}, // Shift+A
		{vec3(0, 1, 0), 0.25f, false, 1, 1.0f, 0.25f},                            // E
		{vec3(0, -1, 0), 2.0f, false, 1, -1.0f, CFlyCamera::MAX_STEP_SECONDS},    // Q over a stall
	};
	for(const auto& c : aCases)
	{
		SCOPED_TRACE(c.m_Axis);
		CFlyCamera Fly;
		m_Fly = Fly;
		Frame(Keys(true));
		vec3 Eye0, At0;
		Drawn(&Eye0, &At0);
		mat4 M = matLookAt2_v(Eye0, At0, vec3(0.0f, 1.0f, 0.0f), true);
		vec3 Origin = M * vec3(0.0f, 0.0f, 0.0f);
		vec3 aAxes[3] = {M * vec3(1.0f, 0.0f, 0.0f) - Origin, vec3(0.0f, 1.0f, 0.0f), M * vec3(0.0f, 0.0f, 1.0f) - Origin};
		Frame(Moving(c.m_Move, c.m_Seconds, c.m_Fast));
		vec3 Eye, At;
		Drawn(&Eye, &At);
		EXPECT_VEC3_NEAR(Eye, Eye0 + aAxes[c.m_Axis] * (c.m_Sign * c.m_MovedSeconds * CFlyCamera::MOVE_SPEED), 1e-4f);
		Frame(Keys(true));
	}
}

TEST_F(FlyCamera, TheMouseTurnsOnlyWithAButtonHeldAndStopsShortOfStraightDown)
{
	Frame(Keys(true));
	vec3 Eye0, At0;
	Drawn(&Eye0, &At0);
	const vec3 View0 = normalize(At0 - Eye0);
	Frame(Turning(300, 0, false));
	EXPECT_FALSE(m_Fly.HasOwnPose());

	// The frame in which the button goes down: its motion may be from before
	// the press, and is dropped.
	Frame(Turning(400, 200));
	EXPECT_FALSE(m_Fly.HasOwnPose());

	// To the right by 100 pixels: the view turns towards the picture's right
	// by 100 * TURN_PER_PIXEL about the vertical.
	Frame(Turning(100, 0));
	vec3 Eye, At;
	Drawn(&Eye, &At);
	EXPECT_EQ(Eye, Eye0);
	vec3 View = normalize(At - Eye);
	mat4 M = matLookAt2_v(Eye0, At0, vec3(0.0f, 1.0f, 0.0f), true);
	vec3 Right = M * vec3(1.0f, 0.0f, 0.0f) - Eye0;
	EXPECT_GT(Dot(View - View0, Right), 0.0f);
	float Yaw0, Pitch0, Yaw, Pitch;
	FlyAngles(View0, &Yaw0, &Pitch0);
	FlyAngles(View, &Yaw, &Pitch);
	EXPECT_NEAR(Yaw - Yaw0, 100 * CFlyCamera::TURN_PER_PIXEL, 1e-4f);
	EXPECT_NEAR(Pitch, Pitch0, 1e-4f);

	// Far down (the mouse moved down): no further than MAX_PITCH.
	Frame(Turning(0, 5000));
	Drawn(&Eye, &At);
	FlyAngles(At - Eye, &Yaw, &Pitch);
	EXPECT_NEAR(Pitch, -CFlyCamera::MAX_PITCH, 1e-4f);
}

TEST_F(FlyCamera, TheOverlaySaysWhereTheCameraIsAndHowToKeepIt)
{
	char aaLines[CFlyCamera::MAX_LINES][64];
	EXPECT_EQ(m_Fly.FormatLines(demo, aaLines, CFlyCamera::MAX_LINES), 0);
	Frame(Keys(true));
	m_Fly.Offer(EYE_48, AT_48);
	int n = m_Fly.FormatLines(demo, aaLines, CFlyCamera::MAX_LINES);
	ASSERT_EQ(n, 4);
	char aBeat[64];
	snprintf(aBeat, sizeof(aBeat), "fly  beat %.2f  key at 63.5", demo.m_GlobalTime * audio_bps);
	EXPECT_STREQ(aaLines[0], aBeat);
	EXPECT_STREQ(aaLines[1], "eye  -3.00 8.00 5.00");
	EXPECT_STREQ(aaLines[2], "at   3.00 2.00 0.00");
	EXPECT_STREQ(aaLines[3], "Return keeps, F4 leaves");
	// A frame without a camera in fly mode.
	Frame(CFlyCamera::SInput(), false);
	n = m_Fly.FormatLines(demo, aaLines, CFlyCamera::MAX_LINES);
	ASSERT_EQ(n, 2);
	EXPECT_STREQ(aaLines[0], "fly  no camera to fly here");
	EXPECT_EQ(m_Fly.FormatLines(demo, aaLines, 1), 1);
}

TEST_F(FlyCamera, ThePathIsSampledAgainWhenTheTimelineChanges)
{
	// Keys (x, z): (-3, 5) and (15, 10); the larger side, 18 units, fills
	// the map less its margins.
	ASSERT_EQ(m_Fly.PathKeys().size(), 2u);
	EXPECT_EQ(m_Fly.PathKeys()[0], vec2(-3.0f, 5.0f));
	EXPECT_EQ(m_Fly.PathPoints().size(), (size_t)CFlyCamera::PATH_SAMPLES);
	vec2 p, q;
	ASSERT_TRUE(m_Fly.PathPoint(EYE_48, &p));
	ASSERT_TRUE(m_Fly.PathPoint(EYE_64, &q));
	const float Inner = CFlyCamera::PATH_MAP - 2 * CFlyCamera::PATH_MARGIN;
	EXPECT_FLOAT_EQ(p.x, CFlyCamera::PATH_MAP_X + CFlyCamera::PATH_MARGIN);
	EXPECT_FLOAT_EQ(q.x, CFlyCamera::PATH_MAP_X + CFlyCamera::PATH_MAP - CFlyCamera::PATH_MARGIN);
	EXPECT_FLOAT_EQ(q.y - p.y, 5.0f * Inner / 18.0f);
	EXPECT_FLOAT_EQ((p.y + q.y) / 2, CFlyCamera::PATH_MAP_Y + CFlyCamera::PATH_MAP / 2);

	// A kept pose is a new dot at once.
	Frame(Keys(true));
	Frame(Moving(vec3(0.0f, 0.0f, 1.0f), 0.25f));
	Frame(Keys(false, true));
	EXPECT_EQ(m_Fly.PathKeys().size(), 3u);

	g_pShowTimeline = nullptr;
	EXPECT_TRUE(m_Fly.PathKeys().empty());
	EXPECT_FALSE(m_Fly.PathPoint(EYE_48, &p));
}

// The runtime's part: pausing as Space does and putting the clock on a time.
TEST_F(FlyCamera, PauseLeavesSpaceWhereAPressWouldAndSeekToPutsTheClockOnTheTime)
{
	const struct
	{
		int m_Before, m_After;
	} aCases[] = {{0, 2}, {3, 1}};
	for(const auto& c : aCases)
	{
		demo.m_bPaused = false;
		demo.m_PausedState = c.m_Before;
		demo.Pause();
		EXPECT_TRUE(demo.m_bPaused.load());
		EXPECT_EQ(demo.m_PausedState, c.m_After);
	}
	demo.Pause();
	EXPECT_EQ(demo.m_PausedState, 1) << "paused already: nothing";

	for(bool bMusic : {true, false})
	{
		SCOPED_TRACE(bMusic ? "music" : "wall clock");
		CDemoBase::SetMusicEnabled(bMusic);
		for(float t : {63.5f / audio_bps, 12.25f, 0.0f})
		{
			demo.SeekTo(t);
			demo.UpdateClock();
			EXPECT_GE(demo.m_GlobalTime, t);
			EXPECT_LT(demo.m_GlobalTime, t + 1e-4f);
		}
	}
}

} // namespace
