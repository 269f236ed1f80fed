// Cost of the ray-traced still life at 854 x 480: the full-quality frame
// (ambient occlusion, soft shadows and colour bleeding all at weight 1)
// against the plain ray-cast frame (all weights 0), rendered in the same run.
// Run it under a virtual X server; it reports both frame times and the ratio.
//
// A software rasterizer runs both sides of a branch on a uniform, so the
// weights alone do not make the plain frame cheaper there. A third run
// therefore compiles the same shader file with RAYCAST_ONLY defined, which
// leaves the occlusion, shadow and bleeding code out altogether: that is the
// true cost of the bare ray cast.
#include <benchmark/benchmark.h>

#include <SDL/SDL.h>
#include <GL/glew.h>

#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include <shared/base/system.h>
#include <shared/demosys.h>
#include <strativ/files.h>
#include <strativ/ogldevice.h>
#include <strativ/stream.h>
#include <v/things_v.h>

using namespace Strativ;

namespace
{
const int WIDTH = 854;
const int HEIGHT = 480;

CEffect_Things_v gs_Field;
bool gs_Ready = false;
enum
{
	RUN_PLAIN = 0,
	RUN_FULL = 1,
	RUN_RAYCAST_ONLY = 2,
	NUM_RUNS,
};
double gs_aMsPerFrame[NUM_RUNS] = {};    // wall clock
double gs_aCpuMsPerFrame[NUM_RUNS] = {}; // all threads of the process
int32 gs_FullProgram = -1;
int32 gs_RaycastProgram = -1;

// CPU time of the whole process, the rasterizer's worker threads included:
// steadier than the wall clock on a machine that is busy with other work.
double ProcessCpuMs()
{
	timespec ts;
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
	return ts.tv_sec * 1000.0 + ts.tv_nsec / 1.0e6;
}

bool SetUp()
{
	if(gs_Ready)
		return true;
	if(chdir(BENCH_SOURCE_DIR) != 0)
		return false;
	if(SDL_Init(SDL_INIT_VIDEO) != 0)
		return false;
	SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
	if(!SDL_SetVideoMode(WIDTH, HEIGHT, 0, SDL_OPENGL))
		return false;
	if(glewInit() != GLEW_OK)
		return false;
	glViewport(0, 0, WIDTH, HEIGHT);
	demo.m_ScreenRes = ivec2(WIDTH, HEIGHT);
	gs_Field.Init();
	if(!gs_Field.m_pTstShader)
		return false;
	gs_FullProgram = gs_Field.m_pTstShader->GetShader()->m_hProgram;

	// The ray-cast-only variant: the same file with one define in front of
	// everything but the version line.
	FILE* pFile = fopen("content/v/shaders/tst_shader.glsl", "rb");
	if(!pFile)
		return false;
	std::string Source;
	char aBuf[4096];
	size_t Got;
	while((Got = fread(aBuf, 1, sizeof(aBuf), pFile)) > 0)
		Source.append(aBuf, Got);
	fclose(pFile);
	size_t LineEnd = Source.find('\n');
	if(LineEnd == std::string::npos)
		return false;
	Source.insert(LineEnd + 1, "#define RAYCAST_ONLY\n");
	CMemoryReader Reader(Source.data(), (int32)Source.size());
	CShaderProgram Variant;
	gl.CreateProgram(&Variant, Reader, "tst_shader.glsl (RAYCAST_ONLY)");
	gs_RaycastProgram = Variant.m_hProgram;
	// A view of the whole arrangement from the last section, with both lights
	// at full strength (the fade is 1 at this time).
	demo.m_GlobalTime = get_time_beat(25, 2);
	gs_Field.m_Eye = vec3(-12.0f, 12.0f, 2.0f);
	gs_Field.m_At = vec3(4.0f, -1.0f, 0.0f);
	gs_Ready = true;
	return true;
}

void RenderOnce()
{
	glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
	glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
	CRenderInfo Info = demo.GetRenderInfo(0.0f, 1000.0f);
	gs_Field.Render(Info);
	// Wait for the rasterizer so that the frame's whole cost is counted.
	glFinish();
}

void BM_SphereField(benchmark::State& State)
{
	if(!SetUp())
	{
		State.SkipWithError("no OpenGL context (run under Xvfb)");
		return;
	}
	const int Run = (int)State.range(0);
	const float Weight = Run == RUN_FULL ? 1.0f : 0.0f;
	gs_Field.m_pTstShader->GetShader()->m_hProgram = Run == RUN_RAYCAST_ONLY ? gs_RaycastProgram : gs_FullProgram;
	gs_Field.m_AO = Weight;
	gs_Field.m_Shad = Weight;
	gs_Field.m_ColorBleed = Weight;
	// The first frames build the shader variants; keep them out of the timing.
	for(int i = 0; i < 3; i++)
		RenderOnce();

	int64 Start = time_get();
	double CpuStart = ProcessCpuMs();
	int64 Frames = 0;
	for(auto _ : State)
	{
		RenderOnce();
		Frames++;
	}
	double Ms = (time_get() - Start) / 1000.0 / (double)(Frames ? Frames : 1);
	double CpuMs = (ProcessCpuMs() - CpuStart) / (double)(Frames ? Frames : 1);
	gs_aMsPerFrame[Run] = Ms;
	gs_aCpuMsPerFrame[Run] = CpuMs;
	State.counters["ms_per_frame"] = Ms;
	State.counters["cpu_ms_per_frame"] = CpuMs;
	static const char* s_apLabels[NUM_RUNS] = {"weights 0", "weights 1", "RAYCAST_ONLY build"};
	State.SetLabel(s_apLabels[Run]);
	gs_Field.m_pTstShader->GetShader()->m_hProgram = gs_FullProgram;
}
BENCHMARK(BM_SphereField)
	->Arg(RUN_PLAIN)
	->Arg(RUN_FULL)
	->Arg(RUN_RAYCAST_ONLY)
	->Unit(benchmark::kMillisecond)
	->MinTime(3.0)
	->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	if(benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	if(gs_aMsPerFrame[RUN_PLAIN] > 0.0 && gs_aMsPerFrame[RUN_FULL] > 0.0)
	{
		printf("sphere field %dx%d, wall clock:  weights 0 %.1f ms, weights 1 %.1f ms, ratio %.2f (goal: at most 2)\n",
			WIDTH, HEIGHT, gs_aMsPerFrame[RUN_PLAIN], gs_aMsPerFrame[RUN_FULL],
			gs_aMsPerFrame[RUN_FULL] / gs_aMsPerFrame[RUN_PLAIN]);
		printf("sphere field %dx%d, process CPU: weights 0 %.1f ms, weights 1 %.1f ms, ratio %.2f\n", WIDTH, HEIGHT,
			gs_aCpuMsPerFrame[RUN_PLAIN], gs_aCpuMsPerFrame[RUN_FULL],
			gs_aCpuMsPerFrame[RUN_FULL] / gs_aCpuMsPerFrame[RUN_PLAIN]);
	}
	if(gs_aMsPerFrame[RUN_RAYCAST_ONLY] > 0.0 && gs_aMsPerFrame[RUN_FULL] > 0.0)
	{
		printf("sphere field %dx%d, wall clock:  bare ray cast %.1f ms, full quality / bare ray cast %.2f\n", WIDTH,
			HEIGHT, gs_aMsPerFrame[RUN_RAYCAST_ONLY], gs_aMsPerFrame[RUN_FULL] / gs_aMsPerFrame[RUN_RAYCAST_ONLY]);
		printf("sphere field %dx%d, process CPU: bare ray cast %.1f ms, full quality / bare ray cast %.2f\n", WIDTH,
			HEIGHT, gs_aCpuMsPerFrame[RUN_RAYCAST_ONLY],
			gs_aCpuMsPerFrame[RUN_FULL] / gs_aCpuMsPerFrame[RUN_RAYCAST_ONLY]);
	}
	return 0;
}
