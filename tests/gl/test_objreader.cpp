// Wavefront OBJ polygons: reading the corner forms and drawing them with GL.

#include <strativ/model.h>

#include <support/gl_context.h>
#include <support/log_lines.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace Strativ;

namespace
{

class ObjFiles : public ::testing::Test
{
protected:
	std::filesystem::path m_Dir;

	void SetUp() override
	{
		const ::testing::TestInfo* pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
		// The folder is emptied before use, so files left behind by an earlier run of the same
		// test cannot be read by mistake.
		m_Dir = std::filesystem::path(TEST_BINARY_DIR) / "test_objreader_files" / pInfo->name();
		std::filesystem::remove_all(m_Dir);
		std::filesystem::create_directories(m_Dir);
	}
	// Removing the folder again keeps one test's files out of the next run, since each test reuses
	// the name derived from its own test name.
	void TearDown() override { std::filesystem::remove_all(m_Dir); }

	// The file is opened in binary mode and the text is written byte for byte. This lets "\r\n"
	// endings and a missing final newline reach the reader unchanged. The full path is returned
	// for ReadObj or for later checks.
	std::string Write(const char* pName, const std::string& Text)
	{
		std::string Path = (m_Dir / pName).string();
		FILE* pFile = fopen(Path.c_str(), "wb");
		fwrite(Text.data(), 1, Text.size(), pFile);
		fclose(pFile);
		return Path;
	}

	// Reads one file into a fresh polygon list.
	CObjPoly Read(const std::string& Text)
	{
		CObjPoly Obj;
		// A failed read is reported through EXPECT rather than ASSERT, so the object is still
		// returned and the caller's size checks report what was kept.
		EXPECT_TRUE(Obj.ReadObj(Write("in.obj", Text).c_str()));
		return Obj;
	}
};

// Each component is compared with EXPECT_FLOAT_EQ, which allows a few ULPs of difference, so a
// computed centre such as 2/3 still matches.
void ExpectVec3(const vec3& v, float x, float y, float z)
{
	EXPECT_FLOAT_EQ(v.x, x);
	EXPECT_FLOAT_EQ(v.y, y);
	EXPECT_FLOAT_EQ(v.z, z);
}

// Positions 1 to 4 in file order are (0,0,0), (1,0,0), (1,1,0) and (0,1,0).
const char* SQUARE = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

} // namespace

TEST_F(ObjFiles, CornerFormsAllGiveThePositionNumber)
{
	const char* aFaces[] = {
		"f 1/1/1 2/2/2 3/3/3",
		"f 1//7 2//8 3//9",
		"f 1/4 2/5 3/6",
		"f 1 2 3",        // bare numbers
		"f 1  2/2 3//3 ", // mixed, doubled and trailing blanks
		"f 1\t2\t3",
	};
	for(const char* pFace : aFaces)
	{
		CObjPoly Obj = Read(std::string(SQUARE) + pFace + "\n");
		ASSERT_EQ(Obj.m_lPolys.size(), 1) << pFace;
		const CObjPoly::CPoly& Poly = Obj.m_lPolys[0];
		EXPECT_EQ(Poly.m_NumVertices, 3) << pFace;
		ExpectVec3(Poly.m_Vertices[0], 0, 0, 0);
		ExpectVec3(Poly.m_Vertices[1], 1, 0, 0);
		ExpectVec3(Poly.m_Vertices[2], 1, 1, 0);
		// The centre is the mean of the three corners: x = (0+1+1)/3 = 2/3 and y = (0+0+1)/3 =
		// 1/3.
		ExpectVec3(Poly.m_Center, 2.0f / 3.0f, 1.0f / 3.0f, 0);
	}
}

TEST_F(ObjFiles, PolygonsKeepAtMostSixCorners)
{
	std::string Text = "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 3 0 0\nv 4 0 0\nv 5 0 0\nv 6 0 0\nv 7 0 0\n";
	// The third face names positions 0 and 99, which do not exist, but only as its seventh and
	// eighth corners; it still counts as a polygon.
	CObjPoly Obj = Read(Text + "f 1// 2// 3// 4//\nf 1 2 3 4 5 6 7 8\nf 8 7 6 5 4 3 0 99\n");
	ASSERT_EQ(Obj.m_lPolys.size(), 3);
	EXPECT_EQ(Obj.m_lPolys[0].m_NumVertices, 4);
	// The centre of positions 1 to 4, at x = 0..3, is (0+1+2+3)/4 = 1.5.
	ExpectVec3(Obj.m_lPolys[0].m_Center, 1.5f, 0, 0);
	EXPECT_EQ(Obj.m_lPolys[1].m_NumVertices, 6);
	ExpectVec3(Obj.m_lPolys[1].m_Vertices[5], 5, 0, 0);
	// Corner six is position 6 at x = 5, and the centre of x = 0..5 is 15/6 = 2.5.
	ExpectVec3(Obj.m_lPolys[1].m_Center, 2.5f, 0, 0);
	// Corners past the sixth are not even looked at.
	EXPECT_EQ(Obj.m_lPolys[2].m_NumVertices, 6);
}

TEST_F(ObjFiles, EveryLineStartingWithVIsAPosition)
{
	// Texture and normal lines take position numbers too; blanks split words
	// one by one and missing words read as zero.
	CObjPoly Obj = Read("# comment\ng group\nv 1 2 3\r\nvt 0.5 0.25\nvn  7 8\nusemtl x\ns 1\n\nf 1 2 3\n");
	ASSERT_EQ(Obj.m_lPolys.size(), 1);
	ExpectVec3(Obj.m_lPolys[0].m_Vertices[0], 1, 2, 3);
	ExpectVec3(Obj.m_lPolys[0].m_Vertices[1], 0.5f, 0.25f, 0);
	// The doubled blank after "vn" makes an empty first word, which reads as x = 0, so 7 and 8
	// move to y and z.
	ExpectVec3(Obj.m_lPolys[0].m_Vertices[2], 0, 7, 8);
}

// Each bad face sits between two good ones. Both good faces must survive, and exactly one log
// line, tagged CObjPoly, must name the problem.
TEST_F(ObjFiles, BadCornerNumbersDropTheFaceWithALogLine)
{
	struct Case
	{
		const char* m_pFace;
		const char* m_pLog;
	} aCases[] = {
		{"f 1 2 0", "corner 3 refers to position 0 of 4"},
		{"f -1 -2 -3", "corner 1 refers to position -1 of 4"},
		{"f 1/1 5/5 2/2", "corner 2 refers to position 5 of 4"},
		{"f", "face without corners"},
	};
	for(const Case& c : aCases)
	{
		// Capture starts again for each case, so the single-line count checks only that case's
		// face.
		testlog::Start();
		CObjPoly Obj = Read(std::string(SQUARE) + "f 1 2 3\n" + c.m_pFace + "\nf 2 3 4\n");
		EXPECT_EQ(Obj.m_lPolys.size(), 2) << c.m_pFace;
		EXPECT_EQ(testlog::Count(c.m_pLog, "CObjPoly"), 1) << testlog::All();
		EXPECT_EQ(testlog::Lines().size(), 1u) << testlog::All();
	}
}

TEST_F(ObjFiles, FacesSeeOnlyPositionsReadBeforeThemInTheSameFile)
{
	CObjPoly Obj;
	// The first face refers to positions that are not yet read, so only "f 2 3 4" is kept.
	ASSERT_TRUE(Obj.ReadObj(Write("a.obj", std::string("f 1 2 3\n") + SQUARE + "f 2 3 4\n").c_str()));
	EXPECT_EQ(Obj.m_lPolys.size(), 1);
	// A second file appends, and starts its own numbering.
	ASSERT_TRUE(Obj.ReadObj(Write("b.obj", "v 9 9 9\nv 8 8 8\nv 7 7 7\nf 3 2 1\nf 4 1 2").c_str()));
	ASSERT_EQ(Obj.m_lPolys.size(), 2);
	// "f 3 2 1" starts at b.obj's own third position, (7,7,7), and not at a.obj's third.
	ExpectVec3(Obj.m_lPolys[1].m_Vertices[0], 7, 7, 7);

	// An empty file adds nothing; a missing one says so.
	ASSERT_TRUE(Obj.ReadObj(Write("empty.obj", "").c_str()));
	EXPECT_EQ(Obj.m_lPolys.size(), 2);
	testlog::Start();
	// A missing file returns false, keeps the existing polygons and logs one line that contains
	// the file's name.
	EXPECT_FALSE(Obj.ReadObj((m_Dir / "missing.obj").string().c_str()));
	EXPECT_EQ(Obj.m_lPolys.size(), 2);
	EXPECT_EQ(testlog::Count("missing.obj", "CObjPoly"), 1);
}

// ---------------------------------------------------------------------------
// Drawing, read back from a real GL context.

namespace
{

// With identity matrices, positions are used directly as normalised device coordinates. Depth,
// texturing, culling and blending are off, so only coverage decides whether a pixel turns white
// over black.
void BeginFrame()
{
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
	glDisable(GL_DEPTH_TEST);
	glDisable(GL_TEXTURE_2D);
	glDisable(GL_CULL_FACE);
	glDisable(GL_BLEND);
	glClearColor(0, 0, 0, 1);
	glClear(GL_COLOR_BUFFER_BIT);
	glColor4f(1, 1, 1, 1);
}

// Pixel at a point given in normalised device coordinates.
bool Lit(float x, float y)
{
	// Coordinate -1 maps to pixel 0 and +1 to the full size. For example, on a target 100 pixels
	// wide, x = -0.6 maps to (0.4 * 0.5 * 100) = pixel 20.
	int px = (int)((x + 1.0f) * 0.5f * TestGLWidth());
	int py = (int)((y + 1.0f) * 0.5f * TestGLHeight());
	// Only exact opaque white, the colour set in BeginFrame, counts as lit.
	return TestReadPixel(px, py) == 0xFFFFFFFFu;
}

} // namespace

TEST_F(ObjFiles, PolygonsAreDrawnAsFansAroundTheFirstCorner)
{
	REQUIRE_GL_CONTEXT();
	// An arrowhead with its notch at corner 2: only a fan around corner 0
	// leaves the notch empty.
	CObjPoly Obj = Read("v 0 0.8 0\nv -0.8 -0.8 0\nv 0 -0.2 0\nv 0.8 -0.8 0\nf 1// 2// 3// 4//\n");
	BeginFrame();
	Obj.RenderPolys();
	EXPECT_EQ(TestGLError(), (GLenum)GL_NO_ERROR);
	EXPECT_TRUE(Lit(0, 0.3f));
	EXPECT_TRUE(Lit(-0.6f, -0.6f));
	EXPECT_TRUE(Lit(0.6f, -0.6f));
	EXPECT_FALSE(Lit(0, -0.5f));
	EXPECT_FALSE(Lit(-0.7f, 0.5f));
}

TEST_F(ObjFiles, PolygonsOfFewerThanThreeCornersDrawNothing)
{
	REQUIRE_GL_CONTEXT();
	CObjPoly Obj = Read("v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv 0.5 0.5 0\nv 0.9 0.5 0\nv 0.5 0.9 0\n"
						"f 1 2\nf 3\nf 4 5 6\n");
	ASSERT_EQ(Obj.m_lPolys.size(), 3);
	BeginFrame();
	Obj.RenderPolys();
	EXPECT_EQ(TestGLError(), (GLenum)GL_NO_ERROR);
	// The point (0.5,-0.5) lies inside the triangle of positions 1, 2 and 3, so it would be lit if
	// the two short faces were joined into one triangle.
	EXPECT_FALSE(Lit(0.5f, -0.5f));
	EXPECT_TRUE(Lit(0.6f, 0.6f)); // the triangle after them still draws
}

TEST_F(ObjFiles, DebugRenderDrawsTheCentres)
{
	REQUIRE_GL_CONTEXT();
	CObjPoly Empty;
	BeginFrame();
	Empty.DebugRender();
	Empty.RenderPolys();
	EXPECT_EQ(TestGLError(), (GLenum)GL_NO_ERROR);
	EXPECT_FALSE(Lit(0, 0));

	CObjPoly Obj = Read("v -0.5 -0.5 0\nv 0.5 -0.5 0\nv 0.5 0.5 0\nv -0.5 0.5 0\nf 1 2 3 4\n");
	BeginFrame();
	// A 3-pixel point still covers the pixel Lit samples if rasterisation shifts the centre by one
	// pixel.
	glPointSize(3);
	Obj.DebugRender();
	glPointSize(1);
	EXPECT_EQ(TestGLError(), (GLenum)GL_NO_ERROR);
	EXPECT_TRUE(Lit(0, 0));
	// The point (0.3,0.3) lies inside the square, so DebugRender must draw only the centre and not
	// fill the face.
	EXPECT_FALSE(Lit(0.3f, 0.3f));
}
