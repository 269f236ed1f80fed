/*
 * The browser editor of the running show (the command-line word -edit).
 *
 * The show serves a page on 127.0.0.1 (editor_server.h) that shows the
 * production's timeline and the show's picture and edits both ways: the
 * page's edits go into the timeline document, and the show's clock, its
 * rehearsal keys and hand edits of the timeline file show in the page.
 *
 * Everything here runs on the frame loop's thread: Refresh (a subsystem of
 * the runtime, called after the buffer swap and before the rehearsal keys)
 * takes the messages that arrived and applies them in the order they came;
 * FrameDrawn (called once the production has drawn a frame) reads back the
 * picture when the pages are due one.
 */
#ifndef SHARED_EDITOR_EDITOR_H
#define SHARED_EDITOR_EDITOR_H

#include <stdint.h>

#include <string>
#include <vector>

#include <shared/demosys.h>

#include "editor_server.h"

struct CEditorCommand;

class CShowEditor : public CDemoSubsystem
{
public:
	enum
	{
		PICTURE_WIDTH = 384,       // the page's copy of the frame is at most this wide
		PICTURE_INTERVAL_MS = 200, // while playing
		WAVEFORM_BUCKETS_PER_SECOND = 100,
	};

	CShowEditor();
	~CShowEditor();

	// Starts the server (DEMO_EDIT_PORT picks the port, else a free one) and
	// prints the line "editor: http://127.0.0.1:PORT/?token=TOKEN". False,
	// logged, when it cannot serve.
	bool Start(CDemoBase* pDemo, const char* pProduction);
	void Stop();

	void Refresh(CDemoBase* pDemo) override;
	void FrameDrawn(CDemoBase* pDemo);

	CEditorServer& Server() { return m_Server; }

	// The wire form of a picture: a 16-byte head ("pict", width, height as
	// 32-bit little-endian numbers, the show time in beats as a 32-bit
	// float) and RGBA rows from the top. Reduce makes it from a frame read
	// back bottom row first (the same head, the full size), averaging boxes
	// of pixels; a picture no wider than MaxWidth is taken as made already.
	static std::string ReducePicture(const std::string& Frame, int MaxWidth);

private:
	void Welcome(int Client);
	void Apply(int Client, const CEditorCommand& Command);
	bool ApplyEdit(int Client, const CEditorCommand& Command, std::string* pError);
	void PressSpace(CDemoBase* pDemo);
	void Seek(CDemoBase* pDemo, float Seconds);
	void SendTimelineIfChanged(bool bForce);
	void SendError(int Client, const std::string& Message);
	bool ReadReducedPicture(int Width, int Height, float Beat);
	static void WritePictureHead(std::string* pData, int Width, int Height, float Beat);

	CEditorServer m_Server;
	CDemoBase* m_pDemo;
	bool m_bStarted;
	std::vector<CEditorServer::CIncoming> m_lIncoming; // reused from frame to frame

	std::string m_Hello;
	std::string m_Waveform;
	std::string m_Timeline; // the last sent, for pages that connect later
	std::string m_Sections;
	uint64_t m_SentRevision;
	const void* m_pSentDocument;

	bool m_bLoop;
	float m_LoopFrom, m_LoopTo; // beats

	// A press of Space asked for by play or pause, given to the rehearsal
	// keys of this frame.
	bool m_bPressSpace;
	bool m_bStateChanged;  // something the pages must hear of at once
	bool m_bPictureWanted; // the next frame's picture goes out whatever the time
	int64_t m_LastPicture; // time_get() of the last picture, 0 for none
	bool m_bLastPaused;    // the clock as the last Refresh saw it
	float m_LastTime;
	uint64_t m_PictureRevision; // what the last picture showed
	float m_PictureTime;
	bool m_bPicturePaused;
	unsigned m_PictureFramebuffer; // the small buffer the frame is scaled into
	unsigned m_PictureRenderbuffer;
	ivec2 m_PictureSize;
};

// The editor of this run, null without -edit.
extern CShowEditor* g_pShowEditor;

#endif
