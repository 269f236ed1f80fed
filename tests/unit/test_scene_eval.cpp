// Scene evaluation: item, parent, target and camera matrices, field of view,
// master channels, key ranges and key frames, motion files.

#include <strativ/lwscene.h>
#include <strativ/stream.h>

#include <support/lws_testing.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Strativ;
using namespace lws_testing;

namespace
{

const float kPi = 3.14159265f;

// Builds a rotation about one axis, where any Axis other than 'x' or 'y' gives a Z rotation. The
// tests compose these as heading about Y, then pitch about X, then bank about Z.
mat4 Rot(char Axis, float a)
{
	mat4 m;
	if(Axis == 'x')
		m.RotX(a);
	else if(Axis == 'y')
		m.RotY(a);
	else
		m.RotZ(a);
	return m;
}

mat4 Translation(float x, float y, float z)
{
	return matTranslation(x, y, z);
}

::testing::AssertionResult MatNear(const mat4& a, const mat4& b, float Eps = 1e-5f)
{
	// Checks every entry of both matrices in k[c][r] order. The negated <= test makes a NaN entry
	// fail rather than pass, and the failure message names the first entry that differs.
	for(int c = 0; c < 4; c++)
		for(int r = 0; r < 4; r++)
			if(!(std::fabs(a.k[c][r] - b.k[c][r]) <= Eps))
				return ::testing::AssertionFailure()
					<< "entry [" << c << "][" << r << "]: " << a.k[c][r] << " vs " << b.k[c][r];
	return ::testing::AssertionSuccess();
}

::testing::AssertionResult VecNear(const vec3& a, const vec3& b, float Eps = 1e-4f)
{
	// Compares each component against its own tolerance. The default tolerance is looser than
	// MatNear's, and a NaN component fails because every comparison with it is false.
	if(std::fabs(a.x - b.x) <= Eps && std::fabs(a.y - b.y) <= Eps && std::fabs(a.z - b.z) <= Eps)
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
										 << b.y << ", " << b.z << ")";
}

// Returns the identity matrix; the tests multiply an inverse by its forward matrix and compare the
// product against this.
mat4 Unit()
{
	mat4 m;
	m.Unit();
	return m;
}

// Wraps a C string in the CString type that the scene's name lookups take.
CString Name(const char* p)
{
	return CString(p);
}

} // namespace

// ---------------------------------------------------------------------------
// Items

TEST(SceneEval, PositionConvertsZAndInverts)
{
	CScene Scene;
	// Scene position (1, 2, 3) becomes engine translation (1, 2, -3) because Z is negated; the
	// inverse flag gives the opposite translation (-1, -2, 3).
	ASSERT_TRUE(LoadScene(Scene, SceneHeader() + NullObject("1", "A", 1, 2, 3)));
	EXPECT_TRUE(MatNear(Scene.GetObjectMatrix(0, Name("A"), false), Translation(1, 2, -3)));
	EXPECT_TRUE(MatNear(Scene.GetObjectMatrix(0, Name("A"), true), Translation(-1, -2, 3)));
	EXPECT_TRUE(VecNear(Scene.m_lpObjects[0]->GetPosition(0, false), vec3(1, 2, -3)));
	EXPECT_TRUE(VecNear(Scene.m_lpObjects[0]->GetPosition(0, true), vec3(-1, -2, 3)));
}

TEST(SceneEval, RotationChannelsNegateHeadingAndPitch)
{
	CScene Scene;
	// Going by these calls, NullObject's arguments after the position are parent ID, heading,
	// pitch, bank and scale. Item "H" has only a heading of pi/2.
	ASSERT_TRUE(LoadScene(Scene, SceneHeader() + NullObject("1", "H", 0, 0, 0, "", kPi / 2) + NullObject("2", "HPB", 4, 5, 6, "", 0.3f, -0.7f, 1.1f)));
	// Heading pi/2 comes out as RotY(-pi/2): the heading is negated.
	EXPECT_TRUE(MatNear(Scene.GetObjectMatrix(0, 0, false), Rot('y', -kPi / 2)));

	// Heading and pitch are negated while bank keeps its sign: heading 0.3 gives RotY(-0.3), pitch
	// -0.7 gives RotX(0.7) and bank 1.1 gives RotZ(1.1). The translation is applied last, so the
	// rotation turns about the item's own origin.
	mat4 Expected = Translation(4, 5, -6) * Rot('y', -0.3f) * Rot('x', 0.7f) * Rot('z', 1.1f);
	EXPECT_TRUE(MatNear(Scene.GetObjectMatrix(0, 1, false), Expected));
	// With channel rotations the inverse is the exact inverse.
	EXPECT_TRUE(MatNear(Scene.GetObjectMatrix(0, 1, true) * Scene.GetObjectMatrix(0, 1, false), Unit()));
}

TEST(SceneEval, ScaleAndItsInverse)
{
	CScene Scene;
	// A uniform scale of 2 gives matScale(2); its inverse is matScale(0.5).
	ASSERT_TRUE(LoadScene(Scene, SceneHeader() + NullObject("1", "S", 0, 0, 0, "", 0, 0, 0, 2)));
	EXPECT_TRUE(MatNear(Scene.GetObjectMatrix(0, 0, false), matScale(2, 2, 2)));
	EXPECT_TRUE(MatNear(Scene.GetObjectMatrix(0, 0, true), matScale(0.5f, 0.5f, 0.5f)));
}

TEST(SceneEval, ChildFollowsItsParent)
{
	// Three chains: Child under Parent, Orbit under Turned, and Grandchild under Child. Parent's
	// (0, 0, 5) becomes (0, 0, -5), so Child lands at (1, 0, -5) and Grandchild adds (0, 2, 0) to
	// reach (1, 2, -5).
	std::string Text = SceneHeader() + NullObject("1", "Parent", 0, 0, 5) + NullObject("2", "Child", 1, 0, 0, "1") +
		NullObject("3", "Turned", 0, 0, 0, "", kPi / 2) + NullObject("4", "Orbit", 1, 0, 0, "3") +
		NullObject("5", "Grandchild", 0, 2, 0, "2");
	CScene Scene;
	ASSERT_TRUE(LoadScene(Scene, Text));
	EXPECT_TRUE(VecNear(Scene.GetObjectMatrix(0, Name("Child"), false).GetPos(), vec3(1, 0, -5)));
	// The parent's heading turns the child's offset: RotY(-pi/2) takes +X to +Z.
	EXPECT_TRUE(VecNear(Scene.GetObjectMatrix(0, Name("Orbit"), false).GetPos(), vec3(0, 0, 1)));
	EXPECT_TRUE(VecNear(Scene.GetObjectMatrix(0, Name("Grandchild"), false).GetPos(), vec3(1, 2, -5)));
	// The inverse must undo the whole parent chain for each of the five items, not only for the
	// root items.
	for(int i = 0; i < 5; i++)
		EXPECT_TRUE(MatNear(Scene.GetObjectMatrix(0, i, true) * Scene.GetObjectMatrix(0, i, false), Unit())) << i;
}

TEST(SceneEval, UnresolvedReferencesAndLookups)
{
	// Collects log output so the test can count lines containing a given substring.
	LogCapture Log;
	CScene Scene;
	// Parent ID 404 matches no item. It resolves to index -1, is logged once, and the item is then
	// evaluated as if it had no parent.
	ASSERT_TRUE(LoadScene(Scene, SceneHeader() + NullObject("1", "Orphan", 1, 1, 1, "404")));
	EXPECT_TRUE(MatNear(Scene.GetObjectMatrix(0, Name("Orphan"), false), Translation(1, 1, -1)));
	EXPECT_EQ(Log.Count("id out of range -1"), 1u);

	// An unknown name or an out-of-range index yields the identity matrix and one log line; an
	// unknown camera name yields the origin.
	EXPECT_TRUE(MatNear(Scene.GetObjectMatrix(0, Name("Nobody"), false), Unit()));
	EXPECT_EQ(Log.Count("unknown object Nobody"), 1u);
	EXPECT_TRUE(MatNear(Scene.GetObjectMatrix(0, 7, false), Unit()));
	EXPECT_EQ(Log.Count("id out of range 7"), 1u);
	EXPECT_TRUE(VecNear(Scene.GetCameraPos(0, Name("Nobody")), vec3(0, 0, 0)));
}

TEST(SceneEval, ParentCycleIsCutWithOneLogLine)
{
	LogCapture Log;
	CScene Scene;
	// A's parent is B and B's parent is A. Evaluating A adds A's (1, 0, 0) to B's (0, 3, 0) to
	// give (1, 3, 0), and the link back to A is dropped. Both Z values are 0, so the Z negation
	// does not show.
	ASSERT_TRUE(LoadScene(Scene, SceneHeader() + NullObject("1", "A", 1, 0, 0, "2") + NullObject("2", "B", 0, 3, 0, "1")));
	// A's parent B; B's parent would be A again and is dropped.
	EXPECT_TRUE(VecNear(Scene.GetObjectMatrix(0, Name("A"), false).GetPos(), vec3(1, 3, 0)));
	EXPECT_EQ(Log.Count("cycle"), 1u);
}

TEST(SceneEval, DeepChainsAreCutAt32Levels)
{
	// N0 has ID 100, and each Ni takes ID 100+i with N(i-1) as its parent. Every link adds 1 to x.
	std::string Text = SceneHeader() + NullObject("100", "N0", 1, 0, 0);
	for(int i = 1; i < 40; i++)
		Text += NullObject(std::to_string(100 + i), "N" + std::to_string(i), 1, 0, 0, std::to_string(99 + i));
	LogCapture Log;
	CScene Scene;
	ASSERT_TRUE(LoadScene(Scene, Text));
	// N30 sits 31 items deep and still gets the full x of 31 without a log line.
	EXPECT_NEAR(Scene.GetObjectMatrix(0, Name("N30"), false).GetPos().x, 31.0f, 1e-4f);
	EXPECT_EQ(Log.Count("levels deep"), 0u);
	// N39's 40-item chain is cut, so only LWS_MAX_CHAIN_DEPTH unit offsets add up, and the cut is
	// logged once.
	EXPECT_NEAR(Scene.GetObjectMatrix(0, Name("N39"), false).GetPos().x, (float)LWS_MAX_CHAIN_DEPTH, 1e-4f);
	EXPECT_EQ(Log.Count("levels deep"), 1u);
}

TEST(SceneEval, ParentAndTargetFanOutIsBounded)
{
	// Every camera takes the previous one as both parent and target, which
	// doubles the work per level; the parents still give the full position.
	std::string Text = SceneHeader();
	for(int i = 0; i < 24; i++)
	{
		// Each camera has six constant channels that put it 1 unit along x with no rotation.
		Text += "\nAddCamera " + std::to_string(100 + i) + " C" + std::to_string(i) + "\n" +
			MotionBlock("Camera", ConstChannels(1, 0, 0, 0, 0, 0, 1, 1, 1, 6));
		if(i > 0)
			Text += "ParentItem " + std::to_string(99 + i) + "\nTargetItem " + std::to_string(99 + i) + "\n";
	}
	LogCapture Log;
	CScene Scene;
	ASSERT_TRUE(LoadScene(Scene, Text));
	// C23's position is the sum of all 24 parent offsets, 24, even though the target evaluation
	// runs out of budget and logs once.
	EXPECT_NEAR(Scene.GetObjectMatrix(0, Name("C23"), false).GetPos().x, 24.0f, 1e-3f);
	EXPECT_EQ(Log.Count("parents and targets"), 1u);
}

TEST(SceneEval, ChainFaultsAreLoggedOncePerLoadNotPerFrame)
{
	// A parent cycle (A, B), a camera targeting itself, a chain deeper than
	// the limit and a fan-out beyond the evaluation budget, evaluated in every
	// way for a second's worth of frames.
	std::string Text = SceneHeader() + NullObject("1", "A", 1, 0, 0, "2") + NullObject("2", "B", 0, 3, 0, "1") +
		"\nAddCamera 7 Self\n" + MotionBlock("Camera", ConstChannels(0, 0, 0, 0, 0, 0, 1, 1, 1, 6)) +
		"TargetItem 7\n" + NullObject("100", "N0", 1, 0, 0);
	for(int i = 1; i < 40; i++)
		Text += NullObject(std::to_string(100 + i), "N" + std::to_string(i), 1, 0, 0, std::to_string(99 + i));
	for(int i = 0; i < 24; i++)
	{
		Text += "\nAddCamera " + std::to_string(200 + i) + " C" + std::to_string(i) + "\n" +
			MotionBlock("Camera", ConstChannels(1, 0, 0, 0, 0, 0, 1, 1, 1, 6));
		if(i > 0)
			Text += "ParentItem " + std::to_string(199 + i) + "\nTargetItem " + std::to_string(199 + i) + "\n";
	}

	CScene Scene;
	// Loads the same CScene twice, each time with a fresh capture. Every fault must be reported
	// again after each load, which means the once-only reporting resets on load.
	for(int Load = 0; Load < 2; Load++)
	{
		SCOPED_TRACE(Load);
		LogCapture Log;
		ASSERT_TRUE(LoadScene(Scene, Text));
		// Runs through frames at 60 per second, evaluating the forward and inverse matrix and the
		// position of every item, plus the view of the self-targeting camera.
		auto EvaluateEverything = [&](int Frames) {
			for(int Frame = 0; Frame < Frames; Frame++)
			{
				const float Time = Frame / 60.0f;
				for(int i = 0; i < Scene.m_lpObjects.size(); i++)
				{
					Scene.GetObjectMatrix(Time, i, false);
					Scene.GetObjectMatrix(Time, i, true);
					Scene.m_lpObjects[i]->GetPosition(Time, false);
				}
				Scene.GetCameraMatrix(Time, Name("Self"));
			}
		};
		EvaluateEverything(1);
		// Counts taken after the first frame become the baseline for the repeated run below.
		const size_t Cycles = Log.Count("cycle"), Deep = Log.Count("levels deep"),
					 Budget = Log.Count("parents and targets"), All = Log.Lines().size();
		// Each cycle is one fault whichever of its items is evaluated.
		EXPECT_EQ(Cycles, 2u) << testlog::All();
		EXPECT_GE(Deep, 1u);
		EXPECT_GE(Budget, 1u);

		// Starts again from frame 0 for 60 frames. The total line count must not grow either, so
		// no other message may repeat per frame.
		EvaluateEverything(60);
		EXPECT_EQ(Log.Count("cycle"), Cycles);
		EXPECT_EQ(Log.Count("levels deep"), Deep);
		EXPECT_EQ(Log.Count("parents and targets"), Budget);
		EXPECT_EQ(Log.Lines().size(), All);
	}
}

// ---------------------------------------------------------------------------
// Targets

namespace
{

// A camera with a target; positions are scene values (Z not yet negated).
std::string TargetScene(vec3 Cam, vec3 Target, float Heading = 0, const char* pTargetId = "9")
{
	// The target null is loaded first with ID 9. Passing another pTargetId makes the camera name a
	// target that does not exist.
	return SceneHeader() + NullObject("9", "Target", Target.x, Target.y, Target.z) +
		Camera("1", "Cam", Cam.x, Cam.y, Cam.z, std::string("TargetItem ") + pTargetId + "\n", Heading);
}

// Converts a scene position to engine coordinates by negating Z, matching what item evaluation
// does.
vec3 Engine(vec3 Scene)
{
	return vec3(Scene.x, Scene.y, -Scene.z);
}

} // namespace

TEST(SceneEvalTarget, ViewMatrixPutsTheTargetAheadUnscaled)
{
	struct Case
	{
		vec3 Cam, Target;
	};
	// The last two cases point the camera straight down and straight up, where the view direction
	// is parallel to Y.
	const Case Cases[] = {
		{vec3(0, 0, 0), vec3(0, 0, 10)},
		{vec3(3, 4, -2), vec3(-1, 2, 6)},
		{vec3(0, 0, 0), vec3(0, 5, 5)},  // looking up at 45 degrees
		{vec3(1, 1, 1), vec3(1, -9, 1)}, // straight down
		{vec3(0, 0, 0), vec3(0, 10, 0)}, // straight up
	};
	for(const Case& c : Cases)
	{
		CScene Scene;
		ASSERT_TRUE(LoadScene(Scene, TargetScene(c.Cam, c.Target)));
		// The target is the first item loaded, so the camera's target resolves to index 0.
		ASSERT_EQ(Scene.GetObjectTarget(Name("Cam")), 0);
		mat4 View = Scene.GetCameraMatrix(0, Name("Cam"));
		// For the first case the target (0, 0, 10) becomes (0, 0, -10) and the distance is 10. The
		// view must map it to (0, 0, -10): straight ahead on -Z with the length kept, so the view
		// has no scale.
		vec3 Offset = Engine(c.Target) - Engine(c.Cam);
		float Distance = sqrtf(Offset.x * Offset.x + Offset.y * Offset.y + Offset.z * Offset.z);
		EXPECT_TRUE(VecNear(View * Engine(c.Target), vec3(0, 0, -Distance)));
		EXPECT_TRUE(VecNear(View * Engine(c.Cam), vec3(0, 0, 0)));
		// Orthonormal rows: only a rotation besides the translation.
		for(int r = 0; r < 3; r++)
			for(int s = 0; s < 3; s++)
			{
				// Dot products of the top three rows taken pairwise must be 1 on the diagonal and
				// 0 elsewhere.
				vec3 a = View.GetRow(r), b = View.GetRow(s);
				EXPECT_NEAR(a.x * b.x + a.y * b.y + a.z * b.z, r == s ? 1.0f : 0.0f, 1e-5f);
			}
	}
}

TEST(SceneEvalTarget, WorldMatrixRowsStartWithTheDirection)
{
	CScene Scene;
	// The target (3, 0, 4) becomes (3, 0, -4), at distance 5 from the camera. Row 0 of the world
	// matrix is then the unit direction (0.6, 0, -0.8), and row 1 is +Y because the target is
	// level with the camera.
	ASSERT_TRUE(LoadScene(Scene, TargetScene(vec3(0, 0, 0), vec3(3, 0, 4))));
	mat4 World = Scene.GetObjectMatrix(0, Name("Cam"), false);
	EXPECT_TRUE(VecNear(World.GetRow(0), vec3(0.6f, 0, -0.8f)));
	EXPECT_TRUE(VecNear(World.GetRow(1), vec3(0, 1, 0)));
}

TEST(SceneEvalTarget, NoUsableTargetFallsBackToTheRotationChannels)
{
	// Without a usable target, the camera is evaluated like an untargeted item: translation (2, 0,
	// 0) and heading pi/2 as RotY(-pi/2).
	mat4 Expected = Translation(2, 0, 0) * Rot('y', -kPi / 2);
	// The target sits on the camera; the target ID matches nothing.
	for(const std::string& Text : {TargetScene(vec3(2, 0, 0), vec3(2, 0, 0), kPi / 2),
			TargetScene(vec3(2, 0, 0), vec3(5, 5, 5), kPi / 2, "404")})
	{
		// The two cases are a target at zero distance, which has no direction, and a target ID
		// that resolves to nothing.
		CScene Scene;
		ASSERT_TRUE(LoadScene(Scene, Text));
		EXPECT_TRUE(MatNear(Scene.GetObjectMatrix(0, Name("Cam"), false), Expected));
	}
}

TEST(SceneEvalTarget, SelfTargetIsACycle)
{
	LogCapture Log;
	CScene Scene;
	// Camera 7 names itself as its target. The target is treated as a cycle and ignored, so the
	// heading channel of pi/2 still applies.
	ASSERT_TRUE(LoadScene(Scene, SceneHeader() + "\nAddCamera 7 Self\n" + MotionBlock("Camera", ConstChannels(0, 0, 0, kPi / 2, 0, 0, 1, 1, 1, 6)) + "TargetItem 7\n"));
	EXPECT_TRUE(MatNear(Scene.GetObjectMatrix(0, Name("Self"), false), Rot('y', -kPi / 2)));
	EXPECT_EQ(Log.Count("cycle"), 1u);
}

// ---------------------------------------------------------------------------
// Cameras

TEST(SceneEvalCamera, LookupBySubstring)
{
	// With no cameras, the lookup gives null and the field of view falls back to 90 degrees.
	CScene Empty;
	EXPECT_EQ(Empty.GetCamera(Name("")), nullptr);
	EXPECT_FLOAT_EQ(Empty.GetCameraFov(0, Name("")), 90.0f);

	CScene Scene;
	// Object 0 is a null whose name contains "Front", yet it is never returned, so only cameras
	// are matched. "Left" matches only FrontLeft. "Front" gives the camera of that name even
	// though FrontLeft contains it too. An empty or unmatched name falls back to Front, the first
	// camera.
	ASSERT_TRUE(LoadScene(Scene, SceneHeader() + NullObject("1", "FrontLeftNull", 0, 0, 0) + Camera("2", "Front", 0, 0, 0) + Camera("3", "FrontLeft", 0, 0, 0)));
	const CScene::CSceneObject* pFront = Scene.m_lpObjects[1];
	const CScene::CSceneObject* pLeft = Scene.m_lpObjects[2];
	EXPECT_EQ(Scene.GetCamera(Name("Left")), pLeft);
	EXPECT_EQ(Scene.GetCamera(Name("Front")), pFront);
	EXPECT_EQ(Scene.GetCamera(Name("")), pFront);
	EXPECT_EQ(Scene.GetCamera(Name("Top")), pFront);
}

TEST(SceneEvalCamera, FieldOfView)
{
	// Going by these calls, KeyLine takes a value and then a time. Ninety's zoom of 1 gives
	// 2*atan(1/1) = 90 degrees, and Default gives 2*atan(1/3.2). Animated's zoom rises from 1 at
	// time 0 to 3 at time 2, so its field of view goes from 90 degrees to 2*atan(1/3).
	std::string Text = SceneHeader() + Camera("1", "Ninety", 0, 0, 0, "ZoomFactor 1\nApertureHeight 0.015\n") +
		Camera("2", "Default", 0, 0, 0) +
		Camera("3", "Animated", 0, 0, 0,
			"ZoomFactor (envelope)\n" + EnvelopeBlock({KeyLine(1, 0, 3), KeyLine(3, 2, 3)}));
	CScene Scene;
	ASSERT_TRUE(LoadScene(Scene, Text));
	EXPECT_FLOAT_EQ(Scene.GetCameraFov(0, Name("Ninety")), 90.0f);
	EXPECT_NEAR(Scene.GetCameraFov(0, Name("Default")), 2.0 * atan(1.0 / 3.2) * 180.0 / M_PI, 1e-4);
	EXPECT_FLOAT_EQ(Scene.GetCameraFov(0, Name("Animated")), 90.0f);
	EXPECT_NEAR(Scene.GetCameraFov(2, Name("Animated")), 2.0 * atan(1.0 / 3.0) * 180.0 / M_PI, 1e-4);
}

TEST(SceneEvalCamera, PositionAndViewByExactName)
{
	CScene Scene;
	ASSERT_TRUE(LoadScene(Scene, SceneHeader() + Camera("1", "Main", 1, 2, 3, "", 0.4f, 0.2f, 0.1f)));
	// Only the exact name is matched here. The camera's forward matrix times its view gives the
	// identity, so the view is the exact inverse, and the partial name "Mai" gives the origin.
	EXPECT_TRUE(VecNear(Scene.GetCameraPos(0, Name("Main")), vec3(1, 2, -3)));
	EXPECT_TRUE(MatNear(Scene.GetCameraMatrix(0, Name("Main")) * Scene.GetObjectMatrix(0, 0, false), Unit()));
	// Cameras have no scale channels.
	EXPECT_FALSE(Scene.m_lpObjects[0]->HasScale());
	EXPECT_TRUE(VecNear(Scene.GetCameraPos(0, Name("Mai")), vec3(0, 0, 0)));
}

// ---------------------------------------------------------------------------
// Channels, times and key frames

TEST(SceneEvalChannels, MinMaxTimesAndMasterChannels)
{
	// Channel 0 is keyed with value 0 at time 1 and 1 at time 4. Channel 5 (bank) is keyed with 0
	// at time 2 and 1 at time 7, which sets the maximum time of 7.
	std::vector<std::string> Channels = ConstChannels(0, 0, 0);
	Channels[0] = EnvelopeBlock({KeyLine(0, 1), KeyLine(1, 4)});
	Channels[5] = EnvelopeBlock({KeyLine(0, 2), KeyLine(1, 7)});
	std::string Text = SceneHeader() + "\nAddNullObject 1 Keys\n" + MotionBlock("Object", Channels) +
		"\nAddNullObject 2 Bare\n" +
		"\nPlugin MasterHandler 1 LW_MasterChannel\na\nb\nChannelName \"Dim\"\nc\n" +
		EnvelopeBlock({KeyLine(2, 0, 3), KeyLine(4, 1, 3)}) + "EndPlugin\n";
	CScene Scene;
	ASSERT_TRUE(LoadScene(Scene, Text));
	// The master channel plugin is counted as an object next to the two nulls.
	ASSERT_EQ(Scene.m_lpObjects.size(), 3);
	EXPECT_FLOAT_EQ(Scene.GetMinTime(0), 0.0f); // the constant channels have their key at 0
	EXPECT_FLOAT_EQ(Scene.GetMaxTime(0), 7.0f);
	// Bare has no keys, so its range keeps the starting values of min 99999 and max 0. Indices out
	// of range, 3 or -1, give 0.
	EXPECT_FLOAT_EQ(Scene.GetMinTime(1), 99999.0f);
	EXPECT_FLOAT_EQ(Scene.GetMaxTime(1), 0.0f);
	EXPECT_FLOAT_EQ(Scene.GetMinTime(3), 0.0f);
	EXPECT_FLOAT_EQ(Scene.GetMaxTime(-1), 0.0f);

	// The master channel goes from 2 at time 0 to 4 at time 1, so it is 3 at time 0.5. Master
	// index 1 and index -1 do not exist and give 0.
	EXPECT_FLOAT_EQ(Scene.GetMasterChannel(0.5f, 0), 3.0f);
	EXPECT_FLOAT_EQ(Scene.GetMasterChannel(0.5f, 1), 0.0f);
	EXPECT_FLOAT_EQ(Scene.GetMasterChannel(0.5f, -1), 0.0f);

	// Halfway between channel 0's keys at times 1 and 4 the value is 0.5. Channel 9 is out of
	// range and gives 0, and Bare gives 0 and the identity matrix.
	EXPECT_FLOAT_EQ(Scene.m_lpObjects[0]->GetValue(2.5f, 0), 0.5f);
	EXPECT_FLOAT_EQ(Scene.m_lpObjects[0]->GetValue(2.5f, 9), 0.0f);
	EXPECT_FLOAT_EQ(Scene.m_lpObjects[1]->GetValue(2.5f, 0), 0.0f);
	EXPECT_TRUE(MatNear(Scene.GetObjectMatrix(0, 1, false), Unit()));
}

TEST(SceneEvalChannels, MoveKeyFrames)
{
	std::vector<std::string> Channels = ConstChannels(0, 0, 0);
	// The three key times come from channel 0 at 0, 1 and 2. Channel 2 follows the same times,
	// while channel 1 has only two keys.
	Channels[0] = EnvelopeBlock({KeyLine(1, 0), KeyLine(2, 1), KeyLine(3, 2)});
	Channels[1] = EnvelopeBlock({KeyLine(10, 0), KeyLine(20, 1)});
	Channels[2] = EnvelopeBlock({KeyLine(5, 0), KeyLine(6, 1), KeyLine(7, 2)});
	std::string Text = SceneHeader() + NullObject("1", "Other", 0, 0, 0) + "\nAddNullObject 2 Path\n" +
		MotionBlock("Object", Channels) +
		"\nPlugin MasterHandler 1 LW_MasterChannel\na\nb\nChannelName \"M\"\nc\n" + ConstEnvelope(1);
	CScene Scene;
	ASSERT_TRUE(LoadScene(Scene, Text));

	array<vec3> Keys;
	int Index = -5;
	// Index receives the item's index, which is 1 here because Other comes first; its starting
	// value of -5 is overwritten.
	ASSERT_TRUE(Scene.GetMoveKeyFrames(Name("Path"), Keys, Index));
	EXPECT_EQ(Index, 1);
	ASSERT_EQ(Keys.size(), 3);
	EXPECT_TRUE(VecNear(Keys[0], vec3(1, 10, 5))); // raw scene values, Z not negated
	// Channel 1 has no third key: its value at the time of channel 0's third
	// key (held after its last key) keeps the point on the path.
	EXPECT_TRUE(VecNear(Keys[2], vec3(3, 20, 7)));

	// The master channel is found at index 2 but has no move keys, so the call returns false. A
	// missing name returns false with Index -1.
	EXPECT_FALSE(Scene.GetMoveKeyFrames(Name("M"), Keys, Index));
	EXPECT_EQ(Index, 2);
	EXPECT_FALSE(Scene.GetMoveKeyFrames(Name("Missing"), Keys, Index));
	EXPECT_EQ(Index, -1);
}

TEST(SceneEvalChannels, MoveKeyFramesFillShortChannelsFromTheirEnvelopes)
{
	// x keyed at 0, 1, 2 and 4 seconds; y and z have fewer keys.
	const std::string X = EnvelopeBlock({KeyLine(0, 0), KeyLine(1, 1), KeyLine(2, 2), KeyLine(4, 4)});
	struct SCase
	{
		const char* m_pName;
		std::string m_Y, m_Z;
		bool m_bEmptyZ;
		vec3 m_aWant[4];
	};
	// "own keys first" traces as follows. Keys 0 and 1 take y's own values 7 and 8. At time 2, y
	// holds 7 because that is before its first key at time 3. At time 4, y is 7.5, between 7 and
	// 8.
	const SCase aCases[] = {
		// The usual LightWave object moving along x at a constant height.
		{"one y key", EnvelopeBlock({KeyLine(-2.5f, 0)}), X, false,
			{vec3(0, -2.5f, 0), vec3(1, -2.5f, 1), vec3(2, -2.5f, 2), vec3(4, -2.5f, 4)}},
		// A linear z ramp that ends after 1 second and continues its slope:
		// the raw envelope values, Z not negated.
		{"linear z continued", X, EnvelopeBlock({KeyLine(0, 0, 3), KeyLine(-10, 1, 3)}, 1, 5), false,
			{vec3(0, 0, 0), vec3(1, 1, -10), vec3(2, 2, -20), vec3(4, 4, -40)}},
		// Keys that exist give their own value even at another time; the
		// others are evaluated: held before the first key, then the curve.
		{"own keys first", EnvelopeBlock({KeyLine(7, 3), KeyLine(8, 5)}), X, false,
			{vec3(0, 7, 0), vec3(1, 8, 1), vec3(2, 7, 2), vec3(4, 7.5f, 4)}},
		{"empty z", X, X, true, {vec3(0, 0, 0), vec3(1, 1, 0), vec3(2, 2, 0), vec3(4, 4, 0)}},
	};
	for(const SCase& Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		std::vector<std::string> Channels = ConstChannels(0, 0, 0);
		Channels[0] = X;
		Channels[1] = Case.m_Y;
		Channels[2] = Case.m_Z;
		CScene Scene;
		ASSERT_TRUE(LoadScene(Scene, SceneHeader() + "\nAddNullObject 2 Path\n" + MotionBlock("Object", Channels)));
		ASSERT_EQ(Scene.m_lpObjects.size(), 1);
		// The text always supplies a z channel, so the empty case clears its keys after loading.
		if(Case.m_bEmptyZ)
			Scene.m_lpObjects[0]->m_Channels[2].m_Keys.clear();

		array<vec3> Keys;
		int Index = -1;
		ASSERT_TRUE(Scene.GetMoveKeyFrames(Name("Path"), Keys, Index));
		ASSERT_EQ(Keys.size(), 4);
		for(int k = 0; k < 4; k++)
			EXPECT_TRUE(VecNear(Keys[k], Case.m_aWant[k], 0.05f)) << "key " << k; // numeric slope
	}
}

// ---------------------------------------------------------------------------
// Motion files

namespace
{

std::string MotionFile(const std::vector<std::string>& Channels)
{
	// Writes a motion file as text: the "LWMO" header and the number 3, then the channel count,
	// then each channel block preceded by its index.
	std::string s = "LWMO\n3\n\nNumChannels " + std::to_string(Channels.size()) + "\n";
	for(size_t i = 0; i < Channels.size(); i++)
		s += "Channel " + std::to_string(i) + "\n" + Channels[i];
	return s;
}

bool LoadMotion(CMotion& rMotion, const std::string& Text)
{
	// Reads the text through an in-memory reader; the result of Load is whether the file parsed.
	CMemoryReader Reader(Text.data(), (int32)Text.size());
	return rMotion.Load(Reader);
}

} // namespace

TEST(Motion, SixChannelsGivePositionAndRotationOnly)
{
	LogCapture Log;
	CMotion Motion;
	// Channel 0 is replaced by a ramp from 0 at time 0 to 4 at time 2, which gives x = 2 at time
	// 1. Load logs one line per channel with its key count: five channels with 1 key and one with
	// 2.
	std::vector<std::string> Channels = ConstChannels(1, 2, 3, 0.5f, 0.25f, -0.3f, 2, 2, 2, 6);
	Channels[0] = EnvelopeBlock({KeyLine(0, 0, 3), KeyLine(4, 2, 3)});
	ASSERT_TRUE(LoadMotion(Motion, MotionFile(Channels)));
	ASSERT_EQ(Motion.m_lEnvelopes.size(), 6);
	EXPECT_EQ(Log.Count("Num Channels = 6"), 1u);
	EXPECT_EQ(Log.Count("keys = 1"), 5u);
	EXPECT_EQ(Log.Count("keys = 2"), 1u);

	// With six channels there is no scale, so the three scale values of 2 are not used. Heading
	// 0.5 becomes RotY(-0.5), pitch 0.25 becomes RotX(-0.25), and bank -0.3 stays RotZ(-0.3).
	mat4 Expected = Translation(2, 2, -3) * Rot('y', -0.5f) * Rot('x', -0.25f) * Rot('z', -0.3f);
	EXPECT_TRUE(MatNear(Motion.GetMatrix(1.0f, false), Expected));
	EXPECT_TRUE(MatNear(Motion.GetMatrix(1.0f, true) * Motion.GetMatrix(1.0f, false), Unit()));
}

TEST(Motion, NineChannelsAddScaleAndFewerGiveLess)
{
	CMotion Motion;
	ASSERT_TRUE(LoadMotion(Motion, MotionFile(ConstChannels(1, 2, 3, 0, 0, 0, 2, 3, 4))));
	// With nine channels, scale (2, 3, 4) is applied inside the translation. The inverse reverses
	// the order: the reciprocal scale is applied after undoing the translation.
	EXPECT_TRUE(MatNear(Motion.GetMatrix(0, false), Translation(1, 2, -3) * matScale(2, 3, 4)));
	EXPECT_TRUE(MatNear(Motion.GetMatrix(0, true), matScale(0.5f, 1.0f / 3, 0.25f) * Translation(-1, -2, 3)));

	// Reloading replaces the envelopes. With only two channels the matrix stays the identity, and
	// an empty reader fails and leaves no envelopes.
	ASSERT_TRUE(LoadMotion(Motion, MotionFile(ConstChannels(1, 2, 3, 0, 0, 0, 1, 1, 1, 2))));
	EXPECT_EQ(Motion.m_lEnvelopes.size(), 2);
	EXPECT_TRUE(MatNear(Motion.GetMatrix(0, false), Unit()));

	CMemoryReader Nothing(nullptr, 0);
	EXPECT_FALSE(Motion.Load(Nothing));
	EXPECT_EQ(Motion.m_lEnvelopes.size(), 0);
}
