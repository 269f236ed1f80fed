// The binary model cache: exact layout, round trip and damaged caches.

#include <strativ/model.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace Strativ;

namespace
{

typedef std::vector<uint8_t> Bytes;

// Frees the meshes that the tests create with new, and the meshes that a read fills in, through
// delete_all when the model goes out of scope.
struct OwnedModel : CModel
{
	~OwnedModel() { m_lpMeshs.delete_all(); }
};

// Appends the raw bytes of Value in host byte order, so each int32 or float adds four bytes, the
// same way the expected images below are built.
template <class T>
void Put(Bytes& Out, const T& Value)
{
	const uint8_t* p = (const uint8_t*)&Value;
	Out.insert(Out.end(), p, p + sizeof(T));
}

class ModelCache : public ::testing::Test
{
protected:
	std::filesystem::path m_Dir;

	void SetUp() override
	{
		const ::testing::TestInfo* pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
		// Each test gets its own directory under TEST_BINARY_DIR, named after the test; removing
		// it first means files left by an earlier run cannot satisfy a read.
		m_Dir = std::filesystem::path(TEST_BINARY_DIR) / "test_modelcache_files" / pInfo->name();
		std::filesystem::remove_all(m_Dir);
		std::filesystem::create_directories(m_Dir);
	}
	void TearDown() override { std::filesystem::remove_all(m_Dir); }

	std::string Path(const char* pName) const { return (m_Dir / pName).string(); }

	// A file that cannot be opened gives an empty vector, which then fails the comparisons instead
	// of crashing.
	Bytes Load(const std::string& Name) const
	{
		Bytes Data;
		FILE* pFile = fopen(Name.c_str(), "rb");
		if(!pFile)
			return Data;
		int c;
		while((c = fgetc(pFile)) != EOF)
			Data.push_back((uint8_t)c);
		fclose(pFile);
		return Data;
	}

	// Overwrites any file of that name and returns its full path; with empty Data the file is
	// still created, at zero length, which the Size 0 truncation case needs.
	std::string Save(const char* pName, const Bytes& Data) const
	{
		std::string Name = Path(pName);
		FILE* pFile = fopen(Name.c_str(), "wb");
		if(!Data.empty())
			fwrite(Data.data(), 1, Data.size(), pFile);
		fclose(pFile);
		return Name;
	}
};

// One triangle in the XY plane, counter-clockwise, with made-up normals.
CMesh* Triangle(const char* pName)
{
	// The normals (1,0,0) differ on purpose from the true face normal (0,0,1), so a reader that
	// recomputes normals can be told apart from one that keeps the stored ones.
	CMesh* pMesh = new CMesh;
	vec3 Wrong(1, 0, 0);
	pMesh->AddVertexF(vec3(0, 0, 0), Wrong, vec2(0, 0));
	pMesh->AddVertexF(vec3(1, 0, 0), Wrong, vec2(1, 0));
	pMesh->AddVertexF(vec3(0, 1, 0), Wrong, vec2(0, 1));
	pMesh->AddPolygon(0, 1, 2);
	pMesh->m_Material.m_Name = pName;
	pMesh->m_Material.m_Color = vec4(0.1f, 0.2f, 0.3f, 0.4f);
	return pMesh;
}

} // namespace

TEST_F(ModelCache, OneTriangleMakesTheDocumentedLayout)
{
	OwnedModel Model;
	Model.m_lpMeshs.add(Triangle("wood"));
	ASSERT_TRUE(Model.WriteBinNE(Path("tri.bin").c_str()));

	Bytes Expected;
	// Traced image: mesh count 1, then for the mesh a count and its data for positions (3 x 12
	// bytes), texture coordinates (3 x 8), normals (3 x 12) and indices (3 x 4), then the name and
	// the RGBA color.
	Put<int32>(Expected, 1);
	Put<int32>(Expected, 3);
	for(float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f})
		Put(Expected, f);
	Put<int32>(Expected, 3);
	for(float f : {0.f, 0.f, 1.f, 0.f, 0.f, 1.f})
		Put(Expected, f);
	Put<int32>(Expected, 3);
	for(int i = 0; i < 3; i++)
		for(float f : {1.f, 0.f, 0.f})
			Put(Expected, f);
	Put<int32>(Expected, 3);
	for(uint32 i : {0u, 1u, 2u})
		Put(Expected, i);
	Expected.push_back(0x00); // name length, big-endian
	Expected.push_back(0x04);
	// The name bytes follow their length with no terminating NUL.
	Expected.insert(Expected.end(), {'w', 'o', 'o', 'd'});
	for(float f : {0.1f, 0.2f, 0.3f, 0.4f})
		Put(Expected, f);

	// 4 + (4 + 36) + (4 + 24) + (4 + 36) + (4 + 12) + 2 + 4 + 16 = 150 bytes.
	ASSERT_EQ(Expected.size(), 150u);
	EXPECT_EQ(Load(Path("tri.bin")), Expected);
}

TEST_F(ModelCache, RoundTripKeepsMeshesAndRecomputesNormals)
{
	OwnedModel Model;
	Model.m_lpMeshs.add(Triangle("first"));
	// A mesh with no vertices, no indices and an empty name checks that empty arrays and a
	// zero-length name survive the round trip.
	CMesh* pEmpty = new CMesh;
	pEmpty->m_Material.m_Name = "";
	Model.m_lpMeshs.add(pEmpty);
	Model.m_lpMeshs.add(Triangle("third"));
	// The vertices become (0,0,0), (1,0,0) and (0,0,1); the cross product of the two edges is
	// (0,-1,0), which is the normal checked for this mesh below.
	Model.m_lpMeshs[2]->m_lVertices[2] = vec3(0, 0, 1); // now in the XZ plane
	ASSERT_TRUE(Model.WriteBinNE(Path("model.bin").c_str()));

	OwnedModel Back;
	ASSERT_TRUE(Back.ReadBinNE(Path("model.bin").c_str()));
	ASSERT_EQ(Back.m_lpMeshs.size(), 3);
	for(int m = 0; m < 3; m++)
	{
		const CMesh& a = *Model.m_lpMeshs[m];
		const CMesh& b = *Back.m_lpMeshs[m];
		ASSERT_EQ(a.m_lVertices.size(), b.m_lVertices.size());
		ASSERT_EQ(a.m_lTexCoords.size(), b.m_lTexCoords.size());
		ASSERT_EQ(a.m_lIndices.size(), b.m_lIndices.size());
		for(int i = 0; i < a.m_lVertices.size(); i++)
		{
			EXPECT_EQ(a.m_lVertices[i], b.m_lVertices[i]);
			EXPECT_EQ(a.m_lTexCoords[i], b.m_lTexCoords[i]);
		}
		for(int i = 0; i < a.m_lIndices.size(); i++)
			EXPECT_EQ(a.m_lIndices[i], b.m_lIndices[i]);
		EXPECT_STREQ(a.m_Material.m_Name.GetData(), b.m_Material.m_Name.GetData());
		EXPECT_EQ(a.m_Material.m_Color, b.m_Material.m_Color);
	}
	// Stored normals are replaced by computed ones.
	EXPECT_EQ(Back.m_lpMeshs[0]->m_lNormals[0], vec3(0, 0, 1));
	EXPECT_EQ(Back.m_lpMeshs[2]->m_lNormals[1], vec3(0, -1, 0));
	// The empty mesh has no positions, so it gets no computed normals.
	EXPECT_EQ(Back.m_lpMeshs[1]->m_lNormals.size(), 0);
}

// The stored normals are never used: a cache with none, or with a count that
// does not match the positions, still gives one computed normal per position.
TEST_F(ModelCache, StoredNormalsOfAnyCountAreReplaced)
{
	OwnedModel Model;
	Model.m_lpMeshs.add(Triangle("wood"));
	ASSERT_TRUE(Model.WriteBinNE(Path("good.bin").c_str()));
	Bytes Good = Load(Path("good.bin"));
	ASSERT_EQ(Good.size(), 150u);
	// Offset of the normal count: mesh count 4, position count 4, positions 36, texture coordinate
	// count 4, texture coordinates 24, for 72 in all.
	const size_t NormalCount = 4 + 4 + 36 + 4 + 24;

	Bytes NoNormals(Good.begin(), Good.begin() + NormalCount);
	Put<int32>(NoNormals, 0);
	// Skips the stored count (4 bytes) and the nine floats (36 bytes) of the original normals, and
	// keeps the indices, name and color that follow.
	NoNormals.insert(NoNormals.end(), Good.begin() + NormalCount + 4 + 36, Good.end());

	Bytes OneNormal(Good.begin(), Good.begin() + NormalCount);
	Put<int32>(OneNormal, 1);
	for(float f : {7.f, 7.f, 7.f})
		Put(OneNormal, f);
	OneNormal.insert(OneNormal.end(), Good.begin() + NormalCount + 4 + 36, Good.end());

	for(const Bytes* pData : {&NoNormals, &OneNormal})
	{
		OwnedModel Back;
		ASSERT_TRUE(Back.ReadBinNE(Save("normals.bin", *pData).c_str()));
		ASSERT_EQ(Back.m_lpMeshs.size(), 1);
		const CMesh& Mesh = *Back.m_lpMeshs[0];
		ASSERT_EQ(Mesh.m_lNormals.size(), 3);
		for(int i = 0; i < 3; i++)
			EXPECT_EQ(Mesh.m_lNormals[i], vec3(0, 0, 1)) << i;
		EXPECT_EQ(Mesh.m_lIndices.size(), 3);
		EXPECT_STREQ(Mesh.m_Material.m_Name.GetData(), "wood");
	}
}

TEST_F(ModelCache, EmptyModelIsAValidCache)
{
	OwnedModel Model;
	ASSERT_TRUE(Model.WriteBinNE(Path("empty.bin").c_str()));
	// An empty model is written as its mesh count of 0 and nothing else.
	EXPECT_EQ(Load(Path("empty.bin")).size(), 4u);
	OwnedModel Back;
	EXPECT_TRUE(Back.ReadBinNE(Path("empty.bin").c_str()));
	EXPECT_EQ(Back.m_lpMeshs.size(), 0);
}

TEST_F(ModelCache, LongNamesAreCutAt65535Bytes)
{
	OwnedModel Model;
	std::string Long(70000, 'n');
	Model.m_lpMeshs.add(Triangle(Long.c_str()));
	ASSERT_TRUE(Model.WriteBinNE(Path("long.bin").c_str()));
	// The 4 bytes of "wood" are replaced by 65535 of the 70000 name bytes, the most that the
	// two-byte length can express.
	EXPECT_EQ(Load(Path("long.bin")).size(), 150u - 4 + 65535);
	OwnedModel Back;
	ASSERT_TRUE(Back.ReadBinNE(Path("long.bin").c_str()));
	EXPECT_EQ(Back.m_lpMeshs[0]->m_Material.m_Name.Len(), 65535);
}

TEST_F(ModelCache, MissingFilesFail)
{
	OwnedModel Model;
	EXPECT_FALSE(Model.ReadBinNE(Path("absent.bin").c_str()));
	// The write fails because the directory path does not exist, and the writer does not create
	// it.
	EXPECT_FALSE(Model.WriteBinNE(Path("no/such/dir/x.bin").c_str()));
}

TEST_F(ModelCache, DamagedCachesAreRefusedAndLeaveTheModelEmpty)
{
	OwnedModel Model;
	Model.m_lpMeshs.add(Triangle("wood"));
	ASSERT_TRUE(Model.WriteBinNE(Path("good.bin").c_str()));
	Bytes Good = Load(Path("good.bin"));
	ASSERT_EQ(Good.size(), 150u);

	// Every cut short of the whole file.
	for(size_t Size = 0; Size < Good.size(); Size++)
	{
		OwnedModel Back;
		// Every prefix from 0 to 149 bytes must be refused, and a failed read must leave no meshes
		// behind.
		EXPECT_FALSE(Back.ReadBinNE(Save("cut.bin", Bytes(Good.begin(), Good.begin() + Size)).c_str())) << Size;
		EXPECT_EQ(Back.m_lpMeshs.size(), 0) << Size;
	}

	// Counts that cannot be true, and an index past the vertices.
	auto Patch = [&](size_t Offset, int32 Value) {
		Bytes Data = Good;
		// Overwrites four bytes at Offset in host byte order, the same way the writer stores its
		// counts.
		memcpy(&Data[Offset], &Value, 4);
		return Data;
	};
	// Offsets follow the traced layout: 0 is the mesh count, 4 the position count, 72 the normal
	// count, 112 the index count, and 124 (116 + 8) the third index, which becomes 3 with only
	// three vertices; byte 128 is the high byte of the name length, which turns 4 into 0xFF04, far
	// more than the 20 bytes left.
	struct Case
	{
		const char* m_pName;
		Bytes m_Data;
	} aCases[] = {
		{"huge mesh count", Patch(0, 0x7FFFFFFF)},
		{"negative mesh count", Patch(0, -1)},
		{"two meshes, one present", Patch(0, 2)},
		{"huge position count", Patch(4, 0x7FFFFFFF)},
		{"negative position count", Patch(4, -5)},
		{"huge normal count", Patch(4 + 4 + 36 + 4 + 24, 0x7FFFFFFF)},
		{"negative normal count", Patch(4 + 4 + 36 + 4 + 24, -1)},
		{"huge index count", Patch(4 + 4 + 36 + 4 + 24 + 4 + 36, 1 << 28)},
		{"index past the vertices", Patch(4 + 4 + 36 + 4 + 24 + 4 + 36 + 4 + 8, 3)},
		{"name longer than the rest", [&] { Bytes d = Good; d[128] = 0xFF; return d; }()},
	};
	for(const Case& c : aCases)
	{
		OwnedModel Back;
		// Every patched image must be refused and must leave the model with no meshes.
		EXPECT_FALSE(Back.ReadBinNE(Save("bad.bin", c.m_Data).c_str())) << c.m_pName;
		EXPECT_EQ(Back.m_lpMeshs.size(), 0) << c.m_pName;
	}
}
