// The teapot: its patch tables, the precomputed Bernstein weights and strip
// indices, the tessellation, and the effect's level-of-detail cycle drawn
// for real.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <unistd.h>

#include <set>

#include <shared/demosys.h>
#include <t/dynamicBezierPatch.h>
#include <t/tesk.h>
#include <t/teatime.h>

#include "support/gl_context.h"

namespace
{

class BezierTables : public ::testing::Test
{
protected:
	static CBezierPatchUtils* ms_pUtils;

	static void SetUpTestSuite()
	{
		ms_pUtils = new CBezierPatchUtils();
		ms_pUtils->Init();
	}
	static void TearDownTestSuite()
	{
		delete ms_pUtils;
		ms_pUtils = nullptr;
	}

	// A patch whose control points are those of one teapot patch, y-up.
	static void FillPatch(CDynamicBezierPatch& Patch, int p)
	{
		for(int k = 0; k < 16; k++)
		{
			const double* v = TeapotVerts[TeapotPatches[p][k]];
			rtPatchVertex& cp = Patch.control_vertices[k];
			cp.x = (float)v[0];
			cp.y = (float)v[2];
			cp.z = (float)v[1];
			cp.weight = 1.0f;
			cp.Diffuse = (uint64_t)k * 13288191u;
		}
	}
};
CBezierPatchUtils* BezierTables::ms_pUtils = nullptr;

TEST(TeapotData, TablesAreTheUtahTeapot)
{
	EXPECT_EQ(TeapotVerts[0][0], 1.4);
	EXPECT_EQ(TeapotVerts[0][1], 0.0);
	EXPECT_EQ(TeapotVerts[0][2], 2.4);
	std::set<int> Used;
	for(int p = 0; p < TEAPOT_NUM_PATCHES; p++)
		for(int k = 0; k < 16; k++)
		{
			int i = TeapotPatches[p][k];
			ASSERT_GE(i, 0);
			ASSERT_LT(i, TEAPOT_NUM_VERTS);
			Used.insert(i);
		}
	// Every point is part of some patch, and the pot stands on z = 0 and
	// reaches no higher than its lid knob.
	EXPECT_EQ((int)Used.size(), TEAPOT_NUM_VERTS);
	double MinZ = 1e9, MaxZ = -1e9;
	for(int i = 0; i < TEAPOT_NUM_VERTS; i++)
	{
		MinZ = fmin(MinZ, TeapotVerts[i][2]);
		MaxZ = fmax(MaxZ, TeapotVerts[i][2]);
	}
	EXPECT_EQ(MinZ, 0.0);
	EXPECT_NEAR(MaxZ, 3.15, 1e-9);
}

TEST(Bernstein, CubicBasis)
{
	for(float t = 0.0f; t <= 1.0f; t += 0.0625f)
	{
		EXPECT_NEAR(CBezierPatchUtils::Blend(0, t, 3), powf(1.0f - t, 3.0f), 1e-6f) << t;
		EXPECT_NEAR(CBezierPatchUtils::Blend(1, t, 3), 3.0f * t * (1.0f - t) * (1.0f - t), 1e-6f) << t;
		EXPECT_NEAR(CBezierPatchUtils::Blend(2, t, 3), 3.0f * t * t * (1.0f - t), 1e-6f) << t;
		EXPECT_NEAR(CBezierPatchUtils::Blend(3, t, 3), t * t * t, 1e-6f) << t;
	}
	// Higher degrees: the binomial coefficients come out right.
	EXPECT_NEAR(CBezierPatchUtils::Blend(2, 0.5f, 4), 6.0f / 16.0f, 1e-6f);
	EXPECT_NEAR(CBezierPatchUtils::Blend(3, 0.5f, 6), 20.0f / 64.0f, 1e-6f);
}

TEST_F(BezierTables, LevelTables)
{
	const uint64_t aRes[BEZIER_NUM_LEVELS] = {14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
	const uint64_t aCount[BEZIER_NUM_LEVELS] = {374, 321, 272, 227, 186, 149, 116, 87, 64, 41, 24, 11, 2};
	for(int L = 0; L < BEZIER_NUM_LEVELS; L++)
	{
		EXPECT_EQ(ms_pUtils->resolutionTable[L], aRes[L]) << L;
		EXPECT_EQ(ms_pUtils->primitiveCountTable[L], aCount[L]) << L;
	}
}

TEST_F(BezierTables, WeightsOfEverySampleSumToOne)
{
	for(int L = 0; L < BEZIER_NUM_LEVELS; L++)
	{
		const int n = (int)ms_pUtils->resolutionTable[L];
		const float* pTable = ms_pUtils->mBlendTable[L];
		ASSERT_NE(pTable, nullptr);
		EXPECT_EQ((uintptr_t)pTable % 16, 0u);
		for(int a = 0; a < n; a++)
			for(int b = 0; b < n; b++)
			{
				const float* w = &pTable[(b * 32 + a) * 64];
				float Sum = 0.0f;
				for(int k = 0; k < 16; k++)
				{
					Sum += w[k * 4];
					// Each weight is stored four times over.
					EXPECT_EQ(w[k * 4 + 1], w[k * 4]);
					EXPECT_EQ(w[k * 4 + 3], w[k * 4]);
				}
				ASSERT_NEAR(Sum, 1.0f, 1e-5f) << "level " << L << " sample " << a << "," << b;
			}
	}
}

TEST_F(BezierTables, StripIndexCounts)
{
	for(int L = 0; L < BEZIER_NUM_LEVELS; L++)
	{
		const int n = (int)ms_pUtils->resolutionTable[L];
		const int Passes = (n + 1) / 2;
		EXPECT_EQ(ms_pUtils->mNumIndices[L], Passes * (4 * n + 2)) << L;
		EXPECT_EQ(ms_pUtils->mNumPrimitiveIndices[L], Passes * 4 * n) << L;
		// The drawn part of the strip stays on the grid.
		const int Drawn = (int)ms_pUtils->primitiveCountTable[L];
		ASSERT_LE(Drawn, ms_pUtils->mNumIndices[L]);
		for(int i = 0; i < Drawn; i++)
			ASSERT_LT(ms_pUtils->mpIndices[L][i], n * n) << "level " << L << " index " << i;
	}
	EXPECT_EQ(ms_pUtils->mNumIndices[0], 406);
	// The first pass: down and across the first two rows, a repeated turn
	// index, then back along rows 1 and 2.
	const uint16_t* p = ms_pUtils->mpIndices[11]; // 3 x 3 samples
	const uint16_t aFirst[] = {0, 3, 1, 4, 2, 5, 5, 5, 8, 4, 7, 3, 6, 6};
	for(size_t i = 0; i < sizeof(aFirst) / sizeof(aFirst[0]); i++)
		EXPECT_EQ(p[i], aFirst[i]) << i;
}

TEST_F(BezierTables, CornersAreControlPointsAtEveryLevel)
{
	for(int p = 0; p < TEAPOT_NUM_PATCHES; p++)
	{
		CDynamicBezierPatch Patch;
		FillPatch(Patch, p);
		for(int L = 0; L < BEZIER_NUM_LEVELS; L++)
		{
			Patch.Tesselate(L, ms_pUtils);
			const int n = (int)ms_pUtils->resolutionTable[L];
			const int aVertex[4] = {0, (n - 1) * n, n - 1, n * n - 1};
			const int aControl[4] = {0, 3, 12, 15};
			for(int c = 0; c < 4; c++)
			{
				const rtPatchVertex& v = Patch.tesselated_vertices[aVertex[c]];
				const rtPatchVertex& cp = Patch.control_vertices[aControl[c]];
				ASSERT_NEAR(v.x, cp.x, 1e-5f) << "patch " << p << " level " << L << " corner " << c;
				ASSERT_NEAR(v.y, cp.y, 1e-5f) << "patch " << p << " level " << L << " corner " << c;
				ASSERT_NEAR(v.z, cp.z, 1e-5f) << "patch " << p << " level " << L << " corner " << c;
				ASSERT_NEAR(v.weight, 1.0f, 1e-5f);
			}
			// The colour value is blended as a number too.
			EXPECT_NEAR((double)Patch.tesselated_vertices[n * n - 1].Diffuse, 15.0 * 13288191.0, 64.0);
			// Nothing beyond the grid.
			EXPECT_EQ(Patch.tesselated_vertices[n * n].x, 0.0f);
		}
	}
}

// A level change leaves exactly what a fresh patch tessellated at that level
// holds, byte for byte: the grid, and zeros everywhere past it, whatever
// finer or coarser levels came before.
TEST_F(BezierTables, LevelChangesLeaveWhatAFreshPatchWould)
{
	static const int s_aOrder[] = {0, 11, 5, 12, 3, 0, 7, 1, 10};
	CDynamicBezierPatch Patch;
	FillPatch(Patch, 5);
	for(int L : s_aOrder)
	{
		Patch.Tesselate(L, ms_pUtils);
		CDynamicBezierPatch Fresh;
		FillPatch(Fresh, 5);
		Fresh.Tesselate(L, ms_pUtils);
		ASSERT_EQ(memcmp(Patch.tesselated_vertices, Fresh.tesselated_vertices, BEZIER_MAX_VERTICES * sizeof(rtPatchVertex)),
			0)
			<< "level " << L;
		const int n = (int)ms_pUtils->resolutionTable[L];
		const unsigned char* p = (const unsigned char*)(Patch.tesselated_vertices + n * n);
		const size_t Rest = (BEZIER_MAX_VERTICES - n * n) * sizeof(rtPatchVertex);
		size_t NonZero = 0;
		for(size_t i = 0; i < Rest; i++)
			NonZero += p[i] != 0;
		EXPECT_EQ(NonZero, 0u) << "level " << L;
	}
}

// Grey level of the rendered frame: how many pixels are not background.
int CountLitPixels()
{
	std::vector<unsigned char> px = TestReadPixels(0, 0, TestGLWidth(), TestGLHeight());
	int Lit = 0;
	for(size_t i = 0; i < px.size(); i += 4)
		if(px[i] + px[i + 1] + px[i + 2] > 30)
			Lit++;
	return Lit;
}

TEST(TeskEffect, LevelsCycleAndThePotAppears)
{
	REQUIRE_GL_CONTEXT();
	ASSERT_EQ(chdir(TEST_SOURCE_DIR), 0);
	demo.m_ScreenRes = ivec2(TestGLWidth(), TestGLHeight());

	CTesk Tesk;
	ASSERT_EQ(Tesk.Init(), 0);
	EXPECT_STREQ(Tesk.Name(), "Tea_Time");
	ASSERT_NE(Tesk.m_UberShader, nullptr);
	EXPECT_GT(Tesk.m_UberShader->m_hProgram, 0);
	// Until the first level change the vertices are all zero and nothing
	// but the cleared screen shows.
	for(int p = 0; p < TEAPOT_NUM_PATCHES; p++)
		for(int i = 0; i < BEZIER_MAX_VERTICES; i++)
			ASSERT_EQ(Tesk.m_potpatch[p]->tesselated_vertices[i].x, 0.0f);
	CRenderInfo Info = demo.GetRenderInfo(0.0f, 1000.0f);
	Info.m_FrameTime = 0.0f;
	Tesk.Render(Info);
	EXPECT_EQ(CountLitPixels(), 0);

	// With a frame step of 11 every frame passes the level threshold:
	// 1, 2, ... 11, then back to 0; level 12 never comes.
	Info.m_FrameTime = 11.0f;
	int Expected = 1;
	for(int Frame = 0; Frame < 13; Frame++)
	{
		Tesk.Render(Info);
		ASSERT_EQ(Tesk.m_currentPatchLevel, Expected) << "frame " << Frame;
		EXPECT_GT(CountLitPixels(), 100) << "level " << Expected;
		Expected = (Expected + 1) % 12;
	}
	EXPECT_EQ(TestGLError(), (GLenum)GL_NO_ERROR);
}

} // namespace
