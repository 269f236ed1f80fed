// The engine's own processor cost per frame, outside the effects' drawing,
// the buffer swap and the event poll:
//  - the scheduling calls of one frame of the default production (its
//    fourteen time windows, three of them active, with an effect that draws
//    nothing),
//  - the rest of the runtime's end-of-frame step: the subsystems (the file
//    manager's pass over 100 managed files), emptying the timing table, the
//    keys and the clock.
// A file is examined on disk at most every quarter second, so most frames only
// read the clock per file; at 60 frames per second one frame in sixteen also
// examines every file. Both kinds of frame are measured, and the average of a
// second of frames is computed from them.
//
// Processor time is reported (time spent waiting for the processor on a busy
// machine is not counted). With --instructions N the program instead runs N
// frames of each kind for counting under callgrind (see scripts/run-bench.sh).
#include <benchmark/benchmark.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "bench_common.h"

#include <shared/base/system.h>
#include <shared/demosys.h>
#include <strativ/files.h>

using namespace Strativ;

namespace
{
const int NUM_FILES = 100;

// A managed file whose load costs nothing: the pass over the registry is what
// is measured, not what a reload does.
class CBenchFile : public CFileSupport
{
public:
	CBenchFile() : CFileSupport(FILETYPE_SCRIPT) {}
	virtual bool Load() { return true; }
};

class CNullEffect : public CEffect
{
public:
	virtual const char* Name() { return "Null"; }
};

CNullEffect gs_Effect;
CSubsystem_Filemanager gs_Files;
std::string gs_Dir;
bool gs_Ready = false;

bool SetUp()
{
	if(gs_Ready)
		return true;
	char aDir[] = "/tmp/strativ-bench-frame-XXXXXX";
	if(!mkdtemp(aDir))
		return false;
	gs_Dir = aDir;
	mkdir((gs_Dir + "/content").c_str(), 0755);
	mkdir((gs_Dir + "/content/shared").c_str(), 0755);
	for(int i = 0; i < NUM_FILES; i++)
	{
		char aName[256];
		snprintf(aName, sizeof(aName), "%s/content/shared/picture_%03d.png", gs_Dir.c_str(), i);
		FILE* pFile = fopen(aName, "wb");
		if(!pFile)
			return false;
		fputs("x", pFile);
		fclose(pFile);
		gs_Files.m_FileManager.CreateFileOfKind<CBenchFile>(CString(aName), FILETYPE_SCRIPT);
	}
	demo.RegisterSubsystem(&gs_Files);

	// The clock as in the middle of the show: music at 44.1 kHz, ten
	// measures played.
	CDemoBase::SetMusicEnabled(true);
	demo.m_SoundFrequency = 44100;
	demo.m_AudioSpec.samples = 2048;
	demo.m_SoundCurrentPos.store((unsigned)((get_time_beat(10, 0) * 44100 + 2048) * 4));
	demo.m_SoundFillTime.store(time_get());
	demo.UpdateClock();
	gs_Ready = true;
	return true;
}

void CleanUp()
{
	if(gs_Dir.empty())
		return;
	for(int i = 0; i < NUM_FILES; i++)
	{
		char aName[256];
		snprintf(aName, sizeof(aName), "%s/content/shared/picture_%03d.png", gs_Dir.c_str(), i);
		remove(aName);
	}
	rmdir((gs_Dir + "/content/shared").c_str());
	rmdir((gs_Dir + "/content").c_str());
	rmdir(gs_Dir.c_str());
}

float T(float m)
{
	return get_time_beat(m, 0);
}

// The windows of one frame of the default production, in its order.
void ScheduleFrame()
{
	demo.RenderEffect(0.0f, 1000.0f, &gs_Effect);
	CRenderInfo r = demo.GetRenderInfo(T(0), T(4));
	if(r.m_Active)
		demo.RenderEffect(r, &gs_Effect);
	r = demo.GetRenderInfo(T(28), T(30));
	if(r.m_Active)
		demo.RenderEffect(r, &gs_Effect);
	for(int k = 0; k < 6; k++)
	{
		r = demo.GetRenderInfo(T(4 + 4 * k), T(8 + 4 * k));
		demo.RenderEffect(r, &gs_Effect);
	}
	static const float aPlateWindows[5][2] = {{4, 6}, {6, 8}, {8, 12}, {12, 16}, {16, 20}};
	for(int i = 0; i < 5; i++)
	{
		r = demo.GetRenderInfo(T(aPlateWindows[i][0]), T(aPlateWindows[i][1]));
		demo.RenderEffect(r, &gs_Effect);
	}
}

// The runtime's end-of-frame step without the capture, the event poll and
// the buffer swap.
void EndOfFrame()
{
	int Num = demo.m_lpSubsystems.size();
	for(int i = 0; i < Num; i++)
		demo.m_lpSubsystems[i]->Refresh(&demo);
	demo.m_NumInfos = 0;
	demo.ApplyKeys();
	demo.UpdateClock();
}

// No file due: as if every file had just been examined.
void MakeNoFileDue()
{
	for(int i = 0; i < gs_Files.m_FileManager.m_lpFiles.size(); i++)
		gs_Files.m_FileManager.m_lpFiles[i]->m_LastChecked = INT64_MAX / 2;
}

// Every file due, as on the frame after a quarter second has passed.
void MakeEveryFileDue()
{
	for(int i = 0; i < gs_Files.m_FileManager.m_lpFiles.size(); i++)
		gs_Files.m_FileManager.m_lpFiles[i]->m_LastChecked = 0;
}

double gs_aNsPerFrame[3] = {};
enum
{
	PART_SCHEDULE = 0,
	PART_QUIET,
	PART_CHECK,
};

void BM_Schedule(benchmark::State& State)
{
	if(!SetUp())
	{
		State.SkipWithError("set-up failed");
		return;
	}
	for(auto _ : State)
	{
		ScheduleFrame();
		demo.m_NumInfos = 0;
	}
}
BENCHMARK(BM_Schedule)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_EndOfFrame(benchmark::State& State)
{
	if(!SetUp())
	{
		State.SkipWithError("set-up failed");
		return;
	}
	const bool Check = State.range(0) != 0;
	for(auto _ : State)
	{
		if(Check)
			MakeEveryFileDue();
		EndOfFrame();
	}
	MakeNoFileDue();
	State.SetLabel(Check ? "every file examined on disk" : "no file due");
}
BENCHMARK(BM_EndOfFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps the median processor time per iteration of each run.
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
			double Ns = R.GetAdjustedCPUTime() * 1000.0; // reported in microseconds
			std::string Name = R.benchmark_name();
			if(Name.find("BM_Schedule") != std::string::npos)
				gs_aNsPerFrame[PART_SCHEDULE] = Ns;
			else if(Name.find("BM_EndOfFrame/0") != std::string::npos)
				gs_aNsPerFrame[PART_QUIET] = Ns;
			else if(Name.find("BM_EndOfFrame/1") != std::string::npos)
				gs_aNsPerFrame[PART_CHECK] = Ns;
		}
		ConsoleReporter::ReportRuns(Reports);
	}
};

// Instruction counting: callgrind collects only inside these two functions.
__attribute__((noinline)) void bench_QuietFrames(int Frames)
{
	MakeNoFileDue();
	for(int i = 0; i < Frames; i++)
	{
		ScheduleFrame();
		EndOfFrame();
	}
}

__attribute__((noinline)) void bench_CheckFrames(int Frames)
{
	for(int i = 0; i < Frames; i++)
	{
		MakeEveryFileDue();
		ScheduleFrame();
		EndOfFrame();
	}
}

} // namespace

int main(int argc, char** argv)
{
	if(argc == 3 && strcmp(argv[1], "--instructions") == 0)
	{
		int Frames = atoi(argv[2]);
		if(!SetUp())
			return 1;
		bench_QuietFrames(Frames);
		bench_CheckFrames(Frames);
		CleanUp();
		return 0;
	}

	benchmark::Initialize(&argc, argv);
	if(benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	CCollector Reporter;
	benchmark::RunSpecifiedBenchmarks(&Reporter);
	benchmark::Shutdown();
	CleanUp();

	double Schedule = gs_aNsPerFrame[PART_SCHEDULE] / 1000.0;
	double Quiet = gs_aNsPerFrame[PART_QUIET] / 1000.0;
	double Check = gs_aNsPerFrame[PART_CHECK] / 1000.0;
	if(Quiet > 0 && Check > 0)
	{
		// At 60 frames per second a file is examined every 16th frame
		// (more than a quarter second after the last time).
		double Average = Schedule + Quiet + (Check - Quiet) / 16.0;
		printf("engine per frame (processor time, median of 5): scheduling %.2f us, end of frame %.2f us "
			   "(%.1f us when the %d files are examined); average at 60 fps %.2f us (goal: under 20)\n",
			Schedule, Quiet, Check, NUM_FILES, Average);
		bench::Result("frame_us", "%.2f %.2f %.2f %.2f", Schedule, Quiet, Check, Average);
	}
	return 0;
}
