// The show's timeline: the processor time of one frame's evaluation of 100
// tracks of 1,000 keys each (every interpolation, a quarter of the tracks
// vectors, bezier keys with handles), looked up by name through track refs
// as a production does, at show times that walk through the tracks frame by
// frame (and, for comparison, at a random time every frame, as when seeking
// all the time, where every track searches its keys); and the processor
// time of reading a timeline file of 1 MB as a reload does (the file read
// from disk, parsed, checked against the production's tracks).
//
// No display is needed.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench_common.h"

#include <shared/base/system.h>
#include <strativ/timeline.h>

using namespace Strativ;

namespace
{
const int NUM_TRACKS = 100;
const int KEYS_PER_TRACK = 1000;
const size_t FILE_BYTES = 1 << 20;

double gs_EvalUs = 0.0, gs_SeekUs = 0.0, gs_ReadMs = 0.0;
size_t gs_FileBytes = 0;
std::string gs_FilePath;

unsigned gs_Seed = 103;
unsigned Next()
{
	gs_Seed = gs_Seed * 1103515245u + 12345u;
	return (gs_Seed >> 8) & 0xffff;
}

// Tracks of KeysPerTrack keys each, a key every quarter to one and a half
// beats, values with a few decimals.
CTimeline MakeTimeline(int NumTracks, int KeysPerTrack)
{
	CTimeline Timeline;
	for(int t = 0; t < NumTracks; t++)
	{
		char aName[64];
		snprintf(aName, sizeof(aName), "group%d.track_%d", t % 9, t);
		CTimelineTrack* pTrack = Timeline.AddTrack(aName, t % 4 == 0);
		pTrack->m_lKeys.reserve(KeysPerTrack);
		float Beat = 0.0f;
		for(int k = 0; k < KeysPerTrack; k++)
		{
			const float v = (float)((int)Next() % 2000 - 1000) / 100.0f;
			CTimelineKey Key(Beat, vec3(v, -v, 0.5f * v), (int)(Next() % NUM_TIMELINE_INTERPS));
			if(!pTrack->m_bVector)
				Key.m_Value = vec3(v, 0.0f, 0.0f);
			if(Key.m_Interp == TIMELINE_INTERP_BEZIER)
			{
				Key.m_InBeats = -0.25f;
				Key.m_OutBeats = 0.25f;
				Key.m_InValue = pTrack->m_bVector ? vec3(0.5f, -0.25f, 1.0f) : vec3(0.5f, 0.0f, 0.0f);
				Key.m_OutValue = pTrack->m_bVector ? vec3(-1.5f, 0.75f, 0.0f) : vec3(-1.5f, 0.0f, 0.0f);
			}
			pTrack->m_lKeys.push_back(Key);
			Beat += 0.25f * (float)(1 + Next() % 6);
		}
	}
	return Timeline;
}

CTimelineDocument gs_Document;
std::vector<CTimelineTrackRef> gs_lRefs;

void MakeDocument()
{
	if(!gs_lRefs.empty())
		return;
	gs_Document.Open("", MakeTimeline(NUM_TRACKS, KEYS_PER_TRACK));
	for(const CTimelineTrack& Track : gs_Document.Current().m_lTracks)
		gs_lRefs.emplace_back(strdup(Track.m_Name.c_str()));
}

void BM_EvaluateFrame(benchmark::State& State)
{
	MakeDocument();
	// The tracks' keys end near 500 beats (about 290 s); frames walk through
	// them at 60 per second and start over.
	float Seconds = 0.0f;
	for(auto _ : State)
	{
		float Sum = 0.0f;
		for(const CTimelineTrackRef& Ref : gs_lRefs)
		{
			const vec3 v = Ref.Vec3(gs_Document, Seconds);
			Sum += v.x + v.y + v.z;
		}
		benchmark::DoNotOptimize(Sum);
		Seconds += 1.0f / 60.0f;
		if(Seconds > 300.0f)
			Seconds = 0.0f;
	}
	State.SetLabel("100 tracks x 1000 keys");
}
BENCHMARK(BM_EvaluateFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_EvaluateSeeking(benchmark::State& State)
{
	MakeDocument();
	const CTimeline& Timeline = gs_Document.Current();
	unsigned Step = 0;
	for(auto _ : State)
	{
		const float Seconds = (float)((Step++ * 7919u) % 18000u) / 60.0f;
		float Sum = 0.0f;
		for(const CTimelineTrack& Track : Timeline.m_lTracks)
		{
			const vec3 v = Track.Evaluate(Seconds, Timeline.BeatsPerSecond());
			Sum += v.x + v.y + v.z;
		}
		benchmark::DoNotOptimize(Sum);
	}
	State.SetLabel("a new time every frame, no hint");
}
BENCHMARK(BM_EvaluateSeeking)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A file of at least 1 MB, written by the engine, in a folder of its own.
bool MakeFile(CTimeline* pDefaults)
{
	int KeysPerTrack = 100;
	std::string Text;
	for(;;)
	{
		gs_Seed = 103;
		*pDefaults = MakeTimeline(NUM_TRACKS, KeysPerTrack);
		Text = pDefaults->Write();
		if(Text.size() >= FILE_BYTES)
			break;
		KeysPerTrack = (int)(KeysPerTrack * (double)FILE_BYTES / Text.size()) + 1;
	}
	char aDir[] = "/tmp/bench_timeline_XXXXXX";
	if(!mkdtemp(aDir))
		return false;
	gs_FilePath = std::string(aDir) + "/timeline.txt";
	std::string Error;
	if(!TimelineWriteFileAtomic(gs_FilePath.c_str(), Text, &Error))
		return false;
	gs_FileBytes = Text.size();
	// The production's own tracks: the same names, no keys.
	for(CTimelineTrack& Track : pDefaults->m_lTracks)
		Track.m_lKeys.clear();
	return true;
}

void BM_ReadFile(benchmark::State& State)
{
	static CTimeline s_Defaults;
	if(gs_FilePath.empty() && !MakeFile(&s_Defaults))
	{
		State.SkipWithError("cannot write the file");
		return;
	}
	for(auto _ : State)
	{
		CTimelineDocument Document;
		Document.Open(gs_FilePath.c_str(), s_Defaults);
		if(!Document.LastError().empty())
		{
			State.SkipWithError(Document.LastError().c_str());
			return;
		}
		benchmark::DoNotOptimize(Document.Current().m_lTracks.data());
	}
	State.counters["bytes"] = (double)gs_FileBytes;
}
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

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
			if(R.benchmark_name().find("BM_EvaluateFrame") != std::string::npos)
				gs_EvalUs = R.GetAdjustedCPUTime();
			else if(R.benchmark_name().find("BM_EvaluateSeeking") != std::string::npos)
				gs_SeekUs = R.GetAdjustedCPUTime();
			else if(R.benchmark_name().find("BM_ReadFile") != std::string::npos)
				gs_ReadMs = R.GetAdjustedCPUTime();
		}
		ConsoleReporter::ReportRuns(Reports);
	}
};

void CleanUp()
{
	if(gs_FilePath.empty())
		return;
	unlink(gs_FilePath.c_str());
	rmdir(gs_FilePath.substr(0, gs_FilePath.rfind('/')).c_str());
}

} // namespace

int main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	if(benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	CCollector Reporter;
	benchmark::RunSpecifiedBenchmarks(&Reporter);
	benchmark::Shutdown();
	CleanUp();
	if(gs_EvalUs > 0 && gs_ReadMs > 0)
	{
		printf("timeline, processor time, median of 5: %d tracks of %d keys evaluated per frame %.2f us (goal: at "
			   "most 5), %.2f us at a new time every frame; a file of %zu bytes read %.2f ms (goal: at most 50)\n",
			NUM_TRACKS, KEYS_PER_TRACK, gs_EvalUs, gs_SeekUs, gs_FileBytes, gs_ReadMs);
		bench::Result("timeline_eval_us", "%.2f %.2f", gs_EvalUs, gs_SeekUs);
		bench::Result("timeline_read_ms", "%.2f %zu", gs_ReadMs, gs_FileBytes);
	}
	return 0;
}
