// The editor's frame-loop side (CShowEditor, see editor.h): starts the
// server for -edit, takes the pages' messages once per frame and applies them
// to the show and its timeline document, and sends the state, the timeline,
// the sections, the waveform and the reduced picture back.
//
// Sections (tests: tests/e2e/test_e2e_editor_browser.py drives all of them
// through a real page; tests/e2e/test_e2e_editor_requests.py the messages):
//   Start and stop        the token, the server, the first messages
//   Messages in           play, pause, seek, loop, the edits, undo and redo
//   The picture           the reduced read-back (EditorPicture in
//                         tests/unit/test_editor_protocol.cpp) and its pacing
#include "editor.h"

#include <GL/glew.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <climits>

#include <strativ/timeline.h>

#include "editor_protocol.h"

using Strativ::CTimeline;
using Strativ::CTimelineDocument;
using Strativ::CTimelineKey;
using Strativ::CTimelineTrack;
using Strativ::g_pShowTimeline;

CShowEditor* g_pShowEditor = nullptr;

static const char PICTURE_MAGIC[4] = {'p', 'i', 'c', 't'};
static const int PICTURE_HEAD_SIZE = 16;

CShowEditor::CShowEditor()
: m_pDemo(nullptr), m_bStarted(false), m_SentRevision(0), m_pSentDocument(nullptr), m_bLoop(false), m_LoopFrom(0),
  m_LoopTo(0), m_bPressSpace(false), m_bStateChanged(true), m_bPictureWanted(true), m_LastPicture(0),
  m_bLastPaused(false), m_LastTime(0), m_PictureRevision(0), m_PictureTime(-1), m_bPicturePaused(false), m_PictureFramebuffer(0),
  m_PictureRenderbuffer(0), m_PictureSize(0, 0)
{
}

CShowEditor::~CShowEditor() { Stop(); }

// The port DEMO_EDIT_PORT asks for; 0 (a free one) without it or when it is
// not a port number.
static int RequestedPort()
{
	const char* pText = getenv("DEMO_EDIT_PORT");
	if(!pText || !pText[0])
		return 0;
	char* pEnd = nullptr;
	long Port = strtol(pText, &pEnd, 10);
	if(*pEnd != 0 || Port < 1 || Port > 65535)
	{
		dbg_msg("editor", "DEMO_EDIT_PORT '%s' is not a port number from 1 to 65535: serving on a free port", pText);
		return 0;
	}
	return (int)Port;
}

bool CShowEditor::Start(CDemoBase* pDemo, const char* pProduction)
{
	m_pDemo = pDemo;
	m_Server.m_PreparePicture = [](const std::string& Frame) { return ReducePicture(Frame, PICTURE_WIDTH); };
	std::string Error;
	if(!m_Server.Start(RequestedPort(), &Error))
	{
		dbg_msg("editor", "cannot serve the editor: %s; the show runs without it", Error.c_str());
		return false;
	}
	m_bStarted = true;
	printf("editor: %s\n", m_Server.Url().c_str());
	fflush(stdout);

	float Seconds = 0;
	if(CDemoBase::MusicEnabled() && pDemo->m_SoundFrequency)
		Seconds = (float)(pDemo->m_SoundDataSize / 4) / (float)pDemo->m_SoundFrequency;
	m_Hello = EditorHelloMessage(pProduction, (float)audio_bpm, Seconds);
	m_Waveform = EditorWaveformMessage(CDemoBase::MusicEnabled() ? pDemo->m_pSoundData : nullptr,
		pDemo->m_SoundDataSize, pDemo->m_SoundFrequency, WAVEFORM_BUCKETS_PER_SECOND);
	pDemo->RegisterSubsystem(this);
	return true;
}

void CShowEditor::Stop()
{
	if(!m_bStarted)
		return;
	m_Server.Stop();
	if(m_pDemo)
		m_pDemo->UnregisterSubsystem(this);
	m_bStarted = false;
}

// ---------------------------------------------------------------------------
// Messages in

void CShowEditor::Refresh(CDemoBase* pDemo)
{
	m_Server.TakeIncoming(&m_lIncoming);
	for(const CEditorServer::CIncoming& Incoming : m_lIncoming)
	{
		if(Incoming.m_Kind == CEditorServer::IN_CONNECTED)
		{
			dbg_msg("editor", "page %d connected", Incoming.m_Client);
			Welcome(Incoming.m_Client);
		}
		else if(Incoming.m_Kind == CEditorServer::IN_DISCONNECTED)
			dbg_msg("editor", "page %d left", Incoming.m_Client);
		else
		{
			CEditorCommand Command;
			std::string Error;
			if(EditorParseCommand(Incoming.m_Text, &Command, &Error))
				Apply(Incoming.m_Client, Command);
			else
				SendError(Incoming.m_Client, Error);
		}
	}
	m_lIncoming.clear();
	SendTimelineIfChanged(false);

	// Play the loop over and over.
	if(m_bLoop && !pDemo->m_bPaused.load() && !m_bPressSpace && pDemo->GetBeat() >= m_LoopTo)
		Seek(pDemo, m_LoopFrom / audio_bps);

	if(m_bPressSpace)
		pDemo->m_aPressedThisFrame[CDemoBase::KEY_SPACE] = 1; // read by this frame's rehearsal keys
	m_bPressSpace = false;

	// The clock of the frame just drawn. A pause, a seek or a step (the
	// page's or a rehearsal key's) goes out at once.
	bool bPaused = pDemo->m_bPaused.load();
	float Time = pDemo->m_GlobalTime;
	if(bPaused != m_bLastPaused || (bPaused && Time != m_LastTime))
		m_bStateChanged = true;
	if(!bPaused && fabsf(Time - m_LastTime) > 0.5f)
		m_bStateChanged = true;
	m_bLastPaused = bPaused;
	m_LastTime = Time;
	m_Server.PublishState(Time, bPaused, m_bLoop ? m_LoopFrom : -1.0f, m_bLoop ? m_LoopTo : -1.0f, m_bStateChanged);
	m_bStateChanged = false;
}

void CShowEditor::Welcome(int Client)
{
	m_Server.Send(Client, CEditorServer::OUT_OTHER, m_Hello);
	m_Server.Send(Client, CEditorServer::OUT_OTHER, m_Waveform);
	// A change not yet sent goes to every page first (this one among them).
	SendTimelineIfChanged(false);
	m_Server.Send(Client, CEditorServer::OUT_OTHER, m_Timeline);
	m_Server.Send(Client, CEditorServer::OUT_OTHER, m_Sections);
	m_bStateChanged = true;
	m_bPictureWanted = true;
}

void CShowEditor::SendError(int Client, const std::string& Message)
{
	m_Server.Send(Client, CEditorServer::OUT_OTHER, EditorErrorMessage(Message));
}

// The timeline and its sections, to every page, whenever the document
// changed: an edit from any page, an undo, a hand edit of the file.
void CShowEditor::SendTimelineIfChanged(bool bForce)
{
	const CTimelineDocument* pDocument = g_pShowTimeline;
	uint64_t Revision = pDocument ? pDocument->Revision() : 0;
	if(!bForce && pDocument == m_pSentDocument && Revision == m_SentRevision && !m_Timeline.empty())
		return;
	bool bChanged = pDocument != m_pSentDocument || Revision != m_SentRevision || m_Timeline.empty();
	m_pSentDocument = pDocument;
	m_SentRevision = Revision;
	if(bChanged)
	{
		static const CTimeline s_Empty;
		const CTimeline& Timeline = pDocument ? pDocument->Current() : s_Empty;
		m_Timeline = EditorTimelineMessage(Timeline, Revision, pDocument ? pDocument->FileName() : std::string(),
			pDocument ? pDocument->LastError() : std::string(), pDocument && pDocument->CanUndo(),
			pDocument && pDocument->CanRedo());
		m_Sections = EditorSectionsMessage(Timeline);
	}
	if(!bForce)
	{
		m_Server.Send(0, CEditorServer::OUT_TIMELINE, m_Timeline);
		m_Server.Send(0, CEditorServer::OUT_SECTIONS, m_Sections);
		m_bStateChanged = true;
	}
}

void CShowEditor::Apply(int Client, const CEditorCommand& Command)
{
	CDemoBase* pDemo = m_pDemo;
	// Play and pause are presses of Space, so that Space goes on working as
	// before; two in one frame are judged by what the first will have done.
	bool bWillBePaused = pDemo->m_bPaused.load() != m_bPressSpace;
	switch(Command.m_Op)
	{
	case EDITOR_OP_PLAY:
		if(bWillBePaused)
			m_bPressSpace = !m_bPressSpace;
		m_bStateChanged = true;
		return;
	case EDITOR_OP_PAUSE:
		if(!bWillBePaused)
			m_bPressSpace = !m_bPressSpace;
		m_bStateChanged = true;
		return;
	case EDITOR_OP_SEEK:
		Seek(pDemo, Command.m_Beat / audio_bps);
		m_bStateChanged = true;
		return;
	case EDITOR_OP_LOOP:
		m_bLoop = Command.m_bLoop;
		m_LoopFrom = Command.m_LoopFrom;
		m_LoopTo = Command.m_LoopTo;
		m_bStateChanged = true;
		return;
	default:
		break;
	}
	std::string Error;
	if(!ApplyEdit(Client, Command, &Error))
		SendError(Client, Error);
	// The pages hear of an edit through the timeline sent at the end of the
	// frame's messages, once however many came.
}

bool CShowEditor::ApplyEdit(int Client, const CEditorCommand& Command, std::string* pError)
{
	CTimelineDocument* pDocument = g_pShowTimeline;
	if(!pDocument)
	{
		*pError = "this production has no timeline";
		return false;
	}
	// A drag's id is the page's own; two pages dragging at once make two steps.
	int64_t MergeId = Command.m_Drag ? ((int64_t)Client << 32) | Command.m_Drag : 0;
	const CTimelineTrack* pTrack = Command.m_Track.empty() ? nullptr : pDocument->Current().Track(Command.m_Track.c_str());
	switch(Command.m_Op)
	{
	case EDITOR_OP_SET_KEY:
	{
		if(pTrack && pTrack->m_bVector != Command.m_bVector)
		{
			*pError = "track '" + Command.m_Track + (pTrack->m_bVector ? "' holds vectors: the value must be [x,y,z]" : "' holds numbers: the value must be a number");
			return false;
		}
		CTimelineKey Key = Command.m_Key;
		int Old = pTrack ? pTrack->FindKey(Key.m_Beat) : -1;
		if(!Command.m_bInterpGiven && Old >= 0)
			Key.m_Interp = pTrack->m_lKeys[Old].m_Interp;
		return pDocument->SetKey(Command.m_Track.c_str(), Key, Command.m_bVector, pError, MergeId);
	}
	case EDITOR_OP_DELETE_KEY:
		if(!pTrack)
		{
			*pError = "there is no track '" + Command.m_Track + "'";
			return false;
		}
		return pDocument->DeleteKey(Command.m_Track.c_str(), Command.m_Beat, pError, MergeId);
	case EDITOR_OP_MOVE_KEYS:
		if(!pTrack)
		{
			*pError = "there is no track '" + Command.m_Track + "'";
			return false;
		}
		if(Command.m_bByValueVector && !pTrack->m_bVector)
		{
			*pError = "track '" + Command.m_Track + "' holds numbers: \"by_value\" must be a number";
			return false;
		}
		{
			// A number moves every component of a vector track's keys.
			vec3 By = Command.m_ByValue;
			if(pTrack->m_bVector && !Command.m_bByValueVector)
				By = vec3(By.x, By.x, By.x);
			return pDocument->MoveKeys(Command.m_Track.c_str(), Command.m_lBeats, Command.m_ByBeats, By, pError, MergeId);
		}
	case EDITOR_OP_SET_ORDER:
		return pDocument->SetTrackOrder(Command.m_lNames, pError);
	case EDITOR_OP_UNDO:
		if(!pDocument->Undo())
		{
			*pError = "nothing to undo";
			return false;
		}
		return true;
	case EDITOR_OP_REDO:
		if(!pDocument->Redo())
		{
			*pError = "nothing to redo";
			return false;
		}
		return true;
	default:
		*pError = "not an edit";
		return false;
	}
}

// Moves the show to Seconds as the cue keys do, but to the exact time: the
// playback position is put one device buffer ahead, as the clock counts the
// buffer still queued in the device, and the last fill is now.
void CShowEditor::Seek(CDemoBase* pDemo, float Seconds)
{
	if(!(Seconds > 0))
		Seconds = 0;
	const int64 TF = time_freq();
	const int64 Now = pDemo->m_bPaused.load() ? pDemo->m_DemoPausedTime : time_get();
	pDemo->m_DemoStartTime = Now - (int64)((double)Seconds * (double)TF);
	if(!CDemoBase::MusicEnabled() || pDemo->m_SoundFrequency == 0)
		return;
	const int64 MaxPos = UINT_MAX - (UINT_MAX % 4);
	int64 Frames = (int64)llround((double)Seconds * pDemo->m_SoundFrequency) + pDemo->m_AudioSpec.samples;
	int64 Pos = Frames * 4 > MaxPos ? MaxPos : Frames * 4;
	SDL_LockAudio();
	pDemo->m_SoundCurrentPos.store((unsigned int)Pos);
	pDemo->m_SoundFillTime.store(time_get());
	SDL_UnlockAudio();
}

// ---------------------------------------------------------------------------
// The picture

void CShowEditor::FrameDrawn(CDemoBase* pDemo)
{
	if(!m_bStarted || m_Server.NumClients() == 0)
		return;
	const CTimelineDocument* pDocument = g_pShowTimeline;
	uint64_t Revision = pDocument ? pDocument->Revision() : 0;
	bool bPaused = pDemo->m_bPaused.load();
	float Time = pDemo->m_GlobalTime;
	int64 Now = time_get();
	int64 Interval = time_freq() * (bPaused ? 1000 : PICTURE_INTERVAL_MS) / 1000;
	// While paused a picture goes out after every change, and once a second
	// for what else may change it (a shader saved, say).
	bool bDue = m_bPictureWanted || m_LastPicture == 0 || Now - m_LastPicture >= Interval ||
		Revision != m_PictureRevision || bPaused != m_bPicturePaused || (bPaused && Time != m_PictureTime);
	if(!bDue)
		return;
	int Width = pDemo->m_ScreenRes.x, Height = pDemo->m_ScreenRes.y;
	if(Width <= 0 || Height <= 0 || (int64)Width * Height > (1 << 26))
		return;
	m_bPictureWanted = false;
	m_LastPicture = Now;
	m_PictureRevision = Revision;
	m_bPicturePaused = bPaused;
	m_PictureTime = Time;

	float Beat = Time * audio_bps;
	// With the clock traced, the pictures are too: the benchmark counts the
	// frames from an edit to the picture that shows it by these ticks.
	if(pDemo->m_ClockTrace.IsOn())
		dbg_msg("editor", "picture of revision %llu at tick %lld", (unsigned long long)Revision, (long long)time_get());
	if(ReadReducedPicture(Width, Height, Beat))
		return;
	// Without framebuffer blits: the whole frame, reduced on the sender's thread.
	std::string Frame(PICTURE_HEAD_SIZE + (size_t)Width * Height * 4, '\0');
	WritePictureHead(&Frame, Width, Height, Beat);
	GLint OldAlignment = 4;
	glGetIntegerv(GL_PACK_ALIGNMENT, &OldAlignment);
	glPixelStorei(GL_PACK_ALIGNMENT, 4);
	glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, &Frame[PICTURE_HEAD_SIZE]);
	glPixelStorei(GL_PACK_ALIGNMENT, OldAlignment);
	m_Server.Send(0, CEditorServer::OUT_PICTURE, std::move(Frame), true);
}

void CShowEditor::WritePictureHead(std::string* pData, int Width, int Height, float Beat)
{
	unsigned char* pHead = (unsigned char*)&(*pData)[0];
	memcpy(pHead, PICTURE_MAGIC, 4);
	uint32_t aSize[2] = {(uint32_t)Width, (uint32_t)Height};
	memcpy(pHead + 4, aSize, 8); // little-endian, as the machine is
	memcpy(pHead + 12, &Beat, 4);
}

// The frame scaled down and turned upright by the GL (a framebuffer blit
// into a small buffer of its own) and only that read back: a fraction of the
// cost of reading and reducing the whole frame. False when the GL cannot.
bool CShowEditor::ReadReducedPicture(int Width, int Height, float Beat)
{
	if(!(GLEW_VERSION_3_0 || GLEW_ARB_framebuffer_object))
		return false;
	int OutWidth = Width < PICTURE_WIDTH ? Width : PICTURE_WIDTH;
	int OutHeight = (int)(((int64)Height * OutWidth + Width / 2) / Width);
	if(OutHeight < 1)
		OutHeight = 1;
	if(!m_PictureFramebuffer || OutWidth != m_PictureSize.x || OutHeight != m_PictureSize.y)
	{
		if(!m_PictureFramebuffer)
		{
			glGenFramebuffers(1, &m_PictureFramebuffer);
			glGenRenderbuffers(1, &m_PictureRenderbuffer);
		}
		GLint OldRenderbuffer = 0;
		glGetIntegerv(GL_RENDERBUFFER_BINDING, &OldRenderbuffer);
		glBindRenderbuffer(GL_RENDERBUFFER, m_PictureRenderbuffer);
		glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, OutWidth, OutHeight);
		glBindRenderbuffer(GL_RENDERBUFFER, OldRenderbuffer);
		m_PictureSize = ivec2(OutWidth, OutHeight);
	}
	GLint OldRead = 0, OldDraw = 0, OldAlignment = 4;
	glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &OldRead);
	glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &OldDraw);
	glGetIntegerv(GL_PACK_ALIGNMENT, &OldAlignment);
	glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_PictureFramebuffer);
	glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_PictureRenderbuffer);
	glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
	bool bOk = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
	if(bOk)
	{
		// Upside down into the small buffer: its rows then read from the top.
		glBlitFramebuffer(0, 0, Width, Height, 0, OutHeight, OutWidth, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
		std::string Picture(PICTURE_HEAD_SIZE + (size_t)OutWidth * OutHeight * 4, '\0');
		WritePictureHead(&Picture, OutWidth, OutHeight, Beat);
		glBindFramebuffer(GL_READ_FRAMEBUFFER, m_PictureFramebuffer);
		glPixelStorei(GL_PACK_ALIGNMENT, 4);
		glReadPixels(0, 0, OutWidth, OutHeight, GL_RGBA, GL_UNSIGNED_BYTE, &Picture[PICTURE_HEAD_SIZE]);
		for(size_t i = PICTURE_HEAD_SIZE + 3; i < Picture.size(); i += 4)
			Picture[i] = (char)255; // the show's alpha means nothing on a page
		m_Server.Send(0, CEditorServer::OUT_PICTURE, std::move(Picture), true);
	}
	glPixelStorei(GL_PACK_ALIGNMENT, OldAlignment);
	glBindFramebuffer(GL_READ_FRAMEBUFFER, OldRead);
	glBindFramebuffer(GL_DRAW_FRAMEBUFFER, OldDraw);
	return bOk;
}

std::string CShowEditor::ReducePicture(const std::string& Frame, int MaxWidth)
{
	if(Frame.size() < (size_t)PICTURE_HEAD_SIZE || memcmp(Frame.data(), PICTURE_MAGIC, 4) != 0)
		return std::string();
	uint32_t aSize[2];
	memcpy(aSize, Frame.data() + 4, 8);
	int Width = (int)aSize[0], Height = (int)aSize[1];
	if(Width <= 0 || Height <= 0 || Frame.size() != PICTURE_HEAD_SIZE + (size_t)Width * Height * 4)
		return std::string();
	if(Width <= MaxWidth)
		return Frame; // reduced and upright already
	int OutWidth = MaxWidth;
	int OutHeight = (int)(((int64)Height * OutWidth + Width / 2) / Width);
	if(OutHeight < 1)
		OutHeight = 1;

	std::string Out(PICTURE_HEAD_SIZE + (size_t)OutWidth * OutHeight * 4, '\0');
	memcpy(&Out[0], Frame.data(), PICTURE_HEAD_SIZE);
	uint32_t aOutSize[2] = {(uint32_t)OutWidth, (uint32_t)OutHeight};
	memcpy(&Out[4], aOutSize, 8);
	const unsigned char* pIn = (const unsigned char*)Frame.data() + PICTURE_HEAD_SIZE;
	unsigned char* pOut = (unsigned char*)&Out[PICTURE_HEAD_SIZE];
	for(int y = 0; y < OutHeight; y++)
	{
		// Rows from the top; the frame's rows run from the bottom.
		int Top = (int)((int64)y * Height / OutHeight);
		int Bottom = (int)((int64)(y + 1) * Height / OutHeight);
		for(int x = 0; x < OutWidth; x++)
		{
			int Left = (int)((int64)x * Width / OutWidth);
			int Right = (int)((int64)(x + 1) * Width / OutWidth);
			unsigned aSum[3] = {0, 0, 0};
			for(int Row = Top; Row < Bottom; Row++)
			{
				const unsigned char* p = pIn + ((size_t)(Height - 1 - Row) * Width + Left) * 4;
				for(int Column = Left; Column < Right; Column++, p += 4)
				{
					aSum[0] += p[0];
					aSum[1] += p[1];
					aSum[2] += p[2];
				}
			}
			unsigned Count = (unsigned)((Bottom - Top) * (Right - Left));
			unsigned char* q = pOut + ((size_t)y * OutWidth + x) * 4;
			for(int c = 0; c < 3; c++)
				q[c] = (unsigned char)((aSum[c] + Count / 2) / Count);
			q[3] = 255;
		}
	}
	return Out;
}
