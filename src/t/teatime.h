#ifndef T_TEATIME_H
#define T_TEATIME_H

// The Utah teapot as static data: each patch is a 4x4 control net (row-major,
// index 4 * row + column) of indices into the shared point list.
enum
{
	TEAPOT_NUM_PATCHES = 32,
	TEAPOT_NUM_VERTS = 290,
};

extern const int TeapotPatches[TEAPOT_NUM_PATCHES][16];
// z-up coordinates; the effect turns them to y-up when it builds its patches.
extern const double TeapotVerts[TEAPOT_NUM_VERTS][3];

#endif
