// Compact binary scene form: exact record sizes and layout, round trips
// through memory and files, and damaged or truncated data.

#include <strativ/lwscene.h>
#include <strativ/stream.h>

#include <support/lws_testing.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace Strativ;
using namespace lws_testing;

namespace
{

typedef std::vector<uint8_t> Bytes;

// Runs a writer into a generous memory block and returns what it wrote.
template <typename F>
Bytes Written(F Write)
{
	// A 64 KiB block is far larger than any image these tests write; the writer fills it from the
	// start, and GetSize tells how much of it to keep.
	Bytes Block(1 << 16);
	CMemoryWriter Writer(Block.data());
	Write(Writer);
	Block.resize(Writer.GetSize());
	return Block;
}

// Reads a 4-byte int32 at Offset in host byte order, to check fields of a written image.
int32_t Int(const Bytes& b, size_t Offset)
{
	int32_t v;
	memcpy(&v, b.data() + Offset, 4);
	return v;
}

// Overwrites a 4-byte int32 at Offset, used to damage a good image one field at a time.
void Patch(Bytes& b, size_t Offset, int32_t v)
{
	memcpy(b.data() + Offset, &v, 4);
}

std::string Str(const CString& s)
{
	return s.GetData();
}

// The curve parameters become 0, 0.5, 1, 1.5, 2 and 2.5, so each is distinct and parameter 5 (2.5)
// can be found at byte 32 of the key record.
CKey MakeKey(float Value, float Time, int Span)
{
	CKey Key;
	Key.m_Value = Value;
	Key.m_Time = Time;
	Key.m_SpanType = Span;
	for(int i = 0; i < 6; i++)
		Key.m_CurveParams[i] = 0.5f * i;
	return Key;
}

// One camera: type 4, motion 3, target "7", flags 3, name "Cam", no load
// name, one channel with two keys. Its image is laid out as
//   0 version, 4 camera count, 8 camera index, 12 item count, 16 type,
//   20 motion, 24 target length, 28 "7\0", 30 flags, 31 name length,
//   35 "Cam\0", 39 load name length, 43 "\0", 44 channel count, 48 pre,
//   52 post, 56 key count, 60 keys (2 x 36) -> 132 bytes.
void BuildCameraScene(CScene& rScene)
{
	CScene::CSceneObject* pCam = new CScene::CSceneObject(&rScene);
	pCam->m_ObjectType = LWS_OBJECTTYPE_CAMERA;
	pCam->m_MotionType = LWS_MOTIONTYPE_CAMERAMOTION;
	pCam->m_TargetObject = "7";
	pCam->m_TargetFlags = 3;
	pCam->SetObjectName("Cam");
	pCam->m_Channels.set_size(1);
	pCam->m_Channels[0].m_Keys.add(MakeKey(1, 0, 0));
	pCam->m_Channels[0].m_Keys.add(MakeKey(2, 1, 3));
	pCam->m_Channels[0].m_PreBehavior = LWS_BEHAVIOR_REPEAT;
	pCam->m_Channels[0].m_PostBehavior = LWS_BEHAVIOR_LINEAR;
	rScene.m_lpObjects.add(pCam);
	// The camera list holds item indices; index 0 names the object just added and is written at
	// offset 8.
	rScene.m_liCameras.add(0);
}

bool ReadImage(CScene& rScene, const Bytes& Image)
{
	// The exact image size is passed, so a cut image ends where the vector ends.
	CMemoryReader Reader(Image.data(), (int32)Image.size());
	return rScene.ReadPyrel(Reader);
}

} // namespace

TEST(Pyrel, EmptySceneIsTwelveBytes)
{
	CScene Scene;
	Bytes Image = Written([&](COutputStream& s) { EXPECT_TRUE(Scene.WritePyrel(s)); });
	// Version 1, then a camera count of 0 and an item count of 0.
	EXPECT_EQ(Image, (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Pyrel, RecordSizes)
{
	CScene Scene;
	CScene::CSceneObject Item(&Scene);
	// Each string is a length that counts its NUL, followed by the bytes and the NUL, so an empty
	// string takes five bytes; flags take one byte, which makes the record 4 + 4 + 5 + 1 + 5 + 5 +
	// 4 = 28 bytes.
	Bytes Record = Written([&](COutputStream& s) { EXPECT_TRUE(Item.Write(s)); });
	// type, motion, "" (4 + 1), flags, "" , "", channel count
	EXPECT_EQ(Record, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));

	CKey Key = MakeKey(1.5f, 2.0f, 5);
	Bytes KeyRecord = Written([&](COutputStream& s) { EXPECT_TRUE(Key.Write(s)); });
	// The value is at byte 0 and the span type at byte 8, and the six curve parameters end at byte
	// 36, so parameter 5 starts at byte 32.
	ASSERT_EQ(KeyRecord.size(), 36u);
	float Value, Param5;
	memcpy(&Value, KeyRecord.data(), 4);
	memcpy(&Param5, KeyRecord.data() + 32, 4);
	EXPECT_EQ(Value, 1.5f);
	EXPECT_EQ(Int(KeyRecord, 8), 5);
	EXPECT_EQ(Param5, 2.5f);

	CEnvelope Env;
	for(int k = 0; k < 3; k++)
		Env.m_Keys.add(Key);
	// An envelope is its pre behavior, post behavior and key count (12 bytes) plus 36 bytes per
	// key, which is 120 for three keys.
	EXPECT_EQ(Written([&](COutputStream& s) { Env.Write(s); }).size(), 12u + 36u * 3);
}

TEST(Pyrel, LayoutOfACameraScene)
{
	CScene Scene;
	BuildCameraScene(Scene);
	Bytes Image = Written([&](COutputStream& s) { Scene.WritePyrel(s); });
	ASSERT_EQ(Image.size(), 132u);
	EXPECT_EQ(Int(Image, 4), 1);
	EXPECT_EQ(Int(Image, 12), 1);
	EXPECT_EQ(Int(Image, 16), LWS_OBJECTTYPE_CAMERA);
	// A target length of 2 counts "7" and its NUL.
	EXPECT_EQ(Int(Image, 24), 2);
	EXPECT_EQ(Image[28], '7');
	EXPECT_EQ(Image[30], 3);
	// The name length sits at the unaligned offset 31 because the flags before it take one byte.
	EXPECT_EQ(Int(Image, 31), 4);
	EXPECT_EQ(Int(Image, 44), 1);
	EXPECT_EQ(Int(Image, 48), LWS_BEHAVIOR_REPEAT);
	EXPECT_EQ(Int(Image, 56), 2);
}

TEST(Pyrel, RoundTripKeepsWhatTheFormCarries)
{
	// The scene text mixes items with a master channel plugin and its two-key envelope; the form
	// must keep what the items carry and drop the rest.
	std::string Text = SceneHeader() + NullObject("10", "Base", 1, 2, 3) +
		"\nLoadObjectLayer 1 Objects/ship.lwo\n" + MotionBlock("Object", ConstChannels(4, 5, 6)) +
		"ParentItem 10\n" +
		Camera("20", "Cam", 0, 1, 2, "ZoomFactor 1.5\nApertureHeight 0.02\nHController 1\nTargetItem 10\n") +
		"\nPlugin MasterHandler 1 LW_MasterChannel\na\nb\nChannelName \"M\"\nc\n" +
		EnvelopeBlock({KeyLine(0, 0, 3), KeyLine(2, 1, 4)}, 2, 4);
	CScene Source;
	ASSERT_TRUE(LoadScene(Source, Text));
	ASSERT_EQ(Source.m_lpObjects.size(), 4);

	Bytes Image = Written([&](COutputStream& s) { EXPECT_TRUE(Source.WritePyrel(s)); });
	CScene Copy;
	ASSERT_TRUE(ReadImage(Copy, Image));
	ASSERT_EQ(Copy.m_lpObjects.size(), 4);
	ASSERT_EQ(Copy.m_liCameras.size(), 1);
	// The camera is the third item, and its index is kept.
	EXPECT_EQ(Copy.m_liCameras[0], 2);

	for(int i = 0; i < 4; i++)
	{
		const CScene::CSceneObject& a = *Source.m_lpObjects[i];
		const CScene::CSceneObject& b = *Copy.m_lpObjects[i];
		// Each item that is read points back at the scene that read it.
		EXPECT_EQ(b.m_pScene, &Copy);
		EXPECT_EQ(a.m_ObjectType, b.m_ObjectType) << i;
		EXPECT_EQ(a.m_MotionType, b.m_MotionType) << i;
		EXPECT_EQ(Str(a.m_ObjectName), Str(b.m_ObjectName)) << i;
		EXPECT_EQ(Str(a.m_LoadObjectName), Str(b.m_LoadObjectName)) << i;
		EXPECT_EQ(Str(a.m_TargetObject), Str(b.m_TargetObject)) << i;
		EXPECT_EQ(a.m_TargetFlags, b.m_TargetFlags) << i;
		ASSERT_EQ(a.m_Channels.size(), b.m_Channels.size()) << i;
		for(int c = 0; c < a.m_Channels.size(); c++)
		{
			const CEnvelope& ea = a.m_Channels[c];
			const CEnvelope& eb = b.m_Channels[c];
			EXPECT_EQ(ea.GetPreBehavior(), eb.GetPreBehavior());
			EXPECT_EQ(ea.GetPostBehavior(), eb.GetPostBehavior());
			ASSERT_EQ(ea.NumKeys(), eb.NumKeys());
			for(int k = 0; k < ea.NumKeys(); k++)
				EXPECT_EQ(0, memcmp(&ea.GetKey(k), &eb.GetKey(k), sizeof(CKey)));
		}
		// Not part of the form.
		EXPECT_EQ(b.GetID().Len(), 0) << i;
		// Parent, film height and zoom are not stored, so the copy has their defaults even though
		// the camera text set a zoom factor of 1.5.
		EXPECT_EQ(b.m_ParentObject.Len(), 0) << i;
		EXPECT_FLOAT_EQ(b.m_FilmHeight, LWS_DEFAULT_FILMHEIGHT) << i;
		EXPECT_FLOAT_EQ(b.m_ZoomFactor, LWS_DEFAULT_ZOOMFACTOR) << i;
	}
	// The load name holds the file name without the Objects/ directory.
	EXPECT_EQ(Str(Copy.m_lpObjects[1]->m_LoadObjectName), "ship.lwo");
	EXPECT_EQ(Str(Copy.m_lpObjects[2]->m_TargetObject), "10");
	// Master channels are not in the form, so evaluating one on the copy gives 0.
	EXPECT_EQ(Copy.m_liMasterChannels.size(), 0);
	EXPECT_FLOAT_EQ(Copy.GetMasterChannel(0.5f, 0), 0.0f);
	// Without IDs the stored target does not resolve: the camera uses its channels.
	EXPECT_EQ(Copy.m_lpObjects[2]->GetTargetObjectIndex(), -1);

	// Writing the copy gives the same bytes again.
	EXPECT_EQ(Written([&](COutputStream& s) { Copy.WritePyrel(s); }), Image);
}

TEST(Pyrel, RoundTripThroughAFile)
{
	CScene Source;
	BuildCameraScene(Source);
	std::string Path = std::string(TEST_BINARY_DIR) + "/pyrel_roundtrip.bin";
	{
		// The inner scope ends the writer before the reader opens the same path.
		CFileWriter Writer(Path.c_str());
		ASSERT_TRUE(Source.WritePyrel(Writer));
	}
	CFileReader Reader(Path.c_str());
	CScene Copy;
	ASSERT_TRUE(Copy.ReadPyrel(Reader));
	ASSERT_EQ(Copy.m_lpObjects.size(), 1);
	EXPECT_EQ(Str(Copy.m_lpObjects[0]->m_ObjectName), "Cam");
	// Evaluating the channel at time 0.5 checks that the keys, spans and behaviors read from the
	// file give the same curve as the source.
	EXPECT_FLOAT_EQ(Copy.m_lpObjects[0]->GetValue(0.5f, 0), Source.m_lpObjects[0]->GetValue(0.5f, 0));
}

TEST(Pyrel, ReadingReplacesEarlierContent)
{
	CScene Scene;
	ASSERT_TRUE(LoadScene(Scene, SceneHeader() + NullObject("1", "A", 0, 0, 0) + NullObject("2", "B", 0, 0, 0) + "\nPlugin MasterHandler 1 LW_MasterChannel\na\nb\nChannelName \"M\"\nc\n" + ConstEnvelope(1)));
	CScene Small;
	BuildCameraScene(Small);
	// Reading over a loaded scene leaves one item and no master channel, so earlier content is
	// replaced, not merged.
	ASSERT_TRUE(ReadImage(Scene, Written([&](COutputStream& s) { Small.WritePyrel(s); })));
	EXPECT_EQ(Scene.m_lpObjects.size(), 1);
	EXPECT_EQ(Scene.m_liMasterChannels.size(), 0);
	EXPECT_FLOAT_EQ(Scene.GetMasterChannel(0, 0), 0.0f);
}

TEST(Pyrel, StreamsNotReady)
{
	CScene Scene;
	BuildCameraScene(Scene);
	// A memory writer with no block: every write reports failure and nothing is counted.
	CMemoryWriter NoWriter(nullptr);
	EXPECT_FALSE(Scene.WritePyrel(NoWriter));
	EXPECT_FALSE(Scene.m_lpObjects[0]->Write(NoWriter));
	EXPECT_FALSE(Scene.m_lpObjects[0]->m_Channels[0].Write(NoWriter));
	EXPECT_FALSE(Scene.m_lpObjects[0]->m_Channels[0].m_Keys[0].Write(NoWriter));
	CScene::WriteString(NoWriter, "x");
	// WriteString returns nothing to check, so the size of 0 shows that it wrote nothing.
	EXPECT_EQ(NoWriter.GetSize(), 0);

	CMemoryReader NoReader(nullptr, 0);
	EXPECT_FALSE(Scene.ReadPyrel(NoReader));
	// A reader with no data fails without touching the scene, which keeps its one item.
	EXPECT_EQ(Scene.m_lpObjects.size(), 1);
	CString Kept("kept");
	// ReadString on a reader that has no data leaves the target string as it was.
	CScene::ReadString(NoReader, Kept);
	EXPECT_EQ(Str(Kept), "kept");
}

TEST(Pyrel, WrongVersionIsRejected)
{
	LogCapture Log;
	CScene Scene;
	// The empty scene's image with version 2 in the first field.
	Bytes Image{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
	EXPECT_FALSE(ReadImage(Scene, Image));
	// The refusal logs exactly one error line.
	EXPECT_EQ(Log.Count("Error wrong version!"), 1u);
}

TEST(Pyrel, DamagedImagesFailCleanly)
{
	CScene Source;
	BuildCameraScene(Source);
	const Bytes Good = Written([&](COutputStream& s) { Source.WritePyrel(s); });
	ASSERT_EQ(Good.size(), 132u);

	struct Case
	{
		size_t Offset;
		int32_t Value;
		const char* pWhat;
	};
	// Offsets from the camera layout: 4 camera count, 8 camera index, 12 item count, 24 target
	// length, 31 name length, 44 channel count, 56 key count. Every negative or huge count must be
	// refused, and a camera index of 5 or -1 names none of the one item present.
	const Case Cases[] = {
		{4, -1, "negative camera count"},
		{4, 0x7fffffff, "huge camera count"},
		{8, 5, "camera index past the items"},
		{8, -1, "negative camera index"},
		{12, -1, "negative item count"},
		{12, 1000000, "huge item count"},
		{24, -5, "negative string length"},
		{24, 0x7fffffff, "huge string length"},
		{31, 1 << 30, "huge name length"},
		{44, -1, "negative channel count"},
		{44, 1 << 28, "huge channel count"},
		{56, -1, "negative key count"},
		{56, 1 << 26, "huge key count"},
	};
	for(const Case& c : Cases)
	{
		Bytes Image = Good;
		Patch(Image, c.Offset, c.Value);
		CScene Scene;
		EXPECT_FALSE(ReadImage(Scene, Image)) << c.pWhat;
		// A failed read leaves neither items nor camera indices.
		EXPECT_EQ(Scene.m_lpObjects.size(), 0) << c.pWhat;
		EXPECT_EQ(Scene.m_liCameras.size(), 0) << c.pWhat;
	}

	// Every truncation fails; the whole image reads.
	for(size_t Length = 0; Length < Good.size(); Length++)
	{
		CScene Scene;
		// Every prefix of 0 to 131 bytes must fail and leave no items; only the full 132 bytes
		// read.
		EXPECT_FALSE(ReadImage(Scene, Bytes(Good.begin(), Good.begin() + Length))) << Length;
		EXPECT_EQ(Scene.m_lpObjects.size(), 0) << Length;
	}
	CScene Scene;
	EXPECT_TRUE(ReadImage(Scene, Good));
}

TEST(Pyrel, StringAndIntArrayHelpers)
{
	Bytes Image = Written([&](COutputStream& s) {
		CScene::WriteString(s, "abc");
		CScene::WriteString(s, "");
		array<int> Values;
		Values.add(3);
		Values.add(-7);
		CScene::WriteInt32Array(s, Values);
	});
	// "abc" takes 4 + 4 bytes with its NUL, "" takes 4 + 1, and the array takes a count of 4 plus
	// 2 x 4, for 25 bytes.
	EXPECT_EQ(Image.size(), 4u + 4 + 4 + 1 + 4 + 8);
	EXPECT_EQ(Int(Image, 0), 4);

	CMemoryReader Reader(Image.data(), (int32)Image.size());
	CString a, b("old");
	array<int> Values;
	CScene::ReadString(Reader, a);
	CScene::ReadString(Reader, b);
	CScene::ReadInt32Array(Reader, Values);
	EXPECT_EQ(Str(a), "abc");
	// The empty string that is read back replaces "old".
	EXPECT_EQ(b.Len(), 0);
	ASSERT_EQ(Values.size(), 2);
	EXPECT_EQ(Values[1], -7);

	// A stored text without its NUL is still terminated; a zero length keeps
	// the string as it was.
	Bytes Unterminated{3, 0, 0, 0, 'x', 'y', 'z', 0, 0, 0, 0};
	// A length of 3 with "xyz" and no NUL, then a length of 0: the third byte gives way to the
	// terminator, which leaves "xy".
	CMemoryReader Raw(Unterminated.data(), (int32)Unterminated.size());
	CString s;
	CScene::ReadString(Raw, s);
	EXPECT_EQ(Str(s), "xy");
	EXPECT_EQ(s.Len(), 2);
	CScene::ReadString(Raw, s);
	EXPECT_EQ(Str(s), "xy");
}
