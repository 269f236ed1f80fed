// The OpenGL device against a real Mesa context: pipeline reset, texture
// binding, vertex streams and buffers, indexed drawing.
#include <strativ/ogldevice.h>

#include <gtest/gtest.h>

#include "support/gl_context.h"

#include <vector>

using namespace Strativ;

namespace
{

// Each test starts from the ClearState baseline, with the window framebuffer bound and a
// full-window viewport. TearDown fails the test if a GL error is still pending, then resets the
// state again so the next test does not inherit it.
class OGLDevice : public ::testing::Test
{
protected:
	void SetUp() override
	{
		REQUIRE_GL_CONTEXT();
		// Errors left over from earlier code are read and dropped here, so the check in TearDown
		// sees only this test's errors.
		TestGLError();
		gl.ClearState();
		glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
		glViewport(0, 0, TestGLWidth(), TestGLHeight());
	}

	void TearDown() override
	{
		// REQUIRE_GL_CONTEXT may skip the test in SetUp, and TearDown still runs afterwards, so GL
		// is touched only when a context exists.
		if(TestGLContext())
		{
			EXPECT_EQ(TestGLError(), (GLenum)GL_NO_ERROR);
			gl.ClearState();
		}
	}

	// The new texture stays bound on the current unit; the callers unbind it afterwards, so a
	// later binding check shows the device's own bind.
	static GLuint MakeTexture(GLenum Target)
	{
		GLuint Name = 0;
		glGenTextures(1, &Name);
		glBindTexture(Target, Name);
		return Name;
	}

	// The queried unit is left active, so callers reselect the unit they need afterwards.
	static bool TargetEnabled(int Unit, GLenum Target)
	{
		glActiveTextureARB(GL_TEXTURE0_ARB + Unit);
		return glIsEnabled(Target) == GL_TRUE;
	}
};

// The disturbance loop enables one target per unit, and the checks then test every one of these
// targets on each unit.
const GLenum gs_aTargets[4] = {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_RECTANGLE_ARB};

TEST_F(OGLDevice, ClearStateLeavesTheBaselineEveryEffectAssumes)
{
	// Disturb everything ClearState is responsible for.
	CShaderProgram Program;
	// Making a program current through m_pProgram requires ClearState both to forget the pointer
	// and to unbind GL_CURRENT_PROGRAM.
	Program.m_hProgram = (int32)glCreateProgramObjectARB();
	gl.m_pProgram = &Program;
	glEnable(GL_BLEND);
	glBlendFunc(GL_ONE, GL_ONE);
	glDepthMask(GL_FALSE);
	glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_FALSE);
	glDisable(GL_CULL_FACE);
	glDisable(GL_DEPTH_TEST);
	glColor4f(0.2f, 0.3f, 0.4f, 0.5f);
	glEnable(GL_POLYGON_OFFSET_FILL);
	glEnable(GL_ALPHA_TEST);
	for(int u = 0; u < 4; u++)
	{
		glActiveTextureARB(GL_TEXTURE0_ARB + u);
		glEnable(gs_aTargets[u]);
	}
	float aData[16] = {0};
	CBuffer* pBuffer = gl.CreateBuffer(aData, sizeof(aData), GL_ELEMENT_ARRAY_BUFFER_ARB);
	// The buffer is also bound as the array buffer, so ClearState must clear both buffer bindings.
	glBindBufferARB(GL_ARRAY_BUFFER_ARB, pBuffer->GetHandle());
	glEnableClientState(GL_VERTEX_ARRAY);
	glEnableClientState(GL_NORMAL_ARRAY);
	glEnableClientState(GL_COLOR_ARRAY);
	// Five client units are enabled against four server units, so texture-coordinate arrays are
	// checked on one unit beyond the texture loop.
	for(int u = 0; u < 5; u++)
	{
		glClientActiveTextureARB(GL_TEXTURE0_ARB + u);
		glEnableClientState(GL_TEXTURE_COORD_ARRAY);
	}
	int MaxAttribs = GetInt(GL_MAX_VERTEX_ATTRIBS_ARB);
	ASSERT_GT(MaxAttribs, 4);
	glEnableVertexAttribArrayARB(1);
	// Attribute 1 and the last one the driver reports are enabled, so ClearState must cover the
	// whole attribute range and not a fixed count.
	glEnableVertexAttribArrayARB(MaxAttribs - 1);
	// Units other than 0 are selected, so the expected return to unit 0 shows that ClearState
	// resets the selection itself.
	glActiveTextureARB(GL_TEXTURE2_ARB);
	glClientActiveTextureARB(GL_TEXTURE3_ARB);

	gl.ClearState();

	EXPECT_EQ(gl.m_pProgram, nullptr);
	EXPECT_EQ(GetInt(GL_CURRENT_PROGRAM), 0);
	EXPECT_EQ(GetInt(GL_ACTIVE_TEXTURE_ARB), GL_TEXTURE0_ARB);
	EXPECT_EQ(GetInt(GL_CLIENT_ACTIVE_TEXTURE_ARB), GL_TEXTURE0_ARB);
	EXPECT_EQ(GetInt(GL_ARRAY_BUFFER_BINDING_ARB), 0);
	EXPECT_EQ(GetInt(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB), 0);

	EXPECT_FALSE(glIsEnabled(GL_BLEND));
	EXPECT_EQ(GetInt(GL_BLEND_SRC), GL_ONE) << "the blend function is not ClearState's business";
	EXPECT_EQ(GetInt(GL_DEPTH_WRITEMASK), GL_TRUE);
	GLboolean aMask[4];
	glGetBooleanv(GL_COLOR_WRITEMASK, aMask);
	for(int i = 0; i < 4; i++)
		EXPECT_TRUE(aMask[i]);
	EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
	EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
	EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
	EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
	float aColor[4];
	glGetFloatv(GL_CURRENT_COLOR, aColor);
	for(int i = 0; i < 4; i++)
		EXPECT_FLOAT_EQ(aColor[i], 1.0f);

	for(int u = 0; u < 4; u++)
		for(GLenum Target : gs_aTargets)
			EXPECT_FALSE(TargetEnabled(u, Target)) << "unit " << u << " target 0x" << std::hex << Target;
	// TargetEnabled left unit 3 active, so unit 0 is restored before the client-state queries.
	glActiveTextureARB(GL_TEXTURE0_ARB);

	EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
	EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
	EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
	for(int u = 0; u < 5; u++)
	{
		glClientActiveTextureARB(GL_TEXTURE0_ARB + u);
		EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY)) << "client unit " << u;
	}
	glClientActiveTextureARB(GL_TEXTURE0_ARB);
	for(int i = 0; i < MaxAttribs; i++)
	{
		GLint Enabled = 1;
		glGetVertexAttribivARB(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED_ARB, &Enabled);
		EXPECT_EQ(Enabled, 0) << "attribute " << i;
	}
	// A null pointer and sizes of 3, 4 and 2 are GL's initial array settings, so ClearState resets
	// the arrays' setup and does not only disable them.
	EXPECT_EQ(GetPtr(GL_VERTEX_ARRAY_POINTER), nullptr);
	EXPECT_EQ(GetInt(GL_VERTEX_ARRAY_SIZE), 3);
	EXPECT_EQ(GetInt(GL_COLOR_ARRAY_SIZE), 4);
	EXPECT_EQ(GetInt(GL_TEXTURE_COORD_ARRAY_SIZE), 2);

	glDeleteObjectARB((GLhandleARB)Program.m_hProgram);
	delete pBuffer;
}

TEST_F(OGLDevice, SetTextureBindsWithTheRecordsSamplingAndNullOnlySwitchesOff)
{
	CTexture Texture;
	Texture.m_id = (int32)MakeTexture(GL_TEXTURE_2D);
	Texture.m_MinFilter = GL_NEAREST;
	Texture.m_MagFilter = GL_NEAREST;
	Texture.m_WrapS = GL_CLAMP_TO_EDGE;
	Texture.m_WrapT = GL_MIRRORED_REPEAT;
	// The texture is unbound first, so the binding check below shows that SetTexture itself bound
	// it.
	glBindTexture(GL_TEXTURE_2D, 0);

	gl.SetTexture(1, &Texture);
	// SetTexture selects the given unit on both the server and the client side.
	EXPECT_EQ(GetInt(GL_ACTIVE_TEXTURE_ARB), GL_TEXTURE1_ARB);
	EXPECT_EQ(GetInt(GL_CLIENT_ACTIVE_TEXTURE_ARB), GL_TEXTURE1_ARB);
	EXPECT_EQ(GetInt(GL_TEXTURE_BINDING_2D), Texture.m_id);
	GLint Value = 0;
	glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &Value);
	EXPECT_EQ(Value, GL_NEAREST);
	glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &Value);
	EXPECT_EQ(Value, GL_NEAREST);
	glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &Value);
	EXPECT_EQ(Value, GL_CLAMP_TO_EDGE);
	glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &Value);
	EXPECT_EQ(Value, GL_MIRRORED_REPEAT);
	// Filters and wrap modes are copied from the record at bind time, not taken from the texture
	// object's earlier settings.
	EXPECT_TRUE(TargetEnabled(1, GL_TEXTURE_2D));

	// A changed field applies at the next bind.
	Texture.m_MinFilter = GL_LINEAR;
	gl.SetTexture(1, &Texture);
	glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &Value);
	EXPECT_EQ(Value, GL_LINEAR);

	gl.SetTexture(1, nullptr);
	EXPECT_EQ(GetInt(GL_ACTIVE_TEXTURE_ARB), GL_TEXTURE1_ARB);
	for(GLenum Target : gs_aTargets)
		EXPECT_FALSE(TargetEnabled(1, Target));
	glActiveTextureARB(GL_TEXTURE1_ARB);
	EXPECT_EQ(GetInt(GL_TEXTURE_BINDING_2D), Texture.m_id) << "null switches texturing off but keeps the binding";

	GLuint Name = (GLuint)Texture.m_id;
	glDeleteTextures(1, &Name);
}

TEST_F(OGLDevice, CubeMapRecordBindsAndEnablesTheCubeTargetAlone)
{
	CTexture Cube;
	Cube.m_id = (int32)MakeTexture(GL_TEXTURE_CUBE_MAP);
	Cube.m_Type = GL_TEXTURE_CUBE_MAP;
	Cube.m_MinFilter = GL_NEAREST;
	Cube.m_WrapS = GL_CLAMP_TO_EDGE;
	// The cube target is left unbound, so the binding check below shows that SetTexture itself
	// bound it.
	glBindTexture(GL_TEXTURE_CUBE_MAP, 0);

	// Another target enabled before must be switched off.
	glActiveTextureARB(GL_TEXTURE2_ARB);
	glEnable(GL_TEXTURE_2D);
	// Unit 2 already has GL_TEXTURE_2D enabled, so SetTexture must turn that target off while it
	// enables the cube target.
	gl.SetTexture(2, &Cube);

	EXPECT_EQ(GetInt(GL_TEXTURE_BINDING_CUBE_MAP), Cube.m_id);
	EXPECT_TRUE(TargetEnabled(2, GL_TEXTURE_CUBE_MAP));
	EXPECT_FALSE(TargetEnabled(2, GL_TEXTURE_1D));
	EXPECT_FALSE(TargetEnabled(2, GL_TEXTURE_2D));
	EXPECT_FALSE(TargetEnabled(2, GL_TEXTURE_RECTANGLE_ARB));
	GLint Value = 0;
	glActiveTextureARB(GL_TEXTURE2_ARB);
	glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, &Value);
	EXPECT_EQ(Value, GL_NEAREST);
	glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, &Value);
	EXPECT_EQ(Value, GL_CLAMP_TO_EDGE);

	GLuint Name = (GLuint)Cube.m_id;
	glDeleteTextures(1, &Name);
}

TEST_F(OGLDevice, BufferFormsOfStreamsLeaveNoArrayBufferBound)
{
	float aData[64] = {0};
	CBuffer* pBuffer = gl.CreateBuffer(aData, sizeof(aData), GL_ARRAY_BUFFER_ARB);
	// The binding left by CreateBuffer is cleared, so the size query below binds the buffer
	// explicitly and then restores binding 0.
	glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
	GLint Size = 0;
	glBindBufferARB(GL_ARRAY_BUFFER_ARB, pBuffer->GetHandle());
	glGetBufferParameterivARB(GL_ARRAY_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &Size);
	glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
	EXPECT_EQ(Size, (GLint)sizeof(aData));

	// With a buffer bound, GL stores this value as a byte offset into the buffer, and the pointer
	// query returns it unchanged.
	void* pOffset = (void*)(uintptr_t)16;
	struct SCase
	{
		const char* m_pName;
		GLenum m_EnableQuery;
		GLenum m_BindingQuery;
		GLenum m_PointerQuery;
		void (*m_pCall)(CBuffer*, void*);
	};
	const SCase aCases[] = {
		{"vertex", GL_VERTEX_ARRAY, GL_VERTEX_ARRAY_BUFFER_BINDING_ARB, GL_VERTEX_ARRAY_POINTER,
			[](CBuffer* b, void* o) { gl.StreamVertex(b, 3, GL_FLOAT, 0, o); }},
		{"normal", GL_NORMAL_ARRAY, GL_NORMAL_ARRAY_BUFFER_BINDING_ARB, GL_NORMAL_ARRAY_POINTER,
			[](CBuffer* b, void* o) { gl.StreamNormal(b, GL_FLOAT, 0, o); }},
		{"color", GL_COLOR_ARRAY, GL_COLOR_ARRAY_BUFFER_BINDING_ARB, GL_COLOR_ARRAY_POINTER,
			[](CBuffer* b, void* o) { gl.StreamColor(b, 4, GL_FLOAT, 0, o); }},
		{"texcoord", GL_TEXTURE_COORD_ARRAY, GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING_ARB, GL_TEXTURE_COORD_ARRAY_POINTER,
			[](CBuffer* b, void* o) { gl.StreamTexCoord(0, b, 2, GL_FLOAT, 0, o); }},
	};
	for(const SCase& Case : aCases)
	{
		Case.m_pCall(pBuffer, pOffset);
		// Each buffer form records the buffer in the array's own binding but leaves
		// GL_ARRAY_BUFFER_BINDING at 0 for whatever comes next.
		EXPECT_EQ(GetInt(GL_ARRAY_BUFFER_BINDING_ARB), 0) << Case.m_pName;
		EXPECT_TRUE(glIsEnabled(Case.m_EnableQuery)) << Case.m_pName;
		EXPECT_EQ((GLuint)GetInt(Case.m_BindingQuery), pBuffer->GetHandle()) << Case.m_pName;
		EXPECT_EQ(GetPtr(Case.m_PointerQuery), pOffset) << Case.m_pName;
	}

	// The buffer form of an attribute stream is checked for its enable flag, its recorded buffer
	// and its stride of 8.
	gl.StreamAttrib(3, pBuffer, 2, GL_FLOAT, false, 8, pOffset);
	EXPECT_EQ(GetInt(GL_ARRAY_BUFFER_BINDING_ARB), 0);
	GLint Value = 0;
	glGetVertexAttribivARB(3, GL_VERTEX_ATTRIB_ARRAY_ENABLED_ARB, &Value);
	EXPECT_EQ(Value, 1);
	glGetVertexAttribivARB(3, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING_ARB, &Value);
	EXPECT_EQ((GLuint)Value, pBuffer->GetHandle());
	glGetVertexAttribivARB(3, GL_VERTEX_ATTRIB_ARRAY_STRIDE_ARB, &Value);
	EXPECT_EQ(Value, 8);

	// The client form of an attribute unbinds the array buffer itself.
	glBindBufferARB(GL_ARRAY_BUFFER_ARB, pBuffer->GetHandle());
	gl.StreamAttrib(4, aData, 4, GL_FLOAT, true, 0);
	EXPECT_EQ(GetInt(GL_ARRAY_BUFFER_BINDING_ARB), 0);
	glGetVertexAttribivARB(4, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING_ARB, &Value);
	EXPECT_EQ(Value, 0);
	glGetVertexAttribivARB(4, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED_ARB, &Value);
	EXPECT_EQ(Value, 1);

	gl.StreamIndex(pBuffer, 0, 0, nullptr);
	EXPECT_EQ((GLuint)GetInt(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB), pBuffer->GetHandle());
	// The client form of an index stream leaves the element binding as it was, so the handle from
	// the buffer form is still bound.
	gl.StreamIndex(aData, 0, 0);
	EXPECT_EQ((GLuint)GetInt(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB), pBuffer->GetHandle());

	delete pBuffer;
}

TEST_F(OGLDevice, TexCoordStreamsSelectTheirUnitAndReturnToUnitZero)
{
	float aCoords[8] = {0};
	// Unit 3's array is enabled, but the client unit returns to 0 and unit 0's array stays off.
	gl.StreamTexCoord(3, aCoords, 2, GL_FLOAT, 0);
	EXPECT_EQ(GetInt(GL_CLIENT_ACTIVE_TEXTURE_ARB), GL_TEXTURE0_ARB);
	EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
	glClientActiveTextureARB(GL_TEXTURE3_ARB);
	EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
	EXPECT_EQ(GetPtr(GL_TEXTURE_COORD_ARRAY_POINTER), (void*)aCoords);
	glClientActiveTextureARB(GL_TEXTURE0_ARB);

	gl.StreamTexCoordDisable(3);
	EXPECT_EQ(GetInt(GL_CLIENT_ACTIVE_TEXTURE_ARB), GL_TEXTURE0_ARB);
	glClientActiveTextureARB(GL_TEXTURE3_ARB);
	EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
	glClientActiveTextureARB(GL_TEXTURE0_ARB);

	float aVerts[9] = {0};
	gl.StreamVertex(aVerts, 3, GL_FLOAT, 0);
	gl.StreamNormal(aVerts, GL_FLOAT, 0);
	gl.StreamColor(aVerts, 3, GL_FLOAT, 0);
	gl.StreamVertexDisable();
	gl.StreamNormalDisable();
	gl.StreamColorDisable();
	EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
	EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
	EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
}

TEST_F(OGLDevice, BlendWithoutAFunctionKeepsThePreviousOne)
{
	glBlendFunc(GL_SRC_ALPHA, GL_ONE);
	// A source of -1 keeps the current function, and the destination given with it is ignored.
	gl.Blend(true, -1, GL_ZERO);
	EXPECT_TRUE(glIsEnabled(GL_BLEND));
	EXPECT_EQ(GetInt(GL_BLEND_SRC), GL_SRC_ALPHA);
	EXPECT_EQ(GetInt(GL_BLEND_DST), GL_ONE);

	gl.Blend(true, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
	EXPECT_EQ(GetInt(GL_BLEND_SRC), GL_ONE);
	EXPECT_EQ(GetInt(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);

	// Disabling blending leaves the function set by the previous call in place.
	gl.Blend(false, -1, 0);
	EXPECT_FALSE(glIsEnabled(GL_BLEND));
	EXPECT_EQ(GetInt(GL_BLEND_SRC), GL_ONE);
}

TEST_F(OGLDevice, IndexedDrawingFromClientMemoryAndFromBuffers)
{
	const int W = TestGLWidth(), H = TestGLHeight();
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
	glDisable(GL_DEPTH_TEST);
	glDisable(GL_CULL_FACE);

	// Left half from client memory, right half from buffer objects.
	float aLeft[] = {-1, -1, 0, 0, -1, 0, 0, 1, 0, -1, 1, 0};
	float aRight[] = {0, -1, 0, 1, -1, 0, 1, 1, 0, 0, 1, 0};
	// The indices form two triangles, 0-1-2 and 0-2-3, which make one quad from four corners.
	unsigned aIndices[] = {0, 1, 2, 0, 2, 3};
	float aColors[] = {1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1};

	glClearColor(0, 0, 0, 1);
	glClear(GL_COLOR_BUFFER_BIT);
	gl.StreamVertex(aLeft, 3, GL_FLOAT, 0);
	gl.StreamColor(aColors, 4, GL_FLOAT, 0);
	gl.StreamIndex(aIndices, 6, GL_UNSIGNED_INT);
	gl.DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, aIndices);
	// The colour array is turned off, so the right quad takes the current colour set by glColor4f,
	// which is green.
	gl.StreamColorDisable();

	CBuffer* pVertices = gl.CreateBuffer(aRight, sizeof(aRight), GL_ARRAY_BUFFER_ARB);
	CBuffer* pIndices = gl.CreateBuffer(aIndices, sizeof(aIndices), GL_ELEMENT_ARRAY_BUFFER_ARB);
	glColor4f(0, 1, 0, 1);
	gl.StreamVertex(pVertices, 3, GL_FLOAT, 0, nullptr);
	// With the index buffer bound, the null pointer given to DrawElements means offset 0 into the
	// buffer.
	gl.StreamIndex(pIndices, 6, GL_UNSIGNED_INT, nullptr);
	gl.DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);

	// The sampled pixels sit at the middle of each half: 0xff0000ff is the red client-memory quad
	// and 0x00ff00ff the green buffer quad.
	EXPECT_EQ(TestReadPixel(W / 4, H / 2), 0xff0000ffu);
	EXPECT_EQ(TestReadPixel(3 * W / 4, H / 2), 0x00ff00ffu);

	// The streams are cleared before the buffers are deleted, so no array is left recording a
	// deleted buffer.
	gl.ClearStreams();
	delete pVertices;
	delete pIndices;
}

TEST(OGLDeviceFree, IsPOT)
{
	struct
	{
		int m_Value;
		bool m_Expected;
	} aCases[] = {{0, true}, {1, true}, {2, true}, {6, false}, {64, true}, {100, false}, {1 << 20, true}};
	for(const auto& Case : aCases)
		EXPECT_EQ(IsPOT(Case.m_Value), Case.m_Expected) << Case.m_Value;
}

TEST(OGLDeviceFree, TheDeviceStartsWithNothingCurrent)
{
	COGLDevice Device;
	EXPECT_EQ(Device.m_pProgram, nullptr);
	EXPECT_EQ(Device.m_pRenderTarget, nullptr);
	EXPECT_EQ(Device.m_VertexDumpID, 0);
	EXPECT_EQ(Device.m_TrianglesFile, nullptr);
	EXPECT_EQ(Device.m_LinesFile, nullptr);
	// The test expects gl and g_OGLDevice to have the same address, so calls through either act on
	// the same device.
	EXPECT_EQ(&gl, &g_OGLDevice);

	CTexture Texture;
	// A fresh texture record has no GL name (-1), uses linear mipmapped minification, repeats in
	// both directions and is 2D.
	EXPECT_EQ(Texture.m_id, -1);
	EXPECT_EQ(Texture.m_MinFilter, GL_LINEAR_MIPMAP_LINEAR);
	EXPECT_EQ(Texture.m_MagFilter, GL_LINEAR);
	EXPECT_EQ(Texture.m_WrapS, GL_REPEAT);
	EXPECT_EQ(Texture.m_WrapT, GL_REPEAT);
	EXPECT_EQ(Texture.m_Width, 0);
	EXPECT_EQ(Texture.m_Height, 0);
	EXPECT_EQ(Texture.m_Type, GL_TEXTURE_2D);
}

} // namespace
