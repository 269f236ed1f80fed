// The engine's thin layer over OpenGL 2: pipeline reset, texture binding,
// vertex streams, shader programs, uniforms, render targets, 2D mode and the
// debugging aids. Every call assumes the GL context is current on the calling
// (main) thread; nothing here touches GL before the context exists.
#ifndef STRATIV_OGLDEVICE_H
#define STRATIV_OGLDEVICE_H

#include <GL/glew.h>

#include <shared/base/system.h>
#include <strativ/vmath.h>

// One record per GL texture. The record holds no pixels: the filters and wrap
// modes are applied by COGLDevice::SetTexture at every bind, so changing a
// field takes effect at the next bind. Shared with the runtime and the file
// kinds, hence in the global namespace.
class CTexture
{
public:
	int32 m_id; // GL texture name, -1 for none
	int32 m_MinFilter;
	int32 m_MagFilter;
	int32 m_WrapS;
	int32 m_WrapT;
	int32 m_Width; // texels; cube maps loaded from files keep -1
	int32 m_Height;
	int32 m_Type; // target: GL_TEXTURE_2D, _CUBE_MAP, _1D or _RECTANGLE_ARB

	CTexture()
	: m_id(-1), m_MinFilter(GL_LINEAR_MIPMAP_LINEAR), m_MagFilter(GL_LINEAR),
	  m_WrapS(GL_REPEAT), m_WrapT(GL_REPEAT), m_Width(0), m_Height(0), m_Type(GL_TEXTURE_2D)
	{
	}
};

namespace Strativ
{

class CInputStream;
class COGLDevice;

// A GL buffer object name. Created through the device, owned by the caller.
class CBuffer
{
public:
	uint32 m_hBuffer;

	CBuffer();
	// Buffers live as long as the show; the name is released when its
	// holder deletes the record.
	~CBuffer();

	// Binds to target (GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER), uploads
	// size bytes as GL_STATIC_DRAW and leaves the buffer bound there.
	void SetData(void* pData, int Size, int Target);
	uint32 GetHandle() const { return m_hBuffer; }
};

// One linked GL program object (-1 until a program was created).
class CShaderProgram
{
public:
	int32 m_hProgram;

	CShaderProgram() : m_hProgram(-1) {}
	int32 GetProgramHandle() const { return m_hProgram; }
};

// A shader file split into its vertex and fragment sources, as CreateProgram
// compiles them: every line goes to the shader its section names (to both
// before the first marker), and each source keeps one line per file line so
// the compiler's line numbers are those of the file. Each source is
// zero-terminated and holds whole lines only.
struct SShaderSources
{
	enum
	{
		LINE_SIZE = 4096,    // 4095 characters and the terminator
		SOURCE_SIZE = 32768, // each source including its terminator
	};

	char m_aVertex[SOURCE_SIZE];
	char m_aFragment[SOURCE_SIZE];
	bool m_bLineCut;    // a line was longer than LINE_SIZE - 1 and was cut
	bool m_bSourceFull; // a source ran out of room; the lines after that are missing
};

// Reads the whole stream as a shader file. No GL and no heap: the pure text
// step of CreateProgram. Returns false when the file exceeded a limit (what
// fits is kept).
bool SplitShaderFile(CInputStream& Stream, SShaderSources* pSources);

enum
{
	RENDERTARGET_MAXCOLOR = 8,
};

// An off-screen target on a framebuffer object. Created by the device on the
// heap and owned by the caller.
class CRenderTarget
{
public:
	uint32 m_FrameBufferID;
	CTexture m_ColorTexture;                          // copy of slot 0
	CTexture m_DepthTexture;                          // m_id -1 without depth
	CTexture m_aColorTextures[RENDERTARGET_MAXCOLOR]; // m_id -1 for unused slots
	int32 m_Width;
	int32 m_Height;

	CRenderTarget() : m_FrameBufferID(0), m_Width(0), m_Height(0) {}
};

class COGLDevice
{
public:
	CShaderProgram* m_pProgram;     // last made current; null = fixed function
	CRenderTarget* m_pRenderTarget; // last made current; null = the window
	int32 m_VertexDumpID;           // non-zero while a vertex dump runs
	int32 m_TriangleID;             // OBJ index of the next triangle-dump vertex
	int32 m_LineID;                 // OBJ index of the next line-dump vertex
	IOHANDLE m_TrianglesFile;
	IOHANDLE m_LinesFile;

	COGLDevice();
	virtual ~COGLDevice();

	// --- state
	void ClearState();
	void Blend(bool Enable, int Src, int Dst);
	void UseProgram(CShaderProgram* pProgram);

	// --- textures
	void SetTexture(int Unit, CTexture* pTexture);
	void SetTexture(int Unit, const char* pName, CTexture* pTexture);

	// --- buffers
	CBuffer* CreateBuffer();
	CBuffer* CreateBuffer(void* pData, int Size, int Target);

	// --- vertex streams: the buffer forms take a byte offset into the buffer
	void StreamVertex(CBuffer* pBuffer, int Size, int Type, int Stride, void* pOffset);
	void StreamVertex(void* pPtr, int Size, int Type, int Stride);
	void StreamNormal(CBuffer* pBuffer, int Type, int Stride, void* pOffset);
	void StreamNormal(void* pPtr, int Type, int Stride);
	void StreamColor(CBuffer* pBuffer, int Size, int Type, int Stride, void* pOffset);
	void StreamColor(void* pPtr, int Size, int Type, int Stride);
	void StreamTexCoord(int Unit, CBuffer* pBuffer, int Size, int Type, int Stride, void* pOffset);
	void StreamTexCoord(int Unit, void* pPtr, int Size, int Type, int Stride);
	void StreamAttrib(int Index, CBuffer* pBuffer, int Size, int Type, bool Normalized, int Stride, void* pOffset);
	void StreamAttrib(int Index, void* pPtr, int Size, int Type, bool Normalized, int Stride);
	void StreamAttrib(const char* pName, CBuffer* pBuffer, int Size, int Type, bool Normalized, int Stride, void* pOffset);
	void StreamAttrib(const char* pName, void* pPtr, int Size, int Type, bool Normalized, int Stride);
	void StreamIndex(CBuffer* pBuffer, int Size, int Type, void* pOffset);
	void StreamIndex(void* pPtr, int Size, int Type);

	void StreamVertexDisable();
	void StreamNormalDisable();
	void StreamColorDisable();
	void StreamTexCoordDisable(int Unit);
	void StreamAttribDisable(int Index);
	void StreamAttribDisable(const char* pName);
	void ClearStreams();

	void DrawElements(unsigned Mode, int Count, unsigned Type, const void* pIndices);

	// --- shader programs and uniforms
	bool CreateProgram(CShaderProgram* pProgram, CInputStream& Stream, const char* pName);
	CShaderProgram* CreateProgram(CInputStream& Stream, const char* pName);
	bool CreateProgram(CShaderProgram* pProgram, const char* pFilename);
	CShaderProgram* CreateProgram(const char* pFilename);

	int GetUniformLocation(CShaderProgram* pProgram, const char* pName);
	void SetUniform(int Count, const char* pName, int a, int b, int c, int d);
	void SetUniform(int Count, const char* pName, float a, float b, float c, float d);
	void SetUniform(const char* pName, int v);
	void SetUniform(const char* pName, float v);
	void SetUniform(const char* pName, vec2 v);
	void SetUniform(const char* pName, vec3 v);
	void SetUniform(const char* pName, vec4 v);

	// --- render targets
	CRenderTarget* CreateRenderTarget(int Width, int Height, int DepthFormat,
		int Color0, int Color1, int Color2, int Color3, int Color4, int Color5);
	CRenderTarget* SetRenderTarget(CRenderTarget* pTarget);

	// --- 2D mode and text
	void Enter2D(float Width, float Height);
	void Exit2D();
	void DrawChar(char c, float x, float y, float Size);
	void DrawText(CTexture* pFont, float x, float y, const char* pFormat, ...)
#if defined(__GNUC__)
		__attribute__((format(printf, 5, 6)))
#endif
		;

	// --- debugging aids
	void DumpState();
	void StartVertexDump();
	void StopVertexDump();
	void DrawCoordPlanes(int Planes);
	void DrawMatrix(const mat4& m);
	void DrawLine(const vec3& a, const vec3& b, vec4 Color);
	void DrawLine(const vec3& a, const vec3& b, vec4 ColorA, vec4 ColorB);
	void FetchFrustrum(vec3* pCorners);

private:
	void DumpElements(unsigned Mode, int Count, unsigned Type, const void* pIndices);
};

bool IsPOT(int Value);
void* GetPtr(int PName);
int GetInt(int PName);
bool DumpInfoLog(unsigned Handle, const char* pName);

// The one device of the process, and the short name effects use for it.
extern COGLDevice g_OGLDevice;
extern COGLDevice& gl;

} // namespace Strativ

#endif
