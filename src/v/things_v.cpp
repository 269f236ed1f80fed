// The default show's ray-traced still life (things_v.h): the camera rays
// through the picture's corners and the objects and lights of the moment,
// handed as uniforms to content/v/shaders/tst_shader.glsl, which traces every
// pixel. Its frames are checked in tests/gl/test_frames.cpp.
#include <v/things_v.h>

#include <GL/glew.h>

#include <math.h>

#include <strativ/files.h>
#include <strativ/ogldevice.h>
#include <v/effect_local.h>
#include <v/effect_utils.h>

using namespace Strativ;

CEffect_Things_v::CEffect_Things_v()
: m_Fade(1.0f), m_Light0Pulse(1.0f), m_Light1Pulse(1.0f), m_LightsMove(0.0f), m_LightsHue(0.0f), m_pTstShader(0)
{
}

CEffect_Things_v::~CEffect_Things_v()
{
}

const char* CEffect_Things_v::Name()
{
	return "something";
}

int CEffect_Things_v::Init()
{
	if(m_pTstShader)
		return 0;
	dbg_msg("", "SHADER FAN!");
	m_pTstShader = g_Subsystem_FileManager.m_FileManager.CreateShaderFile(CString("content/v/shaders/tst_shader.glsl"));
	return 0;
}

void CEffect_Things_v::Refresh(CRenderInfo info)
{
	(void)info;
}

void CEffect_Things_v::Render(CRenderInfo info)
{
	if(!m_pTstShader)
		return;
	// Without its program (the file is missing or never opened) the quad
	// would come out plain white over the whole frame; draw nothing until the
	// file manager has loaded the shader.
	if(m_pTstShader->GetShader()->m_hProgram < 0)
		return;

	const float t = info.m_GlobalTime;
	const float w = (float)demo.m_ScreenRes.x;
	const float h = (float)demo.m_ScreenRes.y;
	const float aspect = w / h;

	// Camera pose and the world-space rays through the four screen corners
	// (a 90 degree horizontal field of view); the shader interpolates them.
	mat4 M = matLookAt2_v(m_Eye, m_At, vec3(0.0f, 1.0f, 0.0f), true);
	vec3 eye = M * vec3(0.0f, 0.0f, 0.0f);
	const vec3 aCorners[4] = {
		vec3(-1.0f, 1.0f / aspect, 1.0f),
		vec3(1.0f, 1.0f / aspect, 1.0f),
		vec3(1.0f, -1.0f / aspect, 1.0f),
		vec3(-1.0f, -1.0f / aspect, 1.0f),
	};
	vec3 aDirs[4];
	for(int i = 0; i < 4; i++)
		aDirs[i] = M * aCorners[i] - eye;

	demo.BlendNormal();

	gl.UseProgram(m_pTstShader->GetShader());
	gl.SetUniform("dUV", vec2((float)(1.0 / (double)w), (float)(1.0 / (double)h)));
	gl.SetUniform("dUVRcp", vec2(w, h));
	gl.SetUniform("Eye", eye);

	const float QuarterBeat = get_time_beat(0, 0.25f);
	const float Measure = get_time_beat(1, 0);

	// Light pulses, fades and the lights' changes are the timeline's.
	const float a = m_Light0Pulse, b = m_Light1Pulse, fade = m_Fade;

	// Rhythm: p3 is a sawtooth restarting every second beat (on the odd beats),
	// p4 four short spikes per measure at beats 0, 1.5, 2 and 2.75.
	const float Beat = demo.GetBeat();
	float p3 = (float)(1.0 - fmod(((double)Beat + 1.0) / 2.0, 1.0));
	float p4 = 0.0f;
	{
		float m = fmodf(t, Measure);
		const float aOffsets[4] = {0.0f, 1.5f, 2.0f, 2.75f};
		for(int i = 0; i < 4; i++)
		{
			float o = get_time_beat(0, aOffsets[i]);
			float r = timerange(m, o, o + QuarterBeat);
			if(r > 0.0001f)
				p4 += 1.0f - r;
		}
		p4 = Min(p4, 1.0f);
	}
	if(t < get_time_beat(8, 0))
		p3 = p4 = 0.0f;
	if(t < get_time_beat(16, 0))
		p3 = 0.0f;
	if(t > get_time_beat(20, 0))
		p3 = p4 = 0.0f;
	p3 = 1.0f - powf(1.0f - p3, 0.4f);

	// Slow sway of the small sphere.
	float s1 = sinf(2.0f * (float)M_PI * 0.1f * Beat);
	float s2 = sinf(2.0f * (float)M_PI * 0.13f * Beat);
	if(s2 < 0.0f)
		s2 = 0.0f;
	s2 = smoothcurve(s2, 2.0f);

	gl.SetUniform("S0C", vec3(3.0f, 2.0f, -4.0f));
	gl.SetUniform("S0R", 2.0f);
	gl.SetUniform("S1C", vec3(2.0f, 1.0f + 1.75f * s2, 4.0f + 3.0f * s1));
	gl.SetUniform("S1R", 1.0f);
	gl.SetUniform("S2C", vec3(3.0f, 1.5f + 0.5f * p4, -9.0f));
	gl.SetUniform("S2R", 1.5f + 0.5f * p4);
	gl.SetUniform("C0C", vec3(6.0f, 2.0f + 2.0f * p3, 0.0f));
	gl.SetUniform("C0R", 2.0f);
	gl.SetUniform("C1C", vec3(6.0f, 2.0f, 7.0f - 2.0f * p4));
	gl.SetUniform("C1R", 2.5f);

	gl.SetUniform("MCol0", vec3(0.0f, 0.7f, 0.7f));
	gl.SetUniform("MCol1", vec3(1.0f, 0.0f, 0.0f));
	gl.SetUniform("MCol2", vec3(0.9f, 0.9f, 0.9f));

	// The lights leave their corners and circle the scene as lm goes to 1;
	// the first takes on a colour cycling through the hues as cm does.
	const float lm = m_LightsMove, cm = m_LightsHue;
	gl.SetUniform("L0C", mix(vec3(-20.0f, 20.0f, -20.0f), vec3(-20.0f * sinf(t), 20.0f, -20.0f * cosf(t)), lm));
	vec3 L0Rgb = mix(vec3(0.5f, 0.5f, 0.5f), hsl_to_rgb(vec3(0.3f * t, 0.8f, 0.75f)), cm);
	gl.SetUniform("L0Col", vec4(L0Rgb, 1.0f) * (a * fade));
	gl.SetUniform("L1C", mix(vec3(-10.0f, 20.0f, 20.0f), vec3(-10.0f * sinf(0.05f * t), 20.0f, 20.0f * cosf(0.05f * t)), lm));
	float k = mix(0.5f, 0.3f, lm);
	gl.SetUniform("L1Col", vec4(k, k, k, 1.0f) * (b * fade));

	gl.SetUniform("bColBleed", m_ColorBleed * fade);
	gl.SetUniform("bAO", m_AO);
	gl.SetUniform("bShad", m_Shad);

	// The quad's corners run clockwise on screen; with culling left on by the
	// previous effect's state reset it would be dropped as a back face.
	glDisable(GL_CULL_FACE);
	glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
	glBegin(GL_QUADS);
	glTexCoord3f(aDirs[0].x, aDirs[0].y, aDirs[0].z);
	glVertex2f(-1.0f, 1.0f);
	glTexCoord3f(aDirs[1].x, aDirs[1].y, aDirs[1].z);
	glVertex2f(1.0f, 1.0f);
	glTexCoord3f(aDirs[2].x, aDirs[2].y, aDirs[2].z);
	glVertex2f(1.0f, -1.0f);
	glTexCoord3f(aDirs[3].x, aDirs[3].y, aDirs[3].z);
	glVertex2f(-1.0f, -1.0f);
	glEnd();
}
