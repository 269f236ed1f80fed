// The show's timeline as data: named tracks of keys on the music's beats,
// each key with the interpolation to the next one, read from and written to
// a text file in the container format's layout, and a document around it
// that takes edits, keeps their history and writes the file back.
//
// The file:
//
//   timeline {
//   	bpm 103
//   	track "camera.eye" {
//   		key 16 (-8.0 10.0 4.0) ease2
//   		key 32 (-8.0 10.0 -4.0) ease2
//   	}
//   	track "still.bleed" {
//   		key 32 0.0 linear
//   		key 34 1.2 bezier -0.5 0.0 0.5 0.1
//   	}
//   }
//
// A key line is `key BEAT VALUE INTERPOLATION [IN_DT IN_DV OUT_DT OUT_DV]`:
// the value is a number, or a vector of three in parentheses on a vector
// track; the four handle numbers (on any key, written out for bezier keys
// and where they are not zero) are the in handle's and the out handle's
// offsets from the key, in beats and in value units (a vector of three for
// the value offsets of a vector track). A span from key A to key B with
// `bezier` on A is the cubic through A, A + A's out handle, B + B's in
// handle and B, in time and value.
#ifndef STRATIV_TIMELINE_H
#define STRATIV_TIMELINE_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include <strativ/vmath.h>

namespace Strativ
{

enum
{
	TIMELINE_INTERP_STEP = 0, // hold the key's value up to the next key
	TIMELINE_INTERP_LINEAR,
	TIMELINE_INTERP_SMOOTH, // 3t^2 - 2t^3
	TIMELINE_INTERP_RAMP,   // t^2
	TIMELINE_INTERP_RAMP4,  // t^4
	TIMELINE_INTERP_EASE2,  // smoothcurve(t, 2)
	TIMELINE_INTERP_EASE4,  // smoothcurve(t, 4)
	TIMELINE_INTERP_BEZIER, // cubic through the keys' handles
	NUM_TIMELINE_INTERPS,
};

// The file's name of an interpolation ("step", "linear", ...) and back; -1
// for a name that is none of them.
const char* TimelineInterpName(int Interp);
int TimelineInterpFromName(const char* pName);

// The shape of a span at f in 0..1 for every interpolation but bezier.
float TimelineCurve(int Interp, float f);

struct CTimelineKey
{
	float m_Beat;     // from the start of the music, 4 beats to a measure
	vec3 m_Value;     // a scalar track uses x only
	int m_Interp;     // TIMELINE_INTERP_*, towards the next key
	float m_InBeats;  // in handle: time offset in beats (normally <= 0)
	vec3 m_InValue;   //            value offset
	float m_OutBeats; // out handle: time offset in beats (normally >= 0)
	vec3 m_OutValue;  //             value offset

	CTimelineKey();
	CTimelineKey(float Beat, float Value, int Interp);
	CTimelineKey(float Beat, vec3 Value, int Interp);
	bool HasHandles() const;
	bool operator==(const CTimelineKey& Other) const;
	bool operator!=(const CTimelineKey& Other) const { return !(*this == Other); }
};

class CTimelineTrack
{
public:
	std::string m_Name;                // letters, digits and '_' joined by dots
	bool m_bVector;                    // keys hold vec3 values
	vec3 m_Default;                    // the value of a track without keys
	std::vector<CTimelineKey> m_lKeys; // in time order, one per beat

	CTimelineTrack();

	// The track's value at show time Seconds. A span from key A to key B is
	// evaluated in seconds, as the runtime computes an effect's progress:
	// t0 = A.beat / bps, t1 = B.beat / bps, f = (t - t0) / (t1 - t0), value =
	// a + (b - a) * curve(f). Before the first key the first key's value,
	// after the last the last one's. A binary search and one span; no
	// allocation.
	vec3 Evaluate(float Seconds, float BeatsPerSecond) const;
	// The same, trying first the span in *pSpanHint and the one after it
	// (where the last call found its span; -1 for none) and storing the span
	// found there: a caller that evaluates frame after frame skips the
	// search. The value is the same either way.
	vec3 Evaluate(float Seconds, float BeatsPerSecond, int* pSpanHint) const;

	// The part of the name before the first dot.
	std::string Group() const;

	// A window track (an effect's time window): opens at its first key and
	// closes at its last, in seconds. False for a track without keys.
	bool Window(float BeatsPerSecond, float* pStart, float* pEnd) const;

	// Puts a key in time order; a key at the same beat is replaced. Returns
	// the key's index.
	int SetKey(const CTimelineKey& Key);
	// Index of the key at exactly that beat (within 1e-4 beat), -1 for none.
	int FindKey(float Beat) const;
	void SortKeys();

	// The name and the keys, bit for bit, and the kind when there are keys:
	// the kind of a track without keys and the default are the production's,
	// not the file's.
	bool operator==(const CTimelineTrack& Other) const;
};

// A whole timeline: its tempo and its tracks in their order.
class CTimeline
{
public:
	enum
	{
		MAX_TRACKS = 4096,
		MAX_KEYS_PER_TRACK = 1 << 20,
		DEFAULT_BPM = 103, // the music's tempo; a new timeline's m_Bpm
	};

	int m_Bpm;
	std::vector<CTimelineTrack> m_lTracks;

	CTimeline();

	float BeatsPerSecond() const { return m_Bpm / 60.0f; }

	// Index of the track of that name, -1 for none.
	int FindTrack(const char* pName) const;
	const CTimelineTrack* Track(const char* pName) const;
	CTimelineTrack* Track(const char* pName);
	// The track of that name, made (at the end, empty) when it is missing.
	CTimelineTrack* AddTrack(const char* pName, bool bVector, vec3 Default = vec3(0.0f, 0.0f, 0.0f));

	// Reads the file's text; false with "line N: what" in *pError and this
	// timeline untouched when it does not read. Notes that are not errors (a
	// different bpm, two keys at one beat) come back in *pWarnings, one per
	// line of text.
	bool Read(const char* pText, size_t Size, std::string* pError, std::string* pWarnings = nullptr);
	// The same with a production's timeline as the template: its tracks give
	// the kind (number or vector) and the default of the tracks of the same
	// name, so that a number on a vector track is an error at its line, and
	// its bpm is the tempo a different bpm is warned about.
	bool Read(const char* pText, size_t Size, std::string* pError, std::string* pWarnings, const CTimeline* pTemplate);
	// The canonical text: tracks in their order, keys in time order, numbers
	// with the fewest digits that read back as the same float.
	std::string Write() const;

	bool operator==(const CTimeline& Other) const;
	bool operator!=(const CTimeline& Other) const { return !(*this == Other); }

	// Whether a track name is letters, digits and '_' joined by dots.
	static bool ValidTrackName(const char* pName);
	// Whether the writer can write the value so that it reads back as the
	// very same float (finite, within +-2^31, reachable by the format's
	// numbers).
	static bool WritableNumber(float Value);
	// The fewest digits that read back as Value through the container
	// format's number reading; false for a value WritableNumber refuses.
	static bool FormatNumber(float Value, char* pBuf, int BufSize);
	// The same for a beat or a handle's time: without the point where the
	// value is whole ("16", "34.5").
	static bool FormatBeat(float Beat, char* pBuf, int BufSize);
};

// Writes Text to Path through a temporary file in the same folder and a
// rename, so that a reader never sees half a file. False with the reason in
// *pError.
bool TimelineWriteFileAtomic(const char* pPath, const std::string& Text, std::string* pError);

// The timeline of a running production: the timeline in force, its file,
// and the history of its changes (edits and hand edits of the file alike),
// so that undo and redo work the same from every place that edits it.
class CTimelineDocument
{
public:
	enum
	{
		MAX_HISTORY = 1000,
	};

	CTimelineDocument();

	// Reads the file, or takes the defaults when it is missing (logged once);
	// a file that does not read leaves the defaults in force and its error in
	// LastError(). Tracks the defaults have and the file lacks are added
	// empty; tracks the file has and the defaults lack are kept (logged once).
	// An empty file name makes a document of the defaults whose edits write
	// no file.
	void Open(const char* pFileName, const CTimeline& Defaults);

	const CTimeline& Current() const { return m_Timeline; }
	const CTimeline& Defaults() const { return m_Defaults; }
	const std::string& FileName() const { return m_FileName; }
	// Grows by one with every change of Current(); tracks refs re-resolve on it.
	uint64_t Revision() const { return m_Revision; }
	// The last reload error ("timeline.txt line 12: ..., keeping the last
	// good timeline"), empty while the file reads.
	const std::string& LastError() const { return m_LastError; }

	// A hand edit seen on disk: reads the file; on success it becomes a step
	// of the history of its own and true is returned.
	bool ReloadFromDisk();

	// Edits. Each one checks its input (false and a message in *pError,
	// nothing changed), applies, records a step of history and writes the
	// file. Edits passing the same non-zero MergeId one after another make
	// one step (a drag).
	bool SetKey(const char* pTrack, const CTimelineKey& Key, bool bVector, std::string* pError, int64_t MergeId = 0);
	bool DeleteKey(const char* pTrack, float Beat, std::string* pError, int64_t MergeId = 0);
	bool MoveKeys(const char* pTrack, const std::vector<float>& Beats, float ByBeats, vec3 ByValue, std::string* pError,
		int64_t MergeId = 0);
	bool SetTrackOrder(const std::vector<std::string>& Names, std::string* pError);
	// Replaces the whole timeline (the same checks as the reader's).
	bool Replace(const CTimeline& Timeline, std::string* pError, int64_t MergeId = 0);
	bool Undo();
	bool Redo();
	bool CanUndo() const;
	bool CanRedo() const;

	// Called after the document wrote the file itself, so that the file
	// manager does not take its own write for a hand edit.
	std::function<void()> m_OnWritten;

private:
	bool Commit(const CTimeline& Next, int64_t MergeId, bool bWrite, std::string* pError);
	bool WriteFile(const CTimeline& Timeline, std::string* pError);
	int ReadFile(CTimeline* pTimeline, std::string* pError);
	void Adopt(CTimeline* pTimeline);
	void TrimHistory();
	bool KeyFits(const char* pTrack, const CTimelineKey& Key, bool bVector, std::string* pError) const;
	bool TrackKindFits(const char* pTrack, bool bVector, std::string* pError) const;

	std::string m_FileName;
	CTimeline m_Defaults;
	CTimeline m_Timeline;
	std::vector<CTimeline> m_lUndo; // states before each step, oldest first
	std::vector<CTimeline> m_lRedo;
	int64_t m_LastMergeId;
	uint64_t m_Revision;
	std::string m_LastError;
	std::vector<std::string> m_lReportedTracks; // unknown tracks logged so far
};

// A production's handle to one track: the name, resolved again to an index
// whenever the document's revision changes, so that a frame's lookups cost a
// comparison each.
class CTimelineTrackRef
{
public:
	explicit CTimelineTrackRef(const char* pName);

	float Float(const CTimelineDocument& Document, float Seconds) const;
	vec3 Vec3(const CTimelineDocument& Document, float Seconds) const;
	// The track itself, null when the timeline has none of that name.
	const CTimelineTrack* Resolve(const CTimelineDocument& Document) const;
	const char* Name() const { return m_pName; }

private:
	const char* m_pName;
	mutable uint64_t m_Revision;
	mutable int m_Index;
	mutable const CTimeline* m_pTimeline;
	mutable int m_SpanHint;
};

// The running production's timeline, null when it has none. The editor and
// the fly camera edit it; only the frame loop's thread touches it.
extern CTimelineDocument* g_pShowTimeline;

} // namespace Strativ

#endif
