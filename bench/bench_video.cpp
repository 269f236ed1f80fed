// The video path against drawing alone and against the specified capture, on
// the same still-life frames of the default production at 854 x 480, in one
// process:
//   drawing alone   each frame drawn, read back into a buffer that is thrown
//                   away, and shown (no capture);
//   video path      capture mode with DEMO_VIDEO_OUT: the raw frame goes into
//                   a pipe read by ffmpeg (x264 -preset veryfast -crf 18, as
//                   scripts/render-video.sh runs it), which encodes while the
//                   next frame is drawn;
//   capture         capture mode as specified: a TGA file and the external
//                   converter per frame.
// The frames are taken in blocks, the three ways alternating block by block
// (each block in a rotated order), so a busy moment of the machine does not
// fall on one way only. A video block starts its own ffmpeg and ends when
// ffmpeg has written its file; a capture block ends when the last picture is
// complete. Processor time counts this process (Mesa's threads included) and
// its children (ffmpeg, the converters).
//
//   bench_video [FRAMES]         still-life frames per way (default 600)
//   bench_video --whole-show     draws the whole default show (4200 frames)
//                                alone, for comparing a whole render with it
//
// Run under a virtual X server; it works in a scratch directory of its own,
// with the content tree linked in.
#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench_common.h"
#include "bench_show.h"

#include <shared/base/system.h>
#include <shared/demosys.h>
#include <shared/productions.h>

extern char** environ;

namespace
{
const int WIDTH = 854;
const int HEIGHT = 480;
const int BLOCK = 100;

enum
{
	WAY_DRAW,
	WAY_VIDEO,
	WAY_CAPTURE,
	NUM_WAYS
};
const char* const gs_apWayNames[NUM_WAYS] = {"drawing alone", "video path", "capture"};

std::string gs_Dir;
std::vector<unsigned char> gs_Sink(size_t(WIDTH) * HEIGHT * 3);

double ChildrenCpuMs()
{
	rusage Usage;
	getrusage(RUSAGE_CHILDREN, &Usage);
	return Usage.ru_utime.tv_sec * 1000.0 + Usage.ru_utime.tv_usec / 1000.0 + Usage.ru_stime.tv_sec * 1000.0 +
		Usage.ru_stime.tv_usec / 1000.0;
}

bool FileExists(const std::string& Name)
{
	struct stat Info;
	return stat(Name.c_str(), &Info) == 0;
}

std::string FrameName(int Frame, const char* pExt)
{
	char aName[64];
	snprintf(aName, sizeof(aName), "frames/%05d.%s", Frame, pExt);
	return aName;
}

// A capture is complete when every picture exists and no TGA file is left
// (the converter's TGA is removed only after it has written the picture).
void WaitForPictures(int First, int Count)
{
	for(int Try = 0; Try < 600000; Try++)
	{
		bool Done = true;
		for(int f = First; f < First + Count && Done; f++)
			Done = FileExists(FrameName(f, "png")) && !FileExists(FrameName(f, "tga"));
		if(Done)
			break;
		usleep(1000);
	}
	for(int f = First; f < First + Count; f++)
		remove(FrameName(f, "png").c_str());
}

// ffmpeg reading the pipe, with the encoder settings of render-video.sh.
pid_t StartEncoder(const char* pFifo)
{
	char aSize[32];
	snprintf(aSize, sizeof(aSize), "%dx%d", WIDTH, HEIGHT);
	std::vector<std::string> lArgs = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt",
		"rgb24", "-s", aSize, "-framerate", "60", "-i", pFifo, "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v",
		"libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-f", "mp4",
		"block.mp4"};
	std::vector<char*> lpArgv;
	for(std::string& Arg : lArgs)
		lpArgv.push_back(&Arg[0]);
	lpArgv.push_back(nullptr);
	pid_t Pid;
	if(posix_spawnp(&Pid, "ffmpeg", nullptr, nullptr, lpArgv.data(), environ) != 0)
		return -1;
	return Pid;
}

struct SWay
{
	double m_WallMs = 0;
	double m_CpuMs = 0;      // this process and its children
	double m_ChildCpuMs = 0; // the children alone (encoder or converters)
	int m_Frames = 0;
};

void DrawFrame(int Frame, bool Capture)
{
	demo.m_CaptureMode = Capture;
	demo.m_CaptureFrame = Frame;
	demo.m_GlobalTime = Frame / 60.0f;
	vire_update();
	if(!Capture)
	{
		// What every way does besides drawing: the read-back.
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, gs_Sink.data());
	}
	demo.Refresh();
}

bool RunBlock(int Way, int First, int Count, SWay& Result)
{
	const std::string Fifo = gs_Dir + "/video.rgb";
	double Wall0 = bench::NowMs(), Cpu0 = bench::ProcessCpuMs(), Child0 = ChildrenCpuMs();
	pid_t Encoder = -1;
	if(Way == WAY_VIDEO)
	{
		setenv("DEMO_VIDEO_OUT", Fifo.c_str(), 1);
		Encoder = StartEncoder(Fifo.c_str());
		if(Encoder < 0)
			return false;
	}
	else
		unsetenv("DEMO_VIDEO_OUT");

	for(int f = First; f < First + Count; f++)
		DrawFrame(f, Way != WAY_DRAW);

	if(Way == WAY_VIDEO)
	{
		demo.CloseVideoOutput();
		int Status = 0;
		while(waitpid(Encoder, &Status, 0) < 0)
		{
		}
		if(!WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
			return false;
	}
	else if(Way == WAY_CAPTURE)
		WaitForPictures(First, Count);

	double Child = ChildrenCpuMs() - Child0;
	Result.m_WallMs += bench::NowMs() - Wall0;
	Result.m_CpuMs += bench::ProcessCpuMs() - Cpu0 + Child;
	Result.m_ChildCpuMs += Child;
	Result.m_Frames += Count;
	return true;
}

double Fps(const SWay& Way) { return Way.m_Frames / (Way.m_WallMs / 1000.0); }

// What the child processes of a way are, for the report.
const char* ChildName(int Way)
{
	if(Way == WAY_VIDEO)
		return "ffmpeg";
	if(Way == WAY_CAPTURE)
		return "the converters";
	return "children";
}

bool CompareWays(int Frames)
{
	const int First = (int)(get_time_beat(12, 0) * 60.0f); // the still life, ambient occlusion and all
	SWay aWays[NUM_WAYS];
	// Drawn once before measuring: the shader's first compilation and the
	// first still-life frame's set-up belong to no way.
	DrawFrame(First, false);
	for(int Block = 0; Block * BLOCK < Frames; Block++)
	{
		int Start = First + Block * BLOCK;
		int Count = Frames - Block * BLOCK < BLOCK ? Frames - Block * BLOCK : BLOCK;
		for(int i = 0; i < NUM_WAYS; i++)
		{
			int Way = (Block + i) % NUM_WAYS;
			if(!RunBlock(Way, Start, Count, aWays[Way]))
			{
				fprintf(stderr, "%s failed (is ffmpeg installed?)\n", gs_apWayNames[Way]);
				return false;
			}
		}
		fprintf(stderr, "frames %d-%d done\n", Start, Start + Count - 1);
	}

	printf("Still-life frames %d-%d at %d x %d, each way %d frames in blocks of %d:\n", First, First + Frames - 1, WIDTH,
		HEIGHT, Frames, BLOCK);
	for(int w = 0; w < NUM_WAYS; w++)
		printf("  %-14s %6.1f frames/s, processor time %6.1f ms per frame (%5.1f of it in %s)\n", gs_apWayNames[w],
			Fps(aWays[w]), aWays[w].m_CpuMs / Frames, aWays[w].m_ChildCpuMs / Frames,
			ChildName(w));
	printf("  video path / drawing alone: %.2f (frames per second)\n", Fps(aWays[WAY_VIDEO]) / Fps(aWays[WAY_DRAW]));
	printf("  capture / drawing alone:    %.2f\n", Fps(aWays[WAY_CAPTURE]) / Fps(aWays[WAY_DRAW]));
	printf("  video path / capture:       %.2f\n", Fps(aWays[WAY_VIDEO]) / Fps(aWays[WAY_CAPTURE]));
	bench::Result("video_fps", "%.2f %.2f %.2f", Fps(aWays[WAY_DRAW]), Fps(aWays[WAY_VIDEO]), Fps(aWays[WAY_CAPTURE]));
	bench::Result("video_cpu_ms", "%.2f %.2f %.2f %.2f %.2f", aWays[WAY_DRAW].m_CpuMs / Frames,
		aWays[WAY_VIDEO].m_CpuMs / Frames, aWays[WAY_CAPTURE].m_CpuMs / Frames, aWays[WAY_VIDEO].m_ChildCpuMs / Frames,
		aWays[WAY_CAPTURE].m_ChildCpuMs / Frames);
	return true;
}

// The whole default show drawn alone: what a render of it could at best take.
void WholeShow()
{
	const int Frames = 70 * 60;
	SWay Way;
	DrawFrame(0, false);
	double Wall0 = bench::NowMs(), Cpu0 = bench::ProcessCpuMs();
	for(int f = 0; f < Frames; f++)
		DrawFrame(f, false);
	Way.m_WallMs = bench::NowMs() - Wall0;
	Way.m_CpuMs = bench::ProcessCpuMs() - Cpu0;
	Way.m_Frames = Frames;
	printf("The whole default show drawn alone at %d x %d: %d frames in %.1f s (%.1f frames/s), processor time %.1f ms per frame\n",
		WIDTH, HEIGHT, Frames, Way.m_WallMs / 1000.0, Fps(Way), Way.m_CpuMs / Frames);
	bench::Result("video_whole_show_s", "%.2f %.2f", Way.m_WallMs / 1000.0, Way.m_CpuMs / Frames);
}

bool SetUp()
{
	if(!bench::StartCapturedShow("/tmp/strativ-bench-video-XXXXXX", WIDTH, HEIGHT, &gs_Dir))
		return false;
	return mkfifo((gs_Dir + "/video.rgb").c_str(), 0600) == 0;
}

void CleanUp()
{
	bench::RemoveShowDir(gs_Dir, {"video.rgb", "block.mp4"});
}

} // namespace

int main(int argc, char** argv)
{
	bool Whole = argc > 1 && strcmp(argv[1], "--whole-show") == 0;
	int Frames = argc > 1 && !Whole ? atoi(argv[1]) : 600;
	if(Frames < 1)
		Frames = 1;
	if(!SetUp())
	{
		fprintf(stderr, "no OpenGL window or audio device (run under Xvfb with SDL_AUDIODRIVER=dummy)\n");
		CleanUp();
		return 1;
	}
	bool Ok = true;
	if(Whole)
		WholeShow();
	else
		Ok = CompareWays(Frames);
	fflush(stdout);
	CleanUp();
	return Ok ? 0 : 1;
}
