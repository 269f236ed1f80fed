// The "tesk" production: the Utah teapot built from its 32 Bezier patches,
// re-tessellated at a level of detail that steps through twelve resolutions,
// textured with 3D noise and drawn through one GLSL program while the camera
// circles it.
#ifndef T_TESK_H
#define T_TESK_H

#include <GL/glew.h>

#include <shared/demosys.h>
#include <t/dynamicBezierPatch.h>
#include <t/teatime.h>

namespace Strativ
{
class CShaderProgram;
}

class CTesk : public CEffect
{
public:
	enum
	{
		NOISE_SIZE = 32, // texels along each side of the noise cube
	};

	float* m_texData;                      // RGBA float texels of the noise (owned)
	GLuint m_texName;                      // the 3D noise texture
	Strativ::CShaderProgram* m_UberShader; // owned by the file manager
	CBezierPatchUtils* m_bptch;
	int m_currentPatchLevel;
	CDynamicBezierPatch* m_potpatch[TEAPOT_NUM_PATCHES];

	CTesk();
	virtual ~CTesk();
	virtual const char* Name();
	virtual int Init();
	virtual void Render(CRenderInfo info);
	virtual void Refresh(CRenderInfo info);

	// Tessellates all patches at m_currentPatchLevel.
	void FreshPot();
};

#endif
