// The fly camera (shared/flycam.h): camera keys placed by flying the camera in
// the paused show (F4 enters and leaves, Return keeps the pose as keys, F5
// shows the camera's path).
//
// Sections, in this order:
//   Free helpers        snapping to quarter beats, angles and directions,
//                       keys on the camera tracks (tests/unit/test_flycam.cpp:
//                       FlySnap, FlyLook, FlyKeys)
//   The fly camera      entering, moving, keeping, undoing, leaving, the
//                       overlay's lines (FlyCamera; in the running show
//                       tests/e2e/test_e2e_flycam.cpp, FlyMode)
//   The path view       the camera's path and keys drawn over the picture
//                       (FlyCamera.ThePathIsSampledAgainWhenTheTimelineChanges,
//                       FlyMode.ThePathViewDrawsTheKeysWhereTheFileHasThem...)
#include "flycam.h"

#include <GL/glew.h>
#include <SDL/SDL.h>

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include <shared/demosys.h>

using namespace Strativ;

static const char* const EYE_TRACK = "camera.eye";
static const char* const AT_TRACK = "camera.at";
static const char* const NO_CAMERA = "no camera to fly here";

static float Length(vec3 v)
{
	return sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
}

float FlySnapBeat(float Beat)
{
	return (float)(floor((double)Beat * 4.0 + 0.5) / 4.0);
}

vec3 FlyDirection(float Yaw, float Pitch)
{
	float c = cosf(Pitch);
	return vec3(c * sinf(Yaw), sinf(Pitch), -c * cosf(Yaw));
}

void FlyAngles(vec3 Dir, float* pYaw, float* pPitch)
{
	float Horizontal = sqrtf(Dir.x * Dir.x + Dir.z * Dir.z);
	*pYaw = atan2f(Dir.x, -Dir.z);
	*pPitch = atan2f(Dir.y, Horizontal);
}

vec3 FlyLookAt(vec3 Eye, vec3 Dir, vec3 OldAt)
{
	float Distance = Length(OldAt - Eye);
	if(!(Distance >= CFlyCamera::MIN_AT_DISTANCE)) // NaN too
		Distance = CFlyCamera::MIN_AT_DISTANCE;
	return Eye + normalize(Dir) * Distance;
}

void FlySetKey(CTimelineTrack* pTrack, float Beat, vec3 Value)
{
	int Index = pTrack->FindKey(Beat);
	if(Index >= 0)
	{
		pTrack->m_lKeys[Index].m_Value = Value;
		return;
	}
	// The key before sets the shape of the span the new key splits; before
	// the first key, the first key's shape is the nearest there is.
	int Interp = TIMELINE_INTERP_EASE2; // the still life's own camera curve
	if(!pTrack->m_lKeys.empty())
		Interp = pTrack->m_lKeys.front().m_Interp;
	for(const CTimelineKey& Key : pTrack->m_lKeys)
	{
		if(Key.m_Beat >= Beat)
			break;
		Interp = Key.m_Interp;
	}
	// A bezier span needs handles; without any it eases in and out.
	pTrack->SetKey(CTimelineKey(Beat, Value, Interp));
}

void FlyKeepPose(CTimeline* pTimeline, float Beat, vec3 Eye, vec3 At)
{
	FlySetKey(pTimeline->AddTrack(EYE_TRACK, true), Beat, Eye);
	FlySetKey(pTimeline->AddTrack(AT_TRACK, true), Beat, At);
}

CFlyCamera::SInput::SInput()
: m_Toggle(false), m_Path(false), m_Keep(false), m_Undo(false), m_Move(0.0f, 0.0f, 0.0f), m_Fast(false),
  m_Button(false), m_Turn(0, 0), m_Seconds(0.0f)
{
}

CFlyCamera::CFlyCamera()
: m_bFlying(false), m_bOwnPose(false), m_bPathShown(false), m_bGrabbed(false), m_bOffered(false),
  m_OfferedEye(0.0f, 0.0f, 0.0f), m_OfferedAt(0.0f, 0.0f, -1.0f), m_Eye(0.0f, 0.0f, 0.0f), m_Yaw(0.0f),
  m_Pitch(0.0f), m_LastTick(0), m_MessageUntil(0), m_pPathDocument(nullptr), m_PathRevision(~(uint64_t)0),
  m_PathMin(0.0f, 0.0f), m_PathMax(0.0f, 0.0f)
{
	m_aMessage[0] = 0;
}

void CFlyCamera::Offer(vec3 Eye, vec3 At)
{
	// The first offer of a frame is its camera: one drawn in two overlapping
	// windows is offered again after Apply.
	if(m_bOffered)
		return;
	m_bOffered = true;
	m_OfferedEye = Eye;
	m_OfferedAt = At;
}

bool CFlyCamera::Apply(vec3* pEye, vec3* pAt) const
{
	if(!m_bFlying || !m_bOwnPose)
		return false;
	*pAt = FlyLookAt(m_Eye, FlyDirection(m_Yaw, m_Pitch), *pAt);
	*pEye = m_Eye;
	return true;
}

// -1, 0 or 1 from a pair of held keys.
static float Axis(const CDemoBase& Demo, int Plus, int Minus)
{
	return (Demo.KeyDown(Plus) ? 1.0f : 0.0f) - (Demo.KeyDown(Minus) ? 1.0f : 0.0f);
}

void CFlyCamera::ApplyKeys(CDemoBase& Demo)
{
	SInput Input;
	Input.m_Toggle = Demo.KeyPressed(KEY_F4);
	Input.m_Path = Demo.KeyPressed(KEY_F5);
	Input.m_Keep = Demo.KeyPressed(KEY_RETURN) || Demo.KeyPressed(KEY_KP_ENTER);
	Input.m_Undo = (Demo.KeyDown(KEY_LCTRL) || Demo.KeyDown(KEY_RCTRL)) && Demo.KeyPressed('z');
	Input.m_Move = vec3(Axis(Demo, 'd', 'a'), Axis(Demo, 'e', 'q'), Axis(Demo, 'w', 's'));
	Input.m_Fast = Demo.KeyDown(KEY_LSHIFT) || Demo.KeyDown(KEY_RSHIFT);
	// The motion since the last frame, read every frame so that motion
	// without a button held is dropped.
	int dx = 0, dy = 0;
	Uint8 Buttons = SDL_GetRelativeMouseState(&dx, &dy);
	Input.m_Button = (Buttons & (SDL_BUTTON_LMASK | SDL_BUTTON_MMASK | SDL_BUTTON_RMASK)) != 0;
	Input.m_Turn = ivec2(dx, dy);

	int64 Now = time_get();
	if(m_LastTick > 0 && Now > m_LastTick)
		Input.m_Seconds = (float)((double)(Now - m_LastTick) / (double)time_freq());
	m_LastTick = Now;
	Step(Demo, Input, Now);
}

void CFlyCamera::Step(CDemoBase& Demo, const SInput& Input, int64 Now)
{
	if(m_aMessage[0] && Now >= m_MessageUntil)
		m_aMessage[0] = 0;

	if(Input.m_Path)
		m_bPathShown = !m_bPathShown;

	if(m_bFlying)
	{
		// The motion of the frame in which a button went down may be from
		// before the press: a turn starts on the frame after it.
		Move(Input, Input.m_Button && m_bGrabbed);
		// A pose kept and fly mode left in one frame (both pressed during a
		// slow frame): kept first, as they were meant.
		if(Input.m_Keep)
			Keep(Demo, Now);
		if(Input.m_Toggle)
			Leave();
	}
	else if(Input.m_Toggle)
		Enter(Demo, Now);

	if(Input.m_Undo)
		Undo(Now);
	SetGrab(m_bFlying && m_bOffered && Input.m_Button);
	m_bOffered = false;
}

void CFlyCamera::Enter(CDemoBase& Demo, int64 Now)
{
	if(!m_bOffered)
	{
		Say(Now, "%s", NO_CAMERA);
		return;
	}
	m_bFlying = true;
	m_bOwnPose = false;
	Demo.Pause();
	dbg_msg("demo", "fly mode at %.2f s (beat %.2f): Return keeps the pose, F4 leaves", Demo.m_GlobalTime,
		Demo.m_GlobalTime * audio_bps);
}

void CFlyCamera::Leave()
{
	m_bFlying = false;
	m_bOwnPose = false;
	dbg_msg("demo", "fly mode left");
}

// Takes the offered pose as the flown one, the first time the camera moves.
void CFlyCamera::TakePose()
{
	if(m_bOwnPose)
		return;
	m_Eye = m_OfferedEye;
	FlyAngles(m_OfferedAt - m_OfferedEye, &m_Yaw, &m_Pitch);
	m_bOwnPose = true;
}

void CFlyCamera::Move(const SInput& Input, bool bTurn)
{
	if(!m_bOffered)
		return; // nothing to fly in this frame
	if(bTurn && (Input.m_Turn.x != 0 || Input.m_Turn.y != 0))
	{
		TakePose();
		m_Yaw = fmodf(m_Yaw + Input.m_Turn.x * TURN_PER_PIXEL, 2.0f * (float)M_PI);
		m_Pitch = clamp(m_Pitch - Input.m_Turn.y * TURN_PER_PIXEL, -MAX_PITCH, MAX_PITCH);
	}
	float Amount = Length(Input.m_Move);
	float Seconds = Min(Input.m_Seconds, MAX_STEP_SECONDS);
	if(Amount > 0.0f && Seconds > 0.0f)
	{
		TakePose();
		float Distance = MOVE_SPEED * Seconds * (Input.m_Fast ? FAST_FACTOR : 1.0f) / Amount;
		vec3 Forward = FlyDirection(m_Yaw, m_Pitch);
		vec3 Right(cosf(m_Yaw), 0.0f, sinf(m_Yaw)); // level, as the picture's horizontal
		vec3 Up(0.0f, 1.0f, 0.0f);
		m_Eye += (Right * Input.m_Move.x + Up * Input.m_Move.y + Forward * Input.m_Move.z) * Distance;
	}
}

void CFlyCamera::Keep(CDemoBase& Demo, int64 Now)
{
	if(!m_bOffered)
	{
		Say(Now, "%s", NO_CAMERA);
		return;
	}
	CTimelineDocument* pDocument = g_pShowTimeline;
	if(!pDocument)
	{
		Say(Now, "no timeline to keep the camera in");
		return;
	}
	vec3 Eye = m_OfferedEye, At = m_OfferedAt;
	Apply(&Eye, &At);
	float Beat = FlySnapBeat(Demo.m_GlobalTime * audio_bps);
	CTimeline Next = pDocument->Current();
	FlyKeepPose(&Next, Beat, Eye, At);
	std::string Error;
	// The whole timeline at once: both keys are one step of the history.
	if(!pDocument->Replace(Next, &Error))
	{
		Say(Now, "cannot keep the camera: %s", Error.c_str());
		return;
	}
	dbg_msg("demo", "camera keys at beat %g: eye (%g %g %g), at (%g %g %g)", Beat, Eye.x, Eye.y, Eye.z, At.x, At.y,
		At.z);
	// On the key's beat the tracks give the pose just kept, so the picture
	// stays what was flown, in fly mode and after it.
	Demo.SeekTo(Beat / audio_bps);
	m_bOwnPose = false;
	Say(Now, "kept the camera at beat %g", Beat);
}

void CFlyCamera::Undo(int64 Now)
{
	CTimelineDocument* pDocument = g_pShowTimeline;
	if(!pDocument)
		Say(Now, "no timeline to undo in");
	else if(!pDocument->CanUndo())
		Say(Now, "nothing to undo");
	else if(pDocument->Undo())
		Say(Now, "undone");
	else
		Say(Now, "cannot undo: '%s' cannot be written", pDocument->FileName().c_str());
}

void CFlyCamera::SetGrab(bool bGrab)
{
	if(bGrab == m_bGrabbed)
		return;
	// Grabbed, with the cursor hidden, SDL reports motion past the window's
	// edges, so that a turn goes on as far as the hand moves.
	SDL_WM_GrabInput(bGrab ? SDL_GRAB_ON : SDL_GRAB_OFF);
	m_bGrabbed = bGrab;
}

void CFlyCamera::Say(int64 Now, const char* pFormat, ...)
{
	va_list Args;
	va_start(Args, pFormat);
	vsnprintf(m_aMessage, sizeof(m_aMessage), pFormat, Args);
	va_end(Args);
	m_MessageUntil = Now + (int64)(MESSAGE_SECONDS * (double)time_freq());
	dbg_msg("demo", "%s", m_aMessage);
}

int CFlyCamera::FormatLines(const CDemoBase& Demo, char (*paLines)[64], int MaxLines) const
{
	char aaLines[MAX_LINES][64];
	int n = 0;
	if(m_bFlying && m_bOffered)
	{
		vec3 Eye = m_OfferedEye, At = m_OfferedAt;
		Apply(&Eye, &At);
		float Beat = Demo.m_GlobalTime * audio_bps;
		snprintf(aaLines[n++], 64, "fly  beat %.2f  key at %g", Beat, FlySnapBeat(Beat));
		snprintf(aaLines[n++], 64, "eye  %.2f %.2f %.2f", Eye.x, Eye.y, Eye.z);
		snprintf(aaLines[n++], 64, "at   %.2f %.2f %.2f", At.x, At.y, At.z);
	}
	else if(m_bFlying)
		snprintf(aaLines[n++], 64, "fly  %s", NO_CAMERA);
	if(m_bFlying)
		snprintf(aaLines[n++], 64, "Return keeps, F4 leaves");
	if(m_aMessage[0])
		snprintf(aaLines[n++], 64, "%s", m_aMessage);
	if(n > MaxLines)
		n = MaxLines < 0 ? 0 : MaxLines;
	for(int i = 0; i < n; i++)
		memcpy(paLines[i], aaLines[i], 64);
	return n;
}

// ---------------------------------------------------------------------------
// The path view

void CFlyCamera::UpdatePath() const
{
	const CTimelineDocument* pDocument = g_pShowTimeline;
	if(pDocument == m_pPathDocument && (!pDocument || pDocument->Revision() == m_PathRevision))
		return;
	m_pPathDocument = pDocument;
	m_PathRevision = pDocument ? pDocument->Revision() : 0;
	m_lPathPoints.clear();
	m_lPathKeys.clear();
	const CTimelineTrack* pTrack = pDocument ? pDocument->Current().Track(EYE_TRACK) : nullptr;
	if(!pTrack || pTrack->m_lKeys.empty())
		return;

	float First = pTrack->m_lKeys.front().m_Beat, Last = pTrack->m_lKeys.back().m_Beat;
	m_lPathPoints.reserve(PATH_SAMPLES);
	for(int i = 0; i < PATH_SAMPLES; i++)
	{
		float Beat = First + (Last - First) * i / (PATH_SAMPLES - 1);
		vec3 p = pTrack->Evaluate(Beat / audio_bps, audio_bps);
		m_lPathPoints.push_back(vec2(p.x, p.z));
	}
	for(const CTimelineKey& Key : pTrack->m_lKeys)
		m_lPathKeys.push_back(vec2(Key.m_Value.x, Key.m_Value.z));

	m_PathMin = m_PathMax = m_lPathKeys.front();
	for(const std::vector<vec2>* pList : {&m_lPathPoints, &m_lPathKeys})
		for(const vec2& p : *pList)
		{
			m_PathMin = vec2(Min(m_PathMin.x, p.x), Min(m_PathMin.y, p.y));
			m_PathMax = vec2(Max(m_PathMax.x, p.x), Max(m_PathMax.y, p.y));
		}
}

const std::vector<vec2>& CFlyCamera::PathPoints() const
{
	UpdatePath();
	return m_lPathPoints;
}

const std::vector<vec2>& CFlyCamera::PathKeys() const
{
	UpdatePath();
	return m_lPathKeys;
}

bool CFlyCamera::PathPoint(vec3 World, vec2* pPoint) const
{
	UpdatePath();
	if(m_lPathKeys.empty())
		return false;
	float Extent = Max(Max(m_PathMax.x - m_PathMin.x, m_PathMax.y - m_PathMin.y), 1.0f);
	float Scale = (PATH_MAP - 2.0f * PATH_MARGIN) / Extent;
	vec2 Centre = (m_PathMin + m_PathMax) * 0.5f;
	*pPoint = vec2(PATH_MAP_X + PATH_MAP / 2 + (World.x - Centre.x) * Scale,
		PATH_MAP_Y + PATH_MAP / 2 + (World.z - Centre.y) * Scale);
	return true;
}

static void Quad(float x0, float y0, float x1, float y1)
{
	glVertex3f(x0, y0, -1.0f);
	glVertex3f(x1, y0, -1.0f);
	glVertex3f(x1, y1, -1.0f);
	glVertex3f(x0, y1, -1.0f);
}

void CFlyCamera::DrawPath(CTexture* pFont, float UnitsY) const
{
	UpdatePath();
	const float Top = UnitsY - PATH_BOX_H;

	glMatrixMode(GL_MODELVIEW);
	glPushMatrix();
	glTranslatef(0.0f, Top, 0.0f);
	glDisable(GL_TEXTURE_2D);
	glEnable(GL_BLEND);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	glColor4f(0.0f, 0.0f, 0.0f, 0.65f);
	glBegin(GL_QUADS);
	Quad(0.0f, 0.0f, PATH_BOX_W, PATH_BOX_H);
	glEnd();
	gl.DrawText(pFont, 4.0f, 1.0f, "%s", m_lPathKeys.empty() ? "no camera path" : "camera from above");
	if(m_lPathKeys.empty())
	{
		glPopMatrix();
		return;
	}
	glDisable(GL_TEXTURE_2D);
	glDisable(GL_BLEND);

	glColor4f(0.7f, 0.7f, 0.7f, 1.0f);
	glBegin(GL_LINE_STRIP);
	for(const vec2& p : m_lPathPoints)
	{
		vec2 q;
		PathPoint(vec3(p.x, 0.0f, p.y), &q);
		glVertex3f(q.x, q.y, -1.0f);
	}
	glEnd();

	// The camera of this frame: a red square and a line along its view,
	// kept inside the map when it has flown off it.
	if(m_bOffered)
	{
		vec3 Eye = m_OfferedEye, At = m_OfferedAt;
		Apply(&Eye, &At);
		vec2 q;
		PathPoint(Eye, &q);
		q.x = clamp(q.x, PATH_MAP_X, PATH_MAP_X + PATH_MAP);
		q.y = clamp(q.y, PATH_MAP_Y, PATH_MAP_Y + PATH_MAP);
		vec3 View = At - Eye;
		float Flat = sqrtf(View.x * View.x + View.z * View.z);
		glColor4f(1.0f, 0.25f, 0.25f, 1.0f);
		glBegin(GL_QUADS);
		Quad(q.x - 3.5f, q.y - 3.5f, q.x + 3.5f, q.y + 3.5f);
		glEnd();
		if(Flat > 1e-6f)
		{
			glBegin(GL_LINES);
			glVertex3f(q.x, q.y, -1.0f);
			glVertex3f(q.x + 14.0f * View.x / Flat, q.y + 14.0f * View.z / Flat, -1.0f);
			glEnd();
		}
	}
	// Keys: yellow squares of 5 units, over the camera's marker, so that a
	// key just kept shows inside it.
	glColor4f(1.0f, 0.85f, 0.0f, 1.0f);
	glBegin(GL_QUADS);
	for(const vec2& p : m_lPathKeys)
	{
		vec2 q;
		PathPoint(vec3(p.x, 0.0f, p.y), &q);
		Quad(q.x - 2.5f, q.y - 2.5f, q.x + 2.5f, q.y + 2.5f);
	}
	glEnd();

	glPopMatrix();
}
