// The teapot's re-tessellation against OpenGL's own Bezier evaluators on the
// same run and the same machine: at every level, FreshPot (all 32 patches on
// the processor) against glMap2f + glEvalMesh2 evaluating the same 32 patches
// on the same grid (n x n samples per patch).
//
// Two evaluator set-ups are timed: positions only (GL_MAP2_VERTEX_3), and
// positions with a normal, a four-component texture coordinate and a colour,
// 14 floats per vertex, about what FreshPot blends (12 floats and a number).
// The evaluated points are discarded before rasterization, so the figure is
// the evaluation and the vertex processing, not the drawing of points.
//
// Run under a virtual X server (the evaluators need a GL context).
#include <benchmark/benchmark.h>

#include <stdio.h>

#include "bench_common.h"

#include <shared/demosys.h>
#include <strativ/files.h>
#include <t/dynamicBezierPatch.h>
#include <t/teatime.h>
#include <t/tesk.h>

using namespace Strativ;

namespace
{
const int NUM_LEVELS = 12; // the levels the effect cycles through
CTesk gs_Pot;
bool gs_Ready = false;
// Control points per patch as GL wants them: 16 x (x, y, z), u along the
// columns of the net, v along its rows.
float gs_aaControl[TEAPOT_NUM_PATCHES][16 * 3];
// The other evaluated attributes: constant over the patch, like the effect's
// control points (normal (0, 1, 0), zero coordinates, a colour per point).
float gs_aaNormal[16 * 3];
float gs_aaCoord[16 * 4];
float gs_aaColor[16 * 4];

double gs_aFreshPotNs[NUM_LEVELS] = {};
double gs_aaGLNs[2][NUM_LEVELS] = {};

bool SetUp()
{
	if(gs_Ready)
		return true;
	if(!bench::EnterSourceDir() || !bench::OpenGLWindow(64, 64))
		return false;
	gs_Pot.Init();
	if(!gs_Pot.m_bptch)
		return false;
	for(int p = 0; p < TEAPOT_NUM_PATCHES; p++)
		for(int k = 0; k < 16; k++)
		{
			const rtPatchVertex& cp = gs_Pot.m_potpatch[p]->control_vertices[k];
			gs_aaControl[p][k * 3 + 0] = cp.x;
			gs_aaControl[p][k * 3 + 1] = cp.y;
			gs_aaControl[p][k * 3 + 2] = cp.z;
		}
	for(int k = 0; k < 16; k++)
	{
		gs_aaNormal[k * 3 + 0] = 0.0f;
		gs_aaNormal[k * 3 + 1] = 1.0f;
		gs_aaNormal[k * 3 + 2] = 0.0f;
		for(int c = 0; c < 4; c++)
		{
			gs_aaCoord[k * 4 + c] = 0.0f;
			gs_aaColor[k * 4 + c] = (float)k / 15.0f;
		}
	}
	gs_Ready = true;
	return true;
}

int Samples(int Level)
{
	return (int)gs_Pot.m_bptch->resolutionTable[Level];
}

void BM_FreshPot(benchmark::State& State)
{
	if(!SetUp())
	{
		State.SkipWithError("no OpenGL context (run under Xvfb)");
		return;
	}
	const int Level = (int)State.range(0);
	gs_Pot.m_currentPatchLevel = Level;
	for(auto _ : State)
	{
		gs_Pot.FreshPot();
		benchmark::ClobberMemory();
	}
	const int n = Samples(Level);
	State.SetItemsProcessed(State.iterations() * TEAPOT_NUM_PATCHES * n * n);
	State.counters["n"] = n;
}

// Evaluates all 32 patches on an n x n grid and waits for GL to finish.
void EvaluatePatches(int n)
{
	for(int p = 0; p < TEAPOT_NUM_PATCHES; p++)
	{
		glMap2f(GL_MAP2_VERTEX_3, 0.0f, 1.0f, 3, 4, 0.0f, 1.0f, 12, 4, gs_aaControl[p]);
		glEvalMesh2(GL_POINT, 0, n - 1, 0, n - 1);
	}
	glFinish();
}

void BM_GLEvaluators(benchmark::State& State)
{
	if(!SetUp())
	{
		State.SkipWithError("no OpenGL context (run under Xvfb)");
		return;
	}
	const int Level = (int)State.range(0);
	const bool All = State.range(1) != 0;
	const int n = Samples(Level);

	glUseProgramObjectARB(0);
	glViewport(0, 0, 1, 1);
	glEnable(GL_MAP2_VERTEX_3);
	if(All)
	{
		glEnable(GL_MAP2_NORMAL);
		glEnable(GL_MAP2_TEXTURE_COORD_4);
		glEnable(GL_MAP2_COLOR_4);
		glMap2f(GL_MAP2_NORMAL, 0.0f, 1.0f, 3, 4, 0.0f, 1.0f, 12, 4, gs_aaNormal);
		glMap2f(GL_MAP2_TEXTURE_COORD_4, 0.0f, 1.0f, 4, 4, 0.0f, 1.0f, 16, 4, gs_aaCoord);
		glMap2f(GL_MAP2_COLOR_4, 0.0f, 1.0f, 4, 4, 0.0f, 1.0f, 16, 4, gs_aaColor);
	}
	if(GLEW_VERSION_3_0)
		glEnable(GL_RASTERIZER_DISCARD);
	glMapGrid2f(n - 1, 0.0f, 1.0f, n - 1, 0.0f, 1.0f);
	EvaluatePatches(n); // first use builds Mesa's state for it

	for(auto _ : State)
		EvaluatePatches(n);

	if(GLEW_VERSION_3_0)
		glDisable(GL_RASTERIZER_DISCARD);
	glDisable(GL_MAP2_VERTEX_3);
	glDisable(GL_MAP2_NORMAL);
	glDisable(GL_MAP2_TEXTURE_COORD_4);
	glDisable(GL_MAP2_COLOR_4);
	State.SetItemsProcessed(State.iterations() * TEAPOT_NUM_PATCHES * n * n);
	State.counters["n"] = n;
	State.SetLabel(All ? "position, normal, texcoord4, color4" : "position");
}

void Register()
{
	for(int Level = 0; Level < NUM_LEVELS; Level++)
	{
		benchmark::RegisterBenchmark("BM_FreshPot", BM_FreshPot)
			->Arg(Level)
			->Unit(benchmark::kMicrosecond)
			->MinTime(0.1)
			->Repetitions(3)
			->ReportAggregatesOnly(true);
		for(int All = 0; All < 2; All++)
			benchmark::RegisterBenchmark("BM_GLEvaluators", BM_GLEvaluators)
				->Args({Level, All})
				->Unit(benchmark::kMicrosecond)
				->MinTime(0.1)
				->Repetitions(3)
				->ReportAggregatesOnly(true);
	}
}

// Keeps the median processor time per iteration of each benchmark (three
// runs each). The evaluators run on
// this thread too (Mesa evaluates on the caller's thread), so processor time
// is comparable on both sides and steadier than the wall clock.
class CCollector : public benchmark::ConsoleReporter
{
public:
	// Plain text: the summary lines are picked out of the output by a script.
	CCollector() : ConsoleReporter(OO_Tabular) {}

	void ReportRuns(const std::vector<Run>& Reports) override
	{
		for(const Run& R : Reports)
		{
			if(R.error_occurred || R.run_type != Run::RT_Aggregate || R.aggregate_name != "median")
				continue;
			double Ns = R.GetAdjustedCPUTime() * 1000.0;
			int Level = (int)R.counters.at("n").value;
			Level = 14 - Level;
			if(Level < 0 || Level >= NUM_LEVELS)
				continue;
			std::string Name = R.benchmark_name();
			if(Name.find("BM_FreshPot") != std::string::npos)
				gs_aFreshPotNs[Level] = Ns;
			else if(Name.find("BM_GLEvaluators") != std::string::npos)
			{
				// Arguments "level/attributes".
				const std::string& Args = R.run_name.args;
				bool All = Args.size() >= 2 && Args.compare(Args.size() - 2, 2, "/1") == 0;
				gs_aaGLNs[All ? 1 : 0][Level] = Ns;
			}
		}
		ConsoleReporter::ReportRuns(Reports);
	}
};

} // namespace

int main(int argc, char** argv)
{
	Register();
	benchmark::Initialize(&argc, argv);
	if(benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	CCollector Reporter;
	benchmark::RunSpecifiedBenchmarks(&Reporter);
	benchmark::Shutdown();
	if(gs_Ready)
		bench::Result("renderer", "%s, OpenGL %s", (const char*)glGetString(GL_RENDERER),
			(const char*)glGetString(GL_VERSION));

	printf("\nteapot, 32 patches, processor time per re-tessellation:\n");
	printf("level  n  vertices  FreshPot us  ns/vertex  GL pos us  ratio  GL 14f us  ratio\n");
	double SumOurs = 0, SumPos = 0, SumAll = 0, WorstPos = 0, WorstAll = 0;
	int Vertices = 0;
	for(int L = 0; L < NUM_LEVELS; L++)
	{
		int n = 14 - L;
		int V = TEAPOT_NUM_PATCHES * n * n;
		double Ours = gs_aFreshPotNs[L], Pos = gs_aaGLNs[0][L], All = gs_aaGLNs[1][L];
		if(Ours <= 0 || Pos <= 0 || All <= 0)
			continue;
		printf("%5d %2d %9d %12.1f %10.2f %10.1f %6.2f %10.1f %6.2f\n", L, n, V, Ours / 1000.0, Ours / V, Pos / 1000.0,
			Ours / Pos, All / 1000.0, Ours / All);
		SumOurs += Ours;
		SumPos += Pos;
		SumAll += All;
		Vertices += V;
		WorstPos = Max(WorstPos, Ours / Pos);
		WorstAll = Max(WorstAll, Ours / All);
	}
	if(SumOurs > 0)
	{
		printf("all 12 levels: FreshPot %.1f us, %.2f ns per vertex; against GL positions %.2f (worst level %.2f), "
			   "against GL 14 floats %.2f (worst level %.2f) (goal: at most 0.5)\n",
			SumOurs / 1000.0, SumOurs / Vertices, SumOurs / SumPos, WorstPos, SumOurs / SumAll, WorstAll);
		bench::Result("teapot", "%.1f %.2f %.3f %.3f %.3f %.3f", SumOurs / 1000.0, SumOurs / Vertices,
			SumOurs / SumPos, WorstPos, SumOurs / SumAll, WorstAll);
	}
	return 0;
}
