/*
 * The fly camera: camera keys placed by flying the camera in the running
 * show instead of typing numbers.
 *
 * Each frame a production that draws a scene with a keyed camera offers the
 * pose its tracks give (Offer) and then lets the fly camera override it
 * (Apply); a frame in which nothing offered a pose has no camera to fly.
 * F4 enters fly mode at the current time and pauses the show; the mouse turns
 * the camera while a button is held (the pointer is grabbed then), W/A/S/D
 * move it, Q/E down and up, Shift faster; the seek keys still move the time.
 * Return (or keypad Enter) keeps the pose as keys of "camera.eye" and
 * "camera.at" at the current beat snapped to a quarter beat, one step of the
 * timeline's history; F4 again leaves fly mode, the show staying paused on
 * its tracks' camera. Ctrl+Z undoes the last change of the timeline, the
 * same history the browser editor uses. F5 shows the path of "camera.eye"
 * seen from above in the bottom-left corner.
 *
 * Until the camera is moved it follows the tracks (a seek or an undo shows at
 * once); moving it gives it a pose of its own, and keeping that pose hands it
 * back to the tracks, which now have it at the key's beat (the clock is put
 * on that beat, so that the picture stays the one that was flown).
 *
 * Only the frame loop's thread uses it.
 */
#ifndef SHARED_FLYCAM_H
#define SHARED_FLYCAM_H

#include <shared/base/system.h>
#include <strativ/ogldevice.h>
#include <strativ/timeline.h>
#include <strativ/vmath.h>

#include <vector>

class CDemoBase;

// The nearest quarter beat (halves round up).
float FlySnapBeat(float Beat);

// The view direction at yaw and pitch (radians): yaw 0 and pitch 0 look
// along -z, positive yaw turns right (towards +x), positive pitch up.
vec3 FlyDirection(float Yaw, float Pitch);
// Yaw and pitch of a direction (need not be unit length).
void FlyAngles(vec3 Dir, float* pYaw, float* pPitch);

// The look-at point kept with a flown pose: along the new view, as far from
// the new eye as the old target is (so that a camera still looking at the
// old target keeps it), and never nearer than MIN_AT_DISTANCE.
vec3 FlyLookAt(vec3 Eye, vec3 Dir, vec3 OldAt);

// Puts a key of Value at Beat on the track. A key already at that beat keeps
// its interpolation and handles and takes the new value; a new key takes the
// interpolation of the key before it (of the first key when it comes before
// all of them, ease2 on a track without keys) and no handles.
void FlySetKey(Strativ::CTimelineTrack* pTrack, float Beat, vec3 Value);

// Both camera keys of a pose at Beat ("camera.eye" and "camera.at", made as
// vector tracks when missing).
void FlyKeepPose(Strativ::CTimeline* pTimeline, float Beat, vec3 Eye, vec3 At);

class CFlyCamera
{
public:
	enum
	{
		// SDL 1.2 key numbers
		KEY_RETURN = 13,
		KEY_KP_ENTER = 271,
		KEY_F4 = 285,
		KEY_F5 = 286,
		KEY_RSHIFT = 303,
		KEY_LSHIFT = 304,
		KEY_RCTRL = 305,
		KEY_LCTRL = 306,

		MESSAGE_SIZE = 64,
		MAX_LINES = 5,      // of FormatLines
		PATH_SAMPLES = 256, // points of the sampled path between its first and last key
	};

	// World units per second; Shift multiplies.
	static constexpr float MOVE_SPEED = 4.0f;
	static constexpr float FAST_FACTOR = 4.0f;
	// Radians per pixel of mouse motion.
	static constexpr float TURN_PER_PIXEL = 0.004f;
	// The pitch stops short of straight up and down, where the camera's
	// up direction is undefined.
	static constexpr float MAX_PITCH = 1.5f;
	static constexpr float MIN_AT_DISTANCE = 1.0f;
	// A frame longer than this (a stall, a reload) moves the camera no further.
	static constexpr float MAX_STEP_SECONDS = 0.5f;
	static constexpr float MESSAGE_SECONDS = 3.0f;

	// The path view in overlay units (pixels up to 719 window rows, two
	// pixels each from 720: CRehearsalOverlay::Scale), flush with the window's
	// bottom-left corner: a box PATH_BOX_W x PATH_BOX_H whose map is the square
	// of PATH_MAP units at (PATH_MAP_X, PATH_MAP_Y) from the box's top-left
	// corner. World x runs to the right and world z downwards; the sampled
	// path's bounding box, centred, fills the map less PATH_MARGIN on every
	// side at one scale for both axes (its larger side, at least 1 unit).
	static constexpr float PATH_BOX_W = 168.0f;
	static constexpr float PATH_BOX_H = 180.0f;
	static constexpr float PATH_MAP_X = 4.0f;
	static constexpr float PATH_MAP_Y = 16.0f;
	static constexpr float PATH_MAP = 160.0f;
	static constexpr float PATH_MARGIN = 10.0f;

	// What the keyboard and mouse asked for in one frame.
	struct SInput
	{
		bool m_Toggle;   // F4
		bool m_Path;     // F5
		bool m_Keep;     // Return or keypad Enter
		bool m_Undo;     // Ctrl+Z
		vec3 m_Move;     // right, up, forward: each -1, 0 or 1
		bool m_Fast;     // Shift
		bool m_Button;   // a mouse button is held
		ivec2 m_Turn;    // mouse motion in pixels (y downwards)
		float m_Seconds; // real time since the last frame

		SInput();
	};

	CFlyCamera();

	// From the production, each frame the camera is drawn: the tracks' pose.
	void Offer(vec3 Eye, vec3 At);
	// The pose to draw: the flown one while flying with a pose of its own;
	// otherwise Eye and At stay as offered. Whether it changed them.
	bool Apply(vec3* pEye, vec3* pAt) const;

	// From the runtime once per frame, after the keyboard snapshot and before
	// the clock: reads keys and mouse, then forgets this frame's offer.
	void ApplyKeys(CDemoBase& Demo);
	// The same with the input given; Now is the wall clock in time_get ticks.
	void Step(CDemoBase& Demo, const SInput& Input, int64 Now);

	bool Flying() const { return m_bFlying; }
	bool HasOwnPose() const { return m_bOwnPose; }
	bool PathShown() const { return m_bPathShown; }
	bool Offered() const { return m_bOffered; }
	vec3 Eye() const { return m_Eye; }
	vec3 Direction() const { return FlyDirection(m_Yaw, m_Pitch); }
	const char* Message() const { return m_aMessage; }

	// Lines for the overlay (fly mode, the last message); drawn whether F1
	// is on or not. Returns the number of lines, at most MaxLines.
	int FormatLines(const CDemoBase& Demo, char (*paLines)[64], int MaxLines) const;
	// Whether the overlay has anything of the fly camera's to draw.
	bool HasOverlay() const { return m_bFlying || m_aMessage[0] || m_bPathShown; }

	// The path view, drawn in 2D overlay units UnitsY high (set up by the
	// overlay). Samples "camera.eye" again when the timeline has changed.
	void DrawPath(CTexture* pFont, float UnitsY) const;
	// Where a world position (x, z) falls in the path view (overlay units
	// from the box's top-left corner); false without a path.
	bool PathPoint(vec3 World, vec2* pPoint) const;
	// The sampled path (x, z per point) and its key positions.
	const std::vector<vec2>& PathPoints() const;
	const std::vector<vec2>& PathKeys() const;

private:
	void Enter(CDemoBase& Demo, int64 Now);
	void Leave();
	void Keep(CDemoBase& Demo, int64 Now);
	void Undo(int64 Now);
	void TakePose();
	void Move(const SInput& Input, bool bTurn);
	void SetGrab(bool bGrab);
	void Say(int64 Now, const char* pFormat, ...) __attribute__((format(printf, 3, 4)));
	void UpdatePath() const;

	bool m_bFlying;
	bool m_bOwnPose; // moved or turned since entering or keeping
	bool m_bPathShown;
	bool m_bGrabbed;

	// This frame's offer.
	bool m_bOffered;
	vec3 m_OfferedEye;
	vec3 m_OfferedAt;

	// The flown pose.
	vec3 m_Eye;
	float m_Yaw;
	float m_Pitch;

	int64 m_LastTick; // the wall clock at the last step, 0 before the first
	char m_aMessage[MESSAGE_SIZE];
	int64 m_MessageUntil;

	// The path of "camera.eye", sampled when the document's revision changes.
	mutable const Strativ::CTimelineDocument* m_pPathDocument;
	mutable uint64_t m_PathRevision;
	mutable std::vector<vec2> m_lPathPoints;
	mutable std::vector<vec2> m_lPathKeys;
	mutable vec2 m_PathMin, m_PathMax;
};

#endif
