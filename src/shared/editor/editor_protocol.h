/*
 * The editor's messages: JSON over one WebSocket. What a page (or any other
 * tool) sends is read into a CEditorCommand and checked here, before the
 * show sees it; what the show sends is built here. The whole list is in the
 * README's section "Editing in the browser".
 */
#ifndef SHARED_EDITOR_EDITOR_PROTOCOL_H
#define SHARED_EDITOR_EDITOR_PROTOCOL_H

#include <stdint.h>

#include <string>
#include <vector>

#include <strativ/timeline.h>

enum
{
	EDITOR_OP_PLAY = 0,
	EDITOR_OP_PAUSE,
	EDITOR_OP_SEEK,
	EDITOR_OP_LOOP,
	EDITOR_OP_SET_KEY,
	EDITOR_OP_DELETE_KEY,
	EDITOR_OP_MOVE_KEYS,
	EDITOR_OP_UNDO,
	EDITOR_OP_REDO,
	EDITOR_OP_SET_ORDER,
	NUM_EDITOR_OPS,
};

struct CEditorCommand
{
	int m_Op;
	float m_Beat;     // seek, set_key, delete_key
	bool m_bLoop;     // loop: a span given (false: clear the loop)
	float m_LoopFrom; // beats
	float m_LoopTo;
	std::string m_Track; // set_key, delete_key, move_keys
	Strativ::CTimelineKey m_Key;
	bool m_bVector;              // set_key: the value is [x,y,z]
	bool m_bInterpGiven;         // set_key: "interp" was given (else the old key's, or linear)
	std::vector<float> m_lBeats; // move_keys
	float m_ByBeats;
	vec3 m_ByValue;
	bool m_bByValueVector;
	std::vector<std::string> m_lNames; // set_order
	int64_t m_Drag;                    // edits sent with the same drag id are one step of history; 0: none

	CEditorCommand();
};

// Reads one message. False with what is wrong in *pError (for an "error"
// message back to the page).
bool EditorParseCommand(const std::string& Text, CEditorCommand* pCommand, std::string* pError);

// A number the timeline can hold: finite and within +-2^31.
bool EditorNumberInRange(double Value);

std::string EditorErrorMessage(const std::string& Message);
std::string EditorTimelineMessage(const Strativ::CTimeline& Timeline, uint64_t Revision, const std::string& FileName,
	const std::string& LastError, bool bCanUndo, bool bCanRedo);
// The windows of the window.* tracks, in beats, in the timeline's order.
std::string EditorSectionsMessage(const Strativ::CTimeline& Timeline);
// The music, reduced to BucketsPerSecond peaks a second (0..1, the larger
// of the two channels' absolute values); Data is signed 16-bit stereo.
std::string EditorWaveformMessage(const unsigned char* pData, unsigned Size, unsigned Frequency, int BucketsPerSecond);
std::string EditorHelloMessage(const char* pProduction, float Bpm, float SecondsLength);

#endif
