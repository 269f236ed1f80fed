// Render targets, 2D mode, bitmap text and the debugging aids, drawn by the
// real Mesa driver and read back.
#include <strativ/ogldevice.h>

#include <shared/demosys.h>

#include <gtest/gtest.h>

#include <support/scratch_dir.h>
#include "support/gl_context.h"
#include "support/log_lines.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Strativ;

namespace
{

// Fixture for tests that draw through the global device `gl` on a live GL context and read the
// result back; each test starts from the default framebuffer, identity matrices and a cleared
// black window.
class RenderTarget : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// Comes first so that nothing below touches GL when no context exists.
		REQUIRE_GL_CONTEXT();
		testlog::Start();
		// The result is dropped on purpose, so that the GL_NO_ERROR check in TearDown only reports
		// errors raised during the test itself.
		TestGLError();
		gl.ClearState();
		// Unbinding any target left by an earlier test lets the viewport and clear below reach the
		// window.
		gl.SetRenderTarget(nullptr);
		glViewport(0, 0, TestGLWidth(), TestGLHeight());
		glMatrixMode(GL_PROJECTION);
		glLoadIdentity();
		glMatrixMode(GL_MODELVIEW);
		glLoadIdentity();
		glClearColor(0, 0, 0, 1);
		glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
	}

	void TearDown() override
	{
		// SetUp may have stopped before a context existed, and then there is no GL state to check
		// or reset.
		if(!TestGLContext())
			return;
		EXPECT_EQ(TestGLError(), (GLenum)GL_NO_ERROR);
		// Resetting the target and state here keeps a failed test from leaving its framebuffer
		// bound for the next one.
		gl.SetRenderTarget(nullptr);
		gl.ClearState();
	}

	// Frees what CreateRenderTarget made: each colour slot and the depth texture are deleted only
	// when their id is above zero (unused slots hold -1), then the framebuffer, then the record
	// itself.
	static void DeleteTarget(CRenderTarget* pTarget)
	{
		for(int i = 0; i < RENDERTARGET_MAXCOLOR; i++)
			if(pTarget->m_aColorTextures[i].m_id > 0)
			{
				GLuint Name = (GLuint)pTarget->m_aColorTextures[i].m_id;
				glDeleteTextures(1, &Name);
			}
		if(pTarget->m_DepthTexture.m_id > 0)
		{
			GLuint Name = (GLuint)pTarget->m_DepthTexture.m_id;
			glDeleteTextures(1, &Name);
		}
		GLuint Fbo = pTarget->m_FrameBufferID;
		glDeleteFramebuffersEXT(1, &Fbo);
		delete pTarget;
	}

	// Window y of pixel row y counted from the top.
	static int Row(int y) { return TestGLHeight() - 1 - y; }
};

// Field-by-field equality of two texture records, used to check that m_ColorTexture holds the same
// values as colour slot 0.
bool SameRecord(const CTexture& a, const CTexture& b)
{
	return a.m_id == b.m_id && a.m_MinFilter == b.m_MinFilter && a.m_MagFilter == b.m_MagFilter &&
		a.m_WrapS == b.m_WrapS && a.m_WrapT == b.m_WrapT && a.m_Width == b.m_Width &&
		a.m_Height == b.m_Height && a.m_Type == b.m_Type;
}

// A 32 x 16 target with only colour slot 0 gets a linear-filtered, clamped 2D texture, and
// rendering into it does not reach the window.
TEST_F(RenderTarget, OneColourSlotRendersAndIsCopiedToTheColourRecord)
{
	CRenderTarget* pTarget = gl.CreateRenderTarget(32, 16, 0, GL_RGBA8, 0, 0, 0, 0, 0);
	ASSERT_NE(pTarget, nullptr);
	EXPECT_EQ(testlog::Count("FBO status"), 0) << testlog::All();
	// Creating a target leaves the default framebuffer bound.
	EXPECT_EQ(GetInt(GL_FRAMEBUFFER_BINDING_EXT), 0);
	EXPECT_EQ(pTarget->m_Width, 32);
	EXPECT_EQ(pTarget->m_Height, 16);
	EXPECT_EQ(pTarget->m_DepthTexture.m_id, -1);
	const CTexture& Color = pTarget->m_aColorTextures[0];
	EXPECT_GT(Color.m_id, 0);
	EXPECT_EQ(Color.m_MinFilter, GL_LINEAR);
	EXPECT_EQ(Color.m_WrapS, GL_CLAMP);
	EXPECT_EQ(Color.m_Width, 32);
	EXPECT_EQ(Color.m_Type, GL_TEXTURE_2D);
	EXPECT_TRUE(SameRecord(pTarget->m_ColorTexture, Color));
	for(int i = 1; i < RENDERTARGET_MAXCOLOR; i++)
		EXPECT_EQ(pTarget->m_aColorTextures[i].m_id, -1);
	// Unit 0 keeps the last texture made, enabled.
	EXPECT_EQ(GetInt(GL_TEXTURE_BINDING_2D), Color.m_id);
	EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
	// Turned off again so that the texture left enabled by creation does not texture later draws.
	glDisable(GL_TEXTURE_2D);

	EXPECT_EQ(gl.SetRenderTarget(pTarget), nullptr);
	EXPECT_EQ(GetInt(GL_FRAMEBUFFER_BINDING_EXT), (int)pTarget->m_FrameBufferID);
	EXPECT_EQ(GetInt(GL_DRAW_BUFFER0), GL_COLOR_ATTACHMENT0_EXT);
	EXPECT_EQ(GetInt(GL_DRAW_BUFFER1), GL_NONE);
	glViewport(0, 0, 32, 16);
	glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
	glClear(GL_COLOR_BUFFER_BIT);

	EXPECT_EQ(gl.SetRenderTarget(nullptr), pTarget);
	EXPECT_EQ(gl.m_pRenderTarget, nullptr);
	EXPECT_EQ(GetInt(GL_FRAMEBUFFER_BINDING_EXT), 0);
	// The window pixel is still the black from SetUp, because the green clear went to the target.
	EXPECT_EQ(TestReadPixel(1, 1), 0x000000ffu) << "the window is untouched";

	// Reads the whole texture back as RGBA bytes: byte 0 is red and byte 1 is green of the first
	// texel, and size - 3 is the green byte of the last texel, so both corners must be green.
	std::vector<unsigned char> Texels(32 * 16 * 4);
	glBindTexture(GL_TEXTURE_2D, Color.m_id);
	glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, Texels.data());
	EXPECT_EQ(Texels[0], 0);
	EXPECT_EQ(Texels[1], 255);
	EXPECT_EQ(Texels[Texels.size() - 3], 255);
	DeleteTarget(pTarget);
}

// Depth plus slots 0 and 2 with slot 1 empty: the draw-buffer list keeps its positions, so
// GL_DRAW_BUFFER1 is GL_NONE and slot 2 still sits at GL_DRAW_BUFFER2.
TEST_F(RenderTarget, SeveralSlotsGetTheirDrawBuffersAndReceiveTheirOwnOutput)
{
	CRenderTarget* pTarget = gl.CreateRenderTarget(8, 8, GL_DEPTH_COMPONENT24, GL_RGBA8, 0, GL_RGBA8, 0, 0, 0);
	EXPECT_EQ(testlog::Count("FBO status"), 0) << testlog::All();
	EXPECT_GT(pTarget->m_DepthTexture.m_id, 0);
	EXPECT_EQ(pTarget->m_DepthTexture.m_MinFilter, GL_NEAREST);
	EXPECT_EQ(pTarget->m_aColorTextures[1].m_id, -1);
	EXPECT_GT(pTarget->m_aColorTextures[2].m_id, 0);

	gl.SetRenderTarget(pTarget);
	EXPECT_EQ(GetInt(GL_DRAW_BUFFER0), GL_COLOR_ATTACHMENT0_EXT);
	EXPECT_EQ(GetInt(GL_DRAW_BUFFER1), GL_NONE);
	EXPECT_EQ(GetInt(GL_DRAW_BUFFER2), GL_COLOR_ATTACHMENT2_EXT);
	EXPECT_EQ(GetInt(GL_DRAW_BUFFER3), GL_NONE);

	// One fragment program writes red to output 0 and blue to output 2.
	std::string Source =
		"#vertexshader\nvoid main() { gl_Position = ftransform(); }\n"
		"#fragmentshader\nvoid main() { gl_FragData[0] = vec4(1.0, 0.0, 0.0, 1.0);"
		" gl_FragData[1] = vec4(1.0); gl_FragData[2] = vec4(0.0, 0.0, 1.0, 1.0); }\n";
	// CreateProgram takes a file path, so the shader text is written to the build directory first
	// and removed at the end.
	std::string Path = std::string(TEST_BINARY_DIR) + "/rt_mrt.glsl";
	{
		// The temporary stream is flushed and closed at the end of the statement, before
		// CreateProgram reads the file.
		std::ofstream(Path) << Source;
	}
	CShaderProgram Program;
	ASSERT_TRUE(gl.CreateProgram(&Program, Path.c_str()));
	gl.UseProgram(&Program);
	glViewport(0, 0, 8, 8);
	glDisable(GL_CULL_FACE);
	glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
	// A full-screen quad in clip space, as the vertex shader passes ftransform() straight through
	// under identity matrices.
	glBegin(GL_QUADS);
	glVertex3f(-1, -1, 0);
	glVertex3f(1, -1, 0);
	glVertex3f(1, 1, 0);
	glVertex3f(-1, 1, 0);
	glEnd();
	gl.UseProgram(nullptr);

	unsigned char aPixel[4];
	glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
	// (4, 4) is the centre of the 8 x 8 target; each attachment is read on its own to show it got
	// only its own output.
	glReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, aPixel);
	EXPECT_EQ(aPixel[0], 255);
	EXPECT_EQ(aPixel[2], 0);
	glReadBuffer(GL_COLOR_ATTACHMENT2_EXT);
	glReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, aPixel);
	EXPECT_EQ(aPixel[0], 0);
	EXPECT_EQ(aPixel[2], 255);

	EXPECT_EQ(gl.SetRenderTarget(nullptr), pTarget);
	glDeleteObjectARB((GLhandleARB)Program.m_hProgram);
	unlink(Path.c_str());
	DeleteTarget(pTarget);
}

TEST_F(RenderTarget, AnIncompleteTargetIsReportedAndStillReturned)
{
	// Every format argument is zero, so nothing is attached and the framebuffer cannot be
	// complete.
	CRenderTarget* pTarget = gl.CreateRenderTarget(8, 8, 0, 0, 0, 0, 0, 0, 0);
	ASSERT_NE(pTarget, nullptr);
	// The status line is logged under the "OGL" tag exactly once, yet a target is still returned.
	EXPECT_EQ(testlog::Count("opengl: FBO status: 0x8cd7 (GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT)\n", "OGL"), 1)
		<< testlog::All();
	EXPECT_EQ(pTarget->m_ColorTexture.m_id, -1);
	EXPECT_EQ(GetInt(GL_FRAMEBUFFER_BINDING_EXT), 0);

	// With no slot in use the draw-buffer list still has one entry.
	CRenderTarget* pPrevious = gl.SetRenderTarget(pTarget);
	EXPECT_EQ(pPrevious, nullptr);
	EXPECT_EQ(GetInt(GL_DRAW_BUFFER0), GL_NONE);
	gl.SetRenderTarget(nullptr);
	DeleteTarget(pTarget);
}

// SetRenderTarget returns whichever target was bound before the call; nullptr stands for the
// window, including when the window was already bound.
TEST_F(RenderTarget, SetRenderTargetHandsBackThePreviousTarget)
{
	CRenderTarget* pA = gl.CreateRenderTarget(4, 4, 0, GL_RGBA8, 0, 0, 0, 0, 0);
	CRenderTarget* pB = gl.CreateRenderTarget(4, 4, 0, GL_RGBA8, 0, 0, 0, 0, 0);
	GLint Viewport[4];
	glGetIntegerv(GL_VIEWPORT, Viewport);
	EXPECT_EQ(gl.SetRenderTarget(pA), nullptr);
	EXPECT_EQ(gl.SetRenderTarget(pB), pA);
	EXPECT_EQ(GetInt(GL_FRAMEBUFFER_BINDING_EXT), (int)pB->m_FrameBufferID);
	EXPECT_EQ(gl.SetRenderTarget(nullptr), pB);
	EXPECT_EQ(gl.SetRenderTarget(nullptr), nullptr);
	GLint After[4];
	glGetIntegerv(GL_VIEWPORT, After);
	// Only the width entry is compared: it stays at the window width even though both targets are
	// 4 pixels wide.
	EXPECT_EQ(After[2], Viewport[2]) << "the viewport is left alone";
	DeleteTarget(pA);
	DeleteTarget(pB);
}

// Enter2D with the window size makes one unit one pixel with y growing downwards, and Exit2D
// restores the matrix mode and stack depth.
TEST_F(RenderTarget, Enter2DMapsPixelsFromTheTopLeft)
{
	const int W = TestGLWidth(), H = TestGLHeight();
	GLint Depth = 0;
	glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &Depth);

	gl.Enter2D((float)W, (float)H);
	EXPECT_EQ(GetInt(GL_MATRIX_MODE), GL_PROJECTION);
	EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
	EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
	glColor4f(1, 1, 1, 1);
	glBegin(GL_QUADS);
	// The quad (10, 20)-(30, 40) fills columns 10..29 and top-based rows 20..39; the last four
	// reads check the pixel just outside each edge.
	glVertex2f(10, 20);
	glVertex2f(30, 20);
	glVertex2f(30, 40);
	glVertex2f(10, 40);
	glEnd();
	gl.Exit2D();

	EXPECT_EQ(GetInt(GL_MATRIX_MODE), GL_MODELVIEW);
	EXPECT_EQ(GetInt(GL_MODELVIEW_STACK_DEPTH), Depth);
	// The depth test was already off from the state SetUp left, and Exit2D does not turn it on
	// again.
	EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST)) << "Exit2D leaves depth test to ClearState";

	EXPECT_EQ(TestReadPixel(10, Row(20)), 0xffffffffu);
	EXPECT_EQ(TestReadPixel(29, Row(39)), 0xffffffffu);
	EXPECT_EQ(TestReadPixel(9, Row(25)), 0x000000ffu);
	EXPECT_EQ(TestReadPixel(30, Row(25)), 0x000000ffu);
	EXPECT_EQ(TestReadPixel(20, Row(19)), 0x000000ffu);
	EXPECT_EQ(TestReadPixel(20, Row(40)), 0x000000ffu);
}

// A 256 x 256 font texture: glyph 'A' a white box, glyph 'B' a red box,
// everything else transparent.
GLuint MakeFont()
{
	// Glyph cells are 16 x 16 in a 16 x 16 grid, so code c starts at column (c % 16) * 16 and row
	// (c / 16) * 16; 'A' (65) sits in cell column 1, cell row 4, at texel (16, 64).
	std::vector<unsigned char> Pixels(256 * 256 * 4, 0);
	auto Fill = [&](int Code, unsigned char r, unsigned char g, unsigned char b) {
		int Col = Code % 16, Line = Code / 16;
		for(int y = 0; y < 16; y++)
			for(int x = 0; x < 16; x++)
			{
				unsigned char* p = &Pixels[((Line * 16 + y) * 256 + Col * 16 + x) * 4];
				p[0] = r;
				p[1] = g;
				p[2] = b;
				p[3] = 255;
			}
	};
	Fill('A', 255, 255, 255);
	Fill('B', 255, 0, 0);
	GLuint Name = 0;
	glGenTextures(1, &Name);
	glBindTexture(GL_TEXTURE_2D, Name);
	glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, Pixels.data());
	glBindTexture(GL_TEXTURE_2D, 0);
	return Name;
}

// Each character advances 6 pixels while its cell is 16 wide, so neighbouring cells overlap and a
// later glyph draws over an earlier one.
TEST_F(RenderTarget, DrawTextPlacesGlyphCellsAtAFixedPitch)
{
	CTexture Font;
	Font.m_id = (int32)MakeFont();
	Font.m_MinFilter = GL_NEAREST;
	Font.m_MagFilter = GL_NEAREST;
	const int W = TestGLWidth(), H = TestGLHeight();

	gl.Enter2D((float)W, (float)H);
	gl.DrawText(&Font, 20.0f, 30.0f, "A %s", "B");
	gl.Exit2D();

	// 'A' covers x 20..35, the blank draws nothing visible, 'B' starts at 32.
	EXPECT_EQ(TestReadPixel(21, Row(31)), 0xffffffffu);
	// (30, 44) lies in the part of 'A' that 'B' does not cover; 44 is the bottom row of a cell
	// that starts at y = 30.
	EXPECT_EQ(TestReadPixel(30, Row(44)), 0xffffffffu);
	// 'B' is the third character, at 20 + 2 * 6 = 32, so it covers 32..47 and column 48 is black
	// again.
	EXPECT_EQ(TestReadPixel(40, Row(35)), 0xff0000ffu);
	EXPECT_EQ(TestReadPixel(47, Row(35)), 0xff0000ffu);
	EXPECT_EQ(TestReadPixel(48, Row(35)), 0x000000ffu);
	EXPECT_EQ(TestReadPixel(19, Row(35)), 0x000000ffu);
	// Row 46 is below the 16-pixel cell that starts at y = 30.
	EXPECT_EQ(TestReadPixel(25, Row(46)), 0x000000ffu);

	// The saved attribute groups come back.
	EXPECT_FALSE(glIsEnabled(GL_BLEND));
	EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
	GLuint Name = (GLuint)Font.m_id;
	glDeleteTextures(1, &Name);
}

// A string longer than 4095 characters is drawn only up to its 4095th character.
TEST_F(RenderTarget, DrawTextCutsTextAt4095Characters)
{
	CTexture Font;
	Font.m_id = (int32)MakeFont();
	Font.m_MinFilter = GL_NEAREST;
	Font.m_MagFilter = GL_NEAREST;
	const int W = TestGLWidth(), H = TestGLHeight();

	// Character 4095 (index 4094) is 'A' and lands at x = 10; had character
	// 4096 been drawn, its red 'B' would start at x = 16.
	std::string Text(4094, ' ');
	Text += 'A';
	Text += std::string(905, 'B');
	// The start is moved left by 4094 steps of 6 pixels so that index 4094 lands on x = 10, still
	// inside the window.
	float x = 10.0f - 6.0f * 4094.0f;
	gl.Enter2D((float)W, (float)H);
	gl.DrawText(&Font, x, 50.0f, "%s", Text.c_str());
	gl.Exit2D();

	EXPECT_EQ(TestReadPixel(12, Row(55)), 0xffffffffu);
	// 'A' covers 10..25, and a 'B' at 16 would have turned x = 24 red.
	EXPECT_EQ(TestReadPixel(24, Row(55)), 0xffffffffu) << "no red glyph after the cut";
	// Column 28 is past the 'A' cell, and nothing after it was drawn.
	EXPECT_EQ(TestReadPixel(28, Row(55)), 0x000000ffu);
	GLuint Name = (GLuint)Font.m_id;
	glDeleteTextures(1, &Name);
}

TEST_F(RenderTarget, LinesAndAxesDrawInTheirColours)
{
	const int W = TestGLWidth(), H = TestGLHeight();
	gl.Enter2D((float)W, (float)H);
	// Lines lie on half-pixel y values so that each one falls inside a single pixel row, here row
	// 10.
	gl.DrawLine(vec3(0.0f, 10.5f, 0.0f), vec3((float)W, 10.5f, 0.0f), vec4(1.0f, 1.0f, 0.0f, 1.0f));
	// A second colour gives a gradient along the line, from red at its start to blue at its end.
	gl.DrawLine(vec3(0.0f, 20.5f, 0.0f), vec3((float)W, 20.5f, 0.0f), vec4(1.0f, 0.0f, 0.0f, 1.0f),
		vec4(0.0f, 0.0f, 1.0f, 1.0f));

	mat4 m;
	m.Unit();
	// Translation goes in k[3] and the scale of 50 in the diagonal, so the axes start at (100.5,
	// 100.5) and run 50 pixels along x and y.
	m.k[3][0] = 100.5f;
	m.k[3][1] = 100.5f;
	m.k[0][0] = 50.0f;
	m.k[1][1] = 50.0f;
	gl.DrawMatrix(m);
	gl.Exit2D();

	EXPECT_EQ(TestReadPixel(W / 2, Row(10)), 0xffff00ffu);
	unsigned Left = TestReadPixel(1, Row(20)), Right = TestReadPixel(W - 2, Row(20));
	// TestReadPixel packs the pixel as RGBA with red in the top byte, so >> 24 is red and (>> 8) &
	// 0xff is blue; the ends of the gradient are checked with a margin.
	EXPECT_GT(Left >> 24, 240u);
	EXPECT_LT((Left >> 8) & 0xff, 16u);
	EXPECT_LT(Right >> 24, 16u);
	EXPECT_GT((Right >> 8) & 0xff, 240u);
	// (130, 100) lies on the x axis between 100.5 and 150.5; (100, 130) lies on the y axis.
	EXPECT_EQ(TestReadPixel(130, Row(100)), 0xff0000ffu) << "x axis red";
	EXPECT_EQ(TestReadPixel(100, Row(130)), 0x00ff00ffu) << "y axis green";
}

// A shader that paints every fragment white is bound first; DrawCoordPlanes must draw with
// fixed-function colours even so, and leave the device's program record unchanged.
TEST_F(RenderTarget, CoordPlanesUseTheFixedFunctionPipeline)
{
	std::string Source = "#vertexshader\nvoid main() { gl_Position = ftransform(); }\n"
						 "#fragmentshader\nvoid main() { gl_FragColor = vec4(1.0); }\n";
	std::string Path = std::string(TEST_BINARY_DIR) + "/rt_planes.glsl";
	{
		std::ofstream(Path) << Source;
	}
	CShaderProgram Program;
	ASSERT_TRUE(gl.CreateProgram(&Program, Path.c_str()));
	gl.UseProgram(&Program);

	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	// A cube of ±110 units keeps the planes in view around the window centre.
	glOrtho(-110, 110, -110, 110, -110, 110);
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
	gl.DrawCoordPlanes(0);
	// Mode 0 leaves the centre of the window black.
	EXPECT_EQ(TestReadPixel(TestGLWidth() / 2, TestGLHeight() / 2), 0x000000ffu);
	gl.DrawCoordPlanes(2);
	EXPECT_EQ(GetInt(GL_CURRENT_PROGRAM), 0);
	EXPECT_EQ(gl.m_pProgram, &Program) << "the device's idea of the program stays";
	// The z = 0 plane's lines through the centre are dark red, not white.
	std::vector<unsigned char> p = TestReadPixels(TestGLWidth() / 2 - 1, TestGLHeight() / 2 - 1, 3, 3);
	bool SawRed = false;
	for(size_t i = 0; i < p.size(); i += 4)
		if(p[i] >= 95 && p[i] <= 110 && p[i + 1] >= 30 && p[i + 1] <= 45)
			SawRed = true;
	EXPECT_TRUE(SawRed);

	gl.UseProgram(nullptr);
	glDeleteObjectARB((GLhandleARB)Program.m_hProgram);
	unlink(Path.c_str());
}

TEST_F(RenderTarget, FetchFrustrumUnprojectsTheNearCorners)
{
	// demo.m_ScreenRes is set to the window size for the call and put back straight after, so
	// later tests see the old value.
	ivec2 OldRes = demo.m_ScreenRes;
	demo.m_ScreenRes = ivec2(TestGLWidth(), TestGLHeight());
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	glOrtho(-2, 2, -1, 1, -1, 1);
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
	glTranslatef(0.5f, 0, 0);

	vec3 aCorners[4];
	gl.FetchFrustrum(aCorners);
	demo.m_ScreenRes = OldRes;

	// Corners run top-left, top-right, bottom-right, bottom-left; x is the ortho range -2..2
	// shifted back by the 0.5 translation, and z = 1 because near = -1 in glOrtho lies at eye z =
	// +1.
	const float aExpected[4][3] = {{-2.5f, 1, 1}, {1.5f, 1, 1}, {1.5f, -1, 1}, {-2.5f, -1, 1}};
	for(int i = 0; i < 4; i++)
	{
		EXPECT_NEAR(aCorners[i].x, aExpected[i][0], 1e-4) << i;
		EXPECT_NEAR(aCorners[i].y, aExpected[i][1], 1e-4) << i;
		EXPECT_NEAR(aCorners[i].z, aExpected[i][2], 1e-4) << i;
	}
}

TEST_F(RenderTarget, DumpStateLogsArraysAndTextureUnits)
{
	float aVerts[9] = {0};
	gl.StreamVertex(aVerts, 3, GL_FLOAT, 12);
	glActiveTextureARB(GL_TEXTURE1_ARB);
	glEnable(GL_TEXTURE_2D);
	// Unit 3 is left active so that the check after the dump shows DumpState returns both
	// active-unit selectors to unit 0.
	glActiveTextureARB(GL_TEXTURE3_ARB);

	gl.DumpState();
	const std::vector<std::string>& Lines = testlog::Lines();
	// The dump is exactly 20 log lines: a header, the stream list ending in a blank line, the
	// texture units and a closing line.
	ASSERT_EQ(Lines.size(), 20u) << testlog::All();
	EXPECT_NE(Lines[0].find("[OGL]: -- OpenGL State Dump --"), std::string::npos);
	EXPECT_NE(Lines[1].find("]: Streams:"), std::string::npos);
	char aExpected[128];
	snprintf(aExpected, sizeof(aExpected), "]: \tVertex: enable=y ptr=0x%08x size=3 stride=12 type=%d",
		(unsigned)(uintptr_t)aVerts, GL_FLOAT);
	EXPECT_NE(Lines[2].find(aExpected), std::string::npos) << Lines[2];
	EXPECT_NE(Lines[3].find("\tNormal: enable=n"), std::string::npos);
	EXPECT_NE(Lines[6].find("\tTexCoord1: enable=n"), std::string::npos);
	EXPECT_EQ(Lines[9].substr(Lines[9].size() - 3), "]: ");
	EXPECT_NE(Lines[10].find("Textures:"), std::string::npos);
	EXPECT_NE(Lines[13].find("]: 1: 1d=n 2d=y cubemap=n"), std::string::npos) << Lines[13];
	EXPECT_NE(Lines[14].find("\tmin="), std::string::npos);
	EXPECT_NE(Lines[19].find("-- -- --"), std::string::npos);
	EXPECT_EQ(GetInt(GL_ACTIVE_TEXTURE_ARB), GL_TEXTURE0_ARB);
	EXPECT_EQ(GetInt(GL_CLIENT_ACTIVE_TEXTURE_ARB), GL_TEXTURE0_ARB);
	glActiveTextureARB(GL_TEXTURE1_ARB);
	// Undoes the unit 1 enable so that it does not leak into later tests.
	glDisable(GL_TEXTURE_2D);
	glActiveTextureARB(GL_TEXTURE0_ARB);
}

// ---------------------------------------------------------------------------
// Vertex dump: runs in a scratch directory with its own "dump" folder.

class VertexDump : public RenderTarget
{
protected:
	// Each test gets its own scratch directory; the dump files are written under its "dump" folder
	// by relative path.
	CScratchDir m_Scratch{"vertexdump"};

	void SetUp() override
	{
		RenderTarget::SetUp();
		// Entering the directory has to come after the base SetUp and before any dump is started,
		// as the dump opens "dump/…" from the working directory.
		ASSERT_TRUE(m_Scratch.Enter());
		ASSERT_TRUE(m_Scratch.MakeDir("dump"));
	}

	void TearDown() override
	{
		// The dump is stopped before the directory is left, so its files are closed while their
		// folder is still current.
		gl.StopVertexDump();
		m_Scratch.Leave();
		RenderTarget::TearDown();
	}

	// Splits on newlines; a final newline gives no empty last entry, so a file ending in "\n"
	// compares equal to the plain list.
	static std::vector<std::string> LinesOf(const std::string& Text)
	{
		std::vector<std::string> Lines;
		std::stringstream s(Text);
		std::string Line;
		while(std::getline(s, Line))
			Lines.push_back(Line);
		return Lines;
	}
};

// Vertex numbers carry on across draws in one dump: the four buffer vertices become 1..4, the
// three client ones 5..7, and indices 2, 1, 0 of the second draw are written as f 7 6 5.
TEST_F(VertexDump, TrianglesFromBufferAndClientMemoryContinueTheirIndices)
{
	// Draw 1: four vertices in a buffer object with an element buffer.
	float aQuad[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
	unsigned aQuadIndices[] = {0, 1, 2, 0, 2, 3};
	CBuffer* pVertices = gl.CreateBuffer(aQuad, sizeof(aQuad), GL_ARRAY_BUFFER_ARB);
	CBuffer* pIndices = gl.CreateBuffer(aQuadIndices, sizeof(aQuadIndices), GL_ELEMENT_ARRAY_BUFFER_ARB);
	// Draw 2: three interleaved vertices (position and colour, stride 28)
	// in client memory.
	float aTri[] = {5, 6, 7, 1, 1, 1, 1, 8, 9, 10, 1, 1, 1, 1, 11, 12, 13, 1, 1, 1, 1};
	unsigned aTriIndices[] = {2, 1, 0};

	gl.StartVertexDump();
	EXPECT_EQ(gl.m_VertexDumpID, 1);
	gl.StreamVertex(pVertices, 3, GL_FLOAT, 0, nullptr);
	gl.StreamIndex(pIndices, 6, GL_UNSIGNED_INT, nullptr);
	gl.DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
	// The element buffer is unbound so that the second draw reads its indices from client memory.
	glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
	gl.StreamVertex(aTri, 3, GL_FLOAT, 28);
	gl.DrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, aTriIndices);
	// The counter is the next free vertex number: 1 + 4 + 3 = 8.
	EXPECT_EQ(gl.m_TriangleID, 8);
	gl.StopVertexDump();
	EXPECT_EQ(gl.m_VertexDumpID, 0);
	EXPECT_EQ(gl.m_TrianglesFile, nullptr);

	std::vector<std::string> Lines = LinesOf(ReadWholeFile("dump/triangles.obj"));
	std::vector<std::string> Expected = {
		"v 0.000000 0.000000 0.000000", "v 1.000000 0.000000 0.000000", "v 1.000000 1.000000 0.000000",
		"v 0.000000 1.000000 0.000000", "f 1 2 3", "f 1 3 4",
		"v 5.000000 6.000000 7.000000", "v 8.000000 9.000000 10.000000", "v 11.000000 12.000000 13.000000",
		"f 7 6 5"};
	EXPECT_EQ(Lines, Expected);
	EXPECT_EQ(testlog::Count("dumping 6", "gl"), 1);
	EXPECT_EQ(testlog::Count("dumping 3", "gl"), 1);
	// Dumping leaves no array buffer bound afterwards.
	EXPECT_EQ(GetInt(GL_ARRAY_BUFFER_BINDING_ARB), 0);

	delete pVertices;
	delete pIndices;
}

// Only vertices 0 up to the highest index used (3) are written, so the fifth vertex of 99s never
// shows up.
TEST_F(VertexDump, ClientVerticesReachTheHighestIndexUsed)
{
	// Tightly packed (stride 0): vertex 3 is the highest one the indices use.
	float aVerts[] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 99, 99, 99};
	unsigned aIndices[] = {3, 0, 1, 7}; // the stray fourth index is no triangle
	gl.StartVertexDump();
	gl.StreamVertex(aVerts, 3, GL_FLOAT, 0);
	gl.DrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, aIndices);
	gl.StopVertexDump();
	std::vector<std::string> Lines = LinesOf(ReadWholeFile("dump/triangles.obj"));
	std::vector<std::string> Expected = {"v 0.000000 0.000000 0.000000", "v 1.000000 1.000000 1.000000",
		"v 2.000000 2.000000 2.000000", "v 3.000000 3.000000 3.000000", "f 4 1 2"};
	EXPECT_EQ(Lines, Expected);
}

TEST_F(VertexDump, LinesWriteTheirEndPointsAndNumberThem)
{
	// Four floats per vertex, stride 0 meaning 16 bytes; only the first three appear in the dump.
	float aVerts[] = {0, 0, 0, 0, 1, 2, 3, 0, 4, 5, 6, 0}; // four components, stride 16
	unsigned aIndices[] = {0, 1, 2, 0, 1};
	gl.StartVertexDump();
	gl.StreamVertex(aVerts, 4, GL_FLOAT, 0);
	// An odd count leaves its last index out, and the numbering with it.
	gl.DrawElements(GL_LINES, 5, GL_UNSIGNED_INT, aIndices);
	// Five indices give the pairs (0, 1) and (2, 0); the trailing 1 is dropped, so four vertices
	// are numbered 1..4 and the counter moves to 5.
	EXPECT_EQ(gl.m_LineID, 5);
	gl.DrawElements(GL_LINES, 4, GL_UNSIGNED_INT, aIndices);
	// Each pair writes its two end points again even when an index repeats, so the second draw
	// adds vertices 5..8.
	EXPECT_EQ(gl.m_LineID, 9);
	gl.StopVertexDump();
	std::vector<std::string> Lines = LinesOf(ReadWholeFile("dump/lines.obj"));
	std::vector<std::string> Expected = {
		"v 0.000000 0.000000 0.000000", "v 1.000000 2.000000 3.000000", "f 1 2",
		"v 4.000000 5.000000 6.000000", "v 0.000000 0.000000 0.000000", "f 3 4",
		"v 0.000000 0.000000 0.000000", "v 1.000000 2.000000 3.000000", "f 5 6",
		"v 4.000000 5.000000 6.000000", "v 0.000000 0.000000 0.000000", "f 7 8"};
	EXPECT_EQ(Lines, Expected);
	EXPECT_EQ(ReadWholeFile("dump/triangles.obj"), "");
}

// A triangle strip, 16-bit indices, double-precision vertices and a disabled vertex stream are
// each logged as a 3-index draw, but nothing is written and the counter stays at 1.
TEST_F(VertexDump, DrawsItCannotReadAreDrawnButNotDumped)
{
	float aVerts[9] = {0};
	unsigned aIndices[3] = {0, 1, 2};
	unsigned short aShort[3] = {0, 1, 2};
	double aDoubles[9] = {0};
	gl.StartVertexDump();
	gl.StreamVertex(aVerts, 3, GL_FLOAT, 0);
	gl.DrawElements(GL_TRIANGLE_STRIP, 3, GL_UNSIGNED_INT, aIndices);
	gl.DrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, aShort);
	gl.StreamVertex(aDoubles, 3, GL_DOUBLE, 0);
	gl.DrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, aIndices);
	gl.StreamVertexDisable();
	gl.DrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, aIndices);
	gl.StopVertexDump();
	EXPECT_EQ(testlog::Count("dumping 3", "gl"), 4);
	// No indented per-vertex detail line is logged for any of these draws.
	EXPECT_EQ(testlog::Count("\tdumping"), 0);
	EXPECT_EQ(ReadWholeFile("dump/triangles.obj"), "");
	EXPECT_EQ(gl.m_TriangleID, 1);
}

// The second StartVertexDump closes and truncates the file and resets the counter, so only the
// second draw remains, numbered from 1 again.
TEST_F(VertexDump, RestartingADumpClosesTheOpenFilesAndStartsOver)
{
	float aVerts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
	unsigned aIndices[] = {0, 1, 2};
	gl.StreamVertex(aVerts, 3, GL_FLOAT, 0);
	gl.StartVertexDump();
	gl.DrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, aIndices);
	gl.StartVertexDump();
	EXPECT_EQ(gl.m_TriangleID, 1);
	gl.DrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, aIndices);
	gl.StopVertexDump();
	std::vector<std::string> Lines = LinesOf(ReadWholeFile("dump/triangles.obj"));
	ASSERT_EQ(Lines.size(), 4u);
	EXPECT_EQ(Lines[3], "f 1 2 3");
}

// With the folder gone no file opens, yet the draw still runs and the counter still moves past the
// three vertices, to 4.
TEST_F(VertexDump, AMissingDumpDirectoryOnlyLosesTheDump)
{
	ASSERT_EQ(rmdir("dump"), 0);
	float aVerts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
	unsigned aIndices[] = {0, 1, 2};
	gl.StartVertexDump();
	EXPECT_EQ(gl.m_TrianglesFile, nullptr);
	gl.StreamVertex(aVerts, 3, GL_FLOAT, 0);
	gl.DrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, aIndices);
	gl.StopVertexDump();
	EXPECT_EQ(gl.m_TriangleID, 4);
}

} // namespace
