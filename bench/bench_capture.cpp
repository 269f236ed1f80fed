// Frame capture throughput of the default production at 854 x 480: frames
// per second written by capture mode (each frame read back, written as a TGA
// file and turned into "frames/NNNNN.png" by the external converter) against
// frames per second rendered and shown without capture, for the same frames,
// in the same process. Two stretches of the show are used: the title (cheap
// to draw) and the still life (expensive to draw).
//
// Where the time goes: drawing, the end-of-frame step with and without the
// capture, and, timed on their own, the read-back, the TGA write and one run
// of the converter.
//
// Run under a virtual X server; it works in a scratch directory of its own,
// with the content tree linked in.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

std::string gs_Dir;

bool FileExists(const char* pName)
{
	struct stat Info;
	return stat(pName, &Info) == 0;
}

std::string FrameName(int Frame, const char* pExt)
{
	char aName[64];
	snprintf(aName, sizeof(aName), "frames/%05d.%s", Frame, pExt);
	return aName;
}

// The capture is complete when every picture exists and no TGA file is left
// (the converter's TGA is removed only after it has written the picture).
void WaitForFrames(int First, int Count)
{
	for(int Try = 0; Try < 120000; Try++)
	{
		bool Done = true;
		for(int f = First; f < First + Count && Done; f++)
			Done = FileExists(FrameName(f, "png").c_str()) && !FileExists(FrameName(f, "tga").c_str());
		if(Done)
			return;
		usleep(1000);
	}
	fprintf(stderr, "capture did not complete\n");
}

void RemoveFrames(int First, int Count)
{
	for(int f = First; f < First + Count; f++)
		remove(FrameName(f, "png").c_str());
}

struct SRun
{
	double m_Fps = 0;       // frames per second, wall clock, all frames written
	double m_DrawMs = 0;    // production's drawing, to the end of GL's work
	double m_RefreshMs = 0; // the end-of-frame step
	double m_DrainMs = 0;   // waiting for the last pictures after the last frame
};

// Renders frames First..First+Count-1 of the show, with or without capture.
SRun RunFrames(int First, int Count, bool Capture)
{
	SRun Run;
	double Start = bench::NowMs();
	for(int f = First; f < First + Count; f++)
	{
		demo.m_CaptureMode = Capture;
		demo.m_CaptureFrame = f;
		demo.m_GlobalTime = f / 60.0f;
		double t0 = bench::NowMs();
		vire_update();
		glFinish();
		double t1 = bench::NowMs();
		demo.Refresh();
		double t2 = bench::NowMs();
		Run.m_DrawMs += t1 - t0;
		Run.m_RefreshMs += t2 - t1;
	}
	double Loop = bench::NowMs();
	if(Capture)
		WaitForFrames(First, Count);
	double End = bench::NowMs();
	Run.m_DrainMs = End - Loop;
	Run.m_Fps = Count / ((End - Start) / 1000.0);
	Run.m_DrawMs /= Count;
	Run.m_RefreshMs /= Count;
	if(Capture)
		RemoveFrames(First, Count);
	return Run;
}

// The best of a few alternating rounds: the machine may be busy with other work.
void Compare(const char* pName, int First, int Count, int Rounds)
{
	SRun Best[2];
	for(int r = 0; r < Rounds; r++)
		for(int c = 0; c < 2; c++)
		{
			SRun Run = RunFrames(First, Count, c == 1);
			if(Run.m_Fps > Best[c].m_Fps)
				Best[c] = Run;
		}
	printf("%s, frames %d-%d: without capture %.1f fps (draw %.1f ms, end of frame %.1f ms); "
		   "with capture %.1f fps (draw %.1f ms, end of frame %.1f ms, last pictures %.0f ms after the last frame); "
		   "capture/render %.2f\n",
		pName, First, First + Count - 1, Best[0].m_Fps, Best[0].m_DrawMs, Best[0].m_RefreshMs, Best[1].m_Fps,
		Best[1].m_DrawMs, Best[1].m_RefreshMs, Best[1].m_DrainMs, Best[1].m_Fps / Best[0].m_Fps);
	bench::Result(pName, "%.2f %.2f %.2f %.2f %.2f %.2f", Best[0].m_Fps, Best[1].m_Fps, Best[0].m_DrawMs,
		Best[0].m_RefreshMs, Best[1].m_DrawMs, Best[1].m_RefreshMs);
	fflush(stdout);
}

// The pieces of one capture, each timed on its own (median of a few).
void Pieces()
{
	const int Runs = 7;
	std::vector<double> Read, Write, Convert, ConvertCpu;
	std::vector<unsigned char> Pixels((size_t)WIDTH * HEIGHT * 3);
	for(int i = 0; i < Runs; i++)
	{
		double t0 = bench::NowMs();
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		glReadPixels(0, 0, WIDTH, HEIGHT, GL_BGR, GL_UNSIGNED_BYTE, Pixels.data());
		double t1 = bench::NowMs();
		unsigned char aHeader[18] = {0};
		aHeader[2] = 2;
		aHeader[12] = WIDTH & 0xff;
		aHeader[13] = WIDTH >> 8;
		aHeader[14] = HEIGHT & 0xff;
		aHeader[15] = HEIGHT >> 8;
		aHeader[16] = 24;
		IOHANDLE File = io_open("frames/pieces.tga", IOFLAG_WRITE);
		if(!File)
			return;
		io_write(File, aHeader, sizeof(aHeader));
		io_write(File, Pixels.data(), (unsigned)Pixels.size());
		io_close(File);
		double t2 = bench::NowMs();
		// The converter as capture runs it.
		char aProgram[] = "convert", aIn[] = "frames/pieces.tga", aOrient[] = "-auto-orient",
			 aOut[] = "frames/pieces.png";
		char* apArgs[] = {aProgram, aIn, aOrient, aOut, nullptr};
		pid_t Pid;
		if(posix_spawnp(&Pid, aProgram, nullptr, nullptr, apArgs, environ) != 0)
			return;
		int Status;
		rusage Usage;
		while(wait4(Pid, &Status, 0, &Usage) < 0)
		{
		}
		double t3 = bench::NowMs();
		Read.push_back(t1 - t0);
		Write.push_back(t2 - t1);
		Convert.push_back(t3 - t2);
		ConvertCpu.push_back(Usage.ru_utime.tv_sec * 1000.0 + Usage.ru_utime.tv_usec / 1000.0 +
			Usage.ru_stime.tv_sec * 1000.0 + Usage.ru_stime.tv_usec / 1000.0);
	}
	remove("frames/pieces.tga");
	remove("frames/pieces.png");
	auto Median = [](std::vector<double> v) {
		std::sort(v.begin(), v.end());
		return v[v.size() / 2];
	};
	printf("capture pieces (median of %d): read-back %.1f ms, TGA write %.1f ms, converter %.1f ms "
		   "(processor time %.1f ms)\n",
		Runs, Median(Read), Median(Write), Median(Convert), Median(ConvertCpu));
	bench::Result("capture_pieces_ms", "%.2f %.2f %.2f %.2f", Median(Read), Median(Write), Median(Convert),
		Median(ConvertCpu));
}

bool SetUp()
{
	return bench::StartCapturedShow("/tmp/strativ-bench-capture-XXXXXX", WIDTH, HEIGHT, &gs_Dir);
}

void CleanUp()
{
	bench::RemoveShowDir(gs_Dir);
}

} // namespace

int main(int argc, char** argv)
{
	int Rounds = argc > 1 ? atoi(argv[1]) : 2;
	if(Rounds < 1)
		Rounds = 1;
	if(!SetUp())
	{
		fprintf(stderr, "no OpenGL window or audio device (run under Xvfb with SDL_AUDIODRIVER=dummy)\n");
		CleanUp();
		return 1;
	}
	Compare("capture_title", 0, 30, Rounds);
	Compare("capture_stilllife", (int)(get_time_beat(12, 0) * 60.0f), 20, Rounds);
	Pieces();
	CleanUp();
	return 0;
}
