// Reading a model back from its binary cache against converting the LightWave
// object it caches, for a model made here: a torus of 320 x 160 quads split
// into 102,400 triangles, in two surfaces, with a continuous UV map. Both
// sides produce the same meshes with normals computed from the triangles.
//
// No display is needed.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench_common.h"

#include <shared/base/system.h>
#include <strativ/model.h>

using namespace Strativ;

namespace
{
// Builds a LightWave object of a torus in memory with CLwoWriter, and SetUp writes it and the
// binary cache made from its conversion into a scratch directory. Each benchmark then times
// CModel::Read of the object or ReadBinNE of the cache. SetUp runs once, since gs_Dir is set on
// the first call, and fails unless the conversion yields exactly NUM_TRIANGLES triangles.
// CCollector keeps the median processor time of each benchmark, and main prints both times and
// their ratio after CleanUp.
const int RING = 320; // quads around the tube's path
const int TUBE = 160; // quads around the tube
// Two triangles per quad: 320 * 160 * 2 = 102,400.
const int NUM_TRIANGLES = RING * TUBE * 2;

// Big-endian chunk writer for the object file.
class CLwoWriter
{
public:
	std::vector<unsigned char> m_Data;

	void U8(unsigned v) { m_Data.push_back((unsigned char)v); }
	void U16(unsigned v)
	{
		U8(v >> 8);
		U8(v);
	}
	void U32(unsigned v)
	{
		U16(v >> 16);
		U16(v & 0xffff);
	}
	void F32(float f)
	{
		unsigned v;
		memcpy(&v, &f, 4);
		U32(v);
	}
	// Copies exactly four characters with no terminator, so the caller must pass a four-letter ID.
	void Id(const char* p) { m_Data.insert(m_Data.end(), p, p + 4); }
	// Point and polygon numbers: two bytes below 0xFF00, four above.
	void VX(unsigned v)
	{
		// Points run up to 320 * 160 - 1 = 51,199, so they always take two bytes. Polygon numbers
		// in PTAG run up to 102,399: 70,000 (0x11170), for example, is written as 0xFF011170, with
		// the top byte 0xFF marking the four-byte form.
		if(v < 0xFF00)
			U16(v);
		else
			U32(0xFF000000u | v);
	}
	// The terminator is included and odd lengths are padded to even: "Gold" plus its terminator is
	// 5 bytes, written as 6.
	void S0(const char* p)
	{
		size_t n = strlen(p) + 1;
		m_Data.insert(m_Data.end(), p, p + n);
		if(n & 1)
			U8(0);
	}
	// Writes the ID and a zero length to be patched later, and returns the offset of the chunk
	// body for End.
	size_t Begin(const char* pId)
	{
		Id(pId);
		U32(0);
		return m_Data.size();
	}
	void End(size_t Start)
	{
		// The length counts the body only, not the pad byte added below.
		unsigned Length = (unsigned)(m_Data.size() - Start);
		for(int i = 0; i < 4; i++)
			m_Data[Start - 4 + i] = (unsigned char)(Length >> (24 - 8 * i));
		if(Length & 1)
			U8(0);
	}
};

std::vector<unsigned char> MakeTorus()
{
	CLwoWriter W;
	W.Id("FORM");
	// The FORM size is patched at the end to the whole size minus the 8 bytes of ID and size
	// field.
	W.U32(0);
	W.Id("LWO2");

	size_t c = W.Begin("TAGS");
	W.S0("Porcelain");
	W.S0("Gold");
	W.End(c);

	c = W.Begin("LAYR");
	W.U16(0);
	W.U16(0);
	W.F32(0);
	W.F32(0);
	W.F32(0);
	W.S0("torus");
	W.End(c);

	// The modulo closes the torus: Point(320, 5) is Point(0, 5), so the last ring shares the first
	// ring's points.
	auto Point = [](int i, int j) { return (unsigned)(((i % RING) * TUBE) + (j % TUBE)); };
	c = W.Begin("PNTS");
	for(int i = 0; i < RING; i++)
		for(int j = 0; j < TUBE; j++)
		{
			// a runs around the main circle of radius 2, and b around the tube of radius 0.6, with
			// y as the tube's height.
			float a = 6.2831853f * i / RING, b = 6.2831853f * j / TUBE;
			float r = 2.0f + 0.6f * std::cos(b);
			W.F32(r * std::cos(a));
			W.F32(0.6f * std::sin(b));
			W.F32(r * std::sin(a));
		}
	W.End(c);

	c = W.Begin("POLS");
	W.Id("FACE");
	for(int i = 0; i < RING; i++)
		for(int j = 0; j < TUBE; j++)
		{
			// Both triangles of quad (i, j) share the diagonal from (i, j) to (i + 1, j + 1).
			W.U16(3);
			W.VX(Point(i, j));
			W.VX(Point(i + 1, j));
			W.VX(Point(i + 1, j + 1));
			W.U16(3);
			W.VX(Point(i, j));
			W.VX(Point(i + 1, j + 1));
			W.VX(Point(i, j + 1));
		}
	W.End(c);

	// A band of gold every eighth ring; porcelain elsewhere.
	c = W.Begin("PTAG");
	W.Id("SURF");
	for(unsigned f = 0; f < (unsigned)NUM_TRIANGLES; f++)
	{
		W.VX(f);
		// Each ring has 2 * TUBE = 320 triangles, so f / 320 is the ring. Rings 0, 8, 16 and so on
		// get tag 1, the second TAGS string.
		W.U16((f / (2 * TUBE)) % 8 == 0 ? 1 : 0);
	}
	W.End(c);

	c = W.Begin("VMAP");
	W.Id("TXUV");
	W.U16(2);
	W.S0("uv");
	for(int i = 0; i < RING; i++)
		for(int j = 0; j < TUBE; j++)
		{
			W.VX(Point(i, j));
			W.F32((float)i / RING);
			W.F32((float)j / TUBE);
		}
	W.End(c);

	const char* apSurfaces[2] = {"Porcelain", "Gold"};
	const float aaColor[2][3] = {{0.9f, 0.9f, 0.85f}, {0.8f, 0.6f, 0.1f}};
	for(int s = 0; s < 2; s++)
	{
		c = W.Begin("SURF");
		W.S0(apSurfaces[s]);
		W.S0("");
		W.Id("COLR");
		// Subchunk length 14: three floats (12 bytes) plus the 16-bit envelope field written after
		// them.
		W.U16(14);
		for(int k = 0; k < 3; k++)
			W.F32(aaColor[s][k]);
		W.U16(0);
		W.End(c);
	}

	unsigned Form = (unsigned)W.m_Data.size() - 8;
	for(int i = 0; i < 4; i++)
		W.m_Data[4 + i] = (unsigned char)(Form >> (24 - 8 * i));
	return W.m_Data;
}

std::string gs_Dir, gs_Object, gs_Cache;
double gs_ConvertMs = 0, gs_CacheMs = 0;
int gs_Triangles = 0;
long gs_ObjectBytes = 0, gs_CacheBytes = 0;

bool SetUp()
{
	if(!gs_Dir.empty())
		return true;
	char aDir[] = "/tmp/strativ-bench-model-XXXXXX";
	if(!mkdtemp(aDir))
		return false;
	gs_Dir = aDir;
	gs_Object = gs_Dir + "/torus.lwo";
	gs_Cache = gs_Dir + "/torus.bin";
	std::vector<unsigned char> Data = MakeTorus();
	FILE* pFile = fopen(gs_Object.c_str(), "wb");
	if(!pFile)
		return false;
	fwrite(Data.data(), 1, Data.size(), pFile);
	fclose(pFile);
	gs_ObjectBytes = (long)Data.size();

	CModel Model;
	// The cache is written from this converted model, so both benchmarks load the same meshes.
	if(!Model.Read(gs_Object.c_str()) || !Model.WriteBinNE(gs_Cache.c_str()))
		return false;
	for(int i = 0; i < Model.m_lpMeshs.size(); i++)
		gs_Triangles += Model.m_lpMeshs[i]->m_lIndices.size() / 3;
	Model.m_lpMeshs.delete_all();
	FILE* pCache = fopen(gs_Cache.c_str(), "rb");
	if(pCache)
	{
		fseek(pCache, 0, SEEK_END);
		gs_CacheBytes = ftell(pCache);
		fclose(pCache);
	}
	// A wrong count makes both benchmarks skip with an error.
	return gs_Triangles == NUM_TRIANGLES;
}

void CleanUp()
{
	if(gs_Dir.empty())
		return;
	remove(gs_Object.c_str());
	remove(gs_Cache.c_str());
	rmdir(gs_Dir.c_str());
}

void BM_ConvertObject(benchmark::State& State)
{
	if(!SetUp())
	{
		State.SkipWithError("could not make the model");
		return;
	}
	for(auto _ : State)
	{
		CModel Model;
		Model.Read(gs_Object.c_str());
		// Freeing the meshes is kept out of the timed part.
		State.PauseTiming();
		Model.m_lpMeshs.delete_all();
		State.ResumeTiming();
	}
	State.counters["triangles"] = gs_Triangles;
}
BENCHMARK(BM_ConvertObject)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ReadCache(benchmark::State& State)
{
	if(!SetUp())
	{
		State.SkipWithError("could not make the model");
		return;
	}
	for(auto _ : State)
	{
		CModel Model;
		Model.ReadBinNE(gs_Cache.c_str());
		State.PauseTiming();
		Model.m_lpMeshs.delete_all();
		State.ResumeTiming();
	}
	State.counters["triangles"] = gs_Triangles;
}
BENCHMARK(BM_ReadCache)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

class CCollector : public benchmark::ConsoleReporter
{
public:
	// Plain text: the summary lines are picked out of the output by a script.
	CCollector() : ConsoleReporter(OO_Tabular) {}

	void ReportRuns(const std::vector<Run>& Reports) override
	{
		for(const Run& R : Reports)
		{
			if(R.aggregate_name != "median")
				continue;
			// The benchmarks use kMillisecond, so this value is already in milliseconds.
			double Ms = R.GetAdjustedCPUTime();
			if(R.benchmark_name().find("BM_ConvertObject") != std::string::npos)
				gs_ConvertMs = Ms;
			else if(R.benchmark_name().find("BM_ReadCache") != std::string::npos)
				gs_CacheMs = Ms;
		}
		ConsoleReporter::ReportRuns(Reports);
	}
};

} // namespace

int main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	if(benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	// The conversion logs every material it makes; keep the table readable.
	CCollector Reporter;
	benchmark::RunSpecifiedBenchmarks(&Reporter);
	benchmark::Shutdown();
	// The times are already collected, so the files can be removed before printing.
	CleanUp();
	if(gs_ConvertMs > 0 && gs_CacheMs > 0)
	{
		printf("model of %d triangles (object %ld bytes, cache %ld bytes), processor time, median of 5: "
			   "conversion %.1f ms, cache %.1f ms, cache %.1f times faster (goal: at least 10)\n",
			gs_Triangles, gs_ObjectBytes, gs_CacheBytes, gs_ConvertMs, gs_CacheMs, gs_ConvertMs / gs_CacheMs);
		bench::Result("modelcache_ms", "%d %.2f %.2f %.2f", gs_Triangles, gs_ConvertMs, gs_CacheMs,
			gs_ConvertMs / gs_CacheMs);
	}
	return 0;
}
