// Helpers that each production keeps to itself: colour from hue, saturation
// and lightness, a camera matrix, a ground grid, and console dumps of vectors.
// They are static so that every source file that includes this gets its own
// private copy.
#ifndef V_EFFECT_LOCAL_H
#define V_EFFECT_LOCAL_H

#include <GL/glew.h>

#include <stdio.h>

#include <strativ/vmath.h>

// One channel of hsl_to_rgb; h is wrapped into 0..1 once.
static inline float hue_to_rgb(float m1, float m2, float h)
{
	if(h < 0.0f)
		h += 1.0f;
	if(h > 1.0f)
		h -= 1.0f;
	if(6.0f * h < 1.0f)
		return m1 + (m2 - m1) * 6.0f * h;
	if(2.0f * h < 1.0f)
		return m2;
	if(3.0f * h < 2.0f)
		return m1 + (m2 - m1) * (0.6666667f - h) * 6.0f;
	return m1;
}

// RGB of (hue, saturation, lightness), each in 0..1; hue 0 and 1 are red.
static inline vec3 hsl_to_rgb(vec3 in)
{
	float h = in.x, s = in.y, l = in.z;
	if(s == 0.0f)
		return vec3(l, l, l);
	float m2 = l < 0.5f ? l * (1.0f + s) : (l + s) - s * l;
	float m1 = 2.0f * l - m2;
	return vec3(hue_to_rgb(m1, m2, h + 0.33333334f), hue_to_rgb(m1, m2, h), hue_to_rgb(m1, m2, h - 0.33333334f));
}

// Camera matrix at eye_pos looking at target. With inverse set it is the
// camera's pose in the world: columns right, up, forward and the eye as
// translation. Without it the rows are forward, up, right (nothing uses that
// form).
static inline mat4 matLookAt2_v(vec3 eye_pos, vec3 target, vec3 up, bool inverse)
{
	vec3 forward = normalize(target - eye_pos);
	vec3 right = normalize(cross(forward, up));
	vec3 upn = cross(right, forward);
	mat4 m;
	m.Unit();
	if(inverse)
	{
		m.SetColumn(right, 0);
		m.SetColumn(upn, 1);
		m.SetColumn(forward, 2);
	}
	else
	{
		m.SetRow(forward, 0);
		m.SetRow(upn, 1);
		m.SetRow(right, 2);
	}
	m.SetPos(eye_pos);
	return m;
}

// A 21 x 21 line grid just below the ground plane and/or the three axes
// (x red, z blue, y green), 10 * size long.
static inline void DebugGuides(vec3 color, float size, bool grid, bool axis)
{
	float m = 10.0f * size;
	glBegin(GL_LINES);
	if(grid)
	{
		glColor4f(color.x, color.y, color.z, 0.5f);
		for(int i = -10; i <= 10; i++)
		{
			glVertex3f(-m, -0.001f, i * size);
			glVertex3f(m, -0.001f, i * size);
			glVertex3f(i * size, -0.001f, -m);
			glVertex3f(i * size, -0.001f, m);
		}
	}
	if(axis)
	{
		glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
		glVertex3f(0.0f, 0.0f, 0.0f);
		glVertex3f(m, 0.0f, 0.0f);
		glColor4f(0.0f, 0.0f, 1.0f, 1.0f);
		glVertex3f(0.0f, 0.0f, 0.0f);
		glVertex3f(0.0f, 0.0f, m);
		glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
		glVertex3f(0.0f, 0.0f, 0.0f);
		glVertex3f(0.0f, m, 0.0f);
	}
	glEnd();
}

static inline void TraceVec(vec2 v, const char* _Name)
{
	if(_Name)
		printf("%s: {%.3f, %.3f}\n", _Name, v.x, v.y);
	else
		printf("{%.3f, %.3f}\n", v.x, v.y);
}

static inline void TraceVec(vec3 v, const char* _Name)
{
	if(_Name)
		printf("%s: {%.3f, %.3f, %.3f}\n", _Name, v.x, v.y, v.z);
	else
		printf("{%.3f, %.3f, %.3f}\n", v.x, v.y, v.z);
}

static inline void TraceVec(vec4 v, const char* _Name)
{
	if(_Name)
		printf("%s: {%.3f, %.3f, %.3f, %.3f}\n", _Name, v.x, v.y, v.z, v.w);
	else
		printf("{%.3f, %.3f, %.3f, %.3f}\n", v.x, v.y, v.z, v.w);
}

static inline void TraceVec(mat4 _Mat, const char* _Name)
{
	if(_Name)
		printf("%s:\n", _Name);
	for(int r = 0; r < 4; r++)
		TraceVec(_Mat.GetRow4(r), (const char*)0);
}

#endif
