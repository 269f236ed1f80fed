#include <v/effect_utils.h>

#include <GL/glew.h>

#include <math.h>
#include <stdlib.h>

float timerange(float time, float start, float end)
{
	// Written as a product so that an empty window gives inf * 0 = NaN at its
	// start and +-inf (clamped) elsewhere.
	return clamp((1.0f / (end - start)) * (time - start), 0.0f, 1.0f);
}

float smoothcurve(float a, float power)
{
	if(a < 0.5f)
		return 0.5f * powf(2.0f * a, power);
	return powf((a - 0.5f) * -2.0f + 1.0f, power) * -0.5f + 1.0f;
}

float hermite_basis1(float s)
{
	return 2.0f * s * s * s - 3.0f * s * s + 1.0f;
}

float hermite_basis2(float s)
{
	return 3.0f * s * s - 2.0f * s * s * s;
}

float hermite_basis3(float s)
{
	return s * s * s - 2.0f * s * s + s;
}

float hermite_basis4(float s)
{
	return s * s * s - s * s;
}

vec3 hermite_mix(vec3 s, vec3 st, vec3 d, vec3 dt, float a)
{
	return s * hermite_basis1(a) + st * hermite_basis3(a) + dt * hermite_basis4(a) + d * hermite_basis2(a);
}

float frandom()
{
	// The quotient is below 1 in double precision, but the top 64 values of
	// rand() round up to exactly 1 in float; keep the promise of [0, 1).
	float f = (float)(rand() / 2147483648.0);
	if(f >= 1.0f)
		f = nextafterf(1.0f, 0.0f);
	return f;
}

void glVertex(vec3 v)
{
	glVertex3f(v.x, v.y, v.z);
}
