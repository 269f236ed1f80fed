// The rehearsal overlay (F1, F3): its text lines (show time, measure and
// beat, frame rate, the frame's timing table under F2, the fly camera's lines)
// and the timeline panel, drawn over the finished picture in plain
// fixed-function state that is put back afterwards. The runtime
// (shared/demosys.cpp) counts frames into it and draws it before a capture.
// Tests: tests/gl/test_rehearsal.cpp (OverlayLines, TimelinePanel,
// OverlayDrawing); in the running show tests/e2e/test_e2e_rehearsal.cpp.
#include "overlay.h"

#include <GL/glew.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <shared/demosys.h>
#include <strativ/files.h>
#include <strativ/string.h>
#include <strativ/timeline.h>

using namespace Strativ;

static_assert(CRehearsalOverlay::LINE_SIZE == 64, "the fly camera's lines are as long");

static const char* const FONT_FILE = "content/shared/debug_font.png";

// Layout in overlay units (pixels at scale 1). The text drawer puts a glyph
// in a 16-unit cell and advances 6; the glyph itself covers about rows 4 to
// 14 of its cell, so lines 12 apart neither touch nor leave gaps.
static const float PAD = 4.0f;        // inside the backing box, around the text
static const float ADVANCE = 6.0f;    // per character
static const float PITCH = 12.0f;     // per line
static const float GLYPH_TOP = 3.0f;  // empty rows at the top of a glyph cell
static const float BOX_ALPHA = 0.65f; // the backing box darkens the picture by this much

CRehearsalOverlay::CRehearsalOverlay()
: m_bShown(false), m_bTimelineShown(false), m_pProductionName(""), m_AvgFPS(0.0f), m_CountStart(-1), m_CountFrames(0),
  m_bFontTried(false), m_bFontReported(false), m_pFont(nullptr)
{
}

void CRehearsalOverlay::SetProductionName(const char* pName)
{
	m_pProductionName = pName ? pName : "";
}

void CRehearsalOverlay::CountFrame(int64 Now)
{
	int64 Elapsed = Now - m_CountStart;
	if(m_CountStart < 0 || Elapsed < 0) // the first frame, or the wall clock was set back
	{
		m_CountStart = Now;
		m_CountFrames = 0;
		return;
	}
	m_CountFrames++;
	// Half a second keeps the figure steady at 60 frames per second and
	// still moving at 3.
	if(Elapsed >= time_freq() / 2)
	{
		m_AvgFPS = (float)((double)m_CountFrames * (double)time_freq() / (double)Elapsed);
		m_CountStart = Now;
		m_CountFrames = 0;
	}
}

int CRehearsalOverlay::Scale(int WindowHeight)
{
	int Scale = (WindowHeight + 240) / 480;
	return Scale < 1 ? 1 : Scale;
}

// "m.b", both counted from 1; measure 0 holds the last beats before show
// time 0 (the clock starts one audio buffer early).
static void FormatMeasureBeat(char* pOut, int Size, float Time)
{
	double Beats = floor((double)audio_bps * (double)Time);
	if(!(fabs(Beats) < 1e9)) // NaN, infinity or too far to count in an int
	{
		snprintf(pOut, Size, "?.?");
		return;
	}
	int Beat = (int)Beats;
	int Measure = Beat >= 0 ? Beat / 4 : -((-Beat + 3) / 4);
	snprintf(pOut, Size, "%d.%d", Measure + 1, Beat - Measure * 4 + 1);
}

static double TicksToMs(int64 Ticks)
{
	return (double)Ticks * 1000.0 / (double)time_freq();
}

int CRehearsalOverlay::FormatLines(const CDemoBase& Demo, char (*paLines)[LINE_SIZE], int MaxLines) const
{
	if(MaxLines > MAX_LINES)
		MaxLines = MAX_LINES;
	int n = 0;
	char aMeasure[32];
	FormatMeasureBeat(aMeasure, sizeof(aMeasure), Demo.m_GlobalTime);
	snprintf(paLines[n++], LINE_SIZE, "%.2f s  %s  %s", Demo.m_GlobalTime, aMeasure, m_pProductionName);
	snprintf(paLines[n++], LINE_SIZE, "%.1f fps%s", m_AvgFPS, Demo.m_bPaused.load() ? "  paused" : "");
	if(!Demo.m_TimeGPU || MaxLines < 3)
		return n;

	snprintf(paLines[n++], LINE_SIZE, "%-16s %8s %8s", "effect", "cpu ms", "gl ms");
	int NumInfos = Demo.m_NumInfos < 0 ? 0 : Demo.m_NumInfos;
	if(NumInfos > CDemoBase::MAX_INFOS)
		NumInfos = CDemoBase::MAX_INFOS;
	// One line is kept for the count of what does not fit.
	int Rows = NumInfos <= MaxLines - n ? NumInfos : MaxLines - n - 1;
	for(int i = 0; i < Rows; i++)
	{
		const CDemoBase::CEffectInfo& Info = Demo.m_aInfos[i];
		const char* pName = Info.m_pEffect ? Info.m_pEffect->Name() : nullptr;
		snprintf(paLines[n++], LINE_SIZE, "%-16.16s %8.2f %8.2f", pName ? pName : "?",
			TicksToMs(Info.m_CPUTimeSpent), TicksToMs(Info.m_GPUTimeSpent));
	}
	if(Rows < NumInfos)
		snprintf(paLines[n++], LINE_SIZE, "... %d more", NumInfos - Rows);
	return n;
}

// The reload error over as many lines as it takes.
static int WrapText(const char* pText, char (*paLines)[CRehearsalOverlay::LINE_SIZE], int MaxLines)
{
	const int Width = CRehearsalOverlay::LINE_SIZE - 1;
	int n = 0;
	size_t Len = strlen(pText);
	for(size_t At = 0; At < Len && n < MaxLines; n++)
	{
		size_t Take = Len - At < (size_t)Width ? Len - At : (size_t)Width;
		// Break at the last blank that fits, unless the word is too long.
		if(At + Take < Len)
			for(size_t i = Take; i > Width / 2; i--)
				if(pText[At + i] == ' ')
				{
					Take = i;
					break;
				}
		snprintf(paLines[n], CRehearsalOverlay::LINE_SIZE, "%.*s", (int)Take, pText + At);
		At += Take;
		while(At < Len && pText[At] == ' ')
			At++;
	}
	return n;
}

static void FormatTrackLine(char* pLine, const CTimelineTrack& Track, float Time, float BeatsPerSecond)
{
	// The name without its group, which heads the lines above.
	size_t Dot = Track.m_Name.find('.');
	const char* pShort = Track.m_Name.c_str() + (Dot == std::string::npos ? 0 : Dot + 1);
	vec3 v = Track.Evaluate(Time, BeatsPerSecond);
	if(Track.m_bVector)
		snprintf(pLine, CRehearsalOverlay::LINE_SIZE, "  %-16.16s %7.2f %7.2f %7.2f", pShort, v.x, v.y, v.z);
	else
		snprintf(pLine, CRehearsalOverlay::LINE_SIZE, "  %-16.16s %7.3f", pShort, v.x);
}

int CRehearsalOverlay::FormatTimelineLines(const CTimelineDocument* pDocument, float Time, char (*paLines)[LINE_SIZE],
	int MaxLines)
{
	if(MaxLines > MAX_LINES)
		MaxLines = MAX_LINES;
	if(!pDocument)
	{
		snprintf(paLines[0], LINE_SIZE, "no timeline in this production");
		return 1;
	}
	int n = 0;
	if(!pDocument->LastError().empty())
		n = WrapText(pDocument->LastError().c_str(), paLines, MaxLines - 1 < 4 ? MaxLines - 1 : 4);

	const CTimeline& Timeline = pDocument->Current();
	const int NumTracks = (int)Timeline.m_lTracks.size();
	// Tracks of a group need not stand together in the file: each group is
	// listed once, where its first track stands.
	std::vector<std::string> Groups;
	for(const CTimelineTrack& Track : Timeline.m_lTracks)
	{
		std::string Group = Track.Group();
		bool Known = false;
		for(const std::string& g : Groups)
			Known = Known || g == Group;
		if(!Known)
			Groups.push_back(Group);
	}
	int Shown = 0;
	for(const std::string& Group : Groups)
	{
		bool HeadWritten = false;
		for(const CTimelineTrack& Track : Timeline.m_lTracks)
		{
			if(Track.Group() != Group)
				continue;
			// Keep a line for the count of what is left out.
			if(n + (HeadWritten ? 1 : 2) > MaxLines - 1)
				break;
			if(!HeadWritten)
			{
				snprintf(paLines[n++], LINE_SIZE, "%s", Group.c_str());
				HeadWritten = true;
			}
			FormatTrackLine(paLines[n++], Track, Time, Timeline.BeatsPerSecond());
			Shown++;
		}
	}
	if(Shown < NumTracks)
		snprintf(paLines[n++], LINE_SIZE, "... %d more", NumTracks - Shown);
	return n;
}

CTexture* CRehearsalOverlay::Font()
{
	if(!m_bFontTried)
	{
		m_bFontTried = true;
		// Through the file manager: the production may have asked for the
		// same file already, and the default show reloads it when it changes.
		CFile_Texture* pFile = g_Subsystem_FileManager.m_FileManager.CreateTextureFile(CString(FONT_FILE));
		m_pFont = pFile ? pFile->GetTexture() : nullptr;
	}
	// A failed load leaves the default record (texture 0); a later reload
	// may still bring the font.
	bool Usable = m_pFont && m_pFont->m_id > 0 && m_pFont->m_Width > 0 && m_pFont->m_Type == GL_TEXTURE_2D;
	if(!Usable && !m_bFontReported)
	{
		dbg_msg("demo", "the rehearsal overlay has no font ('%s' did not load): it draws nothing", FONT_FILE);
		m_bFontReported = true;
	}
	return Usable ? m_pFont : nullptr;
}

// The productions leave whatever state their last effect set; the overlay
// needs plain fixed-function drawing into the window, and puts everything
// back afterwards so that the next frame starts as it would have without it.
struct SSavedGLState
{
	GLint m_Program;
	GLint m_FrameBuffer;
};

static SSavedGLState EnterPlainState(int Width, int Height)
{
	SSavedGLState Saved;
	Saved.m_Program = 0;
	Saved.m_FrameBuffer = 0;
	glGetIntegerv(GL_CURRENT_PROGRAM, &Saved.m_Program);
	glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &Saved.m_FrameBuffer);
	glPushAttrib(GL_ALL_ATTRIB_BITS);
	glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);

	glUseProgram(0);
	glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
	glDrawBuffer(GL_BACK);
	glViewport(0, 0, Width, Height);

	static const GLenum s_aOff[] = {GL_LIGHTING, GL_DEPTH_TEST, GL_CULL_FACE, GL_ALPHA_TEST, GL_FOG,
		GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_POLYGON_OFFSET_FILL, GL_COLOR_LOGIC_OP, GL_COLOR_SUM,
		GL_CLIP_PLANE0, GL_CLIP_PLANE1, GL_CLIP_PLANE2, GL_CLIP_PLANE3, GL_CLIP_PLANE4, GL_CLIP_PLANE5};
	for(GLenum Cap : s_aOff)
		glDisable(Cap);
	glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
	glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
	glBlendEquation(GL_FUNC_ADD);

	// Only unit 0 may texture, plainly modulated, without a texture matrix.
	GLint Units = 1;
	glGetIntegerv(GL_MAX_TEXTURE_UNITS, &Units);
	for(int i = Units - 1; i >= 0; i--)
	{
		glActiveTexture(GL_TEXTURE0 + i);
		glDisable(GL_TEXTURE_1D);
		glDisable(GL_TEXTURE_2D);
		glDisable(GL_TEXTURE_3D);
		glDisable(GL_TEXTURE_CUBE_MAP);
		glDisable(GL_TEXTURE_RECTANGLE_ARB);
	}
	static const GLenum s_aTexGen[] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
	for(GLenum Cap : s_aTexGen)
		glDisable(Cap);
	glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
	glMatrixMode(GL_TEXTURE);
	glPushMatrix();
	glLoadIdentity();
	return Saved;
}

static void LeavePlainState(const SSavedGLState& Saved)
{
	glActiveTexture(GL_TEXTURE0);
	glMatrixMode(GL_TEXTURE);
	glPopMatrix();
	glPopClientAttrib();
	glPopAttrib();
	glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, (GLuint)Saved.m_FrameBuffer);
	glUseProgram((GLuint)Saved.m_Program);
}

static void DrawBox(float Width, float Height)
{
	glDisable(GL_TEXTURE_2D);
	glEnable(GL_BLEND);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	glColor4f(0.0f, 0.0f, 0.0f, BOX_ALPHA);
	glBegin(GL_QUADS);
	glVertex3f(0.0f, 0.0f, -1.0f);
	glVertex3f(Width, 0.0f, -1.0f);
	glVertex3f(Width, Height, -1.0f);
	glVertex3f(0.0f, Height, -1.0f);
	glEnd();
}

// One panel of text on its backing box, in the top-left or top-right corner.
void CRehearsalOverlay::DrawPanel(CTexture* pFont, float UnitsX, bool bRight, char (*paLines)[LINE_SIZE], int NumLines)
{
	size_t Longest = 0;
	for(int i = 0; i < NumLines; i++)
		if(strlen(paLines[i]) > Longest)
			Longest = strlen(paLines[i]);
	float BoxWidth = 2 * PAD + Longest * ADVANCE;
	float Left = bRight ? UnitsX - BoxWidth : 0.0f;
	if(Left < 0.0f)
		Left = 0.0f;
	GLint Mode = GL_MODELVIEW;
	glGetIntegerv(GL_MATRIX_MODE, &Mode);
	glMatrixMode(GL_MODELVIEW);
	glPushMatrix();
	glTranslatef(Left, 0.0f, 0.0f);
	DrawBox(BoxWidth, 2 * PAD + NumLines * PITCH);
	for(int i = 0; i < NumLines; i++)
		gl.DrawText(pFont, PAD, PAD + i * PITCH - GLYPH_TOP, "%s", paLines[i]);
	glMatrixMode(GL_MODELVIEW);
	glPopMatrix();
	glMatrixMode((GLenum)Mode);
}

void CRehearsalOverlay::Draw(const CDemoBase& Demo)
{
	// The fly camera's lines and path view show whether F1 is on or not.
	const CFlyCamera& Fly = Demo.m_FlyCamera;
	if(!m_bShown && !m_bTimelineShown && !Fly.HasOverlay())
		return;
	int Width = Demo.m_ScreenRes.x, Height = Demo.m_ScreenRes.y;
	if(Width <= 0 || Height <= 0)
		return;

	SSavedGLState Saved = EnterPlainState(Width, Height);
	// Loaded here, on first use, so that the loader's own GL calls are
	// undone with the rest.
	CTexture* pFont = Font();
	if(pFont)
	{
		int Scale = CRehearsalOverlay::Scale(Height);
		float UnitsX = (float)Width / Scale, UnitsY = (float)Height / Scale;
		int MaxLines = (int)((UnitsY - 2 * PAD) / PITCH);
		if(MaxLines < 3)
			MaxLines = 3;

		static char s_aaLines[MAX_LINES][LINE_SIZE];
		// The fly camera's few lines come under F1's and are never cut off.
		char aaFlyLines[CFlyCamera::MAX_LINES][LINE_SIZE];
		int NumFly = Fly.FormatLines(Demo, aaFlyLines, CFlyCamera::MAX_LINES);
		int NumLines = m_bShown ? FormatLines(Demo, s_aaLines, Max(Min(MaxLines, (int)MAX_LINES) - NumFly, 3)) : 0;
		for(int i = 0; i < NumFly && NumLines < MAX_LINES; i++)
			memcpy(s_aaLines[NumLines++], aaFlyLines[i], LINE_SIZE);

		gl.Enter2D(UnitsX, UnitsY);
		if(NumLines > 0)
			DrawPanel(pFont, UnitsX, false, s_aaLines, NumLines);
		if(m_bTimelineShown)
			DrawPanel(pFont, UnitsX, true, s_aaLines,
				FormatTimelineLines(g_pShowTimeline, Demo.m_GlobalTime, s_aaLines, MaxLines));
		if(Fly.PathShown())
			Fly.DrawPath(pFont, UnitsY);
		gl.Exit2D();
	}
	LeavePlainState(Saved);
}
