// Bicubic Bezier patches re-tessellated on the processor at one of thirteen
// resolutions. CBezierPatchUtils precomputes, per resolution, the Bernstein
// weights of every sample and a triangle-strip index list, so that a
// re-tessellation is nothing but multiply-adds; CDynamicBezierPatch holds one
// patch's control net and its tessellated vertices.
#ifndef T_DYNAMICBEZIERPATCH_H
#define T_DYNAMICBEZIERPATCH_H

#include <stdint.h>

// One vertex, used for control points and tessellated vertices alike. The
// fields lie one after another so the position can be handed to GL with a
// stride of sizeof(rtPatchVertex); every field is blended like the position.
struct rtPatchVertex
{
	float x, y, z;
	float nx, ny, nz;
	uint64_t Diffuse; // colour value, blended as a number
	float weight;
	float u1, v1, u2, v2;
};

static_assert(sizeof(rtPatchVertex) == 56, "rtPatchVertex is handed to GL with a stride of 56 bytes");

enum
{
	BEZIER_NUM_LEVELS = 13,  // level 0 is the finest
	BEZIER_MAX_SAMPLES = 32, // sample stride of the blend tables
	BEZIER_MAX_VERTICES = BEZIER_MAX_SAMPLES * BEZIER_MAX_SAMPLES,
	BEZIER_MAX_INDICES = 6144, // room in each level's index list
};

class CBezierPatchUtils
{
public:
	uint64_t resolutionTable[BEZIER_NUM_LEVELS];     // samples per patch side
	uint64_t primitiveCountTable[BEZIER_NUM_LEVELS]; // index count drawn per patch
	// Per level: 32 x 32 samples x 16 control points x 4 equal floats.
	float* mBlendTable[BEZIER_NUM_LEVELS];
	// Per level: one serpentine triangle strip over the sample grid.
	uint16_t* mpIndices[BEZIER_NUM_LEVELS];
	uint16_t mNumIndices[BEZIER_NUM_LEVELS];          // every index written
	uint16_t mNumPrimitiveIndices[BEZIER_NUM_LEVELS]; // without the repeated turn indices

	CBezierPatchUtils();
	~CBezierPatchUtils();

	// Fills the level tables, the blend tables and the index lists.
	void Init();

	// Bernstein polynomial i of degree n at t.
	static float Blend(int i, float t, int n);
};

class CDynamicBezierPatch
{
public:
	rtPatchVertex* control_vertices;    // 16, row-major 4 x 4 net
	rtPatchVertex* tesselated_vertices; // room for 32 x 32
	// Only Tesselate writes tesselated_vertices: every vertex from this one
	// on is zero, so a new level clears only what the last one left behind
	// instead of all 57 KB.
	int filled_vertices;

	CDynamicBezierPatch();
	~CDynamicBezierPatch();

	// Fills tesselated_vertices for a level: vertex a * n + b is the sample at
	// outer index a and inner index b (n samples per side); the rest is zero.
	void Tesselate(int level, const CBezierPatchUtils* utils);
};

#endif
