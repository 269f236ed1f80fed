// Cost of the ray-traced still life at 854 x 480, in processor time per frame.
//
// Five variants stand in one run:
//   reference, weights 1     the still-life shader as it was before its
//                            speed-up (bench/tst_shader_reference.glsl)
//   reference, RAYCAST_ONLY  that file with the occlusion, shadow and
//                            bleeding code compiled out: the bare ray cast
//                            the shipped shader is measured against
//   shipped, weights 1       content/v/shaders/tst_shader.glsl at full quality
//   shipped, weights 0       the same program with every weight at 0
//   shipped, RAYCAST_ONLY    the same file with the three terms compiled out
//
// A software rasterizer runs both sides of a branch on a uniform, so the
// weights alone hardly change the cost there; the RAYCAST_ONLY builds are the
// honest price of the bare ray cast. The machine is shared with other work,
// so the variants take turns: every round draws each of them for a slice of
// time (the order rotates from round to round), and the median over the
// rounds is reported; ratios are taken within each round and their median
// reported. Only ratios within one run mean much.
//
//   bench_spherefield [--rounds=N] [--benchmark_min_time=SECONDS]
//                     [--shader=FILE] [--also=FILE]...
// --benchmark_min_time is the time each variant is drawn in total (spread
// over the rounds); --shader measures another file in place of the shipped
// shader (a draft, say); every --also adds a file drawn at weights 1 as one
// more variant (drafts with one term or another taken out tell what each term
// costs). Run it under a virtual X server.
#include <SDL/SDL.h>
#include <GL/glew.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <shared/base/system.h>
#include <shared/demosys.h>
#include <strativ/files.h>
#include <strativ/ogldevice.h>
#include <strativ/stream.h>
#include <v/things_v.h>

#include "bench_common.h"

using namespace Strativ;

namespace
{
const int WIDTH = 854;
const int HEIGHT = 480;
const char* const REFERENCE_SHADER = "bench/tst_shader_reference.glsl";
const char* const SHIPPED_SHADER = "content/v/shaders/tst_shader.glsl";

enum
{
	VARIANT_REF_FULL = 0,
	VARIANT_REF_BARE,
	VARIANT_FULL,
	VARIANT_PLAIN,
	VARIANT_BARE,
};

struct SVariant
{
	std::string m_Label;
	std::string m_File; // empty: the shipped shader
	bool m_RaycastOnly; // compiled with RAYCAST_ONLY
	float m_Weight;     // all three weights
	int32 m_hProgram;
	std::vector<double> m_lCpuMs;  // per frame, one entry per round
	std::vector<double> m_lWallMs; // per frame, one entry per round
};

std::vector<SVariant> gs_lVariants = {
	{"reference, weights 1", REFERENCE_SHADER, false, 1.0f, -1, {}, {}},
	{"reference, RAYCAST_ONLY", REFERENCE_SHADER, true, 0.0f, -1, {}, {}},
	{"shipped, weights 1", "", false, 1.0f, -1, {}, {}},
	{"shipped, weights 0", "", false, 0.0f, -1, {}, {}},
	{"shipped, RAYCAST_ONLY", "", true, 0.0f, -1, {}, {}},
};

CEffect_Things_v gs_Field;

bool ReadFile(const char* pPath, std::string* pText)
{
	FILE* pFile = fopen(pPath, "rb");
	if(!pFile)
		return false;
	char aBuf[4096];
	size_t Got;
	while((Got = fread(aBuf, 1, sizeof(aBuf), pFile)) > 0)
		pText->append(aBuf, Got);
	fclose(pFile);
	return true;
}

// Compiles a shader file, with RAYCAST_ONLY defined right after the version
// line when asked; -1 when the file cannot be read.
int32 CompileVariant(const char* pPath, bool RaycastOnly)
{
	std::string Source;
	if(!ReadFile(pPath, &Source))
		return -1;
	size_t LineEnd = Source.find('\n');
	if(RaycastOnly && LineEnd != std::string::npos)
		Source.insert(LineEnd + 1, "#define RAYCAST_ONLY\n");
	std::string Name = std::string(pPath) + (RaycastOnly ? " (RAYCAST_ONLY)" : "");
	CMemoryReader Reader(Source.data(), (int32)Source.size());
	CShaderProgram Program;
	gl.CreateProgram(&Program, Reader, Name.c_str());
	return Program.m_hProgram;
}

bool SetUp(const char* pShipped)
{
	if(!bench::EnterSourceDir() || !bench::OpenGLWindow(WIDTH, HEIGHT))
		return false;
	demo.m_ScreenRes = ivec2(WIDTH, HEIGHT);
	gs_Field.Init();
	if(!gs_Field.m_pTstShader || gs_Field.m_pTstShader->GetShader()->m_hProgram < 0)
		return false;
	for(SVariant& v : gs_lVariants)
	{
		const char* pPath = v.m_File.empty() ? pShipped : v.m_File.c_str();
		v.m_hProgram = CompileVariant(pPath, v.m_RaycastOnly);
		if(v.m_hProgram < 0)
		{
			fprintf(stderr, "bench_spherefield: cannot read %s\n", pPath);
			return false;
		}
	}
	// A view of the whole arrangement from the last section, with both lights
	// at full strength (the fade is 1 at this time).
	demo.m_GlobalTime = get_time_beat(25, 2);
	gs_Field.m_Eye = vec3(-12.0f, 12.0f, 2.0f);
	gs_Field.m_At = vec3(4.0f, -1.0f, 0.0f);
	// The lights circling, the first one coloured, as the show has them then.
	gs_Field.m_LightsMove = 1.0f;
	gs_Field.m_LightsHue = 1.0f;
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

void Select(const SVariant& v)
{
	gs_Field.m_pTstShader->GetShader()->m_hProgram = v.m_hProgram;
	gs_Field.m_AO = gs_Field.m_Shad = gs_Field.m_ColorBleed = v.m_Weight;
}

// Draws one variant for about SliceMs of processor time and records its cost
// per frame.
void MeasureSlice(SVariant& v, double SliceMs)
{
	Select(v);
	// The first frames of a program build its machine code; one frame also
	// moves the rasterizer's threads onto the new program.
	RenderOnce();
	double CpuStart = bench::ProcessCpuMs();
	double WallStart = bench::NowMs();
	int Frames = 0;
	do
	{
		RenderOnce();
		Frames++;
	} while(bench::ProcessCpuMs() - CpuStart < SliceMs || Frames < 3);
	v.m_lCpuMs.push_back((bench::ProcessCpuMs() - CpuStart) / Frames);
	v.m_lWallMs.push_back((bench::NowMs() - WallStart) / Frames);
}

double Median(std::vector<double> l)
{
	if(l.empty())
		return 0.0;
	std::sort(l.begin(), l.end());
	size_t n = l.size();
	return n % 2 ? l[n / 2] : 0.5 * (l[n / 2 - 1] + l[n / 2]);
}

} // namespace

int main(int argc, char** argv)
{
	int Rounds = 9;
	double MinTimeS = 3.0;
	const char* pShipped = SHIPPED_SHADER;
	for(int i = 1; i < argc; i++)
	{
		if(!strncmp(argv[i], "--rounds=", 9))
			Rounds = std::max(5, atoi(argv[i] + 9));
		else if(!strncmp(argv[i], "--benchmark_min_time=", 21))
			MinTimeS = atof(argv[i] + 21);
		else if(!strncmp(argv[i], "--shader=", 9))
			pShipped = argv[i] + 9;
		else if(!strncmp(argv[i], "--also=", 7))
			gs_lVariants.push_back({argv[i] + 7, argv[i] + 7, false, 1.0f, -1, {}, {}});
		else if(strncmp(argv[i], "--benchmark_", 12) != 0)
		{
			fprintf(stderr, "usage: bench_spherefield [--rounds=N] [--benchmark_min_time=SECONDS] [--shader=FILE] [--also=FILE]...\n");
			return 1;
		}
	}
	if(!SetUp(pShipped))
	{
		fprintf(stderr, "bench_spherefield: no OpenGL context or no shader (run under Xvfb)\n");
		return 1;
	}
	for(SVariant& v : gs_lVariants)
	{
		Select(v);
		for(int i = 0; i < 3; i++)
			RenderOnce();
	}

	const double SliceMs = std::max(200.0, 1000.0 * MinTimeS / Rounds);
	const int Num = (int)gs_lVariants.size();
	for(int Round = 0; Round < Rounds; Round++)
		for(int i = 0; i < Num; i++)
			MeasureSlice(gs_lVariants[(Round + i) % Num], SliceMs);

	printf("sphere field %dx%d, %d alternating rounds, medians per frame:\n", WIDTH, HEIGHT, Rounds);
	printf("  %-26s %12s %14s %12s\n", "variant", "process CPU", "(CPU range)", "wall clock");
	std::vector<double> aCpu(Num), aWall(Num);
	for(int i = 0; i < Num; i++)
	{
		const SVariant& v = gs_lVariants[i];
		aCpu[i] = Median(v.m_lCpuMs);
		aWall[i] = Median(v.m_lWallMs);
		printf("  %-26s %9.1f ms %6.1f-%5.1f %9.1f ms\n", v.m_Label.c_str(), aCpu[i],
			*std::min_element(v.m_lCpuMs.begin(), v.m_lCpuMs.end()),
			*std::max_element(v.m_lCpuMs.begin(), v.m_lCpuMs.end()), aWall[i]);
	}
	// Ratios are taken within each round, where the variants ran close
	// together in time, and their median is reported: the machine's load
	// drifts more between rounds than within one.
	auto RoundRatio = [](int Num, int Den) {
		std::vector<double> l;
		for(size_t r = 0; r < gs_lVariants[Num].m_lCpuMs.size(); r++)
			l.push_back(gs_lVariants[Num].m_lCpuMs[r] / gs_lVariants[Den].m_lCpuMs[r]);
		return Median(l);
	};
	auto WallRatio = [](int Num, int Den) {
		std::vector<double> l;
		for(size_t r = 0; r < gs_lVariants[Num].m_lWallMs.size(); r++)
			l.push_back(gs_lVariants[Num].m_lWallMs[r] / gs_lVariants[Den].m_lWallMs[r]);
		return Median(l);
	};
	printf("  per-round ratios of process CPU (medians):\n");
	for(int i = 0; i < Num; i++)
		if(i != VARIANT_REF_BARE)
			printf("  %-26s %5.2f x the reference RAYCAST_ONLY build\n", gs_lVariants[i].m_Label.c_str(),
				RoundRatio(i, VARIANT_REF_BARE));

	// Summary lines; scripts/run-bench.sh reads the first three. The bare ray
	// cast is the reference shader's, so the ratio says what full quality
	// costs against the plain ray cast as it stood before the speed-up.
	printf("sphere field %dx%d, wall clock:  weights 0 %.1f ms, weights 1 %.1f ms, ratio %.2f (goal: at most 2)\n",
		WIDTH, HEIGHT, aWall[VARIANT_PLAIN], aWall[VARIANT_FULL], WallRatio(VARIANT_FULL, VARIANT_PLAIN));
	printf("sphere field %dx%d, process CPU: weights 0 %.1f ms, weights 1 %.1f ms, ratio %.2f\n", WIDTH, HEIGHT,
		aCpu[VARIANT_PLAIN], aCpu[VARIANT_FULL], RoundRatio(VARIANT_FULL, VARIANT_PLAIN));
	printf("sphere field %dx%d, process CPU: bare ray cast %.1f ms, full quality / bare ray cast %.2f"
		   " (reference RAYCAST_ONLY build; goal: at most 1.3)\n",
		WIDTH, HEIGHT, aCpu[VARIANT_REF_BARE], RoundRatio(VARIANT_FULL, VARIANT_REF_BARE));
	printf("sphere field %dx%d, process CPU: shipped / reference at full quality %.2f; reference full / its"
		   " bare ray cast %.2f; shipped full / its own bare ray cast %.2f\n",
		WIDTH, HEIGHT, RoundRatio(VARIANT_FULL, VARIANT_REF_FULL), RoundRatio(VARIANT_REF_FULL, VARIANT_REF_BARE),
		RoundRatio(VARIANT_FULL, VARIANT_BARE));
	return 0;
}
