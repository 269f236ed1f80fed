// LightWave scene animation: envelopes (animated scalar channels), the scene
// text reader, evaluation of item and camera matrices, motion files and the
// compact binary scene form ("pyrel").
//
// LightWave is left-handed and Y-up with heading/pitch/bank angles; every
// matrix handed out here is right-handed and acts on column vectors (OpenGL).
// The conversion is fixed: Z of positions is negated, heading and pitch are
// negated, bank stays.
#ifndef STRATIV_LWSCENE_H
#define STRATIV_LWSCENE_H

#include <strativ/array.h>
#include <strativ/string.h>
#include <strativ/vmath.h>

namespace Strativ
{

class CInputStream;
class COutputStream;

// The values are part of the text and the binary formats.
enum
{
	LWS_NUMCURVEPARAMS = 6,

	LWS_SPANTYPE_TCB = 0,
	LWS_SPANTYPE_HERMITE = 1,
	LWS_SPANTYPE_1DBEZIER = 2,
	LWS_SPANTYPE_LINEAR = 3,
	LWS_SPANTYPE_STEPPED = 4,
	LWS_SPANTYPE_2DBEZIER = 5,

	LWS_TCB_CURVEPARAM_TENSION = 0,
	LWS_TCB_CURVEPARAM_CONTINUITY = 1,
	LWS_TCB_CURVEPARAM_BIAS = 2,
	LWS_TCB_CURVEPARAM_INCOMINGTANGENT = 3,
	LWS_TCB_CURVEPARAM_OUTGOINGTANGENT = 4,
	LWS_TCB_CURVEPARAM_IGNORE = 5,

	LWS_BEZIER_CURVEPARAM_INTIME = 0,
	LWS_BEZIER_CURVEPARAM_INVALUE = 1,
	LWS_BEZIER_CURVEPARAM_OUTTIME = 2,
	LWS_BEZIER_CURVEPARAM_OUTVALUE = 3,

	LWS_BEHAVIOR_RESET = 0,
	LWS_BEHAVIOR_CONSTANT = 1,
	LWS_BEHAVIOR_REPEAT = 2,
	LWS_BEHAVIOR_OSCILLATE = 3,
	LWS_BEHAVIOR_OFFSETREPEAT = 4,
	LWS_BEHAVIOR_LINEAR = 5,

	LWS_OBJECTTYPE_UNDEFINED = 0,
	LWS_OBJECTTYPE_OBJECT = 1,
	LWS_OBJECTTYPE_LOADOBJECT = 2,
	LWS_OBJECTTYPE_LIGHT = 3,
	LWS_OBJECTTYPE_CAMERA = 4,
	LWS_OBJECTTYPE_MASTERCHANNEL = 5,

	LWS_MOTIONTYPE_UNDEFINED = 0,
	LWS_MOTIONTYPE_OBJECTMOTION = 1,
	LWS_MOTIONTYPE_LIGHTMOTION = 2,
	LWS_MOTIONTYPE_CAMERAMOTION = 3,

	LWS_MOTION_CHANNELID_POSITION_X = 0,
	LWS_MOTION_CHANNELID_POSITION_Y = 1,
	LWS_MOTION_CHANNELID_POSITION_Z = 2,
	LWS_MOTION_CHANNELID_ROTATION_Y = 3,
	LWS_MOTION_CHANNELID_ROTATION_X = 4,
	LWS_MOTION_CHANNELID_ROTATION_Z = 5,
	LWS_MOTION_CHANNELID_SCALE_X = 6,
	LWS_MOTION_CHANNELID_SCALE_Y = 7,
	LWS_MOTION_CHANNELID_SCALE_Z = 8,

	LWS_OBJECT_TARGETCONTROL_X = 1,
	LWS_OBJECT_TARGETCONTROL_Y = 2,
	LWS_OBJECT_TARGETCONTROL_Z = 4,

	PYREL_VERSION_1_0 = 1,
};

// Camera lens used when the scene text does not give one (and after reading
// the binary form, which does not store it): LightWave's standard zoom factor
// and a 15 mm film height.
extern const float LWS_DEFAULT_ZOOMFACTOR;
extern const float LWS_DEFAULT_FILMHEIGHT;

// Parent and target references are followed at most this deep, and at most
// this many items are evaluated for one matrix.
enum
{
	LWS_MAX_CHAIN_DEPTH = 32,
	LWS_MAX_CHAIN_EVALUATIONS = 1024,
};

// One key of an envelope; a plain value type.
class CKey
{
public:
	float m_Value;
	float m_Time;
	int32 m_SpanType; // curve type of the span that ends at this key
	float m_CurveParams[LWS_NUMCURVEPARAMS];

	CKey();
	void Clear();

	// Parses "Key value time spantype p0 .. p5"; false (key unchanged) when the
	// first token is not a key keyword. Missing numbers read as 0.
	bool ReadKey(CString Line);

	float GetValue() const { return m_Value; }
	float GetTime() const { return m_Time; }
	int32 GetSpanType() const { return m_SpanType; }
	float GetParam(int i) const { return m_CurveParams[i]; }

	bool Write(COutputStream& rStream) const;
	bool Read(CInputStream& rStream);
};

// One animated scalar channel: keys in ascending time order plus what the
// channel does before the first and after the last key.
class CEnvelope
{
public:
	array<CKey> m_Keys;
	int32 m_PreBehavior;
	int32 m_PostBehavior;

	CEnvelope();
	CEnvelope(const CEnvelope& Other);
	CEnvelope& operator=(const CEnvelope& Other);

	void Clear();

	// Parses one "{ Envelope" block; the text may run on past the block.
	bool ReadEnvelope(CString Text);
	// The same on a piece of text that is not copied (long motion texts).
	bool ReadEnvelope(const char* pText, int Length);

	float GetValue(float Time) const;

	float GetMinTime() const;
	float GetMaxTime() const;
	int NumKeys() const { return m_Keys.size(); }
	int GetNumKeys() const { return m_Keys.size(); }
	const CKey& GetKey(int Index) const;
	int32 GetPreBehavior() const { return m_PreBehavior; }
	int32 GetPostBehavior() const { return m_PostBehavior; }

	bool Write(COutputStream& rStream) const;
	bool Read(CInputStream& rStream);

	// Span functions: each evaluates the span between key i and key j = i + 1.
	float SpanFunctionTCB(float Time, int i, int j) const;
	float SpanFunctionHermite(float Time, int i, int j) const;
	float SpanFunction1DBezier(float Time, int i, int j) const;
	float SpanFunctionLinear(float Time, int i, int j) const;
	float SpanFunctionStep(float Time, int i, int j) const;
	float SpanFunction2DBezier(float Time, int i, int j) const;

	float Outgoing(int i, int j) const;
	float Incoming(int i, int j) const;

	static void Hermite(float u, float& h1, float& h2, float& h3, float& h4);
	static float Bezier(float x0, float x1, float x2, float x3, float u);
	// Bisection for the curve parameter whose time is `Time`; gives up after
	// 64 halvings with the closest parameter seen.
	static float Bezier2_Time(float x0, float x1, float x2, float x3, float Time, float& u0, float& u1);
	// Wraps a time into the key range; see the source for the exact rule.
	static float RepeatRange(float t, float lo, float hi, int* pCycle);
};

class CScene
{
public:
	class CSceneObject
	{
	public:
		CScene* m_pScene; // owning scene, resolves parents and targets
		array<CEnvelope> m_Channels;
		int32 m_ObjectType;
		int32 m_MotionType;
		CString m_TargetObject; // item ID of the target, "" = none
		uint8 m_TargetFlags;
		CString m_ParentObject; // item ID of the parent, "" = none
		CString m_ID;
		CString m_ObjectName;
		CString m_LoadObjectName;
		float m_FilmHeight;
		float m_ZoomFactor; // negative: take the zoom from m_ZoomFactorEnvelope
		CEnvelope m_ZoomFactorEnvelope;

		explicit CSceneObject(CScene* pScene);
		CSceneObject(const CSceneObject&) = delete;
		CSceneObject& operator=(const CSceneObject&) = delete;

		// Types, target, parent and target flags; names, channels and lens stay.
		void Clear();

		int32 GetObjectType() const { return m_ObjectType; }
		CString GetObjectName() const { return m_ObjectName; }
		void SetObjectName(const char* pName) { m_ObjectName = pName; }
		CString GetID() const { return m_ID; }

		bool HasPosition() const;
		bool HasRotation() const;
		bool HasScale() const;

		// Reading from scene text.
		bool ReadObject(CString Chunk);
		void ReadExtraInfo(CString& rRest);
		static int GetObjectTypeFromString(const CString& Line);
		static int GetMotionType(const CString& Line);
		static bool FindObjectName(const CString& Line, CString& rName);
		static bool VerifyChannels(int MotionType, int Count);

		// Evaluation.
		float GetValue(float Time, int Channel) const;
		mat4 GetMatrix(float Time, bool Inverse) const;
		vec3 GetPosition(float Time, bool Inverse) const;
		float GetZoomFactor(float Time) const;
		float GetFilmHeight() const { return m_FilmHeight; }
		int GetTargetObjectIndex() const;
		float GetMinTime() const;
		float GetMaxTime() const;
		bool GetMoveKeyFrames(array<vec3>& rOut) const;

		// Binary form.
		bool Write(COutputStream& rStream) const;
		bool Read(CInputStream& rStream);

	private:
		friend class CScene;
		struct CChain;
		// Faults of this item's chains already reported since it was loaded
		// (CHAINFAULT_ bits): evaluation runs every frame, the log once.
		mutable uint8 m_ReportedChainFaults;
		mat4 GetMatrixChained(float Time, bool Inverse, CChain& rChain) const;
		bool ReadObjectText(const char* pText, int Length);
		void ReadExtraInfoText(const char* pText, int Length);
	};

	array<CSceneObject*> m_lpObjects; // owned
	array<int> m_liCameras;
	array<int> m_liMasterChannels;

	CScene();
	virtual ~CScene();
	CScene(const CScene&) = delete;
	CScene& operator=(const CScene&) = delete;

	void Clear();
	bool Load(CInputStream& rStream);

	static void TrimValue(CString& rValue);
	static void GetNextObject(CString& rText, CString& rChunk);

	int GetObjectIndexByName(const CString& Name) const;
	int GetObjectIndexByID(const CString& ID) const;

	// Evaluation.
	CSceneObject* GetCamera(const CString& Name) const;
	vec3 GetCameraPos(float Time, const CString& Name) const;
	mat4 GetCameraMatrix(float Time, const CString& Name) const;
	float GetCameraFov(float Time, const CString& Name) const;
	mat4 GetObjectMatrix(float Time, const CString& Name, bool Inverse) const;
	mat4 GetObjectMatrix(float Time, int Index, bool Inverse) const;
	int GetObjectTarget(const CString& Name) const;
	float GetMinTime(int Index) const;
	float GetMaxTime(int Index) const;
	float GetMasterChannel(float Time, int i) const;
	bool GetMoveKeyFrames(const CString& Name, array<vec3>& rOut, int& rIndex) const;

	// Compact binary form.
	bool WritePyrel(COutputStream& rStream) const;
	bool ReadPyrel(CInputStream& rStream);
	static void WriteString(COutputStream& rStream, const CString& Str);
	static void ReadString(CInputStream& rStream, CString& rStr);
	static void WriteInt32Array(COutputStream& rStream, const array<int>& rArray);
	static void ReadInt32Array(CInputStream& rStream, array<int>& rArray);

private:
	mat4 GetObjectMatrixChained(float Time, int Index, bool Inverse, CSceneObject::CChain& rChain) const;
};

// A free-standing set of channels from a LightWave motion file, indexed like
// scene channels (0-2 position, 3 heading, 4 pitch, 5 bank, 6-8 scale).
class CMotion
{
public:
	array<CEnvelope> m_lEnvelopes;

	void Clear();
	bool Load(CInputStream& rStream);
	mat4 GetMatrix(float Time, bool Inverse) const;
};

mat4 matTranslation(float x, float y, float z);
mat4 matScale(float x, float y, float z);

} // namespace Strativ

#endif
