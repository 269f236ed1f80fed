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
}

CDynamicBezierPatch::~CDynamicBezierPatch()
{
	free(control_vertices);
	free(tesselated_vertices);
}

void CDynamicBezierPatch::Tesselate(int level, const CBezierPatchUtils* utils)
{
	memset(tesselated_vertices, 0, BEZIER_MAX_VERTICES * sizeof(rtPatchVertex));
	if(level < 0 || level >= BEZIER_NUM_LEVELS || !utils->mBlendTable[level])
		return;

	const int n = (int)utils->resolutionTable[level];
	const float* pTable = utils->mBlendTable[level];
	for(int a = 0; a < n; a++)
		for(int b = 0; b < n; b++)
		{
			rtPatchVertex& v = tesselated_vertices[a * n + b];
			const float* pWeights = &pTable[(b * BEZIER_MAX_SAMPLES + a) * 16 * 4];
			for(int k = 0; k < 16; k++)
			{
				const float w = pWeights[k * 4];
				const rtPatchVertex& cp = control_vertices[k];
				v.x += w * cp.x;
				v.y += w * cp.y;
				v.z += w * cp.z;
				v.nx += w * cp.nx;
				v.ny += w * cp.ny;
				v.nz += w * cp.nz;
				v.Diffuse = (uint64_t)((float)v.Diffuse + w * (float)cp.Diffuse);
				v.weight += w * cp.weight;
				v.u1 += w * cp.u1;
				v.v1 += w * cp.v1;
				v.u2 += w * cp.u2;
				v.v2 += w * cp.v2;
			}
		}
}
