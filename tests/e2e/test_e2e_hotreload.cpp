// End-to-end: hot reload under abuse. The real executable plays the default
// show on its own X server, from a scratch copy of the content tree, while the
// test rewrites the sphere field's shader file and the title texture again and
// again: good versions, broken ones, truncated ones, files deleted and put
// back, and pairs of saves within one second. The picture is read back from
// the window after each step:
//  - a shader edit that does not build leaves the sphere field drawn by the
//    last program that did;
//  - a texture that fails to reload keeps the last picture that loaded; one
//    that never loaded shows the default texture (GL texture 0, which has no
//    image, so the plate shows its plain white colour);
//  - a file that is missing or broken is reported once per change on disk,
//    however often the show tries it again;
//  - every good save shows within a second.
// The show must keep running throughout and end on Escape with status 0; in
// a sanitizer build any report fails the test.
//
// The show is paused at 14.95 s (Space, then the cue key "2" and Right, which
// act while paused): the sphere field fills the window and plate 1, a strip
// of the title texture, lies over its bottom fifth. The paused show keeps
// drawing frames and reloading files; only its clock stands still.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_dir.h"
#include "support/png_write.h"
#include "support/show_process.h"

#include <algorithm>

#include <strativ/timeline.h>

namespace
{

using namespace showproc;

const int WIDTH = 320;
const int HEIGHT = 180;
const char* const SHADER = "content/v/shaders/tst_shader.glsl";
const char* const TITLE = "content/shared/title.png";

// Written in place, as an editor without atomic saves does: the show may
// catch the file empty or half written.
bool WriteFile(const std::string& Path, const std::string& Data)
{
	FILE* f = fopen(Path.c_str(), "wb");
	if(!f)
		return false;
	size_t n = Data.empty() ? 0 : fwrite(Data.data(), 1, Data.size(), f);
	return fclose(f) == 0 && n == Data.size();
}

struct SColor
{
	int r, g, b;
	bool Near(const SColor& o) const { return abs(r - o.r) <= 3 && abs(g - o.g) <= 3 && abs(b - o.b) <= 3; }
	std::string Text() const { return "(" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + ")"; }
};

const SColor GREEN = {0, 255, 0};
const SColor MAGENTA = {255, 0, 255};
const SColor ORANGE = {255, 128, 0};
const SColor CYAN = {0, 255, 255};
const SColor BLUE = {0, 0, 255};
const SColor RED = {255, 0, 0};
const SColor PURPLE = {128, 0, 255};
const SColor YELLOW = {255, 255, 0};
const SColor WHITE = {255, 255, 255}; // the plate without a texture

// A shader that paints the whole sphere-field quad in one colour.
std::string FlatShader(const SColor& c)
{
	char aColor[96];
	snprintf(aColor, sizeof(aColor), "vec4(%.6f, %.6f, %.6f, 1.0)", c.r / 255.0, c.g / 255.0, c.b / 255.0);
	return std::string("#version 120\n"
					   "#vertexshader\n"
					   "void main() { gl_Position = vec4(gl_Vertex.xy, 0.0, 1.0); }\n"
					   "#fragmentshader\n"
					   "void main() { gl_FragColor = ") +
		aColor + "; }\n";
}

std::string SolidPng(const SColor& c)
{
	std::vector<unsigned char> Pixels;
	for(int i = 0; i < 64 * 64; i++)
	{
		Pixels.push_back((unsigned char)c.r);
		Pixels.push_back((unsigned char)c.g);
		Pixels.push_back((unsigned char)c.b);
		Pixels.push_back(255);
	}
	std::vector<unsigned char> Bytes = testpng::Encode(64, 64, testpng::RGBA, 8, Pixels);
	return std::string(Bytes.begin(), Bytes.end());
}

// The window's picture as the X server shows it, one colour per pixel.
class CPicture
{
public:
	showproc::CWindowPicture m_Grabbed;

	bool Grab(CXlib& X, Window Win, int Width, int Height) { return X.Grab(Win, Width, Height, &m_Grabbed); }

	SColor At(int x, int y) const
	{
		unsigned Rgb = m_Grabbed.At(x, y);
		return {(int)(Rgb >> 16) & 0xff, (int)(Rgb >> 8) & 0xff, (int)Rgb & 0xff};
	}
};

// Points of the sphere field (everywhere but the plate) and of plate 1 (the
// left nine tenths of the bottom fifth), in window pixels from the top left.
const int gs_aFieldPoints[][2] = {{20, 20}, {160, 60}, {300, 120}, {305, 170}};
const int gs_aPlatePoints[][2] = {{20, 150}, {150, 162}, {270, 175}};

class HotReload : public ::testing::Test
{
protected:
	CScratchDir m_Scratch{"demo_hotreload"};
	const std::string& m_Dir = m_Scratch.Dir();
	CShowOnScreen m_Run;
	Window m_Win = 0;

	void SetUp() override
	{
		ASSERT_TRUE(m_Scratch.Ok());
		// The files are rewritten: the show works on a copy of the content.
		std::string Cmd = "cp -R '" TEST_SOURCE_DIR "/content' '" + m_Dir + "/content'";
		ASSERT_EQ(system(Cmd.c_str()), 0);
	}

	void TearDown() override
	{
		if(HasFailure())
		{
			printf("--- output of the show ---\n%s\n", Output().c_str());
			printf("%s", SanitizerReports().c_str());
		}
		m_Run.Stop();
	}

	std::string Path(const char* pName) const { return m_Dir + "/" + pName; }
	std::string Output() const { return m_Run.Output(); }
	int LogCount(const std::string& What) const { return CountOf(Output(), What); }

	std::string SanitizerReports() const
	{
		std::string All;
		if(DIR* d = opendir(m_Dir.c_str()))
		{
			while(dirent* e = readdir(d))
				if(strncmp(e->d_name, "asan.", 5) == 0 || strncmp(e->d_name, "ubsan.", 6) == 0)
					All += ReadWholeFile(m_Dir + "/" + e->d_name);
			closedir(d);
		}
		return All;
	}

	// Open file descriptors of the show: the reload loop must not leak them.
	int OpenFiles() const
	{
		int n = 0;
		if(DIR* d = opendir(("/proc/" + std::to_string(m_Run.m_Show.m_Pid) + "/fd").c_str()))
		{
			while(dirent* e = readdir(d))
				n += e->d_name[0] != '.';
			closedir(d);
		}
		return n;
	}

	bool Running() { return m_Run.m_Show.Running(); }

	void StartShow()
	{
		// In a sanitizer build every report lands in a file the test reads,
		// and the first one ends the show.
		ASSERT_TRUE(m_Run.Start(m_Dir, {},
			{"ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:log_path=" + m_Dir + "/asan",
				"UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path=" + m_Dir + "/ubsan"},
			WIDTH, HEIGHT, 60));
		ASSERT_EQ(LogCount("[demo]: Started"), 1) << "the show did not start";
		m_Win = std::stoul(m_Run.m_Window);
	}

	// Escape ends the show normally.
	void PressEscape()
	{
		int ExitStatus = m_Run.PressEscape(30);
		EXPECT_NE(ExitStatus, -1) << "the show did not end on Escape";
		EXPECT_EQ(ExitStatus, 0);
	}

	// Keys are read once per frame: each is held for longer than a frame.
	void HoldKey(const char* pKey)
	{
		m_Run.Key(pKey, 300);
		SleepMs(100);
	}

	// True when every field point shows Field and every plate point Plate;
	// otherwise pWhatIs says what they show.
	bool Shows(const SColor& Field, const SColor& Plate, std::string* pWhatIs = nullptr)
	{
		CPicture Pic;
		if(!Pic.Grab(m_Run.m_Xlib, m_Win, WIDTH, HEIGHT))
		{
			if(pWhatIs)
				*pWhatIs = "no picture";
			return false;
		}
		bool Ok = true;
		std::string Seen = "field";
		for(const auto& p : gs_aFieldPoints)
		{
			Ok = Ok && Pic.At(p[0], p[1]).Near(Field);
			Seen += " " + Pic.At(p[0], p[1]).Text();
		}
		Seen += ", plate";
		for(const auto& p : gs_aPlatePoints)
		{
			Ok = Ok && Pic.At(p[0], p[1]).Near(Plate);
			Seen += " " + Pic.At(p[0], p[1]).Text();
		}
		if(pWhatIs)
			*pWhatIs = Seen;
		return Ok;
	}

	// Seconds until the picture shows the colours, or -1 after the timeout.
	double WaitFor(const SColor& Field, const SColor& Plate, double Timeout, Clock::time_point Since)
	{
		while(SecondsSince(Since) < Timeout)
		{
			if(Shows(Field, Plate))
				return SecondsSince(Since);
			if(!Running())
				return -1;
			SleepMs(20);
		}
		return Shows(Field, Plate) ? SecondsSince(Since) : -1;
	}

	// Waits until the log has more lines containing What than Before, so a
	// failed reload is known to have been tried.
	bool WaitForLog(const std::string& What, int Before, double Timeout = 5)
	{
		auto Start = Clock::now();
		while(SecondsSince(Start) < Timeout)
		{
			if(LogCount(What) > Before)
				return true;
			if(!Running())
				return false;
			SleepMs(20);
		}
		return false;
	}
};

TEST_F(HotReload, TheShowSurvivesAbusedShaderAndTextureFilesAndShowsEveryGoodSaveWithinASecond)
{
	const std::string Shader = Path(SHADER), Title = Path(TITLE);
	const std::string Compiling = std::string("[OPENGL] Compiling shader '") + SHADER + "'";
	const std::string KeptProgram = std::string("'") + SHADER + "' did not build: drawing goes on";
	const std::string TitleLine = std::string("filename='") + TITLE + "'";
	const std::string TitleLoaded = std::string("loaded '") + TITLE + "'";
	const std::string ShaderMissing = std::string("failed to open file. filename='") + SHADER + "'";

	ASSERT_NO_FATAL_FAILURE(StartShow());

	// Flat colours first, so the heavy ray tracer never has to run.
	int Compiles = LogCount(Compiling), Loads = LogCount(TitleLoaded);
	ASSERT_TRUE(WriteFile(Shader, FlatShader(GREEN)));
	ASSERT_TRUE(WriteFile(Title, SolidPng(BLUE)));
	ASSERT_TRUE(WaitForLog(Compiling, Compiles)) << "the shader was not reloaded";
	ASSERT_TRUE(WaitForLog(TitleLoaded, Loads)) << "the title texture was not reloaded";

	const int FilesAtStart = OpenFiles();

	// Pause, then cue 14 s and step one second on: 14.95 s, plate 1 fully in.
	HoldKey("space");
	HoldKey("2");
	HoldKey("Right");
	std::string Seen;
	ASSERT_GE(WaitFor(GREEN, BLUE, 10, Clock::now()), 0)
		<< "the paused show does not show the sphere field with plate 1: " << (Shows(GREEN, BLUE, &Seen), Seen);

	struct SStep
	{
		const char* m_pWhat;
		const char* m_pFile; // SHADER or TITLE
		std::string m_Data;  // the new content; empty: delete the file
		bool m_Good;         // a version that loads: shows within a second
		SColor m_Field, m_Plate;
	};
	const std::string Truncated = FlatShader(RED).substr(0, FlatShader(RED).size() - 24);
	const std::string TruncatedPng = SolidPng(RED).substr(0, SolidPng(RED).size() / 2);
	const std::vector<unsigned char> PalettePixels(64 * 64, 200);
	const std::vector<unsigned char> PaletteBytes = testpng::Encode(64, 64, testpng::PALETTE, 8, PalettePixels);
	const SStep aSteps[] = {
		{"shader with a compile error", SHADER,
			"#vertexshader\nvoid main() { gl_Position = ftransform(); }\n#fragmentshader\n"
			"void main() { gl_FragColor = undefined_colour; }\n",
			false, GREEN, BLUE},
		{"texture that is no PNG", TITLE, "this is not a picture\n", false, GREEN, BLUE},
		{"shader that compiles but does not link", SHADER,
			"#vertexshader\nvoid main() { gl_Position = vec4(gl_Vertex.xy, 0.0, 1.0); }\n#fragmentshader\n"
			"vec4 Shade();\nvoid main() { gl_FragColor = Shade(); }\n",
			false, GREEN, BLUE},
		{"texture back", TITLE, SolidPng(PURPLE), true, GREEN, PURPLE},
		{"truncated shader", SHADER, Truncated, false, GREEN, PURPLE},
		{"truncated texture", TITLE, TruncatedPng, false, GREEN, PURPLE},
		{"palette texture", TITLE, std::string(PaletteBytes.begin(), PaletteBytes.end()), false, GREEN, PURPLE},
		{"empty shader", SHADER, "\n", false, GREEN, PURPLE},
		{"deleted shader", SHADER, "", false, GREEN, PURPLE},
		{"deleted texture", TITLE, "", false, GREEN, PURPLE},
		{"shader restored", SHADER, FlatShader(MAGENTA), true, MAGENTA, PURPLE},
		{"texture restored", TITLE, SolidPng(RED), true, MAGENTA, RED},
	};
	for(const SStep& Step : aSteps)
	{
		SCOPED_TRACE(Step.m_pWhat);
		const bool IsShader = Step.m_pFile == SHADER;
		const std::string& File = IsShader ? Shader : Title;
		// What an attempt logs: the shader's compile line (or, for a deleted
		// shader, its failure line), or the texture's failure line.
		const std::string Evidence = IsShader ? (Step.m_Data.empty() ? ShaderMissing : Compiling) : TitleLine;
		int Before = LogCount(Evidence);
		auto Saved = Clock::now();
		if(Step.m_Data.empty())
		{
			ASSERT_EQ(unlink(File.c_str()), 0);
		}
		else
		{
			ASSERT_TRUE(WriteFile(File, Step.m_Data));
		}

		if(Step.m_Good)
		{
			double Seconds = WaitFor(Step.m_Field, Step.m_Plate, 3, Saved);
			EXPECT_GE(Seconds, 0) << "never shown: " << (Shows(Step.m_Field, Step.m_Plate, &Seen), Seen);
			EXPECT_LT(Seconds, 1.0) << "shown only after " << Seconds << " s";
			printf("%s: shown after %.2f s\n", Step.m_pWhat, Seconds);
			continue;
		}
		ASSERT_TRUE(WaitForLog(Evidence, Before)) << "the broken file was not tried";
		// A few frames drawn with the outcome.
		SleepMs(300);
		EXPECT_TRUE(Shows(Step.m_Field, Step.m_Plate, &Seen))
			<< "expected field " << Step.m_Field.Text() << " plate " << Step.m_Plate.Text() << ", the show has " << Seen;
		ASSERT_TRUE(Running()) << "the show ended";
	}
	// The four shaders that did not build each said so (a save caught half
	// written may add one).
	EXPECT_GE(LogCount(KeptProgram), 4) << Output();

	// Many saves in a row, 60 ms apart, broken and good mixed, so reloads
	// catch files in every state.
	for(int i = 0; i < 24; i++)
	{
		SColor c = {i * 10, 255 - i * 10, 128};
		switch(i % 4)
		{
		case 0:
			WriteFile(Shader, FlatShader(c));
			WriteFile(Title, SolidPng(c));
			break;
		case 1:
			WriteFile(Shader, Truncated);
			WriteFile(Title, TruncatedPng);
			break;
		case 2:
			unlink(Shader.c_str());
			unlink(Title.c_str());
			break;
		default:
			WriteFile(Shader, "#vertexshader\nbroken\n");
			WriteFile(Title, "");
			break;
		}
		SleepMs(60);
	}
	ASSERT_TRUE(Running()) << "the show ended during the burst of saves";

	// Two saves within one second, of the same size, as a quick editor makes
	// them: both get modification times in the same whole second. The first
	// shows, then the second replaces it.
	const time_t Whole = time(nullptr) - 100;
	auto SaveAt = [Whole](const std::string& File, const std::string& Data, long Nanoseconds) {
		if(!WriteFile(File, Data))
			return false;
		timespec aTimes[2] = {{Whole, Nanoseconds}, {Whole, Nanoseconds}};
		return utimensat(AT_FDCWD, File.c_str(), aTimes, 0) == 0;
	};
	ASSERT_EQ(FlatShader(ORANGE).size(), FlatShader(CYAN).size());
	auto Saved = Clock::now();
	ASSERT_TRUE(SaveAt(Shader, FlatShader(ORANGE), 100000000));
	ASSERT_TRUE(SaveAt(Title, SolidPng(GREEN), 100000000));
	double Seconds = WaitFor(ORANGE, GREEN, 3, Saved);
	EXPECT_GE(Seconds, 0) << "the first of two saves never showed: " << (Shows(ORANGE, GREEN, &Seen), Seen);
	EXPECT_LT(Seconds, 1.0) << "the first of two saves showed only after " << Seconds << " s";
	Saved = Clock::now();
	ASSERT_TRUE(SaveAt(Shader, FlatShader(CYAN), 600000000));
	ASSERT_TRUE(SaveAt(Title, SolidPng(YELLOW), 600000000));
	Seconds = WaitFor(CYAN, YELLOW, 3, Saved);
	EXPECT_GE(Seconds, 0) << "the second save never showed: " << (Shows(CYAN, YELLOW, &Seen), Seen);
	EXPECT_LT(Seconds, 1.0) << "the second save showed only after " << Seconds << " s";
	printf("the second of two saves within one second: shown after %.2f s\n", Seconds);
	SleepMs(1000);
	EXPECT_TRUE(Shows(CYAN, YELLOW, &Seen)) << "the last saves did not stay: " << Seen;

	// Still running, with no more files open than before the abuse (a few
	// for the X connection and the driver may come and go); Escape ends it
	// normally.
	ASSERT_TRUE(Running()) << "the show ended by itself";
	EXPECT_LE(OpenFiles(), FilesAtStart + 3) << "file descriptors pile up across reloads";
	PressEscape();
	EXPECT_EQ(SanitizerReports(), "");
}

// A shader that colours each pixel by the direction of its camera ray, so
// that the picture follows the camera and nothing else.
std::string RayDirectionShader()
{
	return "#version 120\n"
		   "#vertexshader\n"
		   "void main() { gl_Position = vec4(gl_Vertex.xy, 0.0, 1.0); gl_TexCoord[0] = gl_MultiTexCoord0; }\n"
		   "#fragmentshader\n"
		   "void main() { gl_FragColor = vec4(normalize(gl_TexCoord[0].xyz) * 0.5 + 0.5, 1.0); }\n";
}

// The shipped timeline with the still life's camera somewhere else.
std::string TimelineWithCameraAt(const std::string& Shipped, vec3 Eye)
{
	Strativ::CTimeline Timeline;
	std::string Error;
	if(!Timeline.Read(Shipped.data(), Shipped.size(), &Error))
		return "";
	Strativ::CTimelineTrack* pEye = Timeline.Track("camera.eye");
	if(!pEye)
		return "";
	pEye->m_lKeys.clear();
	pEye->SetKey(Strativ::CTimelineKey(16.0f, Eye, Strativ::TIMELINE_INTERP_STEP));
	return Timeline.Write();
}

// The show paused in the still life while its timeline file is rewritten: a
// new camera shows within a second, a broken file is reported with its line
// and leaves the picture as it was, the mended file shows again.
TEST_F(HotReload, TimelineEditsShowWhilePausedAndABrokenFileKeepsTheLastGoodOne)
{
	const std::string Shader = Path(SHADER), TimelineFile = Path("content/v/timeline.txt");
	const std::string Shipped = ReadWholeFile(TimelineFile);
	ASSERT_FALSE(Shipped.empty());
	const std::string Moved = TimelineWithCameraAt(Shipped, vec3(20.0f, 3.0f, -15.0f));
	ASSERT_FALSE(Moved.empty());
	const std::string Compiling = std::string("[OPENGL] Compiling shader '") + SHADER + "'";

	ASSERT_NO_FATAL_FAILURE(StartShow());
	int Compiles = LogCount(Compiling);
	ASSERT_TRUE(WriteFile(Shader, RayDirectionShader()));
	ASSERT_TRUE(WaitForLog(Compiling, Compiles)) << "the shader was not reloaded";
	// Pause, then cue 37 s: the fourth section, the camera moving.
	HoldKey("space");
	HoldKey("4");
	SleepMs(500);

	auto FieldColours = [this]() {
		CPicture Pic;
		std::string Seen;
		if(!Pic.Grab(m_Run.m_Xlib, m_Win, WIDTH, HEIGHT))
			return Seen;
		for(const auto& p : gs_aFieldPoints)
			if(p[1] < 140) // above the plates
				Seen += Pic.At(p[0], p[1]).Text();
		return Seen;
	};
	auto WaitForChange = [&](const std::string& From, double Timeout, Clock::time_point Since) {
		while(SecondsSince(Since) < Timeout && Running())
		{
			if(FieldColours() != From)
				return SecondsSince(Since);
			SleepMs(20);
		}
		return -1.0;
	};
	const std::string Before = FieldColours();
	ASSERT_FALSE(Before.empty());
	SleepMs(300);
	ASSERT_EQ(FieldColours(), Before) << "the paused picture moves";

	auto Saved = Clock::now();
	ASSERT_TRUE(WriteFile(TimelineFile, Moved));
	double Seconds = WaitForChange(Before, 3, Saved);
	EXPECT_GE(Seconds, 0) << "the new camera never showed";
	EXPECT_LT(Seconds, 1.0) << "the new camera showed only after " << Seconds << " s";
	printf("timeline edit: shown after %.2f s\n", Seconds);
	SleepMs(300);
	const std::string AfterEdit = FieldColours();

	// A key line with a two-number vector on the fourth line of the camera
	// track: one log line names the file and the line, the picture stays.
	std::string Broken = Moved;
	size_t At = Broken.find("\t\tkey 16 (");
	ASSERT_NE(At, std::string::npos);
	Broken.insert(At, "\t\tkey 30 (1.0 2.0) linear\n");
	const int BrokenLine = 1 + (int)std::count(Broken.begin(), Broken.begin() + At, '\n');
	const std::string Report = "timeline.txt line " + std::to_string(BrokenLine) + ":";
	int Reports = LogCount(Report);
	ASSERT_TRUE(WriteFile(TimelineFile, Broken));
	ASSERT_TRUE(WaitForLog(Report, Reports)) << "the broken timeline was not reported: " << Output();
	EXPECT_GE(LogCount("keeping the last good timeline"), 1);
	SleepMs(800);
	EXPECT_EQ(FieldColours(), AfterEdit) << "a broken timeline changed the picture";
	EXPECT_EQ(LogCount(Report), Reports + 1) << "the broken file is reported more than once";

	// Mended: the shipped camera again, as before the edit.
	Saved = Clock::now();
	ASSERT_TRUE(WriteFile(TimelineFile, Shipped));
	Seconds = WaitForChange(AfterEdit, 3, Saved);
	EXPECT_GE(Seconds, 0) << "the mended timeline never showed";
	SleepMs(300);
	EXPECT_EQ(FieldColours(), Before);
	ASSERT_TRUE(Running());
	EXPECT_EQ(SanitizerReports(), "");
}

// A newcomer's mishaps: the shader and the title missing at start, then the
// title broken and deleted, the shader deleted, replaced by a folder and made
// unreadable, while the show plays. Each is said once, in the words a missing
// picture gets, however long it lasts (the show tries the file again four
// times a second); the title keeps its last good picture, and a picture that
// never loaded shows the default texture.
TEST_F(HotReload, MissingAndBrokenFilesAreReportedOnceAndTheLastGoodPictureStays)
{
	const std::string Shader = Path(SHADER), Title = Path(TITLE);
	const std::string ShaderMissing = std::string("[filemanager/shader]: failed to open file. filename='") + SHADER + "'\n";
	const std::string TitleMissing = std::string("[filemanager/png]: failed to open file. filename='") + TITLE + "'\n";
	const std::string TitleBroken = std::string("[filemanager/png]: failed to decode file. filename='") + TITLE + "'\n";
	ASSERT_EQ(unlink(Shader.c_str()), 0);
	ASSERT_EQ(unlink(Title.c_str()), 0);

	ASSERT_NO_FATAL_FAILURE(StartShow());
	SleepMs(1300); // five checks
	EXPECT_EQ(LogCount(ShaderMissing), 1);
	EXPECT_EQ(LogCount(TitleMissing), 1);

	// The shader appears and shows; the title, never loaded, is the default.
	ASSERT_TRUE(WriteFile(Shader, FlatShader(GREEN)));
	HoldKey("space");
	HoldKey("2");
	HoldKey("Right");
	std::string Seen;
	ASSERT_GE(WaitFor(GREEN, WHITE, 10, Clock::now()), 0)
		<< "no sphere field with a plain plate 1: " << (Shows(GREEN, WHITE, &Seen), Seen);
	ASSERT_TRUE(WriteFile(Title, SolidPng(BLUE)));
	ASSERT_GE(WaitFor(GREEN, BLUE, 3, Clock::now()), 0) << (Shows(GREEN, BLUE, &Seen), Seen);

	const std::string Png = SolidPng(BLUE);
	struct SStep
	{
		const char* m_pWhat;
		std::function<bool()> m_Do;
		std::string m_Said; // the one line the step adds
		bool m_bUnreadable = false;
	};
	const std::vector<SStep> lSteps = {
		{"title truncated", [&] { return truncate(Title.c_str(), (off_t)Png.size() / 2) == 0; }, TitleBroken},
		{"title deleted", [&] { return unlink(Title.c_str()) == 0; }, TitleMissing},
		// Put in place whole, so the show never sees it readable.
		{"an unreadable shader", [&] {
			 std::string Hidden = Shader + ".unreadable";
			 return WriteFile(Hidden, FlatShader(GREEN)) && chmod(Hidden.c_str(), 0) == 0 &&
				 rename(Hidden.c_str(), Shader.c_str()) == 0;
		 },
			ShaderMissing, true},
		{"shader deleted", [&] { return unlink(Shader.c_str()) == 0; }, ShaderMissing},
		{"a folder in the shader's place", [&] { return mkdir(Shader.c_str(), 0755) == 0; }, ShaderMissing},
	};
	for(const SStep& Step : lSteps)
	{
		SCOPED_TRACE(Step.m_pWhat);
		int Before = LogCount(Step.m_Said);
		ASSERT_TRUE(Step.m_Do());
		if(Step.m_bUnreadable && access(Shader.c_str(), R_OK) == 0)
		{
			// Whoever may read anything reads the unreadable file too.
			printf("skipped: '%s' stays readable for this user\n", SHADER);
			continue;
		}
		ASSERT_TRUE(WaitForLog(Step.m_Said, Before)) << "not reported";
		SleepMs(1300); // five more checks
		EXPECT_EQ(LogCount(Step.m_Said), Before + 1) << "reported more than once";
		EXPECT_TRUE(Shows(GREEN, BLUE, &Seen)) << "the last good pictures went: " << Seen;
		ASSERT_TRUE(Running()) << "the show ended";
	}

	// Good files again show within a second.
	ASSERT_EQ(rmdir(Shader.c_str()), 0);
	ASSERT_TRUE(WriteFile(Shader, FlatShader(MAGENTA)));
	ASSERT_TRUE(WriteFile(Title, SolidPng(RED)));
	double Seconds = WaitFor(MAGENTA, RED, 3, Clock::now());
	EXPECT_GE(Seconds, 0) << (Shows(MAGENTA, RED, &Seen), Seen);
	EXPECT_LT(Seconds, 1.0);

	PressEscape();
	EXPECT_EQ(SanitizerReports(), "");
}

} // namespace
