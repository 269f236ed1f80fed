// Small helpers shared by the productions and their effects: curves that turn
// show time into animation parameters, Hermite blending, a repeatable random
// number and a vertex shorthand. All arithmetic is in float.
#ifndef V_EFFECT_UTILS_H
#define V_EFFECT_UTILS_H

#include <strativ/vmath.h>

// 0 before start, rising linearly to 1 at end, 1 after. A window with
// start == end yields 0 before, 1 after and NaN exactly at start.
float timerange(float time, float start, float end);

// Ease in and out over 0..1: 0 at 0, 0.5 at 0.5, 1 at 1, flat at both ends;
// larger powers make the middle steeper. The input is not clamped.
float smoothcurve(float a, float power);

// The four cubic Hermite basis functions.
float hermite_basis1(float s); // 2s^3 - 3s^2 + 1
float hermite_basis2(float s); // 3s^2 - 2s^3
float hermite_basis3(float s); // s^3 - 2s^2 + s
float hermite_basis4(float s); // s^3 - s^2

// Cubic Hermite curve from point s with tangent st to point d with tangent dt.
vec3 hermite_mix(vec3 s, vec3 st, vec3 d, vec3 dt, float a);

// A number in [0, 1) from the C library generator. Nothing seeds it, so every
// run draws the same sequence.
float frandom();

// glVertex3f of a vector.
void glVertex(vec3 v);

#endif
