// Bicubic Bezier patches for the "tesk" production: the Bernstein tables of
// each level of detail shared by every patch (CBezierPatchUtils), and one
// patch's vertices, normals and triangle strips at a level
// (CDynamicBezierPatch). Tests: tests/gl/test_teapot.cpp (Bernstein,
// BezierTables); speed: bench/bench_teapot.cpp.
#include <t/dynamicBezierPatch.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <shared/base/system.h>

namespace
{
// Vertex and blend buffers are 16-byte aligned so they suit vector loads.
void* AllocAligned16(size_t Size)
{
	void* p = 0;
	if(posix_memalign(&p, 16, Size) != 0 || !p)
	{
		dbg_msg("tesk", "out of memory (%u bytes)", (unsigned)Size);
		abort();
	}
	return p;
}

const uint64_t gs_aResolution[BEZIER_NUM_LEVELS] = {14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
const uint64_t gs_aPrimitiveCount[BEZIER_NUM_LEVELS] = {374, 321, 272, 227, 186, 149, 116, 87, 64, 41, 24, 11, 2};
const size_t BLEND_FLOATS = BEZIER_MAX_SAMPLES * BEZIER_MAX_SAMPLES * 16 * 4;
} // namespace

CBezierPatchUtils::CBezierPatchUtils()
{
	for(int L = 0; L < BEZIER_NUM_LEVELS; L++)
	{
		resolutionTable[L] = 0;
		primitiveCountTable[L] = 0;
		mBlendTable[L] = 0;
		mpIndices[L] = (uint16_t*)AllocAligned16(BEZIER_MAX_INDICES * sizeof(uint16_t));
		memset(mpIndices[L], 0, BEZIER_MAX_INDICES * sizeof(uint16_t));
		mNumIndices[L] = 0;
		mNumPrimitiveIndices[L] = 0;
	}
}

CBezierPatchUtils::~CBezierPatchUtils()
{
	for(int L = 0; L < BEZIER_NUM_LEVELS; L++)
	{
		free(mBlendTable[L]);
		free(mpIndices[L]);
	}
}

float CBezierPatchUtils::Blend(int i, float t, int n)
{
	// The binomial coefficient, multiplying and dividing alternately so the
	// running value stays small.
	float r = 1.0f;
	int a = i, b = n - i;
	for(int m = n; m >= 1; m--)
	{
		r *= (float)m;
		if(a > 1)
		{
			r /= (float)a;
			a--;
		}
		if(b > 1)
		{
			r /= (float)b;
			b--;
		}
	}
	if(i >= 1)
		r *= powf(t, (float)i);
	if(n - i >= 1)
		r *= powf(1.0f - t, (float)(n - i));
	return r;
}

void CBezierPatchUtils::Init()
{
	for(int L = 0; L < BEZIER_NUM_LEVELS; L++)
	{
		resolutionTable[L] = gs_aResolution[L];
		primitiveCountTable[L] = gs_aPrimitiveCount[L];
		if(!mBlendTable[L])
			mBlendTable[L] = (float*)AllocAligned16(BLEND_FLOATS * sizeof(float));
		memset(mBlendTable[L], 0, BLEND_FLOATS * sizeof(float));
	}

	for(int L = 0; L < BEZIER_NUM_LEVELS; L++)
	{
		const int n = (int)resolutionTable[L];
		float* pTable = mBlendTable[L];
		for(int a = 0; a < n; a++)
		{
			float s = (float)a / (float)(n - 1);
			for(int b = 0; b < n; b++)
			{
				float t = (float)b / (float)(n - 1);
				for(int r = 0; r < 4; r++)
					for(int c = 0; c < 4; c++)
					{
						float w = Blend(c, s, 3) * Blend(r, t, 3);
						float* pDst = &pTable[(((b * BEZIER_MAX_SAMPLES + a) * 4 + r) * 4 + c) * 4];
						pDst[0] = pDst[1] = pDst[2] = pDst[3] = w;
					}
			}
		}

		// One serpentine strip, two grid rows per pass; the repeated index at
		// each turn makes degenerate triangles that join the rows. The last
		// pass reaches one row past the grid, a part the draw never uses.
		uint16_t* pIdx = mpIndices[L];
		int Count = 0, PrimCount = 0;
		for(int r = 0; r < n; r += 2)
		{
			for(int col = 0; col < n; col++)
			{
				pIdx[Count++] = (uint16_t)(r * n + col);
				pIdx[Count++] = (uint16_t)((r + 1) * n + col);
				PrimCount += 2;
			}
			pIdx[Count] = pIdx[Count - 1];
			Count++;
			for(int col = n - 1; col >= 0; col--)
			{
				pIdx[Count++] = (uint16_t)((r + 1) * n + col);
				pIdx[Count++] = (uint16_t)((r + 2) * n + col);
				PrimCount += 2;
			}
			pIdx[Count] = pIdx[Count - 1];
			Count++;
		}
		mNumIndices[L] = (uint16_t)Count;
		mNumPrimitiveIndices[L] = (uint16_t)PrimCount;
	}
}

CDynamicBezierPatch::CDynamicBezierPatch()
{
	control_vertices = (rtPatchVertex*)AllocAligned16(16 * sizeof(rtPatchVertex));
	tesselated_vertices = (rtPatchVertex*)AllocAligned16(BEZIER_MAX_VERTICES * sizeof(rtPatchVertex));
	memset(control_vertices, 0, 16 * sizeof(rtPatchVertex));
	memset(tesselated_vertices, 0, BEZIER_MAX_VERTICES * sizeof(rtPatchVertex));
	filled_vertices = 0;
}

CDynamicBezierPatch::~CDynamicBezierPatch()
{
	free(control_vertices);
	free(tesselated_vertices);
}

// A non-negative float cut to a whole number: what a round trip through
// uint64_t gives, without the slow unsigned 64-bit conversions. From 2^23 up
// every float is whole already. Written to compile without a branch: where a
// sum crosses 2^23 differs from vertex to vertex, and a branch there is
// mispredicted often.
static inline float TruncNonNegative(float x)
{
	const float Whole = 8388608.0f;
	const float Small = x < Whole ? x : Whole;
	const float Cut = (float)(int32_t)Small;
	return x < Whole ? Cut : x;
}

void CDynamicBezierPatch::Tesselate(int level, const CBezierPatchUtils* utils)
{
	int n = 0;
	if(level >= 0 && level < BEZIER_NUM_LEVELS && utils->mBlendTable[level])
		n = (int)utils->resolutionTable[level];
	const int Count = n * n;

	if(n > 0)
	{
		const float* pTable = utils->mBlendTable[level];
		float aDiffuse[16];
		for(int k = 0; k < 16; k++)
			aDiffuse[k] = (float)control_vertices[k].Diffuse;

		for(int a = 0; a < n; a++)
			for(int b = 0; b < n; b++)
			{
				// Every field summed over the 16 control points in order, from
				// zero, exactly as adding into a cleared vertex would. The colour
				// value is cut to a whole number after every step, as its trip
				// through uint64_t does; running it as a float holding that whole
				// number gives the same value.
				const float* pWeights = &pTable[(b * BEZIER_MAX_SAMPLES + a) * 16 * 4];
				float x = 0.0f, y = 0.0f, z = 0.0f, nx = 0.0f, ny = 0.0f, nz = 0.0f;
				float weight = 0.0f, u1 = 0.0f, v1 = 0.0f, u2 = 0.0f, v2 = 0.0f, Diffuse = 0.0f;
				for(int k = 0; k < 16; k++)
				{
					const float w = pWeights[k * 4];
					const rtPatchVertex& cp = control_vertices[k];
					x += w * cp.x;
					y += w * cp.y;
					z += w * cp.z;
					nx += w * cp.nx;
					ny += w * cp.ny;
					nz += w * cp.nz;
					Diffuse = TruncNonNegative(Diffuse + w * aDiffuse[k]);
					weight += w * cp.weight;
					u1 += w * cp.u1;
					v1 += w * cp.v1;
					u2 += w * cp.u2;
					v2 += w * cp.v2;
				}
				rtPatchVertex& v = tesselated_vertices[a * n + b];
				v.x = x;
				v.y = y;
				v.z = z;
				v.nx = nx;
				v.ny = ny;
				v.nz = nz;
				v.Diffuse = (uint64_t)Diffuse;
				v.weight = weight;
				v.u1 = u1;
				v.v1 = v1;
				v.u2 = u2;
				v.v2 = v2;
			}
	}

	// Everything past the grid is zero: clear what a finer level left there.
	if(filled_vertices > Count)
		memset(tesselated_vertices + Count, 0, (size_t)(filled_vertices - Count) * sizeof(rtPatchVertex));
	filled_vertices = Count;
}
