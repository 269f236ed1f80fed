// The pieces of the default production's start-up, each on its own: decoding
// the music, building the still life's shader (compile, link and the first
// draw, where Mesa's llvmpipe generates the machine code), and loading the
// three pictures. Beside the music decoding runs the WavPack project's own
// decoder, wvunpack, turning the same file into raw PCM, so the two can be
// compared in one run on a busy machine.
//
// The whole start-up of the real executable, up to its first presented frame,
// is timed from outside by scripts/run-bench.sh.
//
// Run under a virtual X server from any directory; the content tree of the
// source directory is used.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>

#include "bench_common.h"

#include <shared/base/system.h>
#include <shared/demosys.h>
#include <strativ/files.h>
#include <strativ/ogldevice.h>

extern char** environ;

using namespace Strativ;

namespace
{
const char* const MUSIC = "content/shared/music.wv";
const char* const gs_apShaders[] = {"content/v/shaders/tst_shader.glsl"};
const char* const gs_apPictures[] = {
	"content/shared/title.png",
	"content/shared/greets.png",
	"content/shared/debug_font.png",
};

double ThreadCpuMs()
{
	timespec ts;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
	return ts.tv_sec * 1000.0 + ts.tv_nsec / 1.0e6;
}

struct SFigures
{
	double m_WallMs = 0;
	double m_CpuMs = 0;
};
SFigures gs_Music, gs_Wvunpack, gs_Shader, gs_Pictures;

void BM_MusicDecode(benchmark::State& State)
{
	if(!bench::EnterSourceDir())
	{
		State.SkipWithError("no source directory");
		return;
	}
	double Wall = 0, Cpu = 0;
	int64_t Runs = 0;
	for(auto _ : State)
	{
		double W0 = bench::NowMs(), C0 = ThreadCpuMs();
		demo.LoadSound();
		Wall += bench::NowMs() - W0;
		Cpu += ThreadCpuMs() - C0;
		Runs++;
		if(!demo.m_pSoundData || demo.m_SoundDataSize == 0)
		{
			State.SkipWithError("music did not decode");
			return;
		}
		State.PauseTiming();
		mem_free(demo.m_pSoundData);
		demo.m_pSoundData = nullptr;
		demo.m_SoundDataSize = 0;
		State.ResumeTiming();
	}
	gs_Music.m_WallMs = Wall / Runs;
	gs_Music.m_CpuMs = Cpu / Runs;
	State.counters["cpu_ms"] = gs_Music.m_CpuMs;
}
BENCHMARK(BM_MusicDecode)->Unit(benchmark::kMillisecond)->Iterations(8);

// wvunpack -q -r -y music.wv -o - > /dev/null: wall time of the process and
// the processor time it used, from its resource usage.
void BM_Wvunpack(benchmark::State& State)
{
	if(!bench::EnterSourceDir())
	{
		State.SkipWithError("no source directory");
		return;
	}
	double Wall = 0, Cpu = 0;
	int64_t Runs = 0;
	for(auto _ : State)
	{
		posix_spawn_file_actions_t Actions;
		posix_spawn_file_actions_init(&Actions);
		posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
		char aProgram[] = "wvunpack";
		char aQuiet[] = "-q", aRaw[] = "-r", aYes[] = "-y", aOut[] = "-o", aStdout[] = "-";
		std::string File = MUSIC;
		char* apArgs[] = {aProgram, aQuiet, aRaw, aYes, &File[0], aOut, aStdout, nullptr};
		double W0 = bench::NowMs();
		pid_t Pid;
		int Spawned = posix_spawnp(&Pid, aProgram, &Actions, nullptr, apArgs, environ);
		posix_spawn_file_actions_destroy(&Actions);
		if(Spawned != 0)
		{
			State.SkipWithError("wvunpack not found (package wavpack)");
			return;
		}
		int Status = 0;
		rusage Usage;
		while(wait4(Pid, &Status, 0, &Usage) < 0)
		{
		}
		double W = bench::NowMs() - W0;
		State.SetIterationTime(W / 1000.0);
		if(!WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
		{
			State.SkipWithError("wvunpack failed");
			return;
		}
		Wall += W;
		Cpu += Usage.ru_utime.tv_sec * 1000.0 + Usage.ru_utime.tv_usec / 1000.0 + Usage.ru_stime.tv_sec * 1000.0 +
			Usage.ru_stime.tv_usec / 1000.0;
		Runs++;
	}
	gs_Wvunpack.m_WallMs = Wall / Runs;
	gs_Wvunpack.m_CpuMs = Cpu / Runs;
	State.counters["cpu_ms"] = gs_Wvunpack.m_CpuMs;
}
BENCHMARK(BM_Wvunpack)->Unit(benchmark::kMillisecond)->Iterations(8)->UseManualTime();

// Forces the program's machine code into being: llvmpipe compiles a shader
// variant at its first draw, not at link time.
void DrawOnePixel(int32 Program)
{
	glUseProgramObjectARB(Program);
	glViewport(0, 0, 1, 1);
	glBegin(GL_QUADS);
	glTexCoord3f(0.0f, 0.0f, 1.0f);
	glVertex2f(-1.0f, -1.0f);
	glVertex2f(1.0f, -1.0f);
	glVertex2f(1.0f, 1.0f);
	glVertex2f(-1.0f, 1.0f);
	glEnd();
	glFinish();
	glUseProgramObjectARB(0);
}

void BM_ShaderBuild(benchmark::State& State)
{
	if(!bench::EnterSourceDir() || !bench::OpenGLWindow(64, 64))
	{
		State.SkipWithError("no OpenGL context (run under Xvfb)");
		return;
	}
	const char* pName = gs_apShaders[State.range(0)];
	double Wall = 0, Cpu = 0;
	int64_t Runs = 0;
	for(auto _ : State)
	{
		double W0 = bench::NowMs(), C0 = bench::ProcessCpuMs();
		CFile_ShaderProgram File;
		File.SetFile(CString(pName));
		bool Ok = File.Load();
		if(Ok)
			DrawOnePixel(File.GetShader()->m_hProgram);
		Wall += bench::NowMs() - W0;
		Cpu += bench::ProcessCpuMs() - C0;
		Runs++;
		if(!Ok)
		{
			State.SkipWithError("shader did not build");
			return;
		}
		glDeleteObjectARB(File.GetShader()->m_hProgram);
	}
	gs_Shader.m_WallMs = Wall / Runs;
	gs_Shader.m_CpuMs = Cpu / Runs;
	State.SetLabel(pName);
	State.counters["cpu_ms"] = gs_Shader.m_CpuMs;
}
BENCHMARK(BM_ShaderBuild)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PictureLoads(benchmark::State& State)
{
	if(!bench::EnterSourceDir() || !bench::OpenGLWindow(64, 64))
	{
		State.SkipWithError("no OpenGL context (run under Xvfb)");
		return;
	}
	double Wall = 0, Cpu = 0;
	int64_t Runs = 0;
	for(auto _ : State)
	{
		double W0 = bench::NowMs(), C0 = bench::ProcessCpuMs();
		for(const char* pName : gs_apPictures)
		{
			CFile_Texture File;
			File.SetFile(CString(pName));
			if(!File.Load())
			{
				State.SkipWithError("picture did not load");
				return;
			}
			glFinish();
			GLuint Id = (GLuint)File.GetTexture()->m_id;
			glDeleteTextures(1, &Id);
		}
		Wall += bench::NowMs() - W0;
		Cpu += bench::ProcessCpuMs() - C0;
		Runs++;
	}
	gs_Pictures.m_WallMs = Wall / Runs;
	gs_Pictures.m_CpuMs = Cpu / Runs;
	State.counters["cpu_ms"] = gs_Pictures.m_CpuMs;
}
BENCHMARK(BM_PictureLoads)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
	// Every build is a first build: no shaders replayed from Mesa's disk cache.
	setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
	benchmark::Initialize(&argc, argv);
	if(benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();

	if(gs_Music.m_CpuMs > 0)
		bench::Result("music_ms", "%.1f %.1f", gs_Music.m_WallMs, gs_Music.m_CpuMs);
	if(gs_Wvunpack.m_CpuMs > 0)
		bench::Result("wvunpack_ms", "%.1f %.1f", gs_Wvunpack.m_WallMs, gs_Wvunpack.m_CpuMs);
	if(gs_Music.m_CpuMs > 0 && gs_Wvunpack.m_CpuMs > 0)
	{
		printf("music decoding: %.1f ms (cpu %.1f), wvunpack to raw PCM: %.1f ms (cpu %.1f); "
			   "ratio wall %.2f, cpu %.2f (goal: at most 1.2)\n",
			gs_Music.m_WallMs, gs_Music.m_CpuMs, gs_Wvunpack.m_WallMs, gs_Wvunpack.m_CpuMs,
			gs_Music.m_WallMs / gs_Wvunpack.m_WallMs, gs_Music.m_CpuMs / gs_Wvunpack.m_CpuMs);
	}
	if(gs_Shader.m_CpuMs > 0)
		bench::Result("shader_ms", "%.1f %.1f", gs_Shader.m_WallMs, gs_Shader.m_CpuMs);
	if(gs_Pictures.m_CpuMs > 0)
		bench::Result("pictures_ms", "%.1f %.1f", gs_Pictures.m_WallMs, gs_Pictures.m_CpuMs);
	return 0;
}
