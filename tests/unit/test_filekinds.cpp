// Managed model, sound and LightWave scene files: the model cache rule, WAV
// loading and scene files with either line ends, first loads and reloads.

#include <strativ/files.h>
#include <strativ/lwscene.h>
#include <strativ/model.h>

#include <support/lwo_builder.h>
#include <support/lws_testing.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Strativ;
using namespace lws_testing;
namespace fs = std::filesystem;

namespace
{

// Gives each test its own empty directory under TEST_BINARY_DIR, named after the test, so that
// files and caches from one test never reach another.
class FileKinds : public ::testing::Test
{
protected:
	fs::path m_Dir;

	void SetUp() override
	{
		const ::testing::TestInfo* pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
		m_Dir = fs::path(TEST_BINARY_DIR) / "filekinds_files" / pInfo->name();
		// Removing the directory first clears files left by an earlier run, so checks such as
		// whether a cache exists start from nothing.
		fs::remove_all(m_Dir);
		fs::create_directories(m_Dir);
	}

	std::string Path(const char* pName) const { return (m_Dir / pName).string(); }

	std::string Write(const char* pName, const std::string& Data) const
	{
		// Binary mode keeps the bytes exactly as given, so CRLF scene text stays CRLF, and
		// truncation makes a rewrite used for a reload replace the whole old content.
		std::ofstream File(Path(pName), std::ios::binary | std::ios::trunc);
		File.write(Data.data(), (std::streamsize)Data.size());
		return Path(pName);
	}
	std::string Write(const char* pName, const Bytes& Data) const
	{
		return Write(pName, std::string(Data.begin(), Data.end()));
	}

	// Moves a file's modification time relative to another file's.
	void SetAge(const std::string& File, const std::string& Reference, int Seconds) const
	{
		// The time is set from the reference file's time rather than the clock, so the order is
		// certain: with +10 the file is ten seconds newer than the reference, and with -10 it is
		// ten seconds older.
		fs::last_write_time(File, fs::last_write_time(Reference) + std::chrono::seconds(Seconds));
	}
};

// One triangle on a surface of the given name.
Bytes TriangleObject(const std::string& Surface)
{
	LwoData c;
	c.Chunk("TAGS", LwoTags({Surface}));
	c.Chunk("PNTS", LwoPoints({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
	c.Chunk("POLS", LwoFaces({{0, 1, 2}}));
	c.Chunk("PTAG", LwoSurfaceTags({{0, 0}}));
	c.Chunk("SURF", LwoSurface(Surface));
	// The LightWave object is built as tag, point, polygon, polygon-tag and surface chunks inside
	// one form, with the single surface carrying the given name.
	return LwoForm(c);
}

// Writes a cache holding one mesh whose material has the given name.
void WriteCache(const std::string& Path, const char* pMaterial)
{
	// The material name is the only thing that marks where a loaded model came from: a name
	// written here shows that the cache was read, and the object's surface name shows that the
	// object was converted.
	CModel Model;
	CMesh* pMesh = new CMesh;
	pMesh->AddVertexF(vec3(0, 0, 0), vec3(0, 0, 1), vec2(0, 0));
	pMesh->AddVertexF(vec3(1, 0, 0), vec3(0, 0, 1), vec2(0, 0));
	pMesh->AddVertexF(vec3(0, 1, 0), vec3(0, 0, 1), vec2(0, 0));
	pMesh->AddPolygon(0, 1, 2);
	pMesh->m_Material.m_Name = pMaterial;
	Model.m_lpMeshs.add(pMesh);
	ASSERT_TRUE(Model.WriteBinNE(Path.c_str()));
	// The model's meshes are freed by hand once the cache is written.
	Model.m_lpMeshs.delete_all();
}

std::string MaterialOf(const CModel* pModel)
{
	// Any mesh count other than one gives a text such as "<0 meshes>", so a failed comparison
	// shows the count instead of a material name.
	if(pModel->m_lpMeshs.size() != 1)
		return "<" + std::to_string(pModel->m_lpMeshs.size()) + " meshes>";
	return pModel->m_lpMeshs[0]->m_Material.m_Name.GetData();
}

std::string CacheMaterial(const std::string& Path)
{
	CModel Model;
	// A cache that cannot be read yields "<no cache>", which no material name in these tests
	// equals.
	if(!Model.ReadBinNE(Path.c_str()))
		return "<no cache>";
	std::string Name = MaterialOf(&Model);
	Model.m_lpMeshs.delete_all();
	return Name;
}

} // namespace

// ---------------------------------------------------------------------------
// Models

TEST(ModelCacheName, CutBeforeTheFirstLwo)
{
	struct Case
	{
		const char* pFile;
		const char* pCache;
	};
	// The cache name is cut before the first ".lwo", even when more text follows it: "a.lwo.lwo"
	// and "x.lwoz" both give "a.bin" and "x.bin". A name without ".lwo" gets ".bin" added to the
	// whole name.
	const Case Cases[] = {
		{"ship.lwo", "ship.bin"},
		{"dir/ship.lwo", "dir/ship.bin"},
		{"a.lwo.lwo", "a.bin"},
		{"x.lwoz", "x.bin"},
		{"model.obj", "model.obj.bin"},
		{"plain", "plain.bin"},
	};
	for(const Case& c : Cases)
		EXPECT_STREQ(CFile_Model::CacheName(c.pFile).GetData(), c.pCache) << c.pFile;
}

TEST_F(FileKinds, ModelWithoutCacheConvertsAndLeavesTheCache)
{
	std::string Object = Write("ship.lwo", TriangleObject("Hull"));
	CFileManager Manager;
	CFile_Model* pFile = Manager.CreateModelFile(CString(Object.c_str()));
	ASSERT_NE(pFile, nullptr);
	EXPECT_EQ(pFile->m_Type, FILETYPE_MODEL);
	EXPECT_TRUE(pFile->Loaded());
	EXPECT_EQ(MaterialOf(pFile->GetModel()), "Hull");
	EXPECT_EQ(CacheMaterial(Path("ship.bin")), "Hull");
	// Asking again for the same path returns the file already managed, not a second one.
	EXPECT_EQ(Manager.CreateModelFile(CString(Object.c_str())), pFile);
}

TEST_F(FileKinds, CurrentCacheIsReadAtStartAndTheObjectOnReload)
{
	std::string Object = Write("ship.lwo", TriangleObject("Hull"));
	WriteCache(Path("ship.bin"), "FromCache");
	// The cache is made newer than the object, so the first load takes the cache. The reload below
	// converts the object anyway.
	SetAge(Path("ship.bin"), Object, 10);

	CFileManager Manager;
	CFile_Model* pFile = Manager.CreateModelFile(CString(Object.c_str()));
	CModel* pModel = pFile->GetModel();
	EXPECT_EQ(MaterialOf(pModel), "FromCache");

	// The object changes while running: the reload converts it and refreshes the cache.
	Write("ship.lwo", TriangleObject("NewHull"));
	EXPECT_TRUE(pFile->Load());
	// A reload fills the same CModel in place, so pointers taken before the reload stay valid.
	EXPECT_EQ(pFile->GetModel(), pModel);
	EXPECT_EQ(MaterialOf(pModel), "NewHull");
	EXPECT_EQ(CacheMaterial(Path("ship.bin")), "NewHull");
}

TEST_F(FileKinds, CacheOlderThanTheObjectIsConvertedAgain)
{
	LogCapture Log;
	std::string Object = Write("ship.lwo", TriangleObject("Edited"));
	WriteCache(Path("ship.bin"), "Stale");
	// The cache is made older than the object, so it is ignored, converted again and rewritten.
	// The log notes this exactly once.
	SetAge(Path("ship.bin"), Object, -10);

	CFileManager Manager;
	CFile_Model* pFile = Manager.CreateModelFile(CString(Object.c_str()));
	EXPECT_EQ(MaterialOf(pFile->GetModel()), "Edited");
	EXPECT_EQ(CacheMaterial(Path("ship.bin")), "Edited");
	EXPECT_EQ(Log.Count("is older than"), 1u);
}

TEST_F(FileKinds, CacheAloneIsEnoughAndNothingAtAllStillSucceeds)
{
	WriteCache(Path("gone.bin"), "OnlyCache");
	CFileManager Manager;
	CFile_Model* pCached = Manager.CreateModelFile(CString(Path("gone.lwo").c_str()));
	EXPECT_EQ(MaterialOf(pCached->GetModel()), "OnlyCache");

	CFile_Model* pNothing = Manager.CreateModelFile(CString(Path("nothing.lwo").c_str()));
	// With neither object nor cache present, Load still reports success but leaves an empty model,
	// Loaded() false and no cache written.
	EXPECT_TRUE(pNothing->Load());
	EXPECT_EQ(pNothing->GetModel()->m_lpMeshs.size(), 0);
	EXPECT_FALSE(pNothing->Loaded());
	EXPECT_FALSE(fs::exists(Path("nothing.bin")));
}

TEST_F(FileKinds, ModelNameWithoutLwoCachesUnderTheFullName)
{
	std::string Object = Write("plain", TriangleObject("Bare"));
	CFileManager Manager;
	CFile_Model* pFile = Manager.CreateModelFile(CString(Object.c_str()));
	EXPECT_EQ(MaterialOf(pFile->GetModel()), "Bare");
	EXPECT_EQ(CacheMaterial(Path("plain.bin")), "Bare");
}

// ---------------------------------------------------------------------------
// Sounds

namespace
{

// A PCM WAV file: 16-bit mono at 22050 Hz with the given samples.
std::string WaveFile(const std::vector<int16_t>& Samples)
{
	// Both helpers write their values little-endian, low byte first, as WAV requires.
	auto U32 = [](uint32_t v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; };
	auto U16 = [](uint16_t v) { return std::string{(char)v, (char)(v >> 8)}; };
	uint32_t DataSize = (uint32_t)Samples.size() * 2;
	// The RIFF size counts everything after itself: 4 bytes for "WAVE", 24 for the fmt chunk and
	// its header, and 8 for the data header, which makes 36, plus the sample bytes.
	std::string s = "RIFF" + U32(36 + DataSize) + "WAVE";
	// PCM format 1, one channel, 22050 Hz, a byte rate of 44100 (22050 * 2), a block align of 2
	// and 16 bits per sample.
	s += "fmt " + U32(16) + U16(1) + U16(1) + U32(22050) + U32(44100) + U16(2) + U16(16);
	s += "data" + U32(DataSize);
	for(int16_t v : Samples)
		s += U16((uint16_t)v);
	return s;
}

} // namespace

TEST_F(FileKinds, WaveLoadsAndReloadsInPlace)
{
	std::string Sound = Write("beep.wav", WaveFile({1, -2, 300, -400}));
	CFileManager Manager;
	CFile_Wave* pFile = Manager.CreateWaveFile(CString(Sound.c_str()));
	CWave* pWave = pFile->GetWave();
	EXPECT_EQ(pFile->m_Type, FILETYPE_WAVE);
	// Four 16-bit samples make 8 bytes. The third sample, 300, starts at byte offset 4.
	ASSERT_EQ(pWave->m_Length, 8u);
	ASSERT_NE(pWave->m_pBuffer, nullptr);
	EXPECT_EQ(pWave->m_Audio.freq, 22050);
	EXPECT_EQ(pWave->m_Audio.channels, 1);
	EXPECT_EQ(pWave->m_Audio.format, AUDIO_S16LSB);
	int16_t Third;
	memcpy(&Third, pWave->m_pBuffer + 4, 2);
	EXPECT_EQ(Third, 300);

	Write("beep.wav", WaveFile({5, 6, 7, 8, 9, 10}));
	EXPECT_TRUE(pFile->Load());
	// The reload keeps the same CWave object. Six samples now make 12 bytes.
	EXPECT_EQ(pFile->GetWave(), pWave);
	EXPECT_EQ(pWave->m_Length, 12u);

	// A broken file fails the reload and leaves the sound as it was.
	LogCapture Log;
	Write("beep.wav", std::string("RIFF junk"));
	// A failed reload keeps the earlier buffer and length and logs the path once.
	EXPECT_FALSE(pFile->Load());
	EXPECT_EQ(pWave->m_Length, 12u);
	EXPECT_EQ(Log.Count("Could not open " + Sound), 1u);
}

TEST_F(FileKinds, MissingWaveIsLoggedAndEmpty)
{
	LogCapture Log;
	CFileManager Manager;
	// A missing sound file still gives a file object, with an empty wave and one log line.
	CFile_Wave* pFile = Manager.CreateWaveFile(CString(Path("none.wav").c_str()));
	EXPECT_EQ(pFile->GetWave()->m_Length, 0u);
	EXPECT_EQ(pFile->GetWave()->m_pBuffer, nullptr);
	EXPECT_FALSE(pFile->Loaded());
	EXPECT_EQ(Log.Count("Could not open " + Path("none.wav")), 1u);
}

// ---------------------------------------------------------------------------
// Scenes

namespace
{

std::string SceneText()
{
	// The camera's extra line "TargetItem 10" and the third item's "10" give the objects target
	// and parent links, so the CRLF comparison covers more than names and positions.
	return SceneHeader() + NullObject("10", "Base", 1, 2, 3) + Camera("20", "Cam", 0, 1, -5, "TargetItem 10\n") +
		NullObject("30", "Child", 0, 1, 0, "10");
}

std::string WithCrLf(const std::string& Text)
{
	// '\r' is put before each '\n', so "a\nb" becomes "a\r\nb".
	std::string Out;
	for(char c : Text)
	{
		if(c == '\n')
			Out += '\r';
		Out += c;
	}
	return Out;
}

} // namespace

TEST_F(FileKinds, SceneWithCrLfReadsLikeLf)
{
	std::string Lf = Write("lf.lws", SceneText());
	std::string CrLf = Write("crlf.lws", WithCrLf(SceneText()));
	CFileManager Manager;
	CScene* pA = Manager.CreateLWSceneFile(CString(Lf.c_str()))->GetScene();
	CScene* pB = Manager.CreateLWSceneFile(CString(CrLf.c_str()))->GetScene();
	ASSERT_EQ(pA->m_lpObjects.size(), 3);
	ASSERT_EQ(pB->m_lpObjects.size(), 3);
	for(int i = 0; i < 3; i++)
	{
		EXPECT_STREQ(pA->m_lpObjects[i]->m_ObjectName.GetData(), pB->m_lpObjects[i]->m_ObjectName.GetData());
		EXPECT_STREQ(pA->m_lpObjects[i]->m_ParentObject.GetData(), pB->m_lpObjects[i]->m_ParentObject.GetData());
		EXPECT_STREQ(pA->m_lpObjects[i]->m_TargetObject.GetData(), pB->m_lpObjects[i]->m_TargetObject.GetData());
		for(bool Inverse : {false, true})
		{
			mat4 a = pA->GetObjectMatrix(0, i, Inverse), b = pB->GetObjectMatrix(0, i, Inverse);
			// The matrices must match byte for byte, so any value read differently from a CRLF
			// line shows here.
			EXPECT_EQ(0, memcmp(&a, &b, sizeof(mat4))) << i;
		}
	}
	// The exact match also shows that no '\r' stays on the end of a name read from a CRLF line.
	EXPECT_STREQ(pB->m_lpObjects[2]->m_ObjectName.GetData(), "Child");
}

TEST_F(FileKinds, SceneReloadsInPlaceAndMissingSceneFailsQuietly)
{
	LogCapture Log;
	std::string Scene = Write("shot.lws", SceneText());
	CFileManager Manager;
	CFile_LWScene* pFile = Manager.CreateLWSceneFile(CString(Scene.c_str()));
	EXPECT_EQ(pFile->m_Type, FILETYPE_LWSCENE);
	CScene* pScene = pFile->GetScene();
	ASSERT_EQ(pScene->m_lpObjects.size(), 3);

	Write("shot.lws", SceneHeader() + NullObject("1", "Replaced", 0, 0, 0));
	// The reload replaces all three objects with the single new one, inside the same CScene.
	EXPECT_TRUE(pFile->Load());
	EXPECT_EQ(pFile->GetScene(), pScene);
	ASSERT_EQ(pScene->m_lpObjects.size(), 1);
	EXPECT_STREQ(pScene->m_lpObjects[0]->m_ObjectName.GetData(), "Replaced");

	CFile_LWScene* pMissing = Manager.CreateLWSceneFile(CString(Path("none.lws").c_str()));
	EXPECT_FALSE(pMissing->Load());
	EXPECT_EQ(pMissing->GetScene()->m_lpObjects.size(), 0);
	// Unlike a missing sound, a missing scene fails without logging "Could not open".
	EXPECT_EQ(Log.Count("Could not open"), 0u);
}
