/*
 * Implements a clear to a fixed colour, a coloured or textured rectangle drawn in 2D overlay
 * space, and the loading of the frame-rate display's font. Both textures come from the file
 * manager, which keeps ownership of them.
 */
#include <v/overlays.h>

#include <GL/glew.h>

#include <strativ/files.h>
#include <strativ/ogldevice.h>

using namespace Strativ;

CEffect_Clear::CEffect_Clear(float r, float g, float b) : r(r), g(g), b(b)
{
}

const char* CEffect_Clear::Name()
{
	return "Clear";
}

void CEffect_Clear::Render(CRenderInfo info)
{
	(void)info;
	glClearColor(r, g, b, 0.0f);
	glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

CEffect_Texture::CEffect_Texture()
: m_pTexture(0), m_Position(0.0f, 0.0f), m_UVStart(0.0f, 0.0f), m_UV(1.0f, 1.0f), m_Size(1.0f, 1.0f),
  m_Color(1.0f, 1.0f, 1.0f, 1.0f)
{
}

const char* CEffect_Texture::Name()
{
	return "Texture";
}

int CEffect_Texture::Init(const char* filename)
{
	CFile_Texture* pFile = g_Subsystem_FileManager.m_FileManager.CreateTextureFile(CString(filename));
	if(pFile)
		m_pTexture = pFile->GetTexture();
	return 0;
}

void CEffect_Texture::Render(CRenderInfo info)
{
	(void)info;
	// Resets the device first, so state left by earlier effects of the frame does not change how
	// the rectangle is drawn.
	gl.ClearState();
	// Overlays never write depth; later effects of the frame start from the
	// reset state anyway.
	glDepthMask(GL_FALSE);
	gl.Enter2D(1.0f, 1.0f);
	demo.BlendNormal();
	if(m_pTexture)
		gl.SetTexture(0, m_pTexture);

	// Corners go top-left, top-right, bottom-right, bottom-left, with m_UVStart at the first and
	// m_UV at the third; for example, the first plate samples v from 0.375 to 0.5.
	glBegin(GL_QUADS);
	glColor4f(m_Color.x, m_Color.y, m_Color.z, m_Color.w);
	glTexCoord2f(m_UVStart.x, m_UVStart.y);
	glVertex2f(m_Position.x, m_Position.y);
	glTexCoord2f(m_UV.x, m_UVStart.y);
	glVertex2f(m_Position.x + m_Size.x, m_Position.y);
	glTexCoord2f(m_UV.x, m_UV.y);
	glVertex2f(m_Position.x + m_Size.x, m_Position.y + m_Size.y);
	glTexCoord2f(m_UVStart.x, m_UV.y);
	glVertex2f(m_Position.x, m_Position.y + m_Size.y);
	glEnd();

	gl.Exit2D();
}

CFPS::CFPS() : m_AvgFPS(1.0f), m_LastRenderTime(time_get()), m_pDebugFont(0)
{
}

void CFPS::Create(CDemoBase* pDemo)
{
	(void)pDemo;
	CFile_Texture* pFile = g_Subsystem_FileManager.m_FileManager.CreateTextureFile(CString("content/shared/debug_font.png"));
	// A missing font leaves m_pDebugFont at 0.
	if(pFile)
		m_pDebugFont = pFile->GetTexture();
}
