// LightWave scene reader: chunking, item kinds, names and IDs, channels,
// extra item information, unique names and damaged texts.

#include <strativ/lwscene.h>
#include <strativ/stream.h>

#include <support/lws_testing.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Strativ;
using namespace lws_testing;

namespace
{

// Copies the text into a std::string so that EXPECT_EQ compares contents, not pointers, and
// failures print readable text.
std::string Str(const CString& s)
{
	return s.GetData();
}

// Dereferences the stored pointer without a bounds check, so each test asserts the item count
// before calling this.
const CScene::CSceneObject& Item(const CScene& Scene, int i)
{
	return *Scene.m_lpObjects[i];
}

// One scene with every item kind the reader knows, plus a foreign plug-in.
std::string FullScene()
{
	// The nine chunks give seven items in this order: box, ball, the two nulls, the light, the
	// camera and the master channel. The foreign plug-in and the bone give no item.
	std::string s = SceneHeader();
	// The parent named here, 10000003, is declared further down. The test expects it kept as text
	// in m_ParentObject, not resolved while reading.
	s += "\nLoadObjectLayer 1 Objects/box.lwo\nChangeObject 0\nShowObject 6 2\n" +
		MotionBlock("Object", ConstChannels(1, 2, 3)) + "ParentItem 10000003\nShadowOptions 7\n";
	// The number before the file name becomes the item ID and stays in the load name. The expected
	// name "ball" shows the base name is cut at its first dot, so ".v2.lwo" is dropped.
	s += "\nLoadObjectLayer 2 10000001 ball.v2.lwo\nShowObject 6 2\n" + MotionBlock("Object", ConstChannels(0, 0, 0));
	// Both nulls are named "Null", so after reading they are expected as "Null (1)" and "Null
	// (2)".
	s += NullObject("10000002", "Null", 0, 5, 0);
	s += "\nPlugin SomeOtherHandler 1 FancyThing\nData 1 2 3\nEndPlugin\n";
	s += NullObject("10000003", "Null", 0, 0, 5);
	// A light keeps only its ParentItem. Its ZoomFactor and TargetItem lines are expected to be
	// ignored (checked at items 4 and 5 below).
	s += "\nAddLight 20000000\nLightName Key Light\nShowLight 1 2\n" + MotionBlock("Light", ConstChannels(0, 9, 0)) +
		"ZoomFactor 2.5\nTargetItem 10000002\nParentItem 10000002\n";
	// The two controller lines are expected to give the target flags Y and X together. Camera
	// motion carries six channels, not nine.
	s += Camera("30000000", "Camera", 0, 1, -10,
		"ZoomFactor 2.5\nApertureHeight 0.02\nHController 1\nPController 1\nTargetItem 10000002\n");
	// The quoted part of ChannelName becomes the item name "Fade"; the trailing word is not part
	// of it.
	s += "\nPlugin MasterHandler 1 LW_MasterChannel\nMCVersion 1\nMCFlags 0\nChannelName \"Fade\" extra\n"
		 "ChannelType 0\n" +
		EnvelopeBlock({KeyLine(0, 0, 3), KeyLine(1, 2, 3)}) + "EndPlugin\n";
	s += "\nAddBone 40000000 Bone\nBoneMotion\n";
	return s;
}

} // namespace

TEST(SceneReader, ReadsEveryItemKind)
{
	LogCapture Log;
	CScene Scene;
	ASSERT_TRUE(LoadScene(Scene, FullScene()));
	// Seven items, because the SomeOtherHandler plug-in and the bone are dropped.
	ASSERT_EQ(Scene.m_lpObjects.size(), 7);

	struct Expect
	{
		int Type;
		int Motion;
		const char* pName;
		const char* pID;
		const char* pLoadName;
		int Channels;
	};
	// Rows follow FullScene's item order. The channel counts are 9 for object and light motion, 6
	// for the camera and 1 for the master channel.
	const Expect Expected[] = {
		{LWS_OBJECTTYPE_LOADOBJECT, LWS_MOTIONTYPE_OBJECTMOTION, "box", "", "box.lwo", 9},
		{LWS_OBJECTTYPE_LOADOBJECT, LWS_MOTIONTYPE_OBJECTMOTION, "ball", "10000001", "10000001 ball.v2.lwo", 9},
		{LWS_OBJECTTYPE_OBJECT, LWS_MOTIONTYPE_OBJECTMOTION, "Null (1)", "10000002", "", 9},
		{LWS_OBJECTTYPE_OBJECT, LWS_MOTIONTYPE_OBJECTMOTION, "Null (2)", "10000003", "", 9},
		{LWS_OBJECTTYPE_LIGHT, LWS_MOTIONTYPE_LIGHTMOTION, "Key Light", "", "", 9},
		{LWS_OBJECTTYPE_CAMERA, LWS_MOTIONTYPE_CAMERAMOTION, "Camera", "", "", 6},
		{LWS_OBJECTTYPE_MASTERCHANNEL, LWS_MOTIONTYPE_UNDEFINED, "Fade", "", "", 1},
	};
	for(int i = 0; i < 7; i++)
	{
		const CScene::CSceneObject& Obj = Item(Scene, i);
		EXPECT_EQ(Obj.GetObjectType(), Expected[i].Type) << i;
		EXPECT_EQ(Obj.m_MotionType, Expected[i].Motion) << i;
		EXPECT_EQ(Str(Obj.GetObjectName()), Expected[i].pName) << i;
		EXPECT_EQ(Str(Obj.GetID()), Expected[i].pID) << i;
		EXPECT_EQ(Str(Obj.m_LoadObjectName), Expected[i].pLoadName) << i;
		EXPECT_EQ(Obj.m_Channels.size(), Expected[i].Channels) << i;
		EXPECT_EQ(Obj.m_pScene, &Scene);
	}

	// Channel values land in the right slots.
	EXPECT_FLOAT_EQ(Item(Scene, 0).m_Channels[2].GetValue(0), 3.0f);
	// ConstChannels given three values still fills all nine slots; the test expects slot 8 to read
	// 1.
	EXPECT_FLOAT_EQ(Item(Scene, 0).m_Channels[8].GetValue(0), 1.0f);
	EXPECT_FLOAT_EQ(Item(Scene, 5).m_Channels[2].GetValue(0), -10.0f);

	// Parents for every kind; targets, controllers and lens only for cameras.
	EXPECT_EQ(Str(Item(Scene, 0).m_ParentObject), "10000003");
	EXPECT_EQ(Str(Item(Scene, 4).m_ParentObject), "10000002");
	EXPECT_EQ(Str(Item(Scene, 4).m_TargetObject), "");
	// The light's "ZoomFactor 2.5" line was not taken, so the default remains.
	EXPECT_FLOAT_EQ(Item(Scene, 4).m_ZoomFactor, LWS_DEFAULT_ZOOMFACTOR);
	const CScene::CSceneObject& Cam = Item(Scene, 5);
	EXPECT_EQ(Str(Cam.m_TargetObject), "10000002");
	EXPECT_EQ(Cam.m_TargetFlags, LWS_OBJECT_TARGETCONTROL_Y | LWS_OBJECT_TARGETCONTROL_X);
	EXPECT_FLOAT_EQ(Cam.m_ZoomFactor, 2.5f);
	EXPECT_FLOAT_EQ(Cam.GetFilmHeight(), 0.02f);

	// The master channel's envelope.
	EXPECT_EQ(Item(Scene, 6).m_Channels[0].NumKeys(), 2);
	EXPECT_FLOAT_EQ(Item(Scene, 6).m_Channels[0].GetValue(1.0f), 0.5f);

	// These lists hold indices into m_lpObjects, here 5 for the camera and 6 for the master
	// channel.
	ASSERT_EQ(Scene.m_liCameras.size(), 1);
	EXPECT_EQ(Scene.m_liCameras[0], 5);
	ASSERT_EQ(Scene.m_liMasterChannels.size(), 1);
	EXPECT_EQ(Scene.m_liMasterChannels[0], 6);

	// The listing shows the names as read, before they were made unique.
	EXPECT_EQ(Log.Count("#2 Null (10000002)"), 1u);
	EXPECT_EQ(Log.Count("#3 Null (10000003)"), 1u);
	EXPECT_EQ(Log.Count("got parent at 10000003"), 1u);
	EXPECT_EQ(Log.Count("got target at 10000002"), 1u);
	EXPECT_EQ(Log.Count("FilmHeight = 0.020000"), 1u);

	EXPECT_EQ(Scene.GetObjectIndexByName("Key Light"), 4);
	// Lookup uses the names after they were made unique, so the plain "Null" no longer matches
	// anything.
	EXPECT_EQ(Scene.GetObjectIndexByName("Null"), -1);
	EXPECT_EQ(Scene.GetObjectIndexByID("10000003"), 3);
	EXPECT_EQ(Scene.GetObjectIndexByID("99"), -1);
}

TEST(SceneReader, ReloadReplacesTheContent)
{
	CScene Scene;
	ASSERT_TRUE(LoadScene(Scene, FullScene()));
	// A second load must drop the earlier items and the camera and master-channel index lists, not
	// add to them.
	ASSERT_TRUE(LoadScene(Scene, SceneHeader() + NullObject("1", "Only", 0, 0, 0)));
	ASSERT_EQ(Scene.m_lpObjects.size(), 1);
	EXPECT_EQ(Scene.m_liCameras.size(), 0);
	EXPECT_EQ(Scene.m_liMasterChannels.size(), 0);
	Scene.Clear();
	EXPECT_EQ(Scene.m_lpObjects.size(), 0);
}

TEST(SceneReader, TextsWithoutItemsGiveAnEmptyScene)
{
	// Empty text, a header alone, only a bone, or only a foreign plug-in all load successfully.
	// Having no items is not a failure.
	for(const std::string& Text : {std::string(""), SceneHeader(), std::string("\nAddBone 1 Bone\n"),
			std::string("\nPlugin Other 1 X\nEndPlugin\n")})
	{
		CScene Scene;
		EXPECT_TRUE(LoadScene(Scene, Text)) << Text;
		EXPECT_EQ(Scene.m_lpObjects.size(), 0) << Text;
	}
}

TEST(SceneReader, StreamNotReadyFails)
{
	CScene Scene;
	// A null buffer of size zero and a missing file are both streams that are not ready. Load
	// returns false and leaves the scene empty.
	CMemoryReader Nothing(nullptr, 0);
	EXPECT_FALSE(Scene.Load(Nothing));
	CFileReader Missing("tests/data/scene/does_not_exist.lws");
	EXPECT_FALSE(Scene.Load(Missing));
	EXPECT_EQ(Scene.m_lpObjects.size(), 0);
}

TEST(SceneReader, EqualNamesGetTheirPositionInTheGroup)
{
	// Equal names are numbered by their order among items of that name, even when other kinds come
	// between them. The one "Other" gets no suffix.
	std::string Text = SceneHeader() + NullObject("1", "Null", 0, 0, 0) + Camera("2", "Camera", 0, 0, 0) +
		NullObject("3", "Null", 0, 0, 0) + NullObject("4", "Other", 0, 0, 0) +
		Camera("5", "Camera", 0, 0, 0) + NullObject("6", "Null", 0, 0, 0);
	CScene Scene;
	ASSERT_TRUE(LoadScene(Scene, Text));
	const char* Names[] = {"Null (1)", "Camera (1)", "Null (2)", "Other", "Camera (2)", "Null (3)"};
	ASSERT_EQ(Scene.m_lpObjects.size(), 6);
	for(int i = 0; i < 6; i++)
		EXPECT_EQ(Str(Item(Scene, i).GetObjectName()), Names[i]) << i;
}

TEST(SceneReader, BadChannelCountsKeepTheItemWithoutChannels)
{
	struct Case
	{
		const char* pWhat;
		std::string Motion;
	};
	// The first case has no count line at all, the second gives ten channels to an object, and the
	// last two give zero and negative counts.
	const Case Cases[] = {
		{"no count line", "ObjectMotion\nChannel 0\n" + ConstEnvelope(1)},
		{"six for an object", MotionBlock("Object", ConstChannels(1, 2, 3, 0, 0, 0, 1, 1, 1, 6))},
		{"zero", "ObjectMotion\nNumChannels 0\n"},
		{"negative", "ObjectMotion\nNumChannels -9\n"},
	};
	for(const Case& c : Cases)
	{
		// The ParentItem after the bad motion is expected to stay unread. Reading the item "Good"
		// that follows shows a rejected motion ends only its own item, not the scene.
		std::string Text = SceneHeader() + "\nAddNullObject 1 Bad\n" + c.Motion + "ParentItem 2\n" +
			NullObject("2", "Good", 4, 0, 0);
		CScene Scene;
		ASSERT_TRUE(LoadScene(Scene, Text)) << c.pWhat;
		ASSERT_EQ(Scene.m_lpObjects.size(), 2) << c.pWhat;
		EXPECT_EQ(Item(Scene, 0).m_MotionType, LWS_MOTIONTYPE_OBJECTMOTION) << c.pWhat;
		EXPECT_EQ(Item(Scene, 0).m_Channels.size(), 0) << c.pWhat;
		EXPECT_EQ(Str(Item(Scene, 0).m_ParentObject), "") << c.pWhat;
		EXPECT_EQ(Item(Scene, 1).m_Channels.size(), 9) << c.pWhat;
	}

	// A camera with nine channels is rejected the same way.
	CScene Scene;
	// A camera given the nine channels of an object motion fails the six-channel check.
	ASSERT_TRUE(LoadScene(Scene, SceneHeader() + "\nAddCamera 3\nCameraName Cam\n" + MotionBlock("Camera", ConstChannels(1, 2, 3))));
	ASSERT_EQ(Scene.m_lpObjects.size(), 1);
	EXPECT_EQ(Item(Scene, 0).m_MotionType, LWS_MOTIONTYPE_CAMERAMOTION);
	EXPECT_EQ(Item(Scene, 0).m_Channels.size(), 0);
}

TEST(SceneReader, ItemWithoutMotionIsAccepted)
{
	CScene Scene;
	// ShowObject is the only line after the item line, so the motion type stays undefined and the
	// item has no position.
	ASSERT_TRUE(LoadScene(Scene, SceneHeader() + "\nAddNullObject 1 Still\nShowObject 6 2\n" + NullObject("2", "Next", 0, 0, 0)));
	ASSERT_EQ(Scene.m_lpObjects.size(), 2);
	EXPECT_EQ(Item(Scene, 0).m_MotionType, LWS_MOTIONTYPE_UNDEFINED);
	EXPECT_EQ(Item(Scene, 0).m_Channels.size(), 0);
	EXPECT_FALSE(Item(Scene, 0).HasPosition());
	EXPECT_EQ(Str(Item(Scene, 1).GetObjectName()), "Next");
}

TEST(SceneReader, BrokenEnvelopeIsLoggedAndTheItemKept)
{
	LogCapture Log;
	std::vector<std::string> Channels = ConstChannels(1, 2, 3);
	// Channel 1's block is replaced with text that is not an envelope. Only that channel ends up
	// with no keys; its neighbours keep their values.
	Channels[1] = "{ Garbage\n  1\n}\n";
	std::string Text = SceneHeader() + "\nAddNullObject 1 Odd\n" + MotionBlock("Object", Channels);
	CScene Scene;
	ASSERT_TRUE(LoadScene(Scene, Text));
	ASSERT_EQ(Scene.m_lpObjects.size(), 1);
	EXPECT_EQ(Item(Scene, 0).m_Channels.size(), 9);
	EXPECT_EQ(Item(Scene, 0).m_Channels[1].NumKeys(), 0);
	EXPECT_FLOAT_EQ(Item(Scene, 0).m_Channels[2].GetValue(0), 3.0f);
	EXPECT_EQ(Log.Count("Fucked Envelope: { Garbage"), 1u);
}

TEST(SceneReader, CameraLensDefaultsAndAnimatedZoom)
{
	// The envelope block is followed by TargetItem to show that reading continues after the block.
	std::string Zoom = "ZoomFactor (envelope)\n" + EnvelopeBlock({KeyLine(1, 0, 3), KeyLine(3, 2, 3)}) +
		"TargetItem 7\n";
	// Three cameras: one with no lens lines, one with an animated zoom, and one that says
	// "(envelope)" but gives no block.
	std::string Text = SceneHeader() + Camera("1", "Plain", 0, 0, 0) + Camera("2", "Zoomed", 0, 0, 0, Zoom) +
		Camera("3", "Broken", 0, 0, 0, "ZoomFactor (envelope)\nApertureHeight 0.03\n");
	LogCapture Log;
	CScene Scene;
	ASSERT_TRUE(LoadScene(Scene, Text));
	ASSERT_EQ(Scene.m_lpObjects.size(), 3);

	// Without lens lines the camera falls back to zoom 3.2 and film height 0.015, whatever the
	// time asked for.
	EXPECT_FLOAT_EQ(Item(Scene, 0).GetZoomFactor(5), 3.2f);
	EXPECT_FLOAT_EQ(Item(Scene, 0).GetFilmHeight(), 0.015f);

	const CScene::CSceneObject& Zoomed = Item(Scene, 1);
	// A negative m_ZoomFactor marks that GetZoomFactor reads the envelope instead of the constant.
	EXPECT_LT(Zoomed.m_ZoomFactor, 0.0f);
	EXPECT_EQ(Zoomed.m_ZoomFactorEnvelope.NumKeys(), 2);
	EXPECT_FLOAT_EQ(Zoomed.GetZoomFactor(1.0f), 2.0f);
	EXPECT_EQ(Str(Zoomed.m_TargetObject), "7"); // lines after the block are still read

	// "(envelope)" without a block keeps the default zoom.
	EXPECT_FLOAT_EQ(Item(Scene, 2).GetZoomFactor(0), 3.2f);
	EXPECT_FLOAT_EQ(Item(Scene, 2).GetFilmHeight(), 0.03f);
	EXPECT_EQ(Log.Count("zoom factor envelope missing"), 1u);
}

TEST(SceneReader, CrLfTextReadsLikeLfThroughTheConverter)
{
	std::string Lf = FullScene();
	std::string CrLf;
	// Puts a '\r' before every '\n', so each line of the CRLF text differs from the LF text only
	// by its line end.
	for(char c : Lf)
	{
		if(c == '\n')
			CrLf += '\r';
		CrLf += c;
	}
	CScene A, B;
	ASSERT_TRUE(LoadScene(A, Lf));
	CMemoryReader Source(CrLf.data(), (int32)CrLf.size());
	// The converter sits between the memory stream and Load. The scene it yields must match the LF
	// parse item by item.
	CLineendConverter Converter(Source);
	ASSERT_TRUE(B.Load(Converter));
	ASSERT_EQ(A.m_lpObjects.size(), B.m_lpObjects.size());
	for(int i = 0; i < A.m_lpObjects.size(); i++)
	{
		EXPECT_EQ(Str(Item(A, i).GetObjectName()), Str(Item(B, i).GetObjectName()));
		EXPECT_EQ(Str(Item(A, i).GetID()), Str(Item(B, i).GetID()));
		EXPECT_EQ(Str(Item(A, i).m_ParentObject), Str(Item(B, i).m_ParentObject));
		ASSERT_EQ(Item(A, i).m_Channels.size(), Item(B, i).m_Channels.size());
		for(int c = 0; c < Item(A, i).m_Channels.size(); c++)
			EXPECT_EQ(Item(A, i).m_Channels[c].GetValue(1), Item(B, i).m_Channels[c].GetValue(1));
	}
}

namespace
{

// Reports a size but delivers less, leaving more scene text in the caller's
// buffer than it counts as delivered (as a line-end converter's compaction
// leaves stale bytes behind).
class CShortReader : public CInputStream
{
public:
	// GetSize counts both strings, so the caller sizes its buffer for the stale text too.
	CShortReader(const std::string& Delivered, const std::string& Stale) : CInputStream(CMime()), m_Delivered(Delivered), m_Stale(Stale) {}
	bool IsReady() override { return true; }
	bool EndOfStream() override { return m_Done; }
	int32 GetSize() override { return (int32)(m_Delivered.size() + m_Stale.size()); }
	int32 Read(void* pBuffer, int32 Size) override
	{
		std::string All = m_Delivered + m_Stale;
		// Copies up to Size bytes of delivered plus stale text, so the stale bytes really do sit
		// in the buffer after the delivered part.
		memcpy(pBuffer, All.data(), Size < (int32)All.size() ? Size : All.size());
		m_Done = true;
		// Only the delivered length is returned. A reader that trusts GetSize or scans the buffer
		// instead of this count would parse the stale text too.
		return (int32)m_Delivered.size();
	}

private:
	std::string m_Delivered, m_Stale;
	bool m_Done = false;
};

} // namespace

TEST(SceneReader, TextEndsWhereTheReadEnded)
{
	// "Ghost" exists only in the stale bytes, so it must not become a second item.
	CShortReader Reader(SceneHeader() + NullObject("1", "Real", 0, 0, 0), NullObject("2", "Ghost", 0, 0, 0));
	CScene Scene;
	ASSERT_TRUE(Scene.Load(Reader));
	ASSERT_EQ(Scene.m_lpObjects.size(), 1);
	EXPECT_EQ(Str(Item(Scene, 0).GetObjectName()), "Real");

	CMotion Motion;
	// The motion loader gets the same trap: the second channel lies in the stale part, so only one
	// envelope may be read.
	CShortReader MotionReader("LWMO\n3\nNumChannels 1\nChannel 0\n" + ConstEnvelope(1),
		"Channel 1\n" + ConstEnvelope(2));
	ASSERT_TRUE(Motion.Load(MotionReader));
	EXPECT_EQ(Motion.m_lEnvelopes.size(), 1);
}

// ---------------------------------------------------------------------------
// The pieces of the reader

TEST(SceneReaderParts, ChunksSplitBeforeItemKeywords)
{
	// Text before the first item keyword forms its own chunk. The last chunk runs to the end of
	// the text without a closing newline.
	CString Text("head\nx\nAddNullObject 1 A\nmore\nLoadObjectLayer 1 b.lwo\nPlugin P 1 Q\ntail");
	CString Chunk;
	const char* Expected[] = {"head\nx\n", "AddNullObject 1 A\nmore\n", "LoadObjectLayer 1 b.lwo\n",
		"Plugin P 1 Q\ntail"};
	for(const char* pExpected : Expected)
	{
		// Each call removes its chunk from Text. Once Text is empty, a further call returns an
		// empty chunk.
		CScene::GetNextObject(Text, Chunk);
		EXPECT_EQ(Str(Chunk), pExpected);
	}
	EXPECT_EQ(Text.Len(), 0);
	CScene::GetNextObject(Text, Chunk);
	EXPECT_EQ(Chunk.Len(), 0);
}

TEST(SceneReaderParts, TrimValueRemovesLeadingBlanksOnly)
{
	// Spaces, tabs and newlines at the front are stripped. Trailing blanks stay, and a leading
	// '\r' is kept, as the second case shows.
	CString Value(" \t\n a b \r\n");
	CScene::TrimValue(Value);
	EXPECT_EQ(Str(Value), "a b \r\n");
	CString Cr("\rx");
	CScene::TrimValue(Cr);
	EXPECT_EQ(Str(Cr), "\rx");
	CString Blank(" \n");
	CScene::TrimValue(Blank);
	EXPECT_EQ(Blank.Len(), 0);
}

TEST(SceneReaderParts, LineClassification)
{
	struct Case
	{
		const char* pLine;
		int Type;
	};
	// A Plugin line counts as a master channel only for the handler shown; any other plug-in, a
	// bone or an empty line gives the undefined type.
	const Case Types[] = {
		{"AddCamera 30000000", LWS_OBJECTTYPE_CAMERA},
		{"AddLight 2", LWS_OBJECTTYPE_LIGHT},
		{"AddNullObject 1 Null", LWS_OBJECTTYPE_OBJECT},
		{"AddObject 1 x", LWS_OBJECTTYPE_OBJECT},
		{"LoadObjectLayer 1 a.lwo", LWS_OBJECTTYPE_LOADOBJECT},
		{"Plugin MasterHandler 1 LW_MasterChannel", LWS_OBJECTTYPE_MASTERCHANNEL},
		{"Plugin Other 1 X", LWS_OBJECTTYPE_UNDEFINED},
		{"AddBone 1", LWS_OBJECTTYPE_UNDEFINED},
		{"", LWS_OBJECTTYPE_UNDEFINED},
	};
	for(const Case& c : Types)
		EXPECT_EQ(CScene::CSceneObject::GetObjectTypeFromString(c.pLine), c.Type) << c.pLine;

	EXPECT_EQ(CScene::CSceneObject::GetMotionType("ObjectMotion"), LWS_MOTIONTYPE_OBJECTMOTION);
	EXPECT_EQ(CScene::CSceneObject::GetMotionType("LightMotion"), LWS_MOTIONTYPE_LIGHTMOTION);
	EXPECT_EQ(CScene::CSceneObject::GetMotionType("CameraMotion"), LWS_MOTIONTYPE_CAMERAMOTION);
	EXPECT_EQ(CScene::CSceneObject::GetMotionType("BoneMotion"), LWS_MOTIONTYPE_UNDEFINED);

	// Valid counts are 9 for object and light motion and 6 for camera motion. An undefined motion
	// accepts no count.
	EXPECT_TRUE(CScene::CSceneObject::VerifyChannels(LWS_MOTIONTYPE_OBJECTMOTION, 9));
	EXPECT_TRUE(CScene::CSceneObject::VerifyChannels(LWS_MOTIONTYPE_LIGHTMOTION, 9));
	EXPECT_TRUE(CScene::CSceneObject::VerifyChannels(LWS_MOTIONTYPE_CAMERAMOTION, 6));
	EXPECT_FALSE(CScene::CSceneObject::VerifyChannels(LWS_MOTIONTYPE_CAMERAMOTION, 9));
	EXPECT_FALSE(CScene::CSceneObject::VerifyChannels(LWS_MOTIONTYPE_UNDEFINED, 9));

	CString Name("old");
	// On a name line the value after the keyword is taken whole, spaces included. On any other
	// line the call returns false and leaves Name unchanged.
	EXPECT_TRUE(CScene::CSceneObject::FindObjectName("CameraName Side Cam", Name));
	EXPECT_EQ(Str(Name), "Side Cam");
	EXPECT_FALSE(CScene::CSceneObject::FindObjectName("ShowCamera 1 2", Name));
	EXPECT_EQ(Str(Name), "Side Cam");
}

TEST(SceneReaderParts, LoadedObjectNames)
{
	struct Case
	{
		const char* pLine;
		const char* pName;
		const char* pID;
		const char* pLoadName;
	};
	// Directories are stripped and the name is cut at the first dot. With no path, an ID before
	// the file name fills the ID and stays in the load name. With a path, the test expects only
	// the part after the last slash as the load name and an empty ID.
	const Case Cases[] = {
		{"LoadObjectLayer 1 Objects/box.lwo", "box", "", "box.lwo"},
		{"LoadObjectLayer 1 10000000 box.lwo", "box", "10000000", "10000000 box.lwo"},
		{"LoadObjectLayer 1 10000000 Objects/sub.dir/ship.v2.lwo", "ship", "", "ship.v2.lwo"},
		{"LoadObjectLayer 3 plain", "plain", "", "plain"},
	};
	for(const Case& c : Cases)
	{
		CScene Scene;
		CScene::CSceneObject Obj(&Scene);
		ASSERT_TRUE(Obj.ReadObject(CString(c.pLine) + "\n")) << c.pLine;
		EXPECT_EQ(Str(Obj.GetObjectName()), c.pName) << c.pLine;
		EXPECT_EQ(Str(Obj.GetID()), c.pID) << c.pLine;
		EXPECT_EQ(Str(Obj.m_LoadObjectName), c.pLoadName) << c.pLine;
	}
}

TEST(SceneReaderParts, RejectedChunkOnlySetsTheType)
{
	CScene Scene;
	CScene::CSceneObject Obj(&Scene);
	Obj.SetObjectName("kept");
	// A bone chunk is refused: the type becomes undefined, and the name set earlier survives.
	EXPECT_FALSE(Obj.ReadObject("AddBone 1 Bone\nBoneMotion\n"));
	EXPECT_EQ(Obj.GetObjectType(), LWS_OBJECTTYPE_UNDEFINED);
	EXPECT_EQ(Str(Obj.GetObjectName()), "kept");
}

TEST(SceneReaderParts, ExtraInfoOnlyForCamerasBeyondTheParent)
{
	CScene Scene;
	CScene::CSceneObject Light(&Scene);
	Light.m_ObjectType = LWS_OBJECTTYPE_LIGHT;
	// The leading newline and blanks show the text is trimmed before ParentItem is read.
	// Everything after the parent is ignored for a light, so the zoom stays at its 3.2 default.
	CString Rest("\n  ParentItem 5\nZoomFactor 9\nTargetItem 6\nHController\n");
	Light.ReadExtraInfo(Rest);
	EXPECT_EQ(Str(Light.m_ParentObject), "5");
	EXPECT_EQ(Str(Light.m_TargetObject), "");
	EXPECT_EQ(Light.m_TargetFlags, 0);
	EXPECT_FLOAT_EQ(Light.m_ZoomFactor, 3.2f);

	CScene::CSceneObject Cam(&Scene);
	Cam.m_ObjectType = LWS_OBJECTTYPE_CAMERA;
	// The unknown line is skipped without harm. BController sets the Z flag even though its
	// argument is 0.
	CString CamRest("ZoomFactor 9\nBController 0\nTargetItem 6\nUnknownLine x y\n");
	Cam.ReadExtraInfo(CamRest);
	EXPECT_FLOAT_EQ(Cam.m_ZoomFactor, 9.0f);
	EXPECT_EQ(Cam.m_TargetFlags, LWS_OBJECT_TARGETCONTROL_Z);
	EXPECT_EQ(Str(Cam.m_TargetObject), "6");
}
