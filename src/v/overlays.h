// Three small building blocks of the productions: a clear to a fixed colour,
// one textured or plain rectangle over the picture (titles, text plates,
// fades), and the frame-rate display's font and counters.
#ifndef V_OVERLAYS_H
#define V_OVERLAYS_H

#include <shared/demosys.h>
#include <strativ/vmath.h>

// Clears colour (with alpha 0) and depth to a colour fixed at construction.
class CEffect_Clear : public CEffect
{
public:
	float r, g, b;

	CEffect_Clear(float r, float g, float b);
	virtual const char* Name();
	virtual void Render(CRenderInfo info);
};

// A rectangle in overlay units: the whole viewport is 1 x 1, x to the right
// and y downward from the top-left corner. Without a texture it is drawn
// plain in m_Color, which makes a full-frame fade with the default position
// and size.
class CEffect_Texture : public CEffect
{
public:
	CTexture* m_pTexture; // owned by the file manager
	vec2 m_Position;      // top-left corner
	vec2 m_UVStart;       // texture coordinates at the top-left corner
	vec2 m_UV;            // texture coordinates at the bottom-right corner
	vec2 m_Size;
	vec4 m_Color; // multiplied with the texture

	CEffect_Texture();
	virtual const char* Name();
	virtual void Render(CRenderInfo info);

	// The parameterless set-up stays the base one.
	using CEffect::Init;
	// Takes the texture of the managed file; a refused file keeps the
	// current texture. Returns 0.
	virtual int Init(const char* filename);
};

// Font and counters of a frame-rate display (the show loads the font but
// never draws a frame rate).
class CFPS
{
public:
	float m_AvgFPS;
	int64 m_LastRenderTime;
	CTexture* m_pDebugFont;

	CFPS();
	void Create(CDemoBase* pDemo);
};

#endif
