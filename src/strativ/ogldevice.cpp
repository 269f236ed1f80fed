// The OpenGL device: pipeline state, textures, vertex streams, shader
// programs, render targets, 2D mode and debugging aids.
//
// Sections, in this order:
//   Free helpers       (tests/gl/test_ogldevice.cpp: OGLDeviceFree)
//   Buffers            vertex and index buffers (OGLDevice.BufferForms...)
//   Device             pipeline reset, textures, blending (OGLDevice)
//   Vertex streams     client memory and buffer forms, indexed drawing
//                      (OGLDevice)
//   Shader programs    compiling, linking, logs, uniforms
//                      (tests/gl/test_shader.cpp, tests/fuzz/fuzz_shader.cpp)
//   Render targets     (tests/gl/test_rendertarget.cpp: RenderTarget)
//   2D mode and text   (RenderTarget.Enter2D..., RenderTarget.DrawText...)
//   Debugging aids     state dump, vertex dumps, lines, axes, planes and the
//                      frustum (RenderTarget, VertexDump)
#include <strativ/ogldevice.h>

#include <GL/glu.h>

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <shared/demosys.h>
#include <strativ/stream.h>

namespace Strativ
{

COGLDevice g_OGLDevice;
COGLDevice& gl = g_OGLDevice;

// ---------------------------------------------------------------------------
// Free helpers

bool IsPOT(int Value)
{
	// A power of two has exactly one set bit, which Value - 1 clears: 8 & 7 is 0, so 8 passes,
	// while 6 & 5 is 4, so 6 fails. Zero also passes, since 0 & -1 is 0.
	return (Value & (Value - 1)) == 0;
}

// Reads a client array pointer such as GL_VERTEX_ARRAY_POINTER. When a buffer is bound, the result
// is a byte offset into that buffer rather than an address.
void* GetPtr(int PName)
{
	void* p = 0;
	glGetPointerv((GLenum)PName, &p);
	return p;
}

int GetInt(int PName)
{
	GLint Value = 0;
	glGetIntegerv((GLenum)PName, &Value);
	return Value;
}

enum
{
	INFOLOG_SIZE = 4096,
};

// Returns true whenever the object's info log holds any text. CreateProgram therefore treats
// compiler warnings the same as errors. The log is cut to INFOLOG_SIZE - 1 characters.
bool DumpInfoLog(unsigned Handle, const char* pName)
{
	char aLog[INFOLOG_SIZE];
	GLsizei Length = 0;
	aLog[0] = 0;
	// Forcing the last byte to 0 afterwards keeps the printed log terminated even if the driver
	// fills the whole buffer.
	glGetInfoLogARB((GLhandleARB)Handle, sizeof(aLog), &Length, aLog);
	aLog[sizeof(aLog) - 1] = 0;
	if(Length <= 0 || aLog[0] == 0)
		return false;
	dbg_msg("OGL", "\n%s:\n%s\n", pName, aLog);
	return true;
}

// ---------------------------------------------------------------------------
// Buffers

CBuffer::CBuffer()
{
	GLuint Name = 0;
	// This only reserves a name. The buffer gets storage only when SetData uploads data into it.
	glGenBuffersARB(1, &Name);
	m_hBuffer = Name;
}

CBuffer::~CBuffer()
{
	// Deletion is skipped for name 0, and also when the extension entry point was never loaded.
	if(m_hBuffer && glDeleteBuffersARB)
	{
		GLuint Name = m_hBuffer;
		glDeleteBuffersARB(1, &Name);
	}
}

void CBuffer::SetData(void* pData, int Size, int Target)
{
	glBindBufferARB((GLenum)Target, m_hBuffer);
	// GL_STATIC_DRAW_ARB: the data is uploaded once and drawn many times. The buffer stays bound
	// to Target after the call returns.
	glBufferDataARB((GLenum)Target, Size, pData, GL_STATIC_DRAW_ARB);
}

// ---------------------------------------------------------------------------
// Device

COGLDevice::COGLDevice()
: m_pProgram(0), m_pRenderTarget(0), m_VertexDumpID(0), m_TriangleID(0), m_LineID(0),
  m_TrianglesFile(0), m_LinesFile(0)
{
}

COGLDevice::~COGLDevice()
{
}

void COGLDevice::ClearState()
{
	// Resets the pipeline to the state every effect may assume: no program, opaque depth-tested
	// culled drawing, white colour, no textures on units 0 to 3, no bound buffers and no enabled
	// streams.
	UseProgram(0);

	glDisable(GL_BLEND);
	glDepthMask(GL_TRUE);
	glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

	glEnable(GL_CULL_FACE);
	glEnable(GL_DEPTH_TEST);

	glColor4f(1.0f, 1.0f, 1.0f, 1.0f);

	glDisable(GL_POLYGON_OFFSET_FILL);
	glDisable(GL_ALPHA_TEST);

	// Highest unit first, so that unit 0 ends up active and client-active.
	SetTexture(3, 0);
	SetTexture(2, 0);
	SetTexture(1, 0);
	SetTexture(0, 0);

	glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
	glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);

	ClearStreams();
}

void COGLDevice::Blend(bool Enable, int Src, int Dst)
{
	// Src of -1 leaves the blend function as it is, and in that case Dst is ignored.
	if(Enable)
		glEnable(GL_BLEND);
	else
		glDisable(GL_BLEND);
	if(Src != -1)
		glBlendFunc((GLenum)Src, (GLenum)Dst);
}

void COGLDevice::UseProgram(CShaderProgram* pProgram)
{
	m_pProgram = pProgram;
	// A null program binds handle 0, which selects the fixed-function pipeline. m_pProgram is what
	// the named uniform and attribute lookups use later.
	glUseProgramObjectARB(pProgram ? (GLhandleARB)pProgram->m_hProgram : 0);
}

static void DisableTextureTargets()
{
	glDisable(GL_TEXTURE_1D);
	glDisable(GL_TEXTURE_2D);
	glDisable(GL_TEXTURE_CUBE_MAP);
	glDisable(GL_TEXTURE_RECTANGLE_ARB);
}

// Both the server and the client active unit are left at Unit, so a later glTexCoordPointer or
// texture call applies to this unit.
void COGLDevice::SetTexture(int Unit, CTexture* pTexture)
{
	glActiveTextureARB(GL_TEXTURE0_ARB + Unit);
	glClientActiveTextureARB(GL_TEXTURE0_ARB + Unit);

	if(!pTexture)
	{
		// With no texture, every target on the unit is switched off, so fixed-function drawing
		// samples nothing from it.
		DisableTextureTargets();
		return;
	}

	GLenum Target = (GLenum)pTexture->m_Type;
	glBindTexture(Target, (GLuint)pTexture->m_id);
	// Filtering and wrapping are applied again from the record's fields on every bind. Changing
	// those fields therefore takes effect on the next SetTexture.
	glTexParameteri(Target, GL_TEXTURE_MIN_FILTER, pTexture->m_MinFilter);
	glTexParameteri(Target, GL_TEXTURE_MAG_FILTER, pTexture->m_MagFilter);
	glTexParameteri(Target, GL_TEXTURE_WRAP_S, pTexture->m_WrapS);
	glTexParameteri(Target, GL_TEXTURE_WRAP_T, pTexture->m_WrapT);

	// Only the texture's own target stays enabled. A 2D texture bound after a cube map would
	// otherwise lose to the higher-priority cube target.
	DisableTextureTargets();
	glEnable(Target);
}

void COGLDevice::SetTexture(int Unit, const char* pName, CTexture* pTexture)
{
	SetTexture(Unit, pTexture);
	// The sampler uniform is given the unit number. This needs a current program, because the
	// lookup goes through m_pProgram.
	SetUniform(pName, Unit);
}

CBuffer* COGLDevice::CreateBuffer()
{
	return new CBuffer();
}

CBuffer* COGLDevice::CreateBuffer(void* pData, int Size, int Target)
{
	CBuffer* pBuffer = new CBuffer();
	// Target is the binding point the data is uploaded through, for example GL_ARRAY_BUFFER_ARB or
	// GL_ELEMENT_ARRAY_BUFFER_ARB.
	pBuffer->SetData(pData, Size, Target);
	return pBuffer;
}

// ---------------------------------------------------------------------------
// Vertex streams. The client forms rely on no array buffer being bound, which
// every buffer form restores before it returns.

void COGLDevice::StreamVertex(CBuffer* pBuffer, int Size, int Type, int Stride, void* pOffset)
{
	glBindBufferARB(GL_ARRAY_BUFFER_ARB, pBuffer->m_hBuffer);
	// With the buffer bound, pOffset is taken as a byte offset into it. GL records the buffer
	// together with the pointer, so unbinding afterwards keeps this array reading from the buffer.
	StreamVertex(pOffset, Size, Type, Stride);
	glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
}

void COGLDevice::StreamVertex(void* pPtr, int Size, int Type, int Stride)
{
	glVertexPointer(Size, (GLenum)Type, Stride, pPtr);
	glEnableClientState(GL_VERTEX_ARRAY);
}

void COGLDevice::StreamNormal(CBuffer* pBuffer, int Type, int Stride, void* pOffset)
{
	glBindBufferARB(GL_ARRAY_BUFFER_ARB, pBuffer->m_hBuffer);
	StreamNormal(pOffset, Type, Stride);
	glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
}

void COGLDevice::StreamNormal(void* pPtr, int Type, int Stride)
{
	glNormalPointer((GLenum)Type, Stride, pPtr);
	glEnableClientState(GL_NORMAL_ARRAY);
}

void COGLDevice::StreamColor(CBuffer* pBuffer, int Size, int Type, int Stride, void* pOffset)
{
	glBindBufferARB(GL_ARRAY_BUFFER_ARB, pBuffer->m_hBuffer);
	StreamColor(pOffset, Size, Type, Stride);
	glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
}

void COGLDevice::StreamColor(void* pPtr, int Size, int Type, int Stride)
{
	glColorPointer(Size, (GLenum)Type, Stride, pPtr);
	glEnableClientState(GL_COLOR_ARRAY);
}

void COGLDevice::StreamTexCoord(int Unit, CBuffer* pBuffer, int Size, int Type, int Stride, void* pOffset)
{
	glBindBufferARB(GL_ARRAY_BUFFER_ARB, pBuffer->m_hBuffer);
	StreamTexCoord(Unit, pOffset, Size, Type, Stride);
	glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
}

void COGLDevice::StreamTexCoord(int Unit, void* pPtr, int Size, int Type, int Stride)
{
	glClientActiveTextureARB(GL_TEXTURE0_ARB + Unit);
	glTexCoordPointer(Size, (GLenum)Type, Stride, pPtr);
	glEnableClientState(GL_TEXTURE_COORD_ARRAY);
	// Client unit 0 is restored so that later code using the plain client-array calls is not
	// surprised by a changed unit.
	glClientActiveTextureARB(GL_TEXTURE0_ARB);
}

void COGLDevice::StreamAttrib(int Index, CBuffer* pBuffer, int Size, int Type, bool Normalized, int Stride, void* pOffset)
{
	glBindBufferARB(GL_ARRAY_BUFFER_ARB, pBuffer->m_hBuffer);
	glVertexAttribPointerARB((GLuint)Index, Size, (GLenum)Type, Normalized ? GL_TRUE : GL_FALSE, Stride, pOffset);
	glEnableVertexAttribArrayARB((GLuint)Index);
	glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
}

void COGLDevice::StreamAttrib(int Index, void* pPtr, int Size, int Type, bool Normalized, int Stride)
{
	// Unbinding first makes GL read pPtr as a client address rather than an offset into whatever
	// buffer is still bound.
	glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
	glVertexAttribPointerARB((GLuint)Index, Size, (GLenum)Type, Normalized ? GL_TRUE : GL_FALSE, Stride, pPtr);
	glEnableVertexAttribArrayARB((GLuint)Index);
}

void COGLDevice::StreamAttrib(const char* pName, CBuffer* pBuffer, int Size, int Type, bool Normalized, int Stride, void* pOffset)
{
	// The location comes from the program made current by UseProgram. Calling this with no current
	// program dereferences null.
	int Location = glGetAttribLocationARB((GLhandleARB)m_pProgram->m_hProgram, pName);
	StreamAttrib(Location, pBuffer, Size, Type, Normalized, Stride, pOffset);
}

void COGLDevice::StreamAttrib(const char* pName, void* pPtr, int Size, int Type, bool Normalized, int Stride)
{
	int Location = glGetAttribLocationARB((GLhandleARB)m_pProgram->m_hProgram, pName);
	StreamAttrib(Location, pPtr, Size, Type, Normalized, Stride);
}

void COGLDevice::StreamIndex(CBuffer* pBuffer, int, int, void*)
{
	// Binds the element buffer only. The pIndices later passed to DrawElements is then a byte
	// offset into this buffer, and the other parameters are unused.
	glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, pBuffer->m_hBuffer);
}

void COGLDevice::StreamIndex(void*, int, int)
{
	// Client-memory indices go straight to DrawElements.
}

void COGLDevice::StreamVertexDisable()
{
	glDisableClientState(GL_VERTEX_ARRAY);
}

void COGLDevice::StreamNormalDisable()
{
	glDisableClientState(GL_NORMAL_ARRAY);
}

void COGLDevice::StreamColorDisable()
{
	glDisableClientState(GL_COLOR_ARRAY);
}

void COGLDevice::StreamTexCoordDisable(int Unit)
{
	glClientActiveTextureARB(GL_TEXTURE0_ARB + Unit);
	glDisableClientState(GL_TEXTURE_COORD_ARRAY);
	glClientActiveTextureARB(GL_TEXTURE0_ARB);
}

void COGLDevice::StreamAttribDisable(int Index)
{
	glDisableVertexAttribArrayARB((GLuint)Index);
}

void COGLDevice::StreamAttribDisable(const char* pName)
{
	StreamAttribDisable(glGetAttribLocationARB((GLhandleARB)m_pProgram->m_hProgram, pName));
}

void COGLDevice::ClearStreams()
{
	// Every generic attribute array the driver offers is disabled, not only those this device has
	// enabled, so arrays left on by other code are cleared too.
	int MaxAttribs = GetInt(GL_MAX_VERTEX_ATTRIBS_ARB);
	for(int i = 0; i < MaxAttribs; i++)
		glDisableVertexAttribArrayARB((GLuint)i);

	glDisableClientState(GL_VERTEX_ARRAY);
	glDisableClientState(GL_COLOR_ARRAY);
	glDisableClientState(GL_NORMAL_ARRAY);

	// Texture-coordinate arrays on units 0 to 4 are switched off, one unit at a time, and client
	// unit 0 is left active.
	for(int u = 0; u < 5; u++)
		StreamTexCoordDisable(u);

	glVertexPointer(3, GL_FLOAT, 0, 0);
	glNormalPointer(GL_FLOAT, 0, 0);
	glColorPointer(4, GL_FLOAT, 0, 0);
	// Because client unit 0 is active here, only unit 0's texture-coordinate pointer is reset. All
	// pointers are set to offset 0 with plain float layouts.
	glTexCoordPointer(2, GL_FLOAT, 0, 0);
}

void COGLDevice::DrawElements(unsigned Mode, int Count, unsigned Type, const void* pIndices)
{
	// A running vertex dump copies each draw to the OBJ files before it is drawn. The dump does
	// not change what gets drawn.
	if(m_VertexDumpID)
		DumpElements(Mode, Count, Type, pIndices);
	glDrawElements(Mode, Count, Type, pIndices);
}

// ---------------------------------------------------------------------------
// Shader programs

namespace
{

enum
{
	SHADER_LINE_SIZE = SShaderSources::LINE_SIZE,
	SHADER_SOURCE_SIZE = SShaderSources::SOURCE_SIZE,
};

// A fixed source buffer that only ever holds whole lines: once a line does
// not fit, the buffer stops taking anything, so every line that reached it
// keeps its place and the compiler's line numbers still match the file.
class CShaderSource
{
public:
	char m_aData[SHADER_SOURCE_SIZE];
	int m_Length;
	bool m_Full;

	CShaderSource() : m_Length(0), m_Full(false) { m_aData[0] = 0; }

	// The check below reserves room for the text, its line feed and the terminator. For example,
	// with m_Length 10, a 5-character line needs 17 bytes of buffer.
	void AppendLine(const char* pText, int Length)
	{
		if(m_Full)
			return;
		// The text, its line feed and the final terminator.
		if(m_Length + Length + 1 + 1 > SHADER_SOURCE_SIZE)
		{
			m_Full = true;
			return;
		}
		memcpy(m_aData + m_Length, pText, Length);
		m_Length += Length;
		m_aData[m_Length++] = '\n';
		m_aData[m_Length] = 0;
	}
};

enum
{
	SHADER_TARGET_VERTEX = 1,
	SHADER_TARGET_FRAGMENT = 2,
	SHADER_TARGET_BOTH = 3,
};

int64 s_LastMissingUniformMessage = 0;

} // namespace

// Lines before the first directive go to both sources. After "#vertexshader" or "#fragmentshader",
// lines go only to that stage. Every directive line and every line meant for the other stage
// becomes an empty line, so both sources keep the file's line count.
bool SplitShaderFile(CInputStream& Stream, SShaderSources* pSources)
{
	// Split the file into the two sources without touching the heap: the
	// buffers live on the stack for the duration of this call only.
	CShaderSource VertexSource;
	CShaderSource FragmentSource;
	char aLine[SHADER_LINE_SIZE];
	int Target = SHADER_TARGET_BOTH;
	bool LineCut = false;
	bool Ended = false;

	// Line by line as ReadLine does (a line ends at LF or CR), but bounded and
	// stopping on a stream that claims more data yet delivers none (a file
	// cut short while it is read), and once neither source can take more.
	while(!Ended && !Stream.EndOfStream() && !(VertexSource.m_Full && FragmentSource.m_Full))
	{
		int Length = 0;
		while(!Stream.EndOfStream())
		{
			char c;
			if(Stream.Read(&c, 1) != 1)
			{
				// A read that delivers no byte ends the whole split, even if the stream still
				// reports data left.
				Ended = true;
				break;
			}
			if(c == '\n' || c == '\r')
				break;
			// Characters past SHADER_LINE_SIZE - 1 are dropped and the line is kept in shortened
			// form. LineCut makes the whole split report failure.
			if(Length < SHADER_LINE_SIZE - 1)
				aLine[Length++] = c;
			else
				LineCut = true;
		}
		aLine[Length] = 0;

		// The directives must match the whole line exactly. Trailing blanks make the line ordinary
		// source text.
		if(strcmp(aLine, "#vertexshader") == 0)
		{
			Target = SHADER_TARGET_VERTEX;
			VertexSource.AppendLine("", 0);
			FragmentSource.AppendLine("", 0);
		}
		else if(strcmp(aLine, "#fragmentshader") == 0)
		{
			Target = SHADER_TARGET_FRAGMENT;
			VertexSource.AppendLine("", 0);
			FragmentSource.AppendLine("", 0);
		}
		else
		{
			if(Target & SHADER_TARGET_VERTEX)
				VertexSource.AppendLine(aLine, Length);
			else
				VertexSource.AppendLine("", 0);
			if(Target & SHADER_TARGET_FRAGMENT)
				FragmentSource.AppendLine(aLine, Length);
			else
				FragmentSource.AppendLine("", 0);
		}
	}

	// Length + 1 copies the terminator as well. This relies on SShaderSources holding buffers of
	// SHADER_SOURCE_SIZE, which the enum aliases above tie together.
	memcpy(pSources->m_aVertex, VertexSource.m_aData, VertexSource.m_Length + 1);
	memcpy(pSources->m_aFragment, FragmentSource.m_aData, FragmentSource.m_Length + 1);
	pSources->m_bLineCut = LineCut;
	pSources->m_bSourceFull = VertexSource.m_Full || FragmentSource.m_Full;
	// The result is false whenever something was cut. Both sources are still filled with
	// everything that fitted.
	return !pSources->m_bLineCut && !pSources->m_bSourceFull;
}

bool COGLDevice::CreateProgram(CShaderProgram* pProgram, CInputStream& Stream, const char* pName)
{
	dbg_msg("OGL", "[OPENGL] Compiling shader '%s'... ", pName);

	SShaderSources Sources;
	if(!SplitShaderFile(Stream, &Sources))
	{
		// A truncated file is only logged. Compiling goes ahead on the partial sources.
		dbg_msg("OGL", "shader file '%s' exceeds its limits (%s%s%s); compiling what fits",
			pName,
			Sources.m_bLineCut ? "lines cut to 4095 characters" : "",
			Sources.m_bLineCut && Sources.m_bSourceFull ? ", " : "",
			Sources.m_bSourceFull ? "source cut at 32767 bytes" : "");
	}

	bool Failed = false;

	GLhandleARB hVertex = glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
	const GLcharARB* pVertexText = Sources.m_aVertex;
	glShaderSourceARB(hVertex, 1, &pVertexText, 0);
	glCompileShaderARB(hVertex);
	if(DumpInfoLog((unsigned)hVertex, pName))
		Failed = true;

	GLhandleARB hFragment = glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
	const GLcharARB* pFragmentText = Sources.m_aFragment;
	glShaderSourceARB(hFragment, 1, &pFragmentText, 0);
	glCompileShaderARB(hFragment);
	if(DumpInfoLog((unsigned)hFragment, pName))
		Failed = true;

	GLhandleARB hProgram = glCreateProgramObjectARB();
	glAttachObjectARB(hProgram, hVertex);
	glAttachObjectARB(hProgram, hFragment);
	glLinkProgramARB(hProgram);

	// The link log is read only when both compiles came out clean, so a failed compile is not
	// reported a second time as a link error.
	if(!Failed && DumpInfoLog((unsigned)hProgram, "Link"))
		Failed = true;

	// The handle is stored whether or not compiling and linking succeeded.
	pProgram->m_hProgram = (int32)hProgram;

	if(!Failed)
		dbg_msg("OGL", "ok\n");
	return true;
}

CShaderProgram* COGLDevice::CreateProgram(CInputStream& Stream, const char* pName)
{
	// The caller owns the returned program. It is returned even when compiling failed.
	CShaderProgram* pProgram = new CShaderProgram();
	CreateProgram(pProgram, Stream, pName);
	return pProgram;
}

bool COGLDevice::CreateProgram(CShaderProgram* pProgram, const char* pFilename)
{
	CFileReader Reader(pFilename);
	if(!Reader.IsReady())
		return false;
	return CreateProgram(pProgram, Reader, pFilename);
}

CShaderProgram* COGLDevice::CreateProgram(const char* pFilename)
{
	CFileReader Reader(pFilename);
	// A file that cannot be opened gives a null program, and no shader objects are created.
	if(!Reader.IsReady())
		return 0;
	return CreateProgram(Reader, pFilename);
}

int COGLDevice::GetUniformLocation(CShaderProgram*, const char* pName)
{
	// The location is looked up in m_pProgram, the current program, so UseProgram must have
	// selected a program first. A name the driver optimised away also returns -1.
	int Location = glGetUniformLocationARB((GLhandleARB)m_pProgram->m_hProgram, pName);
	if(Location >= 0)
		return Location;

	// One process-wide rate limit: a name missing every frame must not
	// flood the log.
	int64 Now = time_get();
	// time_freq() is one second of time_get() ticks. One timestamp is shared by all names, so a
	// second missing name within that second is not logged.
	if(Now - s_LastMissingUniformMessage > time_freq())
	{
		dbg_msg("ogl", "no uniform named '%s' (%d)", pName, Location);
		s_LastMissingUniformMessage = Now;
	}
	return Location;
}

void COGLDevice::SetUniform(int Count, const char* pName, int a, int b, int c, int d)
{
	int Location = GetUniformLocation(m_pProgram, pName);
	if(Location < 0)
		return;
	// Counts outside 1 to 4 set nothing.
	switch(Count)
	{
	case 1: glUniform1iARB(Location, a); break;
	case 2: glUniform2iARB(Location, a, b); break;
	case 3: glUniform3iARB(Location, a, b, c); break;
	case 4: glUniform4iARB(Location, a, b, c, d); break;
	default: break;
	}
}

void COGLDevice::SetUniform(int Count, const char* pName, float a, float b, float c, float d)
{
	int Location = GetUniformLocation(m_pProgram, pName);
	if(Location < 0)
		return;
	switch(Count)
	{
	case 1: glUniform1fARB(Location, a); break;
	case 2: glUniform2fARB(Location, a, b); break;
	case 3: glUniform3fARB(Location, a, b, c); break;
	case 4: glUniform4fARB(Location, a, b, c, d); break;
	default: break;
	}
}

void COGLDevice::SetUniform(const char* pName, int v)
{
	SetUniform(1, pName, v, 0, 0, 0);
}

void COGLDevice::SetUniform(const char* pName, float v)
{
	SetUniform(1, pName, v, 0.0f, 0.0f, 0.0f);
}

void COGLDevice::SetUniform(const char* pName, vec2 v)
{
	SetUniform(2, pName, v.x, v.y, 0.0f, 0.0f);
}

void COGLDevice::SetUniform(const char* pName, vec3 v)
{
	SetUniform(3, pName, v.x, v.y, v.z, 0.0f);
}

void COGLDevice::SetUniform(const char* pName, vec4 v)
{
	SetUniform(4, pName, v.x, v.y, v.z, v.w);
}

// ---------------------------------------------------------------------------
// Render targets

static const char* FramebufferStatusName(GLenum Status)
{
	// Any status not listed, including the complete status, is shown as "?".
	switch(Status)
	{
	case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT: return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT";
	case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT: return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT";
	case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT: return "GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT";
	case GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT: return "GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT";
	case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT: return "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT";
	case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT: return "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT";
	case GL_FRAMEBUFFER_UNSUPPORTED_EXT: return "GL_FRAMEBUFFER_UNSUPPORTED_EXT";
	default: return "?";
	}
}

CRenderTarget* COGLDevice::CreateRenderTarget(int Width, int Height, int DepthFormat,
	int Color0, int Color1, int Color2, int Color3, int Color4, int Color5)
{
	// The new framebuffer stays bound while attachments are made. Texture unit 0 ends up holding
	// the last texture created here.
	CRenderTarget* pTarget = new CRenderTarget();

	GLuint FrameBuffer = 0;
	glGenFramebuffersEXT(1, &FrameBuffer);
	pTarget->m_FrameBufferID = FrameBuffer;
	glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, FrameBuffer);
	pTarget->m_Width = Width;
	pTarget->m_Height = Height;

	// A DepthFormat of 0 gives no depth attachment, and m_DepthTexture is left as constructed.
	// Depth textures use nearest filtering.
	if(DepthFormat != 0)
	{
		CTexture& Depth = pTarget->m_DepthTexture;
		Depth.m_MinFilter = GL_NEAREST;
		Depth.m_MagFilter = GL_NEAREST;
		Depth.m_WrapS = GL_CLAMP;
		Depth.m_WrapT = GL_CLAMP;
		Depth.m_Width = Width;
		Depth.m_Height = Height;
		Depth.m_Type = GL_TEXTURE_2D;
		GLuint Name = 0;
		glGenTextures(1, &Name);
		Depth.m_id = (int32)Name;
		SetTexture(0, &Depth);
		// A null data pointer only allocates storage, so the texture's contents start out
		// undefined.
		glTexImage2D(GL_TEXTURE_2D, 0, DepthFormat, Width, Height, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, 0);
		glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, Name, 0);
	}

	const int aFormats[6] = {Color0, Color1, Color2, Color3, Color4, Color5};
	for(int i = 0; i < 6; i++)
	{
		// A colour format of 0 leaves slot i empty. Slot i attaches to GL_COLOR_ATTACHMENT0_EXT +
		// i, so the slots keep their numbers even when some are skipped.
		if(aFormats[i] == 0)
			continue;
		CTexture& Color = pTarget->m_aColorTextures[i];
		Color.m_MinFilter = GL_LINEAR;
		Color.m_MagFilter = GL_LINEAR;
		Color.m_WrapS = GL_CLAMP;
		Color.m_WrapT = GL_CLAMP;
		Color.m_Width = Width;
		Color.m_Height = Height;
		Color.m_Type = GL_TEXTURE_2D;
		GLuint Name = 0;
		glGenTextures(1, &Name);
		Color.m_id = (int32)Name;
		SetTexture(0, &Color);
		glTexImage2D(GL_TEXTURE_2D, 0, aFormats[i], Width, Height, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0);
		glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + i, GL_TEXTURE_2D, Name, 0);
	}

	// m_ColorTexture is a copy of slot 0's record, kept for code that uses only one colour
	// texture.
	pTarget->m_ColorTexture = pTarget->m_aColorTextures[0];

	GLenum Status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
	// An incomplete framebuffer is only logged, and the target is returned anyway.
	if(Status != GL_FRAMEBUFFER_COMPLETE_EXT)
		dbg_msg("OGL", "opengl: FBO status: 0x%04x (%s)\n", (unsigned)Status, FramebufferStatusName(Status));

	// The window framebuffer is bound again, so creating a target does not change where drawing
	// goes.
	glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
	return pTarget;
}

CRenderTarget* COGLDevice::SetRenderTarget(CRenderTarget* pTarget)
{
	if(pTarget)
	{
		glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, pTarget->m_FrameBufferID);
		GLenum aBuffers[RENDERTARGET_MAXCOLOR];
		int Count = 1;
		for(int i = 0; i < RENDERTARGET_MAXCOLOR; i++)
		{
			// A slot counts as attached when its texture id is not -1. Count reaches just past the
			// highest attached slot. For example, with slots 0 and 2 attached, Count is 3 and slot
			// 1 is GL_NONE.
			if(pTarget->m_aColorTextures[i].m_id != -1)
			{
				aBuffers[i] = GL_COLOR_ATTACHMENT0_EXT + i;
				Count = i + 1;
			}
			else
				aBuffers[i] = GL_NONE;
		}
		glDrawBuffers(Count, aBuffers);
	}
	else
		glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);

	CRenderTarget* pPrevious = m_pRenderTarget;
	m_pRenderTarget = pTarget;
	// Returning the previous target lets a caller restore it afterwards.
	return pPrevious;
}

// ---------------------------------------------------------------------------
// 2D mode and text

void COGLDevice::Enter2D(float Width, float Height)
{
	glMatrixMode(GL_MODELVIEW);
	glPushMatrix();
	glLoadIdentity();
	// The shift along -Z puts geometry drawn at z = -1 (as DrawChar does) at eye depth 2, inside
	// the near and far planes of 0.1 and 10.
	glTranslatef(0.0f, 0.0f, -1.0f);

	glMatrixMode(GL_PROJECTION);
	glPushMatrix();
	glLoadIdentity();
	// Bottom is Height and top is 0, so the origin sits at the top left and y grows downward, in
	// pixel units.
	glOrtho(0.0, Width, Height, 0.0, 0.1, 10.0);

	glDisable(GL_DEPTH_TEST);
	// Depth test and culling stay off after Exit2D. ClearState turns them back on.
	glDisable(GL_CULL_FACE);
}

// Each matrix is popped only once, so this must pair with exactly one Enter2D.
void COGLDevice::Exit2D()
{
	glMatrixMode(GL_PROJECTION);
	glPopMatrix();
	glMatrixMode(GL_MODELVIEW);
	glPopMatrix();
}

void COGLDevice::DrawChar(char c, float x, float y, float Size)
{
	const float Cell = 1.0f / 16.0f;
	int Code = (signed char)c;
	// The font texture is a 16 by 16 grid of cells, indexed by character code. For example, 'A'
	// (65) selects column 1 and row 4, giving u = 1/16 and v = 4/16.
	float u = (Code % 16) / 16.0f;
	float v = (Code / 16) / 16.0f;

	glTexCoord2f(u, v);
	glVertex3f(x, y, -1.0f);
	glTexCoord2f(u + Cell, v);
	glVertex3f(x + Size, y, -1.0f);
	glTexCoord2f(u + Cell, v + Cell);
	glVertex3f(x + Size, y + Size, -1.0f);
	glTexCoord2f(u, v + Cell);
	glVertex3f(x, y + Size, -1.0f);
}

void COGLDevice::DrawText(CTexture* pFont, float x, float y, const char* pFormat, ...)
{
	char aText[4096];
	memset(aText, 0, sizeof(aText));
	va_list Args;
	va_start(Args, pFormat);
	vsnprintf(aText, sizeof(aText), pFormat, Args);
	va_end(Args);

	// The pushed attributes cover the enables, the blend state and the texture bindings, so the
	// font setup below is undone when the text is done.
	glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT);

	SetTexture(0, pFont);
	glEnable(GL_TEXTURE_2D);
	glEnable(GL_BLEND);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

	glBegin(GL_QUADS);
	glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
	for(const char* p = aText; *p; p++)
	{
		DrawChar(*p, x, y, 16.0f);
		// Each glyph is drawn 16 units wide but the pen advances only 6 units, so neighbouring
		// quads overlap and the font's alpha must hide each cell's empty part.
		x += 6.0f;
	}
	glEnd();

	glPopAttrib();
}

// ---------------------------------------------------------------------------
// Debugging aids

static char YesNo(GLboolean b)
{
	return b ? 'y' : 'n';
}

static unsigned Low32(void* p)
{
	// Only the low 32 bits of the address are printed, which matters on 64-bit builds.
	return (unsigned)(uintptr_t)p;
}

void COGLDevice::DumpState()
{
	dbg_msg("OGL", "-- OpenGL State Dump --");
	dbg_msg("OGL", "Streams:");
	dbg_msg("OGL", "\tVertex: enable=%c ptr=0x%08x size=%d stride=%d type=%d",
		YesNo(glIsEnabled(GL_VERTEX_ARRAY)), Low32(GetPtr(GL_VERTEX_ARRAY_POINTER)),
		GetInt(GL_VERTEX_ARRAY_SIZE), GetInt(GL_VERTEX_ARRAY_STRIDE), GetInt(GL_VERTEX_ARRAY_TYPE));
	dbg_msg("OGL", "\tNormal: enable=%c ptr=0x%08x stride=%d type=%d",
		YesNo(glIsEnabled(GL_NORMAL_ARRAY)), Low32(GetPtr(GL_NORMAL_ARRAY_POINTER)),
		GetInt(GL_NORMAL_ARRAY_STRIDE), GetInt(GL_NORMAL_ARRAY_TYPE));
	dbg_msg("OGL", "\tColor: enable=%c ptr=0x%08x size=%d stride=%d type=%d",
		YesNo(glIsEnabled(GL_COLOR_ARRAY)), Low32(GetPtr(GL_COLOR_ARRAY_POINTER)),
		GetInt(GL_COLOR_ARRAY_SIZE), GetInt(GL_COLOR_ARRAY_STRIDE), GetInt(GL_COLOR_ARRAY_TYPE));
	for(int u = 0; u < 4; u++)
	{
		glClientActiveTextureARB(GL_TEXTURE0_ARB + u);
		dbg_msg("OGL", "\tTexCoord%d: enable=%c ptr=0x%08x size=%d stride=%d type=%d", u,
			YesNo(glIsEnabled(GL_TEXTURE_COORD_ARRAY)), Low32(GetPtr(GL_TEXTURE_COORD_ARRAY_POINTER)),
			GetInt(GL_TEXTURE_COORD_ARRAY_SIZE), GetInt(GL_TEXTURE_COORD_ARRAY_STRIDE),
			GetInt(GL_TEXTURE_COORD_ARRAY_TYPE));
	}
	dbg_msg("OGL", "%s", "");
	dbg_msg("OGL", "Textures:");
	for(int u = 0; u < 4; u++)
	{
		glActiveTextureARB(GL_TEXTURE0_ARB + u);
		dbg_msg("OGL", "%d: 1d=%c 2d=%c cubemap=%c", u, YesNo(glIsEnabled(GL_TEXTURE_1D)),
			YesNo(glIsEnabled(GL_TEXTURE_2D)), YesNo(glIsEnabled(GL_TEXTURE_CUBE_MAP)));
		GLint MinFilter = 0, MagFilter = 0;
		glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &MinFilter);
		glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &MagFilter);
		dbg_msg("OGL", "\tmin=%d mag=%d", MinFilter, MagFilter);
	}
	// The dump switches units as it goes, so unit 0 is made active again, both for textures and
	// for client arrays.
	glActiveTextureARB(GL_TEXTURE0_ARB);
	glClientActiveTextureARB(GL_TEXTURE0_ARB);
	dbg_msg("OGL", "-- -- --");
}

void COGLDevice::StartVertexDump()
{
	// A dump that is already running is closed first, so its files are
	// flushed and their handles not lost.
	StopVertexDump();
	// Numbering starts at 1 because OBJ face indices are 1-based.
	m_VertexDumpID = 1;
	m_TriangleID = 1;
	m_LineID = 1;
	// Either file may fail to open, for example when no dump directory exists. DumpWriteLine skips
	// null handles, so the dump then writes nothing for that file.
	m_TrianglesFile = io_open("dump/triangles.obj", IOFLAG_WRITE);
	m_LinesFile = io_open("dump/lines.obj", IOFLAG_WRITE);
}

void COGLDevice::StopVertexDump()
{
	if(m_TrianglesFile)
		io_close(m_TrianglesFile);
	if(m_LinesFile)
		io_close(m_LinesFile);
	m_TrianglesFile = 0;
	m_LinesFile = 0;
	m_VertexDumpID = 0;
}

static void DumpWriteLine(IOHANDLE File, const char* pFormat, ...)
#if defined(__GNUC__)
	__attribute__((format(printf, 2, 3)))
#endif
	;

static void DumpWriteLine(IOHANDLE File, const char* pFormat, ...)
{
	if(!File)
		return;
	char aLine[128];
	va_list Args;
	va_start(Args, pFormat);
	// Output longer than 127 characters is cut. A "v" or "f" line of ordinary numbers stays well
	// inside that.
	vsnprintf(aLine, sizeof(aLine), pFormat, Args);
	va_end(Args);
	aLine[sizeof(aLine) - 1] = 0;
	io_write(File, aLine, (unsigned)strlen(aLine));
}

// Writes one "v" line from the vertex at pVertex, reading only the components
// the array holds (missing ones are 0) and without assuming float alignment.
static void DumpWriteVertex(IOHANDLE File, const char* pVertex, int Components)
{
	float aPos[3] = {0.0f, 0.0f, 0.0f};
	// Fewer than three components leave the remaining coordinates at 0. memcpy avoids assuming
	// that the stride keeps floats aligned.
	if(pVertex)
		memcpy(aPos, pVertex, sizeof(float) * (Components < 3 ? Components : 3));
	DumpWriteLine(File, "v %f %f %f\n", aPos[0], aPos[1], aPos[2]);
}

void COGLDevice::DumpElements(unsigned Mode, int Count, unsigned Type, const void* pIndices)
{
	dbg_msg("gl", "dumping %d", Count);

	// Only float positions drawn as triangles or lines with 32-bit indices are dumped. Anything
	// else is skipped silently, although the count has already been logged.
	if(!glIsEnabled(GL_VERTEX_ARRAY) || GetInt(GL_VERTEX_ARRAY_TYPE) != GL_FLOAT ||
		(Mode != GL_TRIANGLES && Mode != GL_LINES) || Type != GL_UNSIGNED_INT || Count < 0)
		return;

	const char* pVertices = (const char*)GetPtr(GL_VERTEX_ARRAY_POINTER);
	int Components = GetInt(GL_VERTEX_ARRAY_SIZE);
	if(Components < 1)
		Components = 1;
	int Stride = GetInt(GL_VERTEX_ARRAY_STRIDE);
	// In GL, a stride of 0 means the vertices are packed, so the real stride is worked out from
	// the size and type.
	if(Stride == 0)
		Stride = Components * (int)sizeof(float); // tightly packed
	GLuint VertexBuffer = (GLuint)GetInt(GL_VERTEX_ARRAY_BUFFER_BINDING_ARB);
	GLuint ElementBuffer = (GLuint)GetInt(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB);
	const GLuint* pIndexList = (const GLuint*)pIndices;

	bool VertexMapped = false;
	bool ElementMapped = false;
	int BufferSize = 0;
	// How many vertices can be read from the start of the vertex data; -1
	// when the data lies in client memory and its extent is unknown.
	int64 Readable = -1;
	const int VertexBytes = (Components < 3 ? Components : 3) * (int)sizeof(float);

	if(VertexBuffer)
	{
		glBindBufferARB(GL_ARRAY_BUFFER_ARB, VertexBuffer);
		const char* pMapped = (const char*)glMapBufferARB(GL_ARRAY_BUFFER_ARB, GL_READ_ONLY_ARB);
		GLint Size = 0;
		glGetBufferParameterivARB(GL_ARRAY_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &Size);
		BufferSize = Size;
		if(pMapped)
		{
			VertexMapped = true;
			uintptr_t Offset = (uintptr_t)pVertices;
			pVertices = pMapped + Offset;
			// Whole vertices between the offset and the end of the buffer.
			int64 Available = (int64)BufferSize - (int64)Offset;
			// A vertex is readable when its first VertexBytes fit. For example, with a 100-byte
			// buffer, offset 4, 12 bytes per vertex and stride 24, Available is 96, giving (96 -
			// 12) / 24 + 1 = 4 vertices.
			Readable = Available >= VertexBytes ? (Available - VertexBytes) / Stride + 1 : 0;
		}
		else
		{
			// A vertex buffer that cannot be mapped leaves no vertex data, so nothing is dumped
			// for this draw.
			pVertices = 0;
			glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
		}
	}

	if(ElementBuffer)
	{
		const char* pMapped = (const char*)glMapBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GL_READ_ONLY_ARB);
		if(pMapped)
		{
			ElementMapped = true;
			GLint Size = 0;
			glGetBufferParameterivARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &Size);
			uintptr_t Offset = (uintptr_t)pIndices;
			pIndexList = (const GLuint*)(pMapped + Offset);
			// Never read indices past the end of the element buffer.
			int64 Available = ((int64)Size - (int64)Offset) / (int64)sizeof(GLuint);
			if(Available < 0)
				Available = 0;
			if(Count > Available)
				Count = (int)Available;
		}
		else
			pIndexList = 0;
	}

	dbg_msg("gl", "\tdumping %p %p %d %d", (const void*)pVertices, (const void*)pIndexList, Stride, BufferSize);

	if(pVertices && pIndexList)
	{
		if(Mode == GL_TRIANGLES)
		{
			int NumTriangles = Count / 3;
			int64 NumVertices = Readable;
			if(NumVertices < 0)
			{
				// Client memory: the vertices reach as far as the highest
				// index the triangles use.
				NumVertices = 0;
				for(int i = 0; i < NumTriangles * 3; i++)
					if((int64)pIndexList[i] + 1 > NumVertices)
						NumVertices = (int64)pIndexList[i] + 1;
			}
			// Every readable vertex is written, including ones no triangle uses. This keeps the
			// dumped file's vertex numbering the same as the draw's indices.
			for(int64 v = 0; v < NumVertices; v++)
				DumpWriteVertex(m_TrianglesFile, pVertices + v * Stride, Components);
			for(int t = 0; t < NumTriangles; t++)
			{
				// Indices are shifted by m_TriangleID so that each draw's faces point at the
				// vertices written for that draw in the shared file.
				DumpWriteLine(m_TrianglesFile, "f %d %d %d\n",
					m_TriangleID + (int)pIndexList[t * 3 + 0],
					m_TriangleID + (int)pIndexList[t * 3 + 1],
					m_TriangleID + (int)pIndexList[t * 3 + 2]);
			}
			m_TriangleID += (int)NumVertices;
		}
		else
		{
			int NumLines = Count / 2;
			for(int k = 0; k < NumLines; k++)
			{
				for(int e = 0; e < 2; e++)
				{
					GLuint Index = pIndexList[k * 2 + e];
					bool Inside = Readable < 0 || (int64)Index < Readable;
					// Each line end is written as a fresh vertex, so lines share no vertices. An
					// index outside the readable range writes a vertex at the origin.
					DumpWriteVertex(m_LinesFile, Inside ? pVertices + (int64)Stride * Index : 0, Components);
				}
				DumpWriteLine(m_LinesFile, "f %d %d\n", m_LineID + 2 * k, m_LineID + 2 * k + 1);
			}
			// Advance by the vertices written: an odd count's last index
			// is no line, and counting it would shift every later face.
			m_LineID += NumLines * 2;
		}
	}

	if(VertexMapped)
	{
		glUnmapBufferARB(GL_ARRAY_BUFFER_ARB);
		glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
	}
	if(ElementMapped)
		glUnmapBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB);
}

void COGLDevice::DrawCoordPlanes(int Planes)
{
	// The program and 2D texturing are switched off so the lines show in plain vertex colour.
	// Neither is restored afterwards.
	glUseProgramObjectARB(0);
	glDisable(GL_TEXTURE_2D);

	glBegin(GL_LINES);
	// Lines run at multiples of 5 from -100 to 95, 40 per direction; 100 itself is not drawn. Bit
	// 1 selects the XZ grid, with brighter axes at 0, bit 2 the XY grid, and bit 4 the YZ grid.
	for(int i = -100; i < 100; i += 5)
	{
		float f = (float)i;
		if(Planes & 1)
		{
			if(i == 0)
				glColor4f(0.5f, 0.5f, 0.5f, 1.0f);
			else
				glColor4f(0.15f, 0.15f, 0.15f, 1.0f);
			glVertex3f(-100.0f, 0.0f, f);
			glVertex3f(100.0f, 0.0f, f);
			glVertex3f(f, 0.0f, -100.0f);
			glVertex3f(f, 0.0f, 100.0f);
		}
		if(Planes & 2)
		{
			glColor4f(0.4f, 0.15f, 0.15f, 1.0f);
			glVertex3f(f, -100.0f, 0.0f);
			glVertex3f(f, 100.0f, 0.0f);
			glVertex3f(-100.0f, f, 0.0f);
			glVertex3f(100.0f, f, 0.0f);
		}
		if(Planes & 4)
		{
			glColor4f(0.15f, 0.15f, 0.4f, 1.0f);
			glVertex3f(0.0f, f, -100.0f);
			glVertex3f(0.0f, f, 100.0f);
			glVertex3f(0.0f, -100.0f, f);
			glVertex3f(0.0f, 100.0f, f);
		}
	}
	glEnd();
}

void COGLDevice::DrawMatrix(const mat4& m)
{
	// The matrix is stored by columns. k[12] to k[14] hold the translation, and columns 0 to 2 are
	// the X, Y and Z axes, drawn red, green and blue at their own lengths.
	const float* k = &m.k[0][0];
	glBegin(GL_LINES);
	for(int Axis = 0; Axis < 3; Axis++)
	{
		glColor4f(Axis == 0 ? 1.0f : 0.0f, Axis == 1 ? 1.0f : 0.0f, Axis == 2 ? 1.0f : 0.0f, 1.0f);
		glVertex3f(k[12], k[13], k[14]);
		glVertex3f(k[12] + k[Axis * 4 + 0], k[13] + k[Axis * 4 + 1], k[14] + k[Axis * 4 + 2]);
	}
	glEnd();
}

void COGLDevice::DrawLine(const vec3& a, const vec3& b, vec4 Color)
{
	glBegin(GL_LINES);
	glColor4f(Color.x, Color.y, Color.z, Color.w);
	glVertex3f(a.x, a.y, a.z);
	glVertex3f(b.x, b.y, b.z);
	glEnd();
}

void COGLDevice::DrawLine(const vec3& a, const vec3& b, vec4 ColorA, vec4 ColorB)
{
	glBegin(GL_LINES);
	glColor4f(ColorA.x, ColorA.y, ColorA.z, ColorA.w);
	glVertex3f(a.x, a.y, a.z);
	glColor4f(ColorB.x, ColorB.y, ColorB.z, ColorB.w);
	glVertex3f(b.x, b.y, b.z);
	glEnd();
}

void COGLDevice::FetchFrustrum(vec3* pCorners)
{
	GLdouble aModelView[16];
	GLdouble aProjection[16];
	GLint aViewport[4];
	glGetDoublev(GL_MODELVIEW_MATRIX, aModelView);
	glGetDoublev(GL_PROJECTION_MATRIX, aProjection);
	glGetIntegerv(GL_VIEWPORT, aViewport);

	const double w = demo.m_ScreenRes.x;
	const double h = demo.m_ScreenRes.y;
	// Window coordinates put y = 0 at the bottom, so the corners are top left, top right, bottom
	// right and bottom left. They are unprojected at depth 0, the near plane, and pCorners must
	// hold four entries.
	const double aWindow[4][2] = {{0.0, h}, {w, h}, {w, 0.0}, {0.0, 0.0}};
	for(int i = 0; i < 4; i++)
	{
		GLdouble x = 0.0, y = 0.0, z = 0.0;
		// The corners come from the demo's screen resolution, while the viewport comes from GL.
		// The two agree only while the viewport covers the whole screen.
		gluUnProject(aWindow[i][0], aWindow[i][1], 0.0, aModelView, aProjection, aViewport, &x, &y, &z);
		pCorners[i] = vec3((float)x, (float)y, (float)z);
	}
}

} // namespace Strativ
