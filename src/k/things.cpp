#include <k/things.h>

#include <GL/glew.h>

#include <math.h>

#include <v/effect_utils.h>

CEffect_Things::CEffect_Things()
{
	for(int l = 0; l < NUM_LINES; l++)
		for(int p = 0; p < NUM_POSITIONS; p++)
			m_aPositions[l][p] = vec3(0.0f, 0.0f, 0.0f);
}

CEffect_Things::~CEffect_Things()
{
}

const char* CEffect_Things::Name()
{
	return "something";
}

int CEffect_Things::Init()
{
	// The order of the draws fixes the figure for the (never seeded) generator.
	for(int p = 0; p < NUM_POSITIONS; p++)
	{
		vec3 base((float)(p * 100) / 32.0f, frandom(), 0.0f);
		for(int l = 0; l < NUM_LINES; l++)
		{
			float a = (frandom() - 0.5f) * 3.0f;
			float b = (frandom() - 0.5f) * 3.0f;
			m_aPositions[l][p] = base + vec3(0.0f, b, a);
		}
	}
	return 0;
}

void CEffect_Things::Refresh(CRenderInfo info)
{
	(void)info;
}

void CEffect_Things::Render(CRenderInfo info)
{
	const float T = info.m_LocalAmount;
	const float h = 0.05f;
	const vec3 up(0.0f, h, 0.0f);

	demo.BlendAdd();
	glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
	glBegin(GL_QUADS);
	// Thirty segments: the last two control points only shape the final
	// tangent.
	for(int p = 0; p < NUM_POSITIONS - 2; p++)
	{
		for(int l = 0; l < NUM_LINES; l++)
		{
			vec3 P0 = m_aPositions[l][p];
			vec3 P1 = m_aPositions[l][p + 1];
			vec3 M0 = P1 - P0;
			vec3 M1 = m_aPositions[l][p + 2] - P1;
			vec3 prev = P0;
			for(int s = 1; s < 50; s++)
			{
				vec3 cur = hermite_mix(P0, M0, P1, M1, s / 49.0f);
				float f0 = p / 32.0f + ((s - 1) / 50.0f) / 32.0f;
				float f1 = p / 32.0f + (s / 50.0f) / 32.0f;
				// A point glows while T passes from 0.04 before to 0.06 after
				// its parameter, as half a sine wave.
				float w0 = sinf((float)M_PI * timerange(T, f0 - 0.04f, f0 + 0.06f));
				float w1 = sinf((float)M_PI * timerange(T, f1 - 0.04f, f1 + 0.06f));

				// A ribbon of half-width h, bright on the line, fading out to
				// both sides.
				glColor4f(1.0f, 1.0f, 1.0f, w0);
				glVertex(prev);
				glColor4f(1.0f, 1.0f, 1.0f, 0.0f);
				glVertex(prev - up);
				glVertex(cur - up);
				glColor4f(1.0f, 1.0f, 1.0f, w1);
				glVertex(cur);

				glColor4f(1.0f, 1.0f, 1.0f, w0);
				glVertex(prev);
				glColor4f(1.0f, 1.0f, 1.0f, w1);
				glVertex(cur);
				glColor4f(1.0f, 1.0f, 1.0f, 0.0f);
				glVertex(cur + up);
				glVertex(prev + up);

				prev = cur;
			}
		}
	}
	glEnd();
}
