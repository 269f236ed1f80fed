// LightWave object reader: field readers, chunk structure, faces, maps and
// surfaces, and damaged files. All files are built byte by byte here.

#include <strativ/lwobject.h>
#include <strativ/stream.h>

#include <support/log_lines.h>
#include <support/lwo_builder.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Strativ;

namespace
{

// Collects the log lines written while it lives.
struct LogCapture
{
	LogCapture() { testlog::Start(); }
	int Count(const std::string& Needle) const { return testlog::Count(Needle, "CLWO_File"); }
};

// The reader keeps pointers into the buffer, so the bytes live beside the object.
struct Parsed
{
	Bytes m_Data;
	CLWO_File m_File;
	explicit Parsed(const Bytes& Data) : m_Data(Data)
	{
		m_File.Load(m_Data.data(), (int32)m_Data.size());
		m_File.Process();
	}
	CLWO_Block& Block(int i) { return *m_File.m_lBlocks[i]; }
	CLWO_FaceBuildData& Face(int b, int f) { return *m_File.m_lBlocks[b]->m_lFaceBuildData[f]; }
};

void ExpectVec3(const vec3& v, float x, float y, float z)
{
	EXPECT_FLOAT_EQ(v.x, x);
	EXPECT_FLOAT_EQ(v.y, y);
	EXPECT_FLOAT_EQ(v.z, z);
}

void ExpectVec2(const vec2& v, float x, float y)
{
	EXPECT_FLOAT_EQ(v.x, x);
	EXPECT_FLOAT_EQ(v.y, y);
}

// A small but complete object: two surfaces, a triangle of each, a quad,
// continuous and discontinuous UVs, a texture block with its map name.
LwoData SampleChunks()
{
	LwoData c;
	c.Chunk("TAGS", LwoTags({"Red", "Blue"}));
	c.Chunk("LAYR", LwoData().U16(0).U16(0).F32(0).F32(0).F32(0).S0("layer"));
	c.Chunk("PNTS", LwoPoints({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 2, 3}, {2, 2, 2}}));
	c.Chunk("BBOX", LwoData().F32(0).F32(0).F32(0).F32(1).F32(1).F32(1));
	c.Chunk("VMAP", LwoData().Id("TXUV").U16(2).S0("uvmap").VX(0).F32(0.25f).F32(0.25f).VX(3).F32(1).F32(0));
	c.Chunk("POLS", LwoFaces({{0, 1, 2}, {1, 3, 4}, {0, 1, 3, 2}}));
	c.Chunk("PTAG", LwoSurfaceTags({{0, 0}, {1, 1}, {2, 1}}));
	c.Chunk("VMAD", LwoData().Id("TXUV").U16(2).S0("uvmap").VX(0).VX(0).F32(0.5f).F32(0.125f));
	LwoData Red = LwoSurface("Red");
	Red.Sub("COLR", LwoData().F32(1.0f).F32(0.5f).F32(0.25f).VX(0));
	Red.Sub("TRAN", LwoData().F32(0.25f).VX(0));
	LwoData Block;
	Block.Sub("IMAP", LwoData().S0("\x80").Sub("CHAN", LwoData().Id("COLR")));
	Block.Sub("PROJ", LwoData().U16(5));
	Block.Sub("VMAP", LwoData().S0("uvmap"));
	Red.Sub("BLOK", Block);
	c.Chunk("SURF", Red);
	c.Chunk("SURF", LwoSurface("Blue"));
	return c;
}

} // namespace

TEST(LwoFieldReaders, ReadBigEndianValuesAndAdvance)
{
	const uint8 aShort[] = {0x12, 0x34};
	const uint8 aLong[] = {0xFF, 0x01, 0x02, 0x03};
	const uint8 aHighShort[] = {0xFE, 0xFF};
	struct Case
	{
		const uint8* m_pData;
		int32 m_Value;
		int m_Size;
	} aCases[] = {{aShort, 0x1234, 2}, {aLong, 0x010203, 4}, {aHighShort, 0xFEFF, 2}};
	for(const Case& c : aCases)
	{
		const uint8* p = c.m_pData;
		EXPECT_EQ(Get_vx(p), c.m_Value);
		EXPECT_EQ(Get_vx_move(&p), c.m_Value);
		EXPECT_EQ(p - c.m_pData, c.m_Size);
	}

	const uint8* p = aShort;
	EXPECT_EQ(Get_uint16(p), 0x1234);
	EXPECT_EQ(Get_uint16_move(&p), 0x1234);
	EXPECT_EQ(p, aShort + 2);

	const uint8 aFloat[] = {0x3F, 0x80, 0x00, 0x00};
	EXPECT_EQ(Get_fp32(aFloat), 1.0f);
}

TEST(LwoFieldReaders, StringsSkipTheirPadByte)
{
	// Length with the NUL odd: one pad byte follows.
	const uint8 aData[] = {'a', 'b', 0, 0, 'a', 'b', 'c', 0, 0, 0, 'x'};
	const uint8* p = aData;
	EXPECT_STREQ(Get_s0_move(&p), "ab");
	EXPECT_EQ(p, aData + 4);
	EXPECT_STREQ(Get_s0_move(&p), "abc");
	EXPECT_EQ(p, aData + 8);
	EXPECT_STREQ(Get_s0_move(&p), "");
	EXPECT_EQ(p, aData + 10);
}

TEST(LwoLoad, HeaderMustBeAnLwo2FormOfTheBufferLength)
{
	Bytes Good = LwoForm(SampleChunks());
	struct Case
	{
		const char* m_pName;
		int m_Offset;
		int m_Delta; // added to the byte at m_Offset
		bool m_Accepted;
	} aCases[] = {
		{"intact", 0, 0, true},
		{"length one less", 7, -1, false},
		{"length one more", 7, +1, false},
		{"not FORM", 0, +1, false},
		{"not LWO2", 11, -1, false},
	};
	for(const Case& c : aCases)
	{
		Bytes Data = Good;
		Data[c.m_Offset] = (uint8_t)(Data[c.m_Offset] + c.m_Delta);
		Parsed p(Data);
		EXPECT_EQ(p.m_File.m_lBlocks.size() == 1, c.m_Accepted) << c.m_pName;
		EXPECT_EQ(p.m_File.m_lSurfaces.size() == 2, c.m_Accepted) << c.m_pName;
	}

	for(size_t Size : {0, 4, 11})
	{
		Bytes Short(Good.begin(), Good.begin() + Size);
		Parsed p(LwoFixFormLength(Short));
		EXPECT_EQ(p.m_File.m_lBlocks.size(), 0) << Size;
	}
	Parsed Empty(LwoForm(LwoData()));
	EXPECT_EQ(Empty.m_File.m_lBlocks.size(), 0);
	EXPECT_EQ(Empty.m_File.m_lSurfaces.size(), 0);
}

TEST(LwoLoad, TriangleCornersAreReversedAndConverted)
{
	Parsed p(LwoForm(SampleChunks()));
	ASSERT_EQ(p.m_File.m_lBlocks.size(), 1);
	CLWO_Block& Block = p.Block(0);
	ASSERT_EQ(Block.m_lFaceBuildData.size(), 3);
	EXPECT_EQ(Block.m_NumPolygons, 3);
	EXPECT_EQ(Block.m_NumPoints, 5);

	// File order (1, 3, 4) is stored as (4, 3, 1); point 3 is (1, 2, 3) in the file.
	CLWO_FaceBuildData& Face = p.Face(0, 1);
	EXPECT_TRUE(Face.m_Valid);
	EXPECT_EQ(Face.m_NumVerts, 3);
	EXPECT_EQ(Face.m_VertexIndex[0], 4);
	EXPECT_EQ(Face.m_VertexIndex[1], 3);
	EXPECT_EQ(Face.m_VertexIndex[2], 1);
	ASSERT_EQ(Face.m_lVertices.size(), 3);
	ExpectVec3(Face.m_lVertices[0], 2, 2, -2);
	ExpectVec3(Face.m_lVertices[1], 1, 2, -3);
	ExpectVec3(Face.m_lVertices[2], 1, 0, 0);
	// Normals are not supplied by the file.
	for(int k = 0; k < 3; k++)
		ExpectVec3(Face.m_lNVertices[k], 0, 0, 0);

	// The quad is kept but never valid.
	CLWO_FaceBuildData& Quad = p.Face(0, 2);
	EXPECT_FALSE(Quad.m_Valid);
	EXPECT_EQ(Quad.m_NumVerts, 4);
	EXPECT_EQ(Quad.m_lVertices.size(), 4);
	EXPECT_EQ(Quad.m_VertexIndex[0], 2);
	EXPECT_EQ(Quad.m_VertexIndex[3], 0);
}

TEST(LwoLoad, TextureCoordinatesFlipVAndDiscontinuousValuesWin)
{
	Parsed p(LwoForm(SampleChunks()));
	// Face 0 is (0, 1, 2) stored as (2, 1, 0). Point 0 has (0.25, 0.25) in the
	// continuous map, but this polygon overrides it with (0.5, 0.125).
	CLWO_FaceBuildData& Face0 = p.Face(0, 0);
	ExpectVec2(Face0.m_lTVertices[2], 0.5f, 0.875f);
	// Points no map covers stay at (0, 0).
	ExpectVec2(Face0.m_lTVertices[0], 0, 0);
	ExpectVec2(Face0.m_lTVertices[1], 0, 0);
	// Face 1 has point 3 in slot 1: (1, 0) from the continuous map, v flipped.
	ExpectVec2(p.Face(0, 1).m_lTVertices[1], 1, 1);
	// The quad's first three slots are mapped too; point 0 sits in slot 3,
	// which takes no coordinates.
	ExpectVec2(p.Face(0, 2).m_lTVertices[0], 0, 0);
	ExpectVec2(p.Face(0, 2).m_lTVertices[3], 0, 0);
	ExpectVec2(p.Face(0, 2).m_lTVertices[1], 1, 1);
}

TEST(LwoLoad, PlainContinuousMapIsStoredWithVFlipped)
{
	LwoData c;
	c.Chunk("PNTS", LwoPoints({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
	c.Chunk("POLS", LwoFaces({{0, 1, 2}}));
	c.Chunk("VMAP", LwoData().Id("TXUV").U16(2).S0("uv").VX(1).F32(0.25f).F32(0.25f));
	Parsed p(LwoForm(c));
	ExpectVec2(p.Face(0, 0).m_lTVertices[1], 0.25f, 0.75f);
}

TEST(LwoLoad, SurfacesCarryNameColourMapAndTagIndex)
{
	Parsed p(LwoForm(SampleChunks()));
	ASSERT_EQ(p.m_File.m_lSurfaces.size(), 2);
	CLWO_SurfaceData& Red = *p.m_File.m_lSurfaces[0];
	EXPECT_STREQ(Red.Name, "Red");
	EXPECT_STREQ(Red.FileName, "");
	EXPECT_STREQ(Red.UVMapname, "uvmap");
	EXPECT_FLOAT_EQ(Red.Color.r, 1.0f);
	EXPECT_FLOAT_EQ(Red.Color.g, 0.5f);
	EXPECT_FLOAT_EQ(Red.Color.b, 0.25f);
	EXPECT_FLOAT_EQ(Red.Color.a, 0.75f);
	EXPECT_EQ(Red.m_LWOIDNumber, 0);
	EXPECT_EQ(Red.m_SurfaceIDNumber, 0);

	CLWO_SurfaceData& Blue = *p.m_File.m_lSurfaces[1];
	EXPECT_STREQ(Blue.UVMapname, "");
	EXPECT_EQ(Blue.m_LWOIDNumber, 1);
	EXPECT_EQ(Blue.Color, vec4(255, 255, 255, 255));

	EXPECT_EQ(p.Face(0, 0).m_Surf, 0);
	EXPECT_EQ(p.Face(0, 1).m_Surf, 1);
	EXPECT_EQ(p.Face(0, 2).m_Surf, 1);
}

TEST(LwoLoad, SurfaceDetails)
{
	LwoData c;
	c.Chunk("TAGS", LwoTags({"A", "B"}));
	c.Chunk("PNTS", LwoPoints({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
	c.Chunk("POLS", LwoFaces({{0, 1, 2}, {0, 1, 2}}));
	// Tag 5 names no surface: the polygon keeps tag 0.
	c.Chunk("PTAG", LwoSurfaceTags({{0, 1}, {1, 5}}));
	// An odd-length sub-chunk is padded; the walk stops at the end of the
	// first texture block, so the later colour is never read.
	LwoData A = LwoSurface("A");
	A.Sub("XXXX", LwoData().U8(1).U8(2).U8(3));
	A.Sub("TRAN", LwoData().F32(0.5f).VX(0));
	A.Sub("BLOK", LwoData().Sub("IMAP", LwoData().S0("")));
	A.Sub("COLR", LwoData().F32(0).F32(0).F32(0).VX(0));
	c.Chunk("SURF", A);
	c.Chunk("SURF", LwoData().S0("").S0("")); // no name: skipped
	c.Chunk("SURF", LwoData().S0("B").S0("source"));
	c.Chunk("SURF", LwoSurface("NotTagged"));
	Parsed p(LwoForm(c));

	ASSERT_EQ(p.m_File.m_lSurfaces.size(), 3);
	CLWO_SurfaceData& A0 = *p.m_File.m_lSurfaces[0];
	EXPECT_EQ(A0.Color, vec4(255, 255, 255, 0.5f));
	EXPECT_STREQ(A0.UVMapname, "");
	EXPECT_STREQ(p.m_File.m_lSurfaces[1]->FileName, "source");
	EXPECT_EQ(p.m_File.m_lSurfaces[1]->m_LWOIDNumber, 1);
	EXPECT_EQ(p.m_File.m_lSurfaces[2]->m_LWOIDNumber, -1);
	EXPECT_EQ(p.Face(0, 0).m_Surf, 1);
	EXPECT_EQ(p.Face(0, 1).m_Surf, 0);
}

TEST(LwoLoad, EveryPointChunkStartsABlock)
{
	LwoData c;
	c.Chunk("TAGS", LwoTags({"S"}));
	c.Chunk("PNTS", LwoPoints({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
	c.Chunk("POLS", LwoFaces({{0, 1, 2}}));
	c.Chunk("LAYR", LwoData().U16(1).U16(0)); // layers do not start blocks
	c.Chunk("PNTS", LwoPoints({{5, 5, 5}, {6, 5, 5}, {5, 6, 5}, {7, 7, 7}}));
	c.Chunk("POLS", LwoFaces({{3, 2, 1}, {0, 1, 2}}));
	c.Chunk("VMAP", LwoData().Id("TXUV").U16(2).S0("uv").VX(3).F32(0.5f).F32(0.5f));
	c.Chunk("VMAP", LwoData().Id("MORF").U16(3).S0("morph").VX(3).F32(9).F32(9).F32(9));
	c.Chunk("PTAG", LwoData().Id("PART").VX(0).U16(0)); // other tag types are not read
	Parsed p(LwoForm(c));

	ASSERT_EQ(p.m_File.m_lBlocks.size(), 2);
	EXPECT_EQ(p.Block(0).m_lFaceBuildData.size(), 1);
	EXPECT_EQ(p.Block(0).m_NumPoints, 3);
	ASSERT_EQ(p.Block(1).m_lFaceBuildData.size(), 2);
	EXPECT_EQ(p.Block(1).m_NumPoints, 4);
	EXPECT_EQ(p.Block(1).m_lChunks.size(), 4); // PNTS, POLS, TXUV and MORF maps

	ExpectVec3(p.Face(1, 0).m_lVertices[2], 7, 7, -7);
	ExpectVec2(p.Face(1, 0).m_lTVertices[2], 0.5f, 0.5f);
	// The first block's faces are untouched by the second block's map.
	ExpectVec2(p.Face(0, 0).m_lTVertices[0], 0, 0);
	ExpectVec3(p.Face(0, 0).m_lVertices[0], 0, 1, 0);
}

TEST(LwoLoad, PadBytesAndLongIndexForms)
{
	LwoData c;
	// Odd-length chunks with their pad bytes, and tags of odd and even length.
	c.Chunk("ZZZZ", LwoData().U8(7));
	c.Chunk("TAGS", LwoTags({"odd", "even", ""}));
	c.Chunk("PNTS", LwoPoints({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
	// Four-byte index form, and flag bits in the corner count word.
	LwoData Faces;
	Faces.Id("FACE").U16(0xFC00 | 3).VX(0, true).VX(1).VX(2, true);
	c.Chunk("POLS", Faces);
	c.Chunk("PTAG", LwoData().Id("SURF").VX(0, true).U16(1));
	c.Chunk("SURF", LwoSurface("even"));
	Parsed p(LwoForm(c));

	ASSERT_EQ(p.m_File.m_lTags.size(), 3);
	EXPECT_STREQ(p.m_File.m_lTags[0], "odd");
	EXPECT_STREQ(p.m_File.m_lTags[1], "even");
	EXPECT_STREQ(p.m_File.m_lTags[2], "");
	ASSERT_EQ(p.m_File.m_lBlocks.size(), 1);
	CLWO_FaceBuildData& Face = p.Face(0, 0);
	EXPECT_TRUE(Face.m_Valid);
	EXPECT_EQ(Face.m_VertexIndex[0], 2);
	EXPECT_EQ(Face.m_VertexIndex[2], 0);
	EXPECT_EQ(Face.m_Surf, 1);
}

TEST(LwoLoad, PolygonsOfEveryCornerCountKeepTheirNumbers)
{
	LwoData c;
	c.Chunk("TAGS", LwoTags({"a", "b"}));
	c.Chunk("PNTS", LwoPoints({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}, {2, 1, 0}, {3, 0, 0}, {3, 1, 0}}));
	c.Chunk("POLS", LwoFaces({{0}, {0, 1}, {0, 1, 2, 3, 4, 5, 6, 7}, {}, {5, 6, 7}}));
	// A seven-corner polygon in a chunk of another type is ignored entirely.
	c.Chunk("POLS", LwoData().Id("PTCH").U16(3).VX(0).VX(1).VX(2));
	c.Chunk("PTAG", LwoSurfaceTags({{4, 1}}));
	c.Chunk("SURF", LwoSurface("b"));
	Parsed p(LwoForm(c));

	CLWO_Block& Block = p.Block(0);
	ASSERT_EQ(Block.m_lFaceBuildData.size(), 5);
	EXPECT_EQ(p.Face(0, 0).m_NumVerts, 1);
	EXPECT_EQ(p.Face(0, 0).m_VertexIndex[0], -1); // a single corner names no point
	EXPECT_EQ(p.Face(0, 1).m_VertexIndex[0], 1);
	EXPECT_EQ(p.Face(0, 2).m_NumVerts, 8);
	EXPECT_EQ(p.Face(0, 3).m_NumVerts, 0);
	for(int f = 0; f < 4; f++)
		EXPECT_FALSE(p.Face(0, f).m_Valid) << f;
	// The eight-corner polygon still counts, so tag and corners of polygon 4 match.
	CLWO_FaceBuildData& Last = p.Face(0, 4);
	EXPECT_TRUE(Last.m_Valid);
	EXPECT_EQ(Last.m_Surf, 1);
	ExpectVec3(Last.m_lVertices[0], 3, 1, 0);
}

TEST(LwoLoad, LoadFromStream)
{
	Bytes Data = LwoForm(SampleChunks());
	CLWO_File File;
	CMemoryReader Reader(Data.data(), (int32)Data.size());
	EXPECT_TRUE(LoadLWOFile(Reader, File));
	ASSERT_EQ(File.m_lBlocks.size(), 1);
	EXPECT_EQ(File.m_lBlocks[0]->m_lFaceBuildData.size(), 3);
	EXPECT_EQ(File.m_lSurfaces.size(), 2);

	CLWO_File Missing;
	CFileReader NoFile("does/not/exist.lwo");
	EXPECT_FALSE(LoadLWOFile(NoFile, Missing));
	EXPECT_EQ(Missing.m_lBlocks.size(), 0);
}

// ---------------------------------------------------------------------------
// Damaged files: the bad piece goes with one log line, the rest stays.

TEST(LwoDamaged, BadIndicesAreSkippedWithOneLogLinePerKind)
{
	LwoData c;
	c.Chunk("TAGS", LwoTags({"S"}));
	c.Chunk("PNTS", LwoPoints({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
	c.Chunk("POLS", LwoFaces({{0, 1, 2}, {0, 1, 9}, {2, 1, 0}}));
	c.Chunk("VMAP", LwoData().Id("TXUV").U16(2).S0("uv").VX(7).F32(1).F32(1).VX(1).F32(0.5f).F32(0.5f));
	c.Chunk("VMAD", LwoData().Id("TXUV").U16(2).S0("uv").VX(0).VX(40).F32(1).F32(1).VX(9).VX(0).F32(1).F32(1));
	c.Chunk("PTAG", LwoSurfaceTags({{0, 0}, {300, 0}, {2, 0}}));
	c.Chunk("SURF", LwoSurface("S"));
	LogCapture Log;
	Parsed p(LwoForm(c));

	CLWO_Block& Block = p.Block(0);
	ASSERT_EQ(Block.m_lFaceBuildData.size(), 3);
	EXPECT_TRUE(p.Face(0, 0).m_Valid);
	EXPECT_FALSE(p.Face(0, 1).m_Valid); // point 9 does not exist
	EXPECT_TRUE(p.Face(0, 2).m_Valid);
	ExpectVec2(p.Face(0, 0).m_lTVertices[1], 0.5f, 0.5f);
	ExpectVec2(p.Face(0, 0).m_lTVertices[0], 0, 0);
	EXPECT_EQ(Log.Count("polygon 1 refers to point 9 of 3"), 1);
	EXPECT_EQ(Log.Count("point 7 of 3"), 1);
	// Both bad discontinuous entries share one line that names the first.
	EXPECT_EQ(Log.Count("point 0 of 3, polygon 40 of 3 skipped (2 entries in all)"), 1);
	EXPECT_EQ(Log.Count("polygon 300 of 3"), 1);
	EXPECT_EQ(testlog::Lines().size(), 4u);
}

TEST(LwoDamaged, FaultsOfManyElementsAreLoggedOncePerFileWithACount)
{
	// Two layers. The first: one good triangle and 500 with a missing point,
	// a subdivision-surface chunk whose tags name polygons the reader never
	// builds, and vertex maps full of points that do not exist.
	LwoData c;
	c.Chunk("TAGS", LwoTags({"S"}));
	c.Chunk("PNTS", LwoPoints({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
	std::vector<std::vector<uint32_t>> lFaces = {{0, 1, 2}};
	for(int i = 0; i < 500; i++)
		lFaces.push_back({0, 1, 9});
	c.Chunk("POLS", LwoFaces(lFaces));
	LwoData Subd;
	Subd.Id("SUBD");
	for(int i = 0; i < 1000; i++)
		Subd.U16(4).VX(0).VX(1).VX(2).VX(0);
	c.Chunk("POLS", Subd);
	std::vector<std::pair<uint32_t, unsigned>> lTags = {{0, 0}};
	for(uint32_t i = 0; i < 1000; i++)
		lTags.push_back({501 + i, 0});
	c.Chunk("PTAG", LwoSurfaceTags(lTags));
	LwoData Map, Discontinuous;
	Map.Id("TXUV").U16(2).S0("uv");
	Discontinuous.Id("TXUV").U16(2).S0("uv");
	for(int i = 0; i < 300; i++)
		Map.VX(7).F32(1).F32(1);
	for(int i = 0; i < 200; i++)
		Discontinuous.VX(9).VX(0).F32(1).F32(1);
	c.Chunk("VMAP", Map);
	c.Chunk("VMAD", Discontinuous);
	// The second layer repeats the tag fault once more.
	c.Chunk("PNTS", LwoPoints({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
	c.Chunk("POLS", LwoFaces({{0, 1, 2}}));
	c.Chunk("PTAG", LwoSurfaceTags({{0, 0}, {1, 0}}));
	c.Chunk("SURF", LwoSurface("S"));

	LogCapture Log;
	Parsed p(LwoForm(c));
	ASSERT_EQ(p.m_File.m_lBlocks.size(), 2);
	ASSERT_EQ(p.Block(0).m_lFaceBuildData.size(), 501);
	EXPECT_TRUE(p.Face(0, 0).m_Valid);
	EXPECT_FALSE(p.Face(0, 500).m_Valid);

	// One line per kind of fault, naming the first case and the count.
	EXPECT_EQ(Log.Count("polygon 1 refers to point 9 of 3, polygon not used (500 polygons in all)"), 1);
	EXPECT_EQ(Log.Count("tag 0 for polygon 501 of 501 skipped (1001 tags in all)"), 1);
	EXPECT_EQ(Log.Count("vertex map 'uv': point 7 of 3 skipped (300 entries in all)"), 1);
	EXPECT_EQ(Log.Count("discontinuous vertex map 'uv': point 9 of 3, polygon 0 of 501 skipped (200 entries in all)"), 1);
	EXPECT_EQ(testlog::Lines().size(), 4u) << testlog::All();
}

TEST(LwoDamaged, BrokenStructureKeepsWhatCameBefore)
{
	struct Case
	{
		const char* m_pName;
		LwoData m_Chunks;
		int m_Surfaces;
		int m_Tags;
		int m_Faces;
	};
	std::vector<Case> lCases;
	{
		LwoData c; // a tag without its NUL
		c.Chunk("TAGS", LwoData().S0("good").U8('b').U8('a'));
		lCases.push_back({"tag without end", c, 0, 1, 0});
	}
	{
		LwoData c; // a chunk that claims more than the file holds
		c.Chunk("TAGS", LwoTags({"S"}));
		c.Chunk("SURF", LwoSurface("S"));
		c.Id("PNTS").U32(1000).F32(0);
		lCases.push_back({"chunk past the end", c, 1, 1, 0});
	}
	{
		LwoData c; // a sub-chunk longer than its surface
		LwoData s = LwoSurface("S");
		s.Id("COLR").U16(200).F32(0.5f);
		c.Chunk("SURF", s);
		c.Chunk("SURF", LwoSurface("T"));
		lCases.push_back({"sub-chunk past the surface", c, 2, 0, 0});
	}
	{
		LwoData c; // a surface name without its NUL
		c.Chunk("SURF", LwoData().U8('x').U8('y'));
		c.Chunk("SURF", LwoSurface("T"));
		lCases.push_back({"surface name without end", c, 1, 0, 0});
	}
	{
		LwoData c; // a polygon cut off inside its chunk; the one before stays
		c.Chunk("PNTS", LwoPoints({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
		c.Chunk("POLS", LwoFaces({{0, 1, 2}}).U16(3).VX(0));
		lCases.push_back({"polygon cut off", c, 0, 0, 1});
	}
	for(Case& c : lCases)
	{
		LogCapture Log;
		Parsed p(LwoForm(c.m_Chunks));
		EXPECT_EQ(p.m_File.m_lSurfaces.size(), c.m_Surfaces) << c.m_pName;
		EXPECT_EQ(p.m_File.m_lTags.size(), c.m_Tags) << c.m_pName;
		int Faces = p.m_File.m_lBlocks.size() ? p.Block(0).m_lFaceBuildData.size() : 0;
		EXPECT_EQ(Faces, c.m_Faces) << c.m_pName;
		EXPECT_EQ(testlog::Lines().size(), 1u) << c.m_pName;
	}
}

TEST(LwoDamaged, TruncatedAndCorruptedFilesNeverReadOutside)
{
	// Every cut of the sample (with the header length made to agree) and every
	// byte replaced by a few telling values. The buffers are exactly as long as
	// the data, so an overread shows up under the address sanitizer.
	Bytes Good = LwoForm(SampleChunks());
	for(size_t Size = 12; Size < Good.size(); Size++)
	{
		Parsed p(LwoFixFormLength(Bytes(Good.begin(), Good.begin() + Size)));
		for(int b = 0; b < p.m_File.m_lBlocks.size(); b++)
			for(int f = 0; f < p.Block(b).m_lFaceBuildData.size(); f++)
			{
				CLWO_FaceBuildData& Face = p.Face(b, f);
				EXPECT_EQ(Face.m_lVertices.size(), Face.m_NumVerts);
				EXPECT_EQ(Face.m_lTVertices.size(), Face.m_NumVerts);
			}
	}
	// Cutting the original without fixing the length is refused outright.
	Parsed Cut(Bytes(Good.begin(), Good.end() - 1));
	EXPECT_EQ(Cut.m_File.m_lBlocks.size(), 0);

	for(size_t i = 12; i < Good.size(); i++)
	{
		for(uint8_t Value : {0x00, 0x01, 0x7F, 0xFF})
		{
			Bytes Data = Good;
			Data[i] = Value;
			Parsed p(Data);
			(void)p;
		}
	}
}
