// End-to-end: the show rendered to a video file by scripts/render-video.sh
// (capture mode streaming raw frames into ffmpeg through a pipe), checked
// with ffprobe and against capture mode's own PNG files; and the show's video
// output on its own when what it writes to fails.
//
// Each render starts its own virtual X server (through scripts/headless.sh),
// so these tests need Xvfb, xdotool, ffmpeg and ffprobe, but no display.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_dir.h"
#include "support/show_process.h"
#include "support/wavpack_track.h"

namespace
{

const std::string SOURCE_DIR = TEST_SOURCE_DIR;

using showproc::FileExists;
using showproc::Quote;
using showproc::SRun;

// A command's standard output and error together, and its exit status.
SRun Shell(const std::string& Command) { return showproc::Shell("exec 2>&1; " + Command); }

// Key=value lines of ffprobe, one map per stream (in file order) and one
// for the container under the name "format".
struct SProbe
{
	std::vector<std::map<std::string, std::string>> m_lStreams;
	std::map<std::string, std::string> m_Format;
	const std::map<std::string, std::string>* Stream(const std::string& Type) const
	{
		for(const auto& s : m_lStreams)
			if(s.count("codec_type") && s.at("codec_type") == Type)
				return &s;
		return nullptr;
	}
};

SProbe Probe(const std::string& File)
{
	SProbe Result;
	SRun Run = Shell("ffprobe -v error -count_packets -show_entries "
					 "stream=codec_type,codec_name,width,height,pix_fmt,start_time,duration,nb_read_packets,sample_rate,channels"
					 ":format=format_name,duration -of default " +
		Quote(File));
	std::map<std::string, std::string>* pCurrent = nullptr;
	size_t Start = 0;
	while(Start < Run.m_Output.size())
	{
		size_t End = Run.m_Output.find('\n', Start);
		if(End == std::string::npos)
			End = Run.m_Output.size();
		std::string Line = Run.m_Output.substr(Start, End - Start);
		Start = End + 1;
		if(Line == "[STREAM]")
		{
			Result.m_lStreams.emplace_back();
			pCurrent = &Result.m_lStreams.back();
		}
		else if(Line == "[FORMAT]")
			pCurrent = &Result.m_Format;
		else if(Line[0] == '[')
			pCurrent = nullptr;
		else if(pCurrent && Line.find('=') != std::string::npos)
			(*pCurrent)[Line.substr(0, Line.find('='))] = Line.substr(Line.find('=') + 1);
	}
	return Result;
}

double Number(const std::map<std::string, std::string>* pMap, const std::string& Key)
{
	if(!pMap || !pMap->count(Key))
		return NAN;
	return atof(pMap->at(Key).c_str());
}

// One frame of a video or a picture file as rgb24 bytes, decoded by ffmpeg.
std::string Rgb24(const std::string& File, int Frame = 0)
{
	std::string Out = File + ".frame" + std::to_string(Frame) + ".rgb";
	SRun Run = Shell("ffmpeg -v error -y -i " + Quote(File) + " -vf 'select=eq(n\\," + std::to_string(Frame) +
		")' -vsync 0 -frames:v 1 -f rawvideo -pix_fmt rgb24 " + Quote(Out));
	return Run.m_Status == 0 ? ReadWholeFile(Out) : std::string();
}

class VideoRender : public ::testing::Test
{
protected:
	CScratchDir m_Scratch{"demo_video"};
	const std::string& m_Dir = m_Scratch.Dir();

	void SetUp() override
	{
		ASSERT_TRUE(m_Scratch.Ok());
	}

	void TearDown() override
	{
	}

	// render-video.sh with the executable under test (nothing is built).
	SRun Render(const std::string& Args, const std::string& Env = "", const std::string& Root = SOURCE_DIR)
	{
		return Shell("cd " + Quote(m_Dir) + " && env DEMO_EXECUTABLE=" + Quote(DEMO_EXECUTABLE) + " " + Env +
			" bash " + Quote(Root + "/scripts/render-video.sh") + " " + Args + " </dev/null");
	}

	// Files in the test's directory whose names start with Prefix: the
	// output's partial file is written beside it under a hidden name.
	std::vector<std::string> Leftovers(const std::string& Prefix)
	{
		std::vector<std::string> lNames;
		SRun Run = Shell("ls -A " + Quote(m_Dir));
		size_t Start = 0;
		while(Start < Run.m_Output.size())
		{
			size_t End = Run.m_Output.find('\n', Start);
			std::string Name = Run.m_Output.substr(Start, End - Start);
			if(Name.compare(0, Prefix.size(), Prefix) == 0)
				lNames.push_back(Name);
			Start = End == std::string::npos ? Run.m_Output.size() : End + 1;
		}
		return lNames;
	}
};

TEST_F(VideoRender, TwoSecondsOfTheShowToMp4WithItsMusicOfTheSameLength)
{
	std::string Out = m_Dir + "/show.mp4";
	SRun Run = Render(Quote(Out), "RENDER_SECONDS=2");
	ASSERT_EQ(Run.m_Status, 0) << Run.m_Output;
	EXPECT_NE(Run.m_Output.find("render-video: done"), std::string::npos) << Run.m_Output;
	EXPECT_NE(Run.m_Output.find(Out), std::string::npos) << "the closing line names the file:\n"
														 << Run.m_Output;

	SProbe Info = Probe(Out);
	const auto* pVideo = Info.Stream("video");
	const auto* pAudio = Info.Stream("audio");
	ASSERT_TRUE(pVideo && pAudio) << "streams: " << Info.m_lStreams.size();
	EXPECT_EQ(Info.m_lStreams.size(), 2u);
	EXPECT_NE(Info.m_Format["format_name"].find("mp4"), std::string::npos);
	EXPECT_EQ(pVideo->at("codec_name"), "h264");
	EXPECT_EQ(pVideo->at("pix_fmt"), "yuv420p");
	EXPECT_EQ(Number(pVideo, "width"), 854);
	EXPECT_EQ(Number(pVideo, "height"), 480);
	EXPECT_EQ(Number(pVideo, "nb_read_packets"), 120);
	EXPECT_EQ(pAudio->at("codec_name"), "aac");
	// Frame 0 and the music's first sample both at 0; both 2 s long.
	EXPECT_NEAR(Number(pVideo, "start_time"), 0, 1e-6);
	EXPECT_NEAR(Number(pAudio, "start_time"), 0, 1e-6);
	EXPECT_NEAR(Number(pVideo, "duration"), 2.0, 1e-3);
	EXPECT_NEAR(Number(pAudio, "duration"), Number(pVideo, "duration"), 2e-3);
	EXPECT_NEAR(Number(&Info.m_Format, "duration"), 2.0, 2e-3);

	// The index comes before the data, so the file plays while it loads.
	std::string Data = ReadWholeFile(Out);
	size_t Moov = Data.find("moov"), Mdat = Data.find("mdat");
	ASSERT_NE(Moov, std::string::npos);
	EXPECT_LT(Moov, Mdat);
	// Nothing is left beside it.
	EXPECT_EQ(Leftovers(".show"), std::vector<std::string>());
}

// The lossless file's frames are the capture PNG files' pixels, bit for bit,
// and its sound the decoded track from its first sample.
TEST_F(VideoRender, LosslessFramesEqualCaptureModePngsAndTheSoundIsTheTrack)
{
	std::string Out = m_Dir + "/show.mkv";
	SRun Run = Render(Quote(Out) + " --lossless", "RENDER_SECONDS=2");
	ASSERT_EQ(Run.m_Status, 0) << Run.m_Output;

	SProbe Info = Probe(Out);
	const auto* pVideo = Info.Stream("video");
	const auto* pAudio = Info.Stream("audio");
	ASSERT_TRUE(pVideo && pAudio);
	EXPECT_NE(Info.m_Format["format_name"].find("matroska"), std::string::npos);
	EXPECT_EQ(pVideo->at("codec_name"), "ffv1");
	EXPECT_EQ(pAudio->at("codec_name"), "flac");
	EXPECT_EQ(Number(pVideo, "nb_read_packets"), 120);

	// Capture mode, the specified way, in a directory of its own, stopped
	// once frame 119's picture is complete (its TGA file is removed after the
	// converter). The real converter runs for the three frames compared; for
	// the others a stand-in does nothing, which saves half a minute.
	std::string Cap = m_Dir + "/capture";
	ASSERT_EQ(mkdir(Cap.c_str(), 0755), 0);
	ASSERT_EQ(mkdir((Cap + "/frames").c_str(), 0755), 0);
	ASSERT_EQ(mkdir((Cap + "/bin").c_str(), 0755), 0);
	ASSERT_EQ(symlink((SOURCE_DIR + "/content").c_str(), (Cap + "/content").c_str()), 0);
	std::string Convert = Shell("command -v convert").m_Output;
	Convert = Convert.substr(0, Convert.find('\n'));
	ASSERT_FALSE(Convert.empty()) << "no converter on the PATH";
	ASSERT_TRUE(track::WriteFile(Cap + "/bin/convert",
		"#!/bin/sh\ncase $1 in frames/00000.tga | frames/00059.tga | frames/00119.tga) exec " + Quote(Convert) +
			" \"$@\" ;; esac\n"));
	ASSERT_EQ(chmod((Cap + "/bin/convert").c_str(), 0755), 0);
	SRun Capture = Shell("cd " + Quote(Cap) + " && PATH=\"$PWD/bin:$PATH\" SDL_AUDIODRIVER=dummy DEMO_VIDEO_OUT= "
											  "xvfb-run -a -s '-screen 0 1280x1024x24 -nolisten tcp -noreset' "
											  "sh -c '" DEMO_EXECUTABLE " -capture >capture.log 2>&1 & p=$!; "
											  "until [ -f frames/00119.png ] && [ ! -f frames/00119.tga ]; do kill -0 $p 2>/dev/null || break; sleep 0.2; done; "
											  "kill $p'");
	ASSERT_TRUE(FileExists(Cap + "/frames/00119.png")) << Capture.m_Output << ReadWholeFile(Cap + "/capture.log");

	std::string First;
	for(int Frame : {0, 59, 119})
	{
		char aPng[64];
		snprintf(aPng, sizeof(aPng), "/frames/%05d.png", Frame);
		std::string Expected = Rgb24(Cap + aPng);
		std::string Got = Rgb24(Out, Frame);
		ASSERT_EQ(Expected.size(), 854u * 480u * 3u) << aPng;
		EXPECT_TRUE(Got == Expected) << "frame " << Frame << " differs from " << aPng;
		if(Frame == 0)
			First = Got;
		else
			EXPECT_NE(Got, First) << "frame " << Frame << " is frame 0 again";
	}

	// The sound is the decoded track's first 2 s, sample for sample.
	ASSERT_EQ(Shell("ffmpeg -v error -y -i " + Quote(Out) + " -map 0:a -f s16le " + Quote(m_Dir + "/sound.raw")).m_Status, 0);
	ASSERT_EQ(Shell("wvunpack -q -y -r " + Quote(SOURCE_DIR + "/content/shared/music.wv") + " -o " + Quote(m_Dir + "/track.raw")).m_Status, 0);
	std::string Sound = ReadWholeFile(m_Dir + "/sound.raw");
	std::string Track = ReadWholeFile(m_Dir + "/track.raw");
	EXPECT_EQ(Sound.size(), 2u * 44100u * 4u);
	EXPECT_TRUE(Sound == Track.substr(0, Sound.size())) << "the sound is not the track from its first sample";
}

// What goes wrong: a clear message, a non-zero status, and no file under
// the output's name (nor its hidden partial file beside it).
TEST_F(VideoRender, FailuresSaySoAndLeaveNoFile)
{
	// A PATH with everything but ffmpeg and ffprobe.
	std::string NoFfmpeg = m_Dir + "/no-ffmpeg";
	ASSERT_EQ(Shell("mkdir " + Quote(NoFfmpeg) + " && for f in /usr/local/bin/* /usr/bin/*; do "
												 "case ${f##*/} in ffmpeg|ffprobe) ;; *) ln -sf \"$f\" " +
				  Quote(NoFfmpeg) + "/ ;; esac; done")
				  .m_Status,
		0);
	// An ffmpeg that takes three frames and dies.
	std::string Dying = m_Dir + "/dying";
	ASSERT_EQ(mkdir(Dying.c_str(), 0755), 0);
	ASSERT_TRUE(track::WriteFile(Dying + "/ffmpeg",
		"#!/bin/bash\nwhile [ $# -gt 0 ] && [ \"$1\" != -i ]; do shift; done\n"
		"head -c $((854 * 480 * 3 * 3)) \"$2\" >/dev/null\nkill -KILL $$\n"));
	ASSERT_EQ(chmod((Dying + "/ffmpeg").c_str(), 0755), 0);

	struct
	{
		const char* m_pName;
		std::string m_Output;
		std::string m_Args;
		std::string m_Env;
		std::vector<std::string> m_lMessages;
	} aCases[] = {
		{"ffmpeg missing", m_Dir + "/a.mp4", "", "PATH=" + NoFfmpeg, {"'ffmpeg' is not installed"}},
		{"ffmpeg dying", m_Dir + "/b.mp4", "", "PATH=" + Dying + ":$PATH", {"ffmpeg failed (status 137)"}},
		{"full disk", "/dev/full", "", "", {"No space left on device", "ffmpeg failed", "nothing was written to '/dev/full'"}},
		{"no window", m_Dir + "/c.mp4", "-w 100000", "", {"unable to set video mode", "the show failed"}},
	};
	for(const auto& Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		SRun Run = Render(Quote(Case.m_Output) + " " + Case.m_Args, "RENDER_SECONDS=1 " + Case.m_Env);
		EXPECT_NE(Run.m_Status, 0) << Run.m_Output;
		for(const std::string& Message : Case.m_lMessages)
			EXPECT_NE(Run.m_Output.find(Message), std::string::npos) << "no '" << Message << "' in:\n"
																	 << Run.m_Output;
		if(Case.m_Output != "/dev/full")
		{
			EXPECT_FALSE(FileExists(Case.m_Output));
			std::string Base = Case.m_Output.substr(Case.m_Output.rfind('/') + 1);
			EXPECT_EQ(Leftovers("." + Base), std::vector<std::string>());
		}
	}
	struct stat Full;
	ASSERT_EQ(stat("/dev/full", &Full), 0);
	EXPECT_TRUE(S_ISCHR(Full.st_mode)) << "/dev/full was replaced";
}

// Without the music file the video is silent, with a warning, and as long as
// its frames.
TEST_F(VideoRender, MissingMusicGivesASilentVideoWithAWarning)
{
	// A copy of the project's scripts beside content without music.
	std::string Root = m_Dir + "/root";
	ASSERT_EQ(Shell("mkdir -p " + Quote(Root + "/content/shared") + " && cp -r " + Quote(SOURCE_DIR + "/scripts") + " " +
				  Quote(Root) + " && for f in " + Quote(SOURCE_DIR) + "/content/*; do case ${f##*/} in shared) ;; *) ln -s \"$f\" " +
				  Quote(Root + "/content/") + ";; esac; done && for f in " + Quote(SOURCE_DIR) +
				  "/content/shared/*; do case ${f##*/} in music.wv) ;; *) ln -s \"$f\" " + Quote(Root + "/content/shared/") +
				  ";; esac; done")
				  .m_Status,
		0);
	ASSERT_FALSE(FileExists(Root + "/content/shared/music.wv"));
	std::string Out = m_Dir + "/silent.mp4";
	SRun Run = Render(Quote(Out) + " kelvo", "RENDER_SECONDS=1", Root);
	ASSERT_EQ(Run.m_Status, 0) << Run.m_Output;
	EXPECT_NE(Run.m_Output.find("warning: content/shared/music.wv is missing; the video will be silent"), std::string::npos)
		<< Run.m_Output;

	SProbe Info = Probe(Out);
	const auto* pVideo = Info.Stream("video");
	const auto* pAudio = Info.Stream("audio");
	ASSERT_TRUE(pVideo && pAudio);
	EXPECT_EQ(Number(pVideo, "nb_read_packets"), 60);
	EXPECT_NEAR(Number(pAudio, "duration"), 1.0, 2e-3);
	SRun Volume = Shell("ffmpeg -v info -i " + Quote(Out) + " -map 0:a -af volumedetect -f null - 2>&1 | grep max_volume");
	EXPECT_NE(Volume.m_Output.find("max_volume: -91.0 dB"), std::string::npos) << Volume.m_Output;
}

// The show's own side: DEMO_VIDEO_OUT that cannot be opened or written, or
// whose reader goes away, ends the show with a message and status 1.
class VideoOutput : public VideoRender
{
protected:
	SRun Show(const std::string& VideoOut, const std::string& Size = "-w 160 -h 90")
	{
		symlink((SOURCE_DIR + "/content").c_str(), (m_Dir + "/content").c_str());
		return Shell("cd " + Quote(m_Dir) + " && SDL_AUDIODRIVER=dummy DEMO_VIDEO_OUT=" + Quote(VideoOut) +
			" timeout 120 xvfb-run -a -s '-screen 0 1280x1024x24 -nolisten tcp -noreset' " DEMO_EXECUTABLE
			" kelvo -capture " +
			Size);
	}
};

TEST_F(VideoOutput, ReaderThatStopsEndsTheShowWithAMessage)
{
	std::string Fifo = m_Dir + "/video.rgb";
	ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
	// Reads two frames, then closes the pipe.
	std::string Got;
	std::thread Reader([&] {
		int Fd = open(Fifo.c_str(), O_RDONLY);
		if(Fd < 0)
			return;
		char aBuf[4096];
		while(Got.size() < 2u * 160 * 90 * 3)
		{
			ssize_t n = read(Fd, aBuf, std::min(sizeof(aBuf), 2u * 160 * 90 * 3 - Got.size()));
			if(n <= 0)
				break;
			Got.append(aBuf, n);
		}
		close(Fd);
	});
	SRun Run = Show(Fifo);
	Reader.join();
	EXPECT_EQ(Run.m_Status, 1) << Run.m_Output;
	EXPECT_EQ(Got.size(), 2u * 160 * 90 * 3);
	EXPECT_NE(Run.m_Output.find("][]: saving frame 0\n"), std::string::npos);
	EXPECT_NE(Run.m_Output.find("the program reading it has stopped; ending the show"), std::string::npos) << Run.m_Output;
}

TEST_F(VideoOutput, OutputThatCannotBeOpenedOrWrittenEndsTheShowWithAMessage)
{
	struct
	{
		std::string m_Path;
		std::string m_Message;
	} aCases[] = {
		{"/dev/full", "cannot write to the video output '/dev/full' (frame 0): No space left on device"},
		{"/nonexistent-directory/video.rgb", "cannot open the video output '/nonexistent-directory/video.rgb' (frame 0): No such file or directory"},
	};
	for(const auto& Case : aCases)
	{
		SCOPED_TRACE(Case.m_Path);
		SRun Run = Show(Case.m_Path);
		EXPECT_EQ(Run.m_Status, 1) << Run.m_Output;
		EXPECT_NE(Run.m_Output.find(Case.m_Message), std::string::npos) << Run.m_Output;
	}
}

// A width or height that the command line read as 0 (a word that is no
// number gives 0 without a message) would make frames of no bytes: the show
// refuses before it opens a window, instead of saving empty frames for ever.
TEST_F(VideoOutput, AWindowWithoutPixelsIsRefusedBeforeItOpens)
{
	std::string Out = m_Dir + "/video.rgb";
	const struct
	{
		std::string m_Size;
		std::string m_Got;
	} aCases[] = {
		{"-w 0 -h 90", "not 0 x 90"},
		{"-w abc -h 90", "not 0 x 90"},
		{"-w 160 -h 0", "not 160 x 0"},
		{"-w -5 -h -1", "not -5 x -1"},
	};
	for(const auto& Case : aCases)
	{
		SCOPED_TRACE(Case.m_Size);
		SRun Run = Show(Out, Case.m_Size);
		EXPECT_EQ(Run.m_Status, 1) << Run.m_Output;
		EXPECT_NE(Run.m_Output.find("the video output '" + Out + "' needs a width and height of at least 1 pixel, " +
					  Case.m_Got),
			std::string::npos)
			<< Run.m_Output;
		EXPECT_EQ(Run.m_Output.find("saving frame"), std::string::npos) << Run.m_Output;
		EXPECT_FALSE(FileExists(Out)) << "the output was opened";
	}
}

} // namespace
