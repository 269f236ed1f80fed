// The default production's ray-traced still life: three spheres, a cube and a
// drum on a floor, lit by two moving lights with ambient occlusion, soft
// shadows and colour bleeding, all computed per pixel by one GLSL program.
// This side builds the camera rays, animates the objects and lights to the
// music and hands everything to the shader as uniforms.
#ifndef V_THINGS_V_H
#define V_THINGS_V_H

#include <shared/demosys.h>
#include <strativ/vmath.h>

namespace Strativ
{
class CFile_ShaderProgram;
}

class CEffect_Things_v : public CEffect
{
public:
	vec3 m_Eye;         // camera position, set by the timeline every frame
	vec3 m_At;          // point the camera looks at
	float m_AO;         // weight of the ambient occlusion ("bAO")
	float m_Shad;       // weight of the soft shadows ("bShad")
	float m_ColorBleed; // weight of the colour bleeding ("bColBleed", faded)
	// The show's single events, set by the timeline every frame; the
	// defaults are the still life at rest.
	float m_Fade;        // lights and bleeding, 0 (dark) to 1
	float m_Light0Pulse; // brightness factor of the first light
	float m_Light1Pulse; // brightness factor of the second light
	float m_LightsMove;  // 0: the lights in their corners, 1: circling the scene
	float m_LightsHue;   // 0: the first light grey, 1: cycling through the hues
	Strativ::CFile_ShaderProgram* m_pTstShader;

	CEffect_Things_v();
	virtual ~CEffect_Things_v();
	virtual const char* Name();
	virtual int Init();
	virtual void Render(CRenderInfo info);
	virtual void Refresh(CRenderInfo info);
};

#endif
