// End-to-end: placing camera keys by flying the still life's camera in the
// running show, with real key presses and mouse moves (xdotool) on a real
// window under Xvfb. Each test plays the show from a scratch directory whose
// content/v holds a copy of the timeline file (the rest of the content is
// linked), so the repository's file is never written.
//
// The show logs its clock once per frame (DEMO_TRACE_CLOCK): the test reads
// the paused time from it, and the old camera from the shipped timeline
// evaluated at that time. Pictures are read from the window; the fly mode's
// lines sit in the top-left corner, so pictures are compared below them.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <shared/demosys.h>
#include <shared/flycam.h>
#include <shared/overlay.h>
#include <strativ/timeline.h>

#include "support/scratch_dir.h"
#include "support/show_process.h"

namespace
{

using namespace showproc;
using Strativ::CTimeline;
using Strativ::CTimelineTrack;

const char* const TIMELINE = "content/v/timeline.txt";
const char* const NO_CAMERA = "no camera to fly here";
// Rows below the fly mode's lines (and its messages) at scale 1.
const int BELOW_LINES = 8 + 12 * CFlyCamera::MAX_LINES;

bool ReadTimeline(const std::string& Text, CTimeline* pTimeline)
{
	std::string Error;
	bool Ok = pTimeline->Read(Text.data(), Text.size(), &Error);
	EXPECT_TRUE(Ok) << Error;
	return Ok;
}

vec3 TrackValue(const CTimeline& Timeline, const char* pTrack, double Seconds)
{
	const CTimelineTrack* pT = Timeline.Track(pTrack);
	EXPECT_TRUE(pT) << pTrack;
	return pT ? pT->Evaluate((float)Seconds, audio_bps) : vec3(0.0f, 0.0f, 0.0f);
}

float Length(vec3 v)
{
	return sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
}

float Dot(vec3 a, vec3 b)
{
	return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Mean difference per colour channel over the rows from Top down: 0 for the
// same picture, tens of levels for another view of the still life.
double MeanDifference(const CWindowPicture& a, const CWindowPicture& b, int Top)
{
	double Sum = 0;
	long Count = 0;
	for(int y = Top; y < a.m_Height; y++)
		for(int x = 0; x < a.m_Width; x++)
		{
			unsigned p = a.At(x, y), q = b.At(x, y);
			for(int Shift = 0; Shift < 24; Shift += 8)
				Sum += std::abs((int)((p >> Shift) & 255) - (int)((q >> Shift) & 255));
			Count += 3;
		}
	return Count ? Sum / Count : 0;
}

class FlyMode : public ::testing::Test
{
protected:
	CShowOnScreen m_Run;
	CScratchDir m_Scratch{"demo_flycam"};
	std::string m_Original; // the timeline file as shipped

	void SetUp() override
	{
		ASSERT_TRUE(m_Scratch.Ok());
		CopyContent();
	}

	void TearDown() override
	{
		if(HasFailure())
		{
			std::string Out = m_Run.m_Show.Output();
			printf("--- end of the show's output ---\n%s\n", Out.substr(Out.size() > 6000 ? Out.size() - 6000 : 0).c_str());
		}
		m_Run.Stop();
	}

	std::string Path(const std::string& Name) const { return m_Scratch.Path(Name); }

	// The content tree linked file by file, with content/v a directory of
	// its own holding a copy of the timeline file: the show writes that file
	// (through a temporary file beside it and a rename).
	void CopyContent()
	{
		const std::string Src = std::string(TEST_SOURCE_DIR) + "/content";
		ASSERT_TRUE(m_Scratch.MakeDir("content/v"));
		for(const std::string& n : ListDir(Src))
		{
			if(n != "v")
			{
				ASSERT_EQ(symlink((Src + "/" + n).c_str(), Path("content/" + n).c_str()), 0);
			}
		}
		for(const std::string& n : ListDir(Src + "/v"))
		{
			if(n != "timeline.txt")
			{
				ASSERT_EQ(symlink((Src + "/v/" + n).c_str(), Path("content/v/" + n).c_str()), 0);
			}
		}
		m_Original = ReadWholeFile(Src + "/v/timeline.txt");
		ASSERT_FALSE(m_Original.empty()) << "no content/v/timeline.txt";
		ASSERT_TRUE(WriteWholeFile(Path(TIMELINE), m_Original));
	}

	void StartShow(int Width, int Height, const std::vector<std::string>& Args = {}, const std::vector<std::string>& MoreEnv = {})
	{
		std::vector<std::string> Env = {"DEMO_TRACE_CLOCK=1"};
		Env.insert(Env.end(), MoreEnv.begin(), MoreEnv.end());
		ASSERT_TRUE(m_Run.Start(m_Scratch.Dir(), Args, Env, Width, Height));
	}

	// Cue "4" (37 s), playing; then F4, which pauses. The paused time.
	double FlyAt37()
	{
		m_Run.Tap("4");
		EXPECT_TRUE(m_Run.WaitForClock(0, [](const SClockLine& c) { return c.m_Time >= 36.9 && !c.m_Paused; }))
			<< "the cue key did not reach 37 s";
		size_t From = m_Run.ClockLines().size();
		m_Run.Tap("F4");
		EXPECT_TRUE(m_Run.WaitForClock(From, [](const SClockLine& c) { return c.m_Paused; })) << "F4 did not pause";
		EXPECT_TRUE(m_Run.WaitForLog("fly mode at"));
		EXPECT_TRUE(m_Run.WaitFrames(2));
		return m_Run.ClockLines().back().m_Time;
	}

	// The file as the show left it, read.
	CTimeline FileTimeline()
	{
		CTimeline Timeline;
		ReadTimeline(ReadWholeFile(Path(TIMELINE)), &Timeline);
		return Timeline;
	}

	// Frame N of the show in capture mode, in a window of the size of the
	// last one, read from its raw video output (a pipe: no file per frame).
	bool CaptureFrame(int N, CWindowPicture* pPicture)
	{
		const std::string Fifo = Path("video.raw");
		unlink(Fifo.c_str());
		if(mkfifo(Fifo.c_str(), 0600) != 0)
			return false;
		// Opened first, without waiting for a writer, so that the show's
		// opening of it does not wait either.
		int Fd = open(Fifo.c_str(), O_RDONLY | O_NONBLOCK);
		if(Fd < 0)
			return false;
		StartShow(m_Run.m_Width, m_Run.m_Height, {"-capture"}, {"DEMO_VIDEO_OUT=" + Fifo});
		const size_t FrameBytes = (size_t)m_Run.m_Width * m_Run.m_Height * 3;
		std::vector<unsigned char> Rows(FrameBytes);
		size_t Got = 0;
		int Frame = 0;
		auto Start = Clock::now();
		while(Frame <= N && SecondsSince(Start) < 300)
		{
			pollfd Poll = {Fd, POLLIN, 0};
			poll(&Poll, 1, 100);
			ssize_t n = read(Fd, Rows.data() + Got, FrameBytes - Got);
			if(n <= 0)
			{
				if(!m_Run.m_Show.Running())
					break;
				SleepMs(1);
				continue;
			}
			Got += (size_t)n;
			if(Got < FrameBytes)
				continue;
			Got = 0;
			if(Frame++ < N)
				continue;
			// Rows from the top, red, green, blue.
			pPicture->Resize(m_Run.m_Width, m_Run.m_Height);
			for(size_t i = 0; i < pPicture->m_Pixels.size(); i++)
				pPicture->m_Pixels[i] = (Rows[i * 3] << 16) | (Rows[i * 3 + 1] << 8) | Rows[i * 3 + 2];
		}
		close(Fd);
		m_Run.m_Show.Kill();
		return Frame > N;
	}
};

TEST_F(FlyMode, FlyingForwardAndKeepingWritesTheKeyThatThePausedPictureAndACaptureShow)
{
	ASSERT_NO_FATAL_FAILURE(StartShow(320, 180));
	const double Paused = FlyAt37();
	const CWindowPicture Before = m_Run.SteadyPicture(3);
	CTimeline Shipped;
	ASSERT_TRUE(ReadTimeline(m_Original, &Shipped));
	const vec3 OldEye = TrackValue(Shipped, "camera.eye", Paused);
	const vec3 OldAt = TrackValue(Shipped, "camera.at", Paused);

	// A second of W flies the camera forward: a new picture.
	m_Run.Key("w", 1000);
	const CWindowPicture Flown = m_Run.SteadyPicture(3);
	EXPECT_GT(MeanDifference(Before, Flown, BELOW_LINES), 8.0) << "flying forward hardly changed the picture";
	EXPECT_EQ(ReadWholeFile(Path(TIMELINE)), m_Original) << "written before Return";

	// Return keeps the pose on the snapped beat and stays in fly mode; F4
	// leaves it, and the messages go after a few seconds.
	m_Run.Tap("Return");
	ASSERT_TRUE(m_Run.WaitForLog("camera keys at beat"));
	m_Run.Tap("F4");
	ASSERT_TRUE(m_Run.WaitForLog("fly mode left"));
	SleepMs((int)(CFlyCamera::MESSAGE_SECONDS * 1000) + 300);
	const CWindowPicture After = m_Run.SteadyPicture(3);
	std::vector<SClockLine> Lines = m_Run.ClockLines();
	EXPECT_TRUE(Lines.back().m_Paused) << "the show did not stay paused";

	// The file: a camera.eye key on the beat, forward from the old eye along
	// the old view, and camera.at still on the old target (the flight went
	// straight on); both with the shape of the key before (beat 48, ease2).
	const float Beat = FlySnapBeat((float)(Paused * audio_bps));
	CTimeline Edited = FileTimeline();
	const CTimelineTrack* pEye = Edited.Track("camera.eye");
	const CTimelineTrack* pAt = Edited.Track("camera.at");
	ASSERT_TRUE(pEye && pAt);
	int iEye = pEye->FindKey(Beat), iAt = pAt->FindKey(Beat);
	ASSERT_GE(iEye, 0) << "no camera.eye key at beat " << Beat;
	ASSERT_GE(iAt, 0) << "no camera.at key at beat " << Beat;
	const vec3 Moved = pEye->m_lKeys[iEye].m_Value - OldEye;
	const vec3 View = normalize(OldAt - OldEye);
	printf("paused at %.3f s, key at beat %g, moved %.2f units\n", Paused, Beat, Length(Moved));
	EXPECT_GT(Length(Moved), 0.5f * CFlyCamera::MOVE_SPEED);
	EXPECT_LT(Length(Moved), 2.0f * CFlyCamera::MOVE_SPEED);
	EXPECT_GT(Dot(normalize(Moved), View), 0.9999f);
	EXPECT_LT(Length(pAt->m_lKeys[iAt].m_Value - OldAt), 1e-3f);
	EXPECT_EQ(pEye->m_lKeys[iEye].m_Interp, Strativ::TIMELINE_INTERP_EASE2);
	EXPECT_EQ(pEye->m_lKeys.size(), Shipped.Track("camera.eye")->m_lKeys.size() + 1);

	// The paused picture is the flown view: the clock stands on the key's
	// beat, where the tracks give the kept pose. (The still life's objects
	// move with the time, which moved by less than an eighth of a beat.)
	EXPECT_NEAR(Lines.back().m_Time, Beat / audio_bps, 1e-3);
	double AfterToFlown = MeanDifference(After, Flown, BELOW_LINES);
	double AfterToOld = MeanDifference(After, Before, BELOW_LINES);
	printf("paused picture: %.2f levels from the flown view, %.2f from the old one\n", AfterToFlown, AfterToOld);
	EXPECT_LT(AfterToFlown * 4, AfterToOld) << "the paused picture is not the flown view";
	EXPECT_EQ(m_Run.TapEscape(), 0);

	// A capture of the show with the edited file, at the frame nearest the
	// key, shows the flown view too: far closer to it than the old view is.
	const int Frame = (int)lround(Beat / audio_bps * 60.0);
	CWindowPicture Captured;
	ASSERT_TRUE(CaptureFrame(Frame, &Captured)) << "no frame " << Frame << " captured";
	double ToFlown = MeanDifference(Captured, After, BELOW_LINES);
	double ToOld = MeanDifference(Captured, Before, BELOW_LINES);
	printf("captured frame %d: %.2f levels from the flown view, %.2f from the old one\n", Frame, ToFlown, ToOld);
	EXPECT_LT(ToFlown * 4, ToOld);
}

TEST_F(FlyMode, LeavingWithoutReturnChangesNeitherTheFileNorThePicture)
{
	ASSERT_NO_FATAL_FAILURE(StartShow(320, 180));
	m_Run.Tap("4");
	ASSERT_TRUE(m_Run.WaitForClock(0, [](const SClockLine& c) { return c.m_Time >= 36.9; }));
	size_t From = m_Run.ClockLines().size();
	m_Run.Tap("space");
	ASSERT_TRUE(m_Run.WaitForClock(From, [](const SClockLine& c) { return c.m_Paused; }));
	const CWindowPicture Plain = m_Run.SteadyPicture(3);

	m_Run.Tap("F4");
	ASSERT_TRUE(m_Run.WaitForLog("fly mode at"));
	m_Run.Key("w", 500);
	CWindowPicture Flying = m_Run.SteadyPicture(3);
	EXPECT_GT(MeanDifference(Plain, Flying, BELOW_LINES), 4.0) << "W did not fly";
	m_Run.Tap("F4");
	ASSERT_TRUE(m_Run.WaitForLog("fly mode left"));
	CWindowPicture Left;
	EXPECT_TRUE(m_Run.m_Show.WaitUntil(
		[&](const std::string&) {
			Left = m_Run.Grab();
			return Left == Plain;
		},
		20))
		<< MeanDifference(Plain, Left, 0) << " levels from the picture before";
	EXPECT_EQ(ReadWholeFile(Path(TIMELINE)), m_Original);
	EXPECT_TRUE(m_Run.ClockLines().back().m_Paused);
	EXPECT_EQ(m_Run.TapEscape(), 0);
}

TEST_F(FlyMode, CtrlZAfterAKeptPoseGivesTheFileBackByteForByte)
{
	ASSERT_NO_FATAL_FAILURE(StartShow(320, 180));
	FlyAt37();
	const CWindowPicture Before = m_Run.SteadyPicture(3);
	// Turned with the mouse instead: a drag to the right with the button held.
	m_Run.m_X.Xdo("mousemove --window " + m_Run.m_Window + " 160 90");
	m_Run.m_X.Xdo("mousedown 1");
	for(int i = 0; i < 5; i++)
	{
		m_Run.m_X.Xdo("mousemove_relative -- 20 0");
		SleepMs(60);
	}
	m_Run.m_X.Xdo("mouseup 1");
	m_Run.WaitFrames(2);
	EXPECT_GT(MeanDifference(Before, m_Run.SteadyPicture(3), BELOW_LINES), 4.0) << "the drag did not turn the camera";
	m_Run.Tap("Return");
	ASSERT_TRUE(m_Run.WaitForLog("camera keys at beat"));
	ASSERT_NE(ReadWholeFile(Path(TIMELINE)), m_Original);

	// The eye stayed and the view turned to the right.
	std::string Log = m_Run.m_Show.Output();
	float Beat = 0;
	ASSERT_EQ(sscanf(Log.c_str() + Log.find("camera keys at beat"), "camera keys at beat %f", &Beat), 1);
	CTimeline Shipped, Edited = FileTimeline();
	ASSERT_TRUE(ReadTimeline(m_Original, &Shipped));
	const CTimelineTrack* pEye = Edited.Track("camera.eye");
	const CTimelineTrack* pAt = Edited.Track("camera.at");
	ASSERT_GE(pEye->FindKey(Beat), 0);
	ASSERT_GE(pAt->FindKey(Beat), 0);
	vec3 Eye = pEye->m_lKeys[pEye->FindKey(Beat)].m_Value, At = pAt->m_lKeys[pAt->FindKey(Beat)].m_Value;
	double Paused = ParseClock(Log.substr(0, Log.find("camera keys at beat"))).back().m_Time;
	vec3 OldEye = TrackValue(Shipped, "camera.eye", Paused), OldAt = TrackValue(Shipped, "camera.at", Paused);
	EXPECT_LT(Length(Eye - OldEye), 1e-3f) << "the eye moved"; // the log gives the time to 0.1 ms
	vec3 OldView = normalize(OldAt - OldEye), View = normalize(At - Eye);
	vec3 Right = normalize(vec3(-OldView.z, 0.0f, OldView.x));
	EXPECT_GT(Dot(View - OldView, Right), 0.05f) << "not turned to the right";

	m_Run.Key("ctrl+z", 15);
	ASSERT_TRUE(m_Run.WaitForLog("undone"));
	EXPECT_EQ(ReadWholeFile(Path(TIMELINE)), m_Original);
	EXPECT_EQ(m_Run.TapEscape(), 0);
}

TEST_F(FlyMode, InTheOpeningF4SaysThereIsNoCameraToFlyAndDoesNothingElse)
{
	ASSERT_NO_FATAL_FAILURE(StartShow(320, 180));
	ASSERT_TRUE(m_Run.WaitForClock(0, [](const SClockLine& c) { return c.m_Time > 0.5; }));
	m_Run.Tap("F4");
	ASSERT_TRUE(m_Run.WaitForLog(NO_CAMERA));
	ASSERT_TRUE(m_Run.WaitFrames(3));
	for(const SClockLine& c : m_Run.ClockLines())
		ASSERT_FALSE(c.m_Paused) << "F4 paused the opening";
	EXPECT_EQ(CountOf(m_Run.m_Show.Output(), "fly mode at"), 0);

	// Paused, the message is a box in the top-left corner for a few seconds,
	// with F1 off.
	size_t From = m_Run.ClockLines().size();
	m_Run.Tap("space");
	ASSERT_TRUE(m_Run.WaitForClock(From, [](const SClockLine& c) { return c.m_Paused; }));
	SleepMs((int)(CFlyCamera::MESSAGE_SECONDS * 1000) + 300);
	const CWindowPicture Plain = m_Run.SteadyPicture(3);
	m_Run.Tap("F4");
	ASSERT_TRUE(m_Run.WaitForLog(NO_CAMERA, 2));
	CWindowPicture Said;
	ASSERT_TRUE(m_Run.m_Show.WaitUntil(
		[&](const std::string&) {
			Said = m_Run.Grab();
			return Said != Plain;
		},
		10));
	int x1 = -1, y1 = -1;
	for(int y = 0; y < Said.m_Height; y++)
		for(int x = 0; x < Said.m_Width; x++)
			if(Said.At(x, y) != Plain.At(x, y))
				x1 = std::max(x1, x), y1 = std::max(y1, y);
	EXPECT_LE(y1, 20) << "one line";
	EXPECT_GE(x1, 6 * (int)strlen(NO_CAMERA)) << "the whole message";
	EXPECT_LE(x1, 8 + 6 * (int)strlen(NO_CAMERA));
	CWindowPicture Gone;
	EXPECT_TRUE(m_Run.m_Show.WaitUntil(
		[&](const std::string&) {
			Gone = m_Run.Grab();
			return Gone == Plain;
		},
		CFlyCamera::MESSAGE_SECONDS + 10))
		<< "the message stayed";
	EXPECT_EQ(ReadWholeFile(Path(TIMELINE)), m_Original);
	EXPECT_EQ(m_Run.TapEscape(), 0);
}

// The yellow key dots of the path view (the bottom-left box from row Top
// down): centres of the connected patches.
std::vector<vec2> KeyDots(const CWindowPicture& p, int Top)
{
	auto IsKey = [&](int x, int y) {
		unsigned c = p.At(x, y);
		int r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
		return r > 200 && g > 170 && g < 245 && b < 80;
	};
	std::vector<char> Seen((size_t)p.m_Width * p.m_Height, 0);
	std::vector<vec2> Dots;
	for(int y = Top; y < p.m_Height; y++)
		for(int x = 0; x < (int)CFlyCamera::PATH_BOX_W; x++)
		{
			if(Seen[(size_t)y * p.m_Width + x] || !IsKey(x, y))
				continue;
			std::vector<std::pair<int, int>> Stack = {{x, y}};
			Seen[(size_t)y * p.m_Width + x] = 1;
			double Sx = 0, Sy = 0;
			int n = 0;
			while(!Stack.empty())
			{
				auto [cx, cy] = Stack.back();
				Stack.pop_back();
				Sx += cx + 0.5;
				Sy += cy + 0.5;
				n++;
				for(auto [dx, dy] : {std::pair<int, int>{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
				{
					int nx = cx + dx, ny = cy + dy;
					if(nx < 0 || ny < Top || nx >= (int)CFlyCamera::PATH_BOX_W || ny >= p.m_Height)
						continue;
					if(!Seen[(size_t)ny * p.m_Width + nx] && IsKey(nx, ny))
					{
						Seen[(size_t)ny * p.m_Width + nx] = 1;
						Stack.push_back({nx, ny});
					}
				}
			}
			Dots.push_back(vec2((float)(Sx / n), (float)(Sy / n)));
		}
	return Dots;
}

// Where the path view puts the file's camera.eye keys, in window pixels: the
// keys' bounding box (the path of eased keys stays inside it), centred, fills
// the map less its margins.
std::vector<vec2> ExpectedDots(const CTimeline& Timeline, int WindowHeight)
{
	const CTimelineTrack* pEye = Timeline.Track("camera.eye");
	vec2 Min(1e9f, 1e9f), Max(-1e9f, -1e9f);
	for(const auto& k : pEye->m_lKeys)
	{
		Min = vec2(std::min(Min.x, k.m_Value.x), std::min(Min.y, k.m_Value.z));
		Max = vec2(std::max(Max.x, k.m_Value.x), std::max(Max.y, k.m_Value.z));
	}
	float Scale = (CFlyCamera::PATH_MAP - 2 * CFlyCamera::PATH_MARGIN) / std::max(std::max(Max.x - Min.x, Max.y - Min.y), 1.0f);
	float Top = WindowHeight - CFlyCamera::PATH_BOX_H;
	std::vector<vec2> Dots;
	for(const auto& k : pEye->m_lKeys)
		Dots.push_back(vec2(CFlyCamera::PATH_MAP_X + CFlyCamera::PATH_MAP / 2 + (k.m_Value.x - (Min.x + Max.x) / 2) * Scale,
			Top + CFlyCamera::PATH_MAP_Y + CFlyCamera::PATH_MAP / 2 + (k.m_Value.z - (Min.y + Max.y) / 2) * Scale));
	return Dots;
}

void ExpectDotsWhereTheFileHasKeys(const CWindowPicture& Picture, const CTimeline& Timeline)
{
	std::vector<vec2> Found = KeyDots(Picture, Picture.m_Height - (int)CFlyCamera::PATH_BOX_H);
	std::vector<vec2> Expected = ExpectedDots(Timeline, Picture.m_Height);
	EXPECT_EQ(Found.size(), Expected.size());
	for(const vec2& e : Expected)
	{
		float Nearest = 1e9f;
		for(const vec2& f : Found)
			Nearest = std::min(Nearest, std::hypot(f.x - e.x, f.y - e.y));
		EXPECT_LT(Nearest, 1.0f) << "no dot at (" << e.x << ", " << e.y << ")";
	}
}

TEST_F(FlyMode, ThePathViewDrawsTheKeysWhereTheFileHasThemAndANewKeyAtOnce)
{
	// One pixel per overlay unit.
	ASSERT_EQ(CRehearsalOverlay::Scale(360), 1);
	ASSERT_NO_FATAL_FAILURE(StartShow(640, 360));
	// At 23 s the camera is half way between two keys: its marker covers none.
	m_Run.Tap("3");
	ASSERT_TRUE(m_Run.WaitForClock(0, [](const SClockLine& c) { return c.m_Time >= 22.9; }));
	size_t From = m_Run.ClockLines().size();
	m_Run.Tap("space");
	ASSERT_TRUE(m_Run.WaitForClock(From, [](const SClockLine& c) { return c.m_Paused; }));
	const CWindowPicture Plain = m_Run.SteadyPicture(3);
	m_Run.Tap("F5");
	CWindowPicture Path;
	ASSERT_TRUE(m_Run.m_Show.WaitUntil(
		[&](const std::string&) {
			Path = m_Run.Grab();
			return Path != Plain;
		},
		20));
	Path = m_Run.SteadyPicture(3);
	CTimeline Shipped;
	ASSERT_TRUE(ReadTimeline(m_Original, &Shipped));
	{
		SCOPED_TRACE("the shipped keys");
		ExpectDotsWhereTheFileHasKeys(Path, Shipped);
	}
	// Nothing drawn outside the box in the bottom-left corner.
	for(int y = 0; y < m_Run.m_Height; y++)
		for(int x = 0; x < m_Run.m_Width; x++)
		{
			if(x >= CFlyCamera::PATH_BOX_W || y < m_Run.m_Height - CFlyCamera::PATH_BOX_H)
			{
				ASSERT_EQ(Path.At(x, y), Plain.At(x, y)) << x << ", " << y;
			}
		}

	// A pose flown off to the side and kept is a new dot at once.
	m_Run.Tap("F4");
	ASSERT_TRUE(m_Run.WaitForLog("fly mode at"));
	m_Run.Key("shift+a", 800);
	m_Run.Tap("Return");
	ASSERT_TRUE(m_Run.WaitForLog("camera keys at beat"));
	ASSERT_TRUE(m_Run.WaitFrames(2));
	CTimeline Edited = FileTimeline();
	ASSERT_EQ(Edited.Track("camera.eye")->m_lKeys.size(), Shipped.Track("camera.eye")->m_lKeys.size() + 1);
	{
		SCOPED_TRACE("with the kept key");
		ExpectDotsWhereTheFileHasKeys(m_Run.Grab(), Edited);
	}
	EXPECT_EQ(m_Run.TapEscape(), 0);
}

} // namespace
