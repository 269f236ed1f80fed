/*
 * The rehearsal overlay: where the show is, drawn with the debug font in the
 * top-left corner over the picture. F1 switches it on and off; it is off at
 * start and touches no pixel and no GL state while off.
 *
 * Shown, its lines are
 *   show time in seconds, measure.beat (both counted from 1), production name
 *   average frame rate, and "paused" while paused
 * and, while F2's timing is on, a table of the effects run in the frame with
 * the processor and GL milliseconds of their timing records.
 *
 * F3 shows a second panel in the top-right corner: the production's timeline
 * tracks with their values at the show time, grouped by the part of their
 * name before the first dot, and the last reload error while the timeline
 * file does not read.
 */
#ifndef SHARED_OVERLAY_H
#define SHARED_OVERLAY_H

#include <shared/base/system.h>
#include <strativ/ogldevice.h>

class CDemoBase;
namespace Strativ
{
class CTimelineDocument;
}

class CRehearsalOverlay
{
public:
	enum
	{
		LINE_SIZE = 64,  // bytes of one text line, terminator included
		MAX_LINES = 136, // two status lines, the table head and 128 effects, with room to spare
	};

	CRehearsalOverlay();

	void SetProductionName(const char* pName); // a literal: the pointer is kept
	void Toggle() { m_bShown = !m_bShown; }
	bool IsShown() const { return m_bShown; }
	void ToggleTimeline() { m_bTimelineShown = !m_bTimelineShown; }
	bool IsTimelineShown() const { return m_bTimelineShown; }

	// Counts one finished frame; the frame rate is averaged over about half
	// a second of frames.
	void CountFrame(int64 Now);
	float AverageFPS() const { return m_AvgFPS; }

	// The text of the overlay for the runtime's state, at most MaxLines
	// lines (MaxLines >= 3; a timing table that does not fit ends with a line
	// that counts the effects left out). Returns the number of lines.
	int FormatLines(const CDemoBase& Demo, char (*paLines)[LINE_SIZE], int MaxLines) const;

	// The timeline panel's text: the reload error first (wrapped), then per
	// group a line with its name and a line per track, "name  value" (three
	// values for a vector track). At most MaxLines lines (MaxLines >= 2); what
	// does not fit ends with a line that counts the tracks left out. A null
	// document gives one line saying the production has no timeline.
	static int FormatTimelineLines(const Strativ::CTimelineDocument* pDocument, float Time,
		char (*paLines)[LINE_SIZE], int MaxLines);

	// Draws over the frame in the current draw buffer when shown; leaves the
	// GL state as it found it. Nothing without a usable font.
	void Draw(const CDemoBase& Demo);

	// Pixel size of the overlay's units: whole multiples, so that the font
	// stays readable on large windows and crisp on all.
	static int Scale(int WindowHeight);

private:
	CTexture* Font();

	void DrawPanel(CTexture* pFont, float UnitsX, bool bRight, char (*paLines)[LINE_SIZE], int NumLines);

	bool m_bShown;
	bool m_bTimelineShown;
	const char* m_pProductionName;
	float m_AvgFPS;
	int64 m_CountStart; // tick at which the frames being counted began, 0 before the first
	int m_CountFrames;
	bool m_bFontTried;    // the font file has been asked for
	bool m_bFontReported; // an unusable font has been logged (once)
	CTexture* m_pFont;    // record of the managed font file, null before it is asked for
};

#endif
