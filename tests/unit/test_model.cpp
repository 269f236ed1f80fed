// Meshes, normals and the conversion of LightWave objects into models.

#include <strativ/model.h>

#include <support/log_lines.h>
#include <support/lwo_builder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace Strativ;

namespace
{

void ExpectVec3(const vec3& v, float x, float y, float z, float Eps = 1e-6f)
{
	EXPECT_NEAR(v.x, x, Eps);
	EXPECT_NEAR(v.y, y, Eps);
	EXPECT_NEAR(v.z, z, Eps);
}

// A directory of its own per test, under the build tree.
class ModelFiles : public ::testing::Test
{
protected:
	std::filesystem::path m_Dir;

	void SetUp() override
	{
		const ::testing::TestInfo* pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
		m_Dir = std::filesystem::path(TEST_BINARY_DIR) / "test_model_files" / pInfo->name();
		std::filesystem::remove_all(m_Dir);
		std::filesystem::create_directories(m_Dir);
	}
	void TearDown() override { std::filesystem::remove_all(m_Dir); }

	std::string Write(const char* pName, const Bytes& Data)
	{
		std::string Path = (m_Dir / pName).string();
		FILE* pFile = fopen(Path.c_str(), "wb");
		fwrite(Data.data(), 1, Data.size(), pFile);
		fclose(pFile);
		return Path;
	}
};

struct OwnedModel : CModel
{
	~OwnedModel() { m_lpMeshs.delete_all(); }
};

} // namespace

TEST(Material, Defaults)
{
	CMaterial m;
	EXPECT_EQ(m.m_pShader, nullptr);
	for(int i = 0; i < MATERIAL_MAXTEXTURES; i++)
		EXPECT_EQ(m.m_lpTexture[i], nullptr);
	EXPECT_EQ(m.m_Color, vec4(0.5f, 0.5f, 0.5f, 1.0f));
	EXPECT_EQ(m.m_Name.Len(), 0);
	EXPECT_EQ(m.m_Blend, 0);
	EXPECT_EQ(m.m_ZWrite, 1);
}

TEST(Mesh, VerticesAreNeverMerged)
{
	CMesh m;
	vec3 p(1, 2, 3), n(0, 0, 1);
	vec2 t(0.5f, 0.5f);
	EXPECT_EQ(m.AddVertexF(p, n, t), 0u);
	EXPECT_EQ(m.AddVertexF(p, n, t), 1u);
	EXPECT_EQ(m.m_lVertices.size(), 2);
	EXPECT_EQ(m.m_lNormals.size(), 2);
	EXPECT_EQ(m.m_lTexCoords.size(), 2);
	EXPECT_EQ(m.m_lTexCoords[1], t);
	m.AddPolygon(1, 0, 7); // not checked against the vertex count
	ASSERT_EQ(m.m_lIndices.size(), 3);
	EXPECT_EQ(m.m_lIndices[0], 1u);
	EXPECT_EQ(m.m_lIndices[1], 0u);
	EXPECT_EQ(m.m_lIndices[2], 7u);
}

TEST(Mesh, SharedVertexOfPerpendicularFacesPointsBetweenThem)
{
	// Two triangles sharing the edge 0-1 along X: one in the floor (normal +Y),
	// one in the back wall (normal +Z).
	CMesh m;
	vec3 n(0, 0, 0);
	vec2 t(0, 0);
	m.AddVertexF(vec3(0, 0, 0), n, t);
	m.AddVertexF(vec3(1, 0, 0), n, t);
	m.AddVertexF(vec3(0, 0, -1), n, t); // floor
	m.AddVertexF(vec3(0, 1, 0), n, t);  // wall
	m.AddVertexF(vec3(5, 5, 5), n, t);  // used by no triangle
	m.AddPolygon(0, 1, 2);
	m.AddPolygon(0, 1, 3);
	m.CalculateNormals();

	ASSERT_EQ(m.m_lNormals.size(), 5);
	float h = sqrtf(0.5f);
	ExpectVec3(m.m_lNormals[0], 0, h, h);
	ExpectVec3(m.m_lNormals[1], 0, h, h);
	ExpectVec3(m.m_lNormals[2], 0, 1, 0);
	ExpectVec3(m.m_lNormals[3], 0, 0, 1);
	ExpectVec3(m.m_lNormals[4], 0, 0, 0);
}

TEST(Mesh, FaceWeightIgnoresAreaAndCornerAngle)
{
	// A huge and a tiny face meeting at vertex 0 count the same.
	CMesh m;
	vec3 n(0, 0, 0);
	vec2 t(0, 0);
	m.AddVertexF(vec3(0, 0, 0), n, t);
	m.AddVertexF(vec3(100, 0, 0), n, t);
	m.AddVertexF(vec3(0, 0, -100), n, t);
	m.AddVertexF(vec3(0.01f, 0, 0), n, t);
	m.AddVertexF(vec3(0, 0.01f, 0), n, t);
	m.AddPolygon(0, 1, 2);
	m.AddPolygon(0, 3, 4);
	m.CalculateNormals();
	float h = sqrtf(0.5f);
	ExpectVec3(m.m_lNormals[0], 0, h, h, 1e-5f);
}

TEST(Mesh, BrokenTrianglesGiveNoNormal)
{
	struct Case
	{
		const char* m_pName;
		std::vector<unsigned> m_Indices;
	} aCases[] = {
		{"coincident corners", {0, 0, 1}},
		{"collinear corners", {0, 1, 4}},
		{"index past the vertices", {0, 1, 9}},
		{"incomplete triangle", {0, 1}},
	};
	for(const Case& c : aCases)
	{
		CMesh m;
		vec3 n(7, 7, 7);
		vec2 t(0, 0);
		m.AddVertexF(vec3(0, 0, 0), n, t);
		m.AddVertexF(vec3(1, 0, 0), n, t);
		m.AddVertexF(vec3(0, 1, 0), n, t);
		m.AddVertexF(vec3(0, 0, 1), n, t);
		m.AddVertexF(vec3(2, 0, 0), n, t);
		// A good triangle first so that the bad one has a neighbour to spoil.
		m.AddPolygon(0, 1, 2);
		for(unsigned i : c.m_Indices)
			m.m_lIndices.add(i);
		m.CalculateNormals();
		ExpectVec3(m.m_lNormals[0], 0, 0, 1);
		ExpectVec3(m.m_lNormals[1], 0, 0, 1);
		ExpectVec3(m.m_lNormals[3], 0, 0, 0);
		ExpectVec3(m.m_lNormals[4], 0, 0, 0);
		for(int i = 0; i < m.m_lNormals.size(); i++)
			EXPECT_FALSE(std::isnan(m.m_lNormals[i].x)) << c.m_pName;
	}
}

// ---------------------------------------------------------------------------
// LightWave objects into models.

namespace
{

// Surfaces "Floor" (tag 1) and "Wall" (tag 0), listed floor first. The floor
// has two triangles sharing an edge and a quad; the wall one triangle with UVs.
// A second layer and an untagged-surface face must not show up.
Bytes TwoSurfaceObject()
{
	LwoData c;
	c.Chunk("TAGS", LwoTags({"Wall", "Floor", "Nobody"}));
	c.Chunk("PNTS", LwoPoints({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 0}, {1, 1, 0}}));
	// LightWave winds clockwise seen from the front; the reader reverses it.
	c.Chunk("POLS", LwoFaces({{0, 2, 1}, {1, 2, 3}, {0, 2, 3, 1}, {0, 4, 1}, {0, 5, 1}}));
	c.Chunk("PTAG", LwoSurfaceTags({{0, 1}, {1, 1}, {2, 1}, {3, 0}, {4, 2}}));
	c.Chunk("VMAP", LwoData().Id("TXUV").U16(2).S0("uv").VX(4).F32(0.25f).F32(0.25f));
	LwoData Floor = LwoSurface("Floor");
	Floor.Sub("COLR", LwoData().F32(0.25f).F32(0.5f).F32(0.75f).VX(0));
	c.Chunk("SURF", Floor);
	c.Chunk("SURF", LwoSurface("Wall"));
	c.Chunk("PNTS", LwoPoints({{9, 9, 9}, {8, 9, 9}, {9, 8, 9}}));
	c.Chunk("POLS", LwoFaces({{0, 1, 2}}));
	return LwoForm(c);
}

} // namespace

TEST_F(ModelFiles, ReadMakesOneMeshPerSurfaceWithFlatTriangles)
{
	std::string Path = Write("two.lwo", TwoSurfaceObject());
	testlog::Start();
	OwnedModel Model;
	ASSERT_TRUE(Model.Read(Path.c_str()));

	ASSERT_EQ(Model.m_lpMeshs.size(), 2);
	CMesh& Floor = *Model.m_lpMeshs[0];
	CMesh& Wall = *Model.m_lpMeshs[1];
	EXPECT_TRUE(Floor.m_Material.m_Name == "Floor");
	EXPECT_EQ(Floor.m_Material.m_Color, vec4(0.25f, 0.5f, 0.75f, 255.0f));
	EXPECT_TRUE(Wall.m_Material.m_Name == "Wall");
	EXPECT_EQ(Wall.m_Material.m_Color, vec4(255, 255, 255, 255));

	// The two floor triangles share an edge in the file but get six vertices;
	// the quad is dropped. Both face up after the Z flip and the reversal.
	ASSERT_EQ(Floor.m_lVertices.size(), 6);
	ASSERT_EQ(Floor.m_lIndices.size(), 6);
	ASSERT_EQ(Floor.m_lNormals.size(), 6);
	for(int i = 0; i < 6; i++)
	{
		EXPECT_EQ(Floor.m_lIndices[i], (uint32)i);
		ExpectVec3(Floor.m_lNormals[i], 0, 1, 0);
	}
	// First floor triangle (0, 2, 1) reversed: points 1, 2, 0 with Z negated.
	ExpectVec3(Floor.m_lVertices[0], 1, 0, 0);
	ExpectVec3(Floor.m_lVertices[1], 0, 0, -1);
	ExpectVec3(Floor.m_lVertices[2], 0, 0, 0);

	// The wall triangle (0, 4, 1) reversed: 1, 4, 0, in the XY plane facing the
	// viewer. The last triangle's tag names no surface, so it keeps tag 0 and
	// lands on the wall as well.
	ASSERT_EQ(Wall.m_lVertices.size(), 6);
	ExpectVec3(Wall.m_lVertices[0], 1, 0, 0);
	ExpectVec3(Wall.m_lVertices[1], 0, 1, 0);
	ExpectVec3(Wall.m_lVertices[4], 1, 1, 0);
	for(int i = 0; i < 6; i++)
		ExpectVec3(Wall.m_lNormals[i], 0, 0, 1);
	EXPECT_EQ(Wall.m_lTexCoords[1], vec2(0.25f, 0.75f));
	EXPECT_EQ(Wall.m_lTexCoords[0], vec2(0, 0));

	ASSERT_EQ(testlog::Lines().size(), 2u);
	EXPECT_NE(testlog::Lines()[0].find("[CModel]: Material: Floor (1, 0)"), std::string::npos);
	EXPECT_NE(testlog::Lines()[1].find("[CModel]: Material: Wall (0, 0)"), std::string::npos);
}

TEST_F(ModelFiles, SurfaceWithoutFacesStaysAsEmptyMesh)
{
	LwoData c;
	c.Chunk("TAGS", LwoTags({"Used"}));
	c.Chunk("PNTS", LwoPoints({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
	c.Chunk("POLS", LwoFaces({{0, 1, 2}}));
	c.Chunk("SURF", LwoSurface("Used"));
	c.Chunk("SURF", LwoSurface("Unused")); // not in the tag list: matches nothing
	std::string Path = Write("one.lwo", LwoForm(c));
	OwnedModel Model;
	ASSERT_TRUE(Model.Read(Path.c_str()));
	ASSERT_EQ(Model.m_lpMeshs.size(), 2);
	EXPECT_EQ(Model.m_lpMeshs[0]->m_lIndices.size(), 3);
	EXPECT_EQ(Model.m_lpMeshs[1]->m_lIndices.size(), 0);
	EXPECT_EQ(Model.m_lpMeshs[1]->m_lNormals.size(), 0);

	// Untagged faces carry tag 0; with no surface on tag 0 they are dropped.
	LwoData d;
	d.Chunk("TAGS", LwoTags({"Other", "Used"}));
	d.Chunk("PNTS", LwoPoints({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
	d.Chunk("POLS", LwoFaces({{0, 1, 2}, {0, 1, 2}}));
	d.Chunk("PTAG", LwoSurfaceTags({{1, 1}}));
	d.Chunk("SURF", LwoSurface("Used"));
	OwnedModel Dropped;
	ASSERT_TRUE(Dropped.Read(Write("dropped.lwo", LwoForm(d)).c_str()));
	ASSERT_EQ(Dropped.m_lpMeshs.size(), 1);
	EXPECT_EQ(Dropped.m_lpMeshs[0]->m_lIndices.size(), 3);
}

TEST_F(ModelFiles, MissingOrBrokenFiles)
{
	OwnedModel Missing;
	EXPECT_FALSE(Missing.Read((m_Dir / "none.lwo").string().c_str()));
	EXPECT_EQ(Missing.m_lpMeshs.size(), 0);

	// Not an object at all: opened, so true, and nothing in it.
	OwnedModel Junk;
	EXPECT_TRUE(Junk.Read(Write("junk.lwo", Bytes{'h', 'e', 'l', 'l', 'o'}).c_str()));
	EXPECT_EQ(Junk.m_lpMeshs.size(), 0);

	// Every cut of a real object converts without trouble.
	Bytes Good = TwoSurfaceObject();
	for(size_t Size = 12; Size < Good.size(); Size += 7)
	{
		OwnedModel Model;
		EXPECT_TRUE(Model.Read(Write("cut.lwo", LwoFixFormLength(Bytes(Good.begin(), Good.begin() + Size))).c_str()));
		for(int i = 0; i < Model.m_lpMeshs.size(); i++)
		{
			CMesh& m = *Model.m_lpMeshs[i];
			EXPECT_EQ(m.m_lVertices.size(), m.m_lNormals.size());
			EXPECT_EQ(m.m_lVertices.size(), m.m_lTexCoords.size());
			EXPECT_EQ(m.m_lIndices.size() % 3, 0);
		}
	}
}
