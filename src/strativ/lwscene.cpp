// LightWave scene animation: envelopes, the scene and motion text readers,
// evaluation and the compact binary form.
//
// Sections, in this order (each banner names the tests that cover it):
//   Text helpers             cutting scene and motion texts without copies
//   Keys and envelopes       the "Key" lines and "Envelope" blocks of a text
//   Envelope evaluation      span interpolation, pre- and post-behaviours
//   Scene items              one item chunk: kind, name, channels, extra info
//   Scene reading            the whole text: chunking, lookups, unique names
//   Evaluation               item matrices, parents and targets, cameras
//   Motion files             the channels of a motion text and its matrix
//   Compact binary form      the "pyrel" records, written and read back
//
// Every reader here also runs over the fuzzers' seeds and kept inputs in
// tests/unit/test_fuzz_regressions.cpp (envelope, lwscene, motion, pyrel).
#include <strativ/lwscene.h>

#include <shared/base/system.h>
#include <strativ/stream.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Strativ
{

const float LWS_DEFAULT_ZOOMFACTOR = 3.2f;
const float LWS_DEFAULT_FILMHEIGHT = 0.015f;

// ---------------------------------------------------------------------------
// Text helpers
// Tests: tests/unit/test_lwscene.cpp, tests/unit/test_envelope.cpp (EnvelopeText); the
// cutting rule itself: tests/unit/test_string.cpp (GetStrSep).
//
// Scene and motion texts can be large (thousands of keys), so the readers walk
// them through a CStringView, which cuts with the rule of CString::GetStrSep
// without copying the rest of the text on every cut.
namespace
{

CStringView CutLine(CStringView& rText)
{
	return rText.GetStrSep("\n");
}

// Leading spaces, tabs and line feeds (not carriage returns), as TrimValue.
void TrimLeading(CStringView& rText)
{
	while(rText.m_Len > 0 && (*rText.m_pText == ' ' || *rText.m_pText == '\t' || *rText.m_pText == '\n'))
	{
		rText.m_pText++;
		rText.m_Len--;
	}
}

// How many lines CutLine would hand out before the text is empty, counting no
// further than Limit.
int CountLines(CStringView Rest, int Limit)
{
	int Lines = 0;
	while(!Rest.Empty() && Lines < Limit)
	{
		CutLine(Rest);
		Lines++;
	}
	return Lines;
}

// Offset of the first "\nAdd", "\nLoad" or "\nPlugin", or -1.
int FindNextItemStart(const CStringView& Text)
{
	static const char* const s_apStarts[] = {"Add", "Load", "Plugin"};
	for(int i = 0; i < Text.m_Len; i++)
	{
		const void* pHit = memchr(Text.m_pText + i, '\n', Text.m_Len - i);
		if(!pHit)
			return -1;
		i = (int)((const char*)pHit - Text.m_pText);
		int Left = Text.m_Len - i - 1;
		for(const char* pStart : s_apStarts)
		{
			int StartLen = (int)strlen(pStart);
			if(Left >= StartLen && memcmp(Text.m_pText + i + 1, pStart, StartLen) == 0)
				return i;
		}
	}
	return -1;
}

// Cuts the next item chunk off the front of the text; the line feed in front
// of the next keyword stays at the end of the chunk.
CStringView CutNextObject(CStringView& rText)
{
	int Pos = FindNextItemStart(rText);
	CStringView Chunk;
	if(Pos < 0)
	{
		Chunk = rText;
		rText = CStringView(rText.m_pText + rText.m_Len, 0);
		return Chunk;
	}
	Chunk = CStringView(rText.m_pText, Pos + 1);
	rText = CStringView(rText.m_pText + Pos + 1, rText.m_Len - Pos - 1);
	return Chunk;
}

// Reads a whole stream into a NUL-terminated text. The text ends where the
// read ended: through the line-end converter a file with CR LF line ends
// delivers fewer bytes than its size, and the rest of the buffer must not be
// taken for text. Returns null (after logging) when the stream has no size.
char* ReadWholeText(CInputStream& rStream, const char* pSystem, int* pLength)
{
	int32 Size = rStream.GetSize();
	if(Size < 0)
	{
		dbg_msg(pSystem, "stream has no size, nothing read");
		return nullptr;
	}
	if(Size == INT_MAX)
		Size--;
	char* pText = (char*)mem_alloc_debug(__FILE__, __LINE__, (unsigned)Size + 1, 1);
	int32 Got = rStream.Read(pText, Size);
	if(Got < 0)
		Got = 0;
	if(Got > Size)
		Got = Size;
	pText[Got] = 0;
	*pLength = (int)strlen(pText);
	return pText;
}

} // namespace

// ---------------------------------------------------------------------------
// Keys and envelopes
// Tests: tests/unit/test_envelope.cpp (KeyText, EnvelopeText).

CKey::CKey()
{
	Clear();
}

void CKey::Clear()
{
	m_Value = 0.0f;
	m_Time = 0.0f;
	m_SpanType = 0;
	for(float& Param : m_CurveParams)
		Param = 0.0f;
}

bool CKey::ReadKey(CString Line)
{
	CScene::TrimValue(Line);
	CString Keyword = Line.GetStrSep(" ");
	if(!Keyword.Find("Key"))
		return false;

	m_Value = (float)Line.GetStrSep(" ").GetFloat();
	m_Time = (float)Line.GetStrSep(" ").GetFloat();
	m_SpanType = Line.GetStrSep(" ").GetInt();
	for(float& Param : m_CurveParams)
		Param = (float)Line.GetStrSep(" ").GetFloat();
	return true;
}

CEnvelope::CEnvelope()
{
	Clear();
}

CEnvelope::CEnvelope(const CEnvelope& Other)
{
	Clear();
	*this = Other;
}

CEnvelope& CEnvelope::operator=(const CEnvelope& Other)
{
	if(this != &Other)
	{
		m_Keys = Other.m_Keys;
		m_PreBehavior = Other.m_PreBehavior;
		m_PostBehavior = Other.m_PostBehavior;
	}
	return *this;
}

void CEnvelope::Clear()
{
	m_Keys.clear();
	m_PreBehavior = LWS_BEHAVIOR_CONSTANT;
	m_PostBehavior = LWS_BEHAVIOR_CONSTANT;
}

bool CEnvelope::ReadEnvelope(CString Text)
{
	return ReadEnvelope(Text.GetData(), Text.Len());
}

bool CEnvelope::ReadEnvelope(const char* pText, int Length)
{
	CStringView Text(pText, Length);

	if(!CutLine(Text).Find("Envelope"))
		return false;

	int Count = CutLine(Text).GetInt();
	if(Count < 0)
		return false;
	if(Count == 0)
		Count = 1;

	// A corrupt count must not ask for more keys than the text could hold.
	int LinesLeft = CountLines(Text, Count);
	if(Count > LinesLeft)
	{
		dbg_msg("CEnvelope::ReadEnvelope", "key count %d but only %d lines left, reading %d keys", Count,
			LinesLeft, LinesLeft);
		Count = LinesLeft;
	}

	m_Keys.set_size(Count);
	for(int i = 0; i < Count; i++)
	{
		CString Line = CutLine(Text).Str();
		if(!m_Keys[i].ReadKey(Line))
			dbg_msg("CEnvelope::ReadEnvelope", "Fucked up key: %s", Line.GetData());
	}

	TrimLeading(Text);
	if(Text.GetStrSep(" ").Find("Behaviors"))
	{
		m_PreBehavior = Text.GetStrSep(" ").GetInt();
		m_PostBehavior = Text.GetStrSep(" ").GetInt();
	}
	else
		dbg_msg("CEnvelope::ReadEnvelope", "No Pre/post Behaviors found");
	return true;
}

const CKey& CEnvelope::GetKey(int Index) const
{
	dbg_assert(Index >= 0 && Index < m_Keys.size(), "CScene::CKey fail");
	return m_Keys[Index];
}

float CEnvelope::GetMinTime() const
{
	if(m_Keys.size() == 0)
		return 0.0f;
	return m_Keys[0].m_Time;
}

float CEnvelope::GetMaxTime() const
{
	if(m_Keys.size() == 0)
		return 0.0f;
	return m_Keys[m_Keys.size() - 1].m_Time;
}

// ---------------------------------------------------------------------------
// Envelope evaluation
// Tests: tests/unit/test_envelope.cpp (EnvelopeValue, EnvelopeBehaviour,
// RepeatRange); through scenes: tests/unit/test_scene_eval.cpp.

float CEnvelope::RepeatRange(float t, float lo, float hi, int* pCycle)
{
	float r = hi - lo;
	if(r == 0.0f)
	{
		if(pCycle)
			*pCycle = 0;
		return lo;
	}

	float Shifted = lo + t;
	float Ratio = t / r;
	float w = (float)((double)Shifted - std::floor((double)Ratio) * (double)r);

	if(pCycle)
	{
		float c = (w - t) / r + (w > t ? 0.5f : -0.5f);
		c = std::trunc(c);
		// Times far outside the range give cycle counts beyond int; clamp
		// instead of converting out of range. Parity is all that is used
		// of such counts (and only its lowest bit).
		int Cycle;
		if(!(c == c))
			Cycle = 0;
		else if(c >= 2147483520.0f)
			Cycle = INT_MAX;
		else if(c <= -2147483520.0f)
			Cycle = INT_MIN + 1;
		else
			Cycle = (int)c;
		*pCycle = -Cycle;
	}
	return w;
}

void CEnvelope::Hermite(float u, float& h1, float& h2, float& h3, float& h4)
{
	float u2 = u * u;
	float u3 = u2 * u;
	h2 = -2.0f * u3 + 3.0f * u2;
	h1 = 1.0f - h2;
	h4 = u3 - u2;
	h3 = h4 - u2 + u;
}

float CEnvelope::Bezier(float x0, float x1, float x2, float x3, float u)
{
	float c = 3.0f * (x1 - x0);
	float b = 3.0f * (x2 - x1) - c;
	float a = x3 - x0 - c - b;
	return a * u * u * u + b * u * u + c * u + x0;
}

float CEnvelope::Bezier2_Time(float x0, float x1, float x2, float x3, float Time, float& u0, float& u1)
{
	// Single precision cannot always meet the tolerance (large key times, a
	// time curve that is not monotone); 64 halvings exhaust a float's
	// precision, after which the closest parameter seen is the answer.
	float Best = u0 + (u1 - u0) * 0.5f;
	float BestError = HUGE_VALF;
	for(int i = 0; i < 64; i++)
	{
		float u = u0 + (u1 - u0) * 0.5f;
		float v = Bezier(x0, x1, x2, x3, u);
		float Error = std::fabs(Time - v);
		if(Error <= 0.0001f)
			return u;
		if(Error < BestError)
		{
			BestError = Error;
			Best = u;
		}
		if(v > Time)
			u1 = u;
		else
			u0 = u;
	}
	return Best;
}

float CEnvelope::Outgoing(int i, int j) const
{
	const CKey& Ki = m_Keys[i];
	const CKey& Kj = m_Keys[j];
	switch(Ki.m_SpanType)
	{
	case LWS_SPANTYPE_TCB:
	{
		float T = Ki.m_CurveParams[LWS_TCB_CURVEPARAM_TENSION];
		float C = Ki.m_CurveParams[LWS_TCB_CURVEPARAM_CONTINUITY];
		float B = Ki.m_CurveParams[LWS_TCB_CURVEPARAM_BIAS];
		float a = (1.0f - T) * (1.0f + C) * (1.0f + B);
		float b = (1.0f - T) * (1.0f - C) * (1.0f - B);
		float d = Kj.m_Value - Ki.m_Value;
		if(i >= 1)
		{
			const CKey& Kh = m_Keys[i - 1];
			return (b * d + a * (Ki.m_Value - Kh.m_Value)) * (Kj.m_Time - Ki.m_Time) / (Kj.m_Time - Kh.m_Time);
		}
		return b * d;
	}
	case LWS_SPANTYPE_HERMITE:
	case LWS_SPANTYPE_1DBEZIER:
	{
		float Out = Ki.m_CurveParams[LWS_TCB_CURVEPARAM_OUTGOINGTANGENT];
		if(i > 0)
			Out *= (Kj.m_Time - Ki.m_Time) / (Kj.m_Time - m_Keys[i - 1].m_Time);
		return Out;
	}
	default:
		return 0.0f;
	}
}

float CEnvelope::Incoming(int i, int j) const
{
	const CKey& Ki = m_Keys[i];
	const CKey& Kj = m_Keys[j];
	int n = m_Keys.size();
	switch(Kj.m_SpanType)
	{
	case LWS_SPANTYPE_TCB:
	{
		float T = Kj.m_CurveParams[LWS_TCB_CURVEPARAM_TENSION];
		float C = Kj.m_CurveParams[LWS_TCB_CURVEPARAM_CONTINUITY];
		float B = Kj.m_CurveParams[LWS_TCB_CURVEPARAM_BIAS];
		float a = (1.0f - T) * (1.0f - C) * (1.0f + B);
		float b = (1.0f - T) * (1.0f + C) * (1.0f - B);
		float d = Kj.m_Value - Ki.m_Value;
		if(j < n - 1)
		{
			const CKey& Kk = m_Keys[j + 1];
			return (a * d + b * (Kk.m_Value - Kj.m_Value)) * (Kj.m_Time - Ki.m_Time) / (Kk.m_Time - Ki.m_Time);
		}
		return a * d;
	}
	case LWS_SPANTYPE_HERMITE:
	case LWS_SPANTYPE_1DBEZIER:
	{
		float In = Kj.m_CurveParams[LWS_TCB_CURVEPARAM_INCOMINGTANGENT];
		if(j < n - 1)
			In *= (Kj.m_Time - Ki.m_Time) / (m_Keys[j + 1].m_Time - Ki.m_Time);
		return In;
	}
	default:
		return 0.0f;
	}
}

// Keys with equal times make a span of length 0: every span function then
// gives the value of the span's first key instead of dividing by zero.

float CEnvelope::SpanFunctionTCB(float Time, int i, int j) const
{
	const CKey& Ki = m_Keys[i];
	const CKey& Kj = m_Keys[j];
	if(Kj.m_Time == Ki.m_Time)
		return Ki.m_Value;

	float u = (Time - Ki.m_Time) / (Kj.m_Time - Ki.m_Time);
	if(u < 0.0f)
		dbg_msg("", "arg.. less then 0");
	else if(u > 1.0f)
		dbg_msg("", "arg.. more then 1");

	float Out = Outgoing(i, j);
	float In = Incoming(i, j);
	float h1, h2, h3, h4;
	Hermite(u, h1, h2, h3, h4);
	return h1 * Ki.m_Value + h2 * Kj.m_Value + h3 * Out + h4 * In;
}

float CEnvelope::SpanFunctionHermite(float Time, int i, int j) const
{
	return SpanFunctionTCB(Time, i, j);
}

float CEnvelope::SpanFunction1DBezier(float Time, int i, int j) const
{
	return SpanFunctionTCB(Time, i, j);
}

float CEnvelope::SpanFunctionLinear(float Time, int i, int j) const
{
	const CKey& Ki = m_Keys[i];
	const CKey& Kj = m_Keys[j];
	if(Kj.m_Time == Ki.m_Time)
		return Ki.m_Value;
	return Ki.m_Value + (Kj.m_Value - Ki.m_Value) * (Time - Ki.m_Time) / (Kj.m_Time - Ki.m_Time);
}

float CEnvelope::SpanFunctionStep(float Time, int i, int j) const
{
	(void)Time;
	(void)j;
	return m_Keys[i].m_Value;
}

float CEnvelope::SpanFunction2DBezier(float Time, int i, int j) const
{
	const CKey& Ki = m_Keys[i];
	const CKey& Kj = m_Keys[j];
	if(Kj.m_Time == Ki.m_Time)
		return Ki.m_Value;

	bool Bezier2D = Ki.m_SpanType == LWS_SPANTYPE_2DBEZIER;
	float x = Bezier2D ? Ki.m_Time + Ki.m_CurveParams[LWS_BEZIER_CURVEPARAM_OUTTIME]
					   : Ki.m_Time + (Kj.m_Time - Ki.m_Time) / 3.0f;
	float u0 = 0.0f, u1 = 1.0f;
	float u = Bezier2_Time(Ki.m_Time, x, Kj.m_Time + Kj.m_CurveParams[LWS_BEZIER_CURVEPARAM_INTIME], Kj.m_Time, Time,
		u0, u1);
	float y = Bezier2D ? Ki.m_Value + Ki.m_CurveParams[LWS_BEZIER_CURVEPARAM_OUTVALUE]
					   : Ki.m_Value + Ki.m_CurveParams[LWS_BEZIER_CURVEPARAM_INVALUE] / 3.0f;
	return Bezier(Ki.m_Value, y, Kj.m_Value + Kj.m_CurveParams[LWS_BEZIER_CURVEPARAM_INVALUE], Kj.m_Value, u);
}

namespace
{

// What a pre- or post-behaviour makes of a time before the first key or after
// the last: either the value itself (returns true), or a time inside the keys'
// range to evaluate instead, with the offset Offset repeat adds per cycle.
// Linear continues the slope only after the last key; before the first key it
// gives 0, like Reset.
bool ApplyBehavior(const CEnvelope& Envelope, int Behavior, bool AfterLast, float& rTime, float& rOffset,
	float& rValue)
{
	const array<CKey>& Keys = Envelope.m_Keys;
	int n = Keys.size();
	float First = Keys[0].m_Time;
	float Last = Keys[n - 1].m_Time;
	int Cycle;
	switch(Behavior)
	{
	case LWS_BEHAVIOR_RESET:
		rValue = 0.0f;
		return true;
	case LWS_BEHAVIOR_CONSTANT:
		rValue = AfterLast ? Keys[n - 1].m_Value : Keys[0].m_Value;
		return true;
	case LWS_BEHAVIOR_REPEAT:
		rTime = CEnvelope::RepeatRange(rTime, First, Last, nullptr);
		return false;
	case LWS_BEHAVIOR_OSCILLATE:
		rTime = CEnvelope::RepeatRange(rTime, First, Last, &Cycle);
		if(Cycle & 1)
			rTime = Last - First - rTime;
		return false;
	case LWS_BEHAVIOR_OFFSETREPEAT:
		rTime = CEnvelope::RepeatRange(rTime, First, Last, &Cycle);
		rOffset = (Last - First) * (float)Cycle;
		return false;
	case LWS_BEHAVIOR_LINEAR:
	{
		if(!AfterLast)
		{
			rValue = 0.0f;
			return true;
		}
		const float Step = 0.0001f;
		float Slope = (Envelope.GetValue(Last) - Envelope.GetValue(Last - Step)) / Step;
		rValue = Keys[n - 1].m_Value + (rTime - Last) * Slope;
		return true;
	}
	default:
		return false;
	}
}

} // namespace

float CEnvelope::GetValue(float Time) const
{
	int n = m_Keys.size();
	if(n == 0)
		return 0.0f;

	float First = m_Keys[0].m_Time;
	float Last = m_Keys[n - 1].m_Time;
	float Offset = 0.0f;

	// Before the first key the pre-behaviour holds, even where unsorted keys
	// put the time after the last one as well.
	bool BeforeFirst = Time < First;
	if(BeforeFirst || Time > Last)
	{
		float Value;
		int Behavior = BeforeFirst ? m_PreBehavior : m_PostBehavior;
		if(ApplyBehavior(*this, Behavior, !BeforeFirst, Time, Offset, Value))
			return Value;
	}

	if(n == 1)
		return m_Keys[0].m_Value + Offset;

	// A time equal to a key's time belongs to the span that ends there.
	int i = 0;
	while(i + 1 < n - 1 && Time > m_Keys[i + 1].m_Time)
		i++;
	int j = i + 1;

	float Value;
	switch(m_Keys[j].m_SpanType)
	{
	case LWS_SPANTYPE_TCB:
	case LWS_SPANTYPE_HERMITE:
	case LWS_SPANTYPE_1DBEZIER:
		Value = SpanFunctionTCB(Time, i, j);
		break;
	case LWS_SPANTYPE_LINEAR:
		Value = SpanFunctionLinear(Time, i, j);
		break;
	case LWS_SPANTYPE_STEPPED:
		Value = SpanFunctionStep(Time, i, j);
		break;
	case LWS_SPANTYPE_2DBEZIER:
		Value = SpanFunction2DBezier(Time, i, j);
		break;
	default:
		Value = 0.0f;
		break;
	}
	return Value + Offset;
}

// ---------------------------------------------------------------------------
// Scene items
// Reading one item chunk (CScene::CSceneObject).
// Tests: tests/unit/test_lwscene.cpp (SceneReaderParts, SceneReader).

CScene::CSceneObject::CSceneObject(CScene* pScene) : m_pScene(pScene), m_FilmHeight(LWS_DEFAULT_FILMHEIGHT), m_ZoomFactor(LWS_DEFAULT_ZOOMFACTOR),
													 m_ReportedChainFaults(0)
{
	Clear();
}

void CScene::CSceneObject::Clear()
{
	m_ObjectType = LWS_OBJECTTYPE_UNDEFINED;
	m_MotionType = LWS_MOTIONTYPE_UNDEFINED;
	m_TargetObject.Clear();
	m_ParentObject.Clear();
	m_TargetFlags = 0;
}

bool CScene::CSceneObject::HasPosition() const
{
	return m_MotionType >= LWS_MOTIONTYPE_OBJECTMOTION && m_MotionType <= LWS_MOTIONTYPE_CAMERAMOTION;
}

bool CScene::CSceneObject::HasRotation() const
{
	return m_MotionType >= LWS_MOTIONTYPE_OBJECTMOTION && m_MotionType <= LWS_MOTIONTYPE_CAMERAMOTION;
}

bool CScene::CSceneObject::HasScale() const
{
	return m_MotionType == LWS_MOTIONTYPE_OBJECTMOTION;
}

int CScene::CSceneObject::GetObjectTypeFromString(const CString& Line)
{
	if(Line.Find("AddCamera"))
		return LWS_OBJECTTYPE_CAMERA;
	if(Line.Find("AddLight"))
		return LWS_OBJECTTYPE_LIGHT;
	if(Line.Find("Add") && Line.Find("Object"))
		return LWS_OBJECTTYPE_OBJECT;
	if(Line.Find("LoadObjectLayer"))
		return LWS_OBJECTTYPE_LOADOBJECT;
	if(Line.Find("Plugin") && Line.Find("LW_MasterChannel"))
		return LWS_OBJECTTYPE_MASTERCHANNEL;
	return LWS_OBJECTTYPE_UNDEFINED;
}

int CScene::CSceneObject::GetMotionType(const CString& Line)
{
	if(Line.Find("ObjectMotion"))
		return LWS_MOTIONTYPE_OBJECTMOTION;
	if(Line.Find("LightMotion"))
		return LWS_MOTIONTYPE_LIGHTMOTION;
	if(Line.Find("CameraMotion"))
		return LWS_MOTIONTYPE_CAMERAMOTION;
	return LWS_MOTIONTYPE_UNDEFINED;
}

bool CScene::CSceneObject::FindObjectName(const CString& Line, CString& rName)
{
	if(!Line.Find("Name"))
		return false;
	CString Rest = Line;
	Rest.GetStrSep(" ");
	rName = Rest;
	return true;
}

bool CScene::CSceneObject::VerifyChannels(int MotionType, int Count)
{
	switch(MotionType)
	{
	case LWS_MOTIONTYPE_OBJECTMOTION:
	case LWS_MOTIONTYPE_LIGHTMOTION:
		return Count == 9;
	case LWS_MOTIONTYPE_CAMERAMOTION:
		return Count == 6;
	default:
		return false;
	}
}

bool CScene::CSceneObject::ReadObject(CString Chunk)
{
	return ReadObjectText(Chunk.GetData(), Chunk.Len());
}

bool CScene::CSceneObject::ReadObjectText(const char* pText, int Length)
{
	CStringView Text(pText, Length);
	CString Line = CutLine(Text).Str();

	m_ObjectType = GetObjectTypeFromString(Line);
	if(m_ObjectType == LWS_OBJECTTYPE_UNDEFINED)
		return false;

	if(m_ObjectType == LWS_OBJECTTYPE_LOADOBJECT)
	{
		// "LoadObjectLayer <layer> <path>": keep the file name without its
		// directories; the display name also loses the extension.
		Line.GetStrSep(" ");
		Line.GetStrSep(" ");
		int Slash = -1;
		for(int i = 0; i < Line.Len(); i++)
			if(Line[i] == '/')
				Slash = i;
		CString FileName;
		FileName.CopyData(Line.GetData() + Slash + 1, Line.Len() - Slash - 1);
		m_LoadObjectName = FileName;
		m_ObjectName = FileName.GetStrSep(".");
	}
	else if(m_ObjectType == LWS_OBJECTTYPE_MASTERCHANNEL)
	{
		CutLine(Text);
		CutLine(Text);
		CString NameLine = CutLine(Text).Str();
		NameLine.GetStrSep("\"");
		m_ObjectName = NameLine.GetStrSep("\"");
		CutLine(Text);
		CStringView EnvelopeText = Text.GetStrSep("}\n");
		m_Channels.clear();
		m_Channels.set_size(1);
		if(!m_Channels[0].ReadEnvelope(EnvelopeText.m_pText, EnvelopeText.m_Len))
			dbg_msg("CSceneObject::ReadObject", "Fucked Envelope: %s", EnvelopeText.Str().GetData());
		return true;
	}
	else
	{
		Line.GetStrSep(" ");
		m_ObjectName = Line;
	}

	// "<id> <name>": the ID comes first when the line carries both.
	if(m_ObjectName.Find(" "))
		m_ID = m_ObjectName.GetStrSep(" ");

	Line = CutLine(Text).Str();
	if(FindObjectName(Line, m_ObjectName))
		Line = CutLine(Text).Str();

	while(!Line.Find("Motion") && !Text.Empty())
		Line = CutLine(Text).Str();

	m_MotionType = GetMotionType(Line);
	if(m_MotionType == LWS_MOTIONTYPE_UNDEFINED)
		return true;

	Line = CutLine(Text).Str();
	int Count = 0;
	if(Line.Find("NumChannels"))
	{
		Line.GetStrSep(" ");
		Count = Line.GetInt();
	}
	if(Count <= 0 || !VerifyChannels(m_MotionType, Count))
		return true;

	m_Channels.set_size(Count);
	for(int c = 0; c < Count; c++)
	{
		CutLine(Text); // "Channel <n>"
		CStringView EnvelopeText = Text.GetStrSep("}\n");
		if(!m_Channels[c].ReadEnvelope(EnvelopeText.m_pText, EnvelopeText.m_Len))
			dbg_msg("CSceneObject::ReadObject", "Fucked Envelope: %s", EnvelopeText.Str().GetData());
	}

	ReadExtraInfoText(Text.m_pText, Text.m_Len);
	return true;
}

void CScene::CSceneObject::ReadExtraInfo(CString& rRest)
{
	ReadExtraInfoText(rRest.GetData(), rRest.Len());
	rRest.Clear();
}

void CScene::CSceneObject::ReadExtraInfoText(const char* pText, int Length)
{
	CStringView Rest(pText, Length);
	TrimLeading(Rest);
	while(!Rest.Empty())
	{
		CString Value = CutLine(Rest).Str();
		CString Key = Value.GetStrSep(" ");

		if(Key == "ParentItem")
		{
			m_ParentObject = Value;
			dbg_msg("", "got parent at %s", Value.GetData());
		}

		if(m_ObjectType != LWS_OBJECTTYPE_CAMERA)
			continue;

		if(Key == "ApertureHeight")
		{
			m_FilmHeight = (float)Value.GetFloat();
			dbg_msg("", "FilmHeight = %f", m_FilmHeight);
		}
		else if(Key == "ZoomFactor")
		{
			if(Value == "(envelope)")
			{
				// An animated zoom: its envelope block follows on the next lines.
				CStringView Peek = Rest;
				TrimLeading(Peek);
				if(CutLine(Peek).Find("Envelope"))
				{
					CStringView EnvelopeText = Rest.GetStrSep("}\n");
					CEnvelope Zoom;
					if(Zoom.ReadEnvelope(EnvelopeText.m_pText, EnvelopeText.m_Len))
					{
						m_ZoomFactorEnvelope = Zoom;
						m_ZoomFactor = -1.0f;
					}
					else
						dbg_msg("CSceneObject::ReadObject", "Fucked Envelope: %s", EnvelopeText.Str().GetData());
				}
				else
					dbg_msg("CSceneObject::ReadObject", "zoom factor envelope missing, keeping zoom %f",
						m_ZoomFactor);
			}
			else
				m_ZoomFactor = (float)Value.GetFloat();
		}
		else if(Key == "HController")
			m_TargetFlags |= LWS_OBJECT_TARGETCONTROL_Y;
		else if(Key == "PController")
			m_TargetFlags |= LWS_OBJECT_TARGETCONTROL_X;
		else if(Key == "BController")
			m_TargetFlags |= LWS_OBJECT_TARGETCONTROL_Z;
		else if(Key == "TargetItem")
		{
			m_TargetObject = Value;
			dbg_msg("", "got target at %s", Value.GetData());
		}
	}
}

// ---------------------------------------------------------------------------
// Scene reading
// Tests: tests/unit/test_lwscene.cpp (SceneReader); through the file manager:
// tests/unit/test_filekinds.cpp.

CScene::CScene() {}

CScene::~CScene()
{
	Clear();
}

void CScene::Clear()
{
	m_lpObjects.delete_all();
	m_liCameras.clear();
	m_liMasterChannels.clear();
}

void CScene::TrimValue(CString& rValue)
{
	int Count = 0;
	while(Count < rValue.Len() && (rValue[Count] == ' ' || rValue[Count] == '\t' || rValue[Count] == '\n'))
		Count++;
	if(Count > 0)
		rValue = rValue.Delete(0, Count);
}

void CScene::GetNextObject(CString& rText, CString& rChunk)
{
	CStringView Text(rText.GetData(), rText.Len());
	int Pos = FindNextItemStart(Text);
	if(Pos < 0)
	{
		rChunk = rText;
		rText.Clear();
		return;
	}
	rChunk.CopyData(rText.GetData(), Pos + 1);
	rText = rText.Delete(0, Pos + 1);
}

bool CScene::Load(CInputStream& rStream)
{
	Clear();
	if(!rStream.IsReady())
		return false;

	int Length = 0;
	char* pBuffer = ReadWholeText(rStream, "CScene::Load", &Length);
	if(!pBuffer)
		return false;

	CStringView Text(pBuffer, Length);
	CStringView Chunk = CutNextObject(Text); // file header and global settings
	CSceneObject* pPending = nullptr;
	while(!Chunk.Empty())
	{
		Chunk = CutNextObject(Text);
		if(!pPending)
			pPending = new CSceneObject(this);
		if(pPending->ReadObjectText(Chunk.m_pText, Chunk.m_Len))
		{
			m_lpObjects.add(pPending);
			pPending = nullptr;
		}
	}
	delete pPending;
	mem_free(pBuffer);

	for(int i = 0; i < m_lpObjects.size(); i++)
	{
		CSceneObject* pObject = m_lpObjects[i];
		if(pObject->m_ObjectType == LWS_OBJECTTYPE_CAMERA)
			m_liCameras.add(i);
		else if(pObject->m_ObjectType == LWS_OBJECTTYPE_MASTERCHANNEL)
			m_liMasterChannels.add(i);
		dbg_msg("", "#%d %s (%s)", i, pObject->m_ObjectName.GetData(), pObject->m_ID.GetData());
	}

	// Look-ups go by name, so equal names get their position in the group.
	for(int i = 0; i < m_lpObjects.size(); i++)
	{
		CString Name = m_lpObjects[i]->m_ObjectName;
		array<int> Group;
		for(int j = 0; j < m_lpObjects.size(); j++)
			if(m_lpObjects[j]->m_ObjectName == Name)
				Group.add(j);
		if(Group.size() < 2)
			continue;
		for(int g = 0; g < Group.size(); g++)
			m_lpObjects[Group[g]]->m_ObjectName = CString("%s (%d)", Name, g + 1);
	}
	return true;
}

int CScene::GetObjectIndexByName(const CString& Name) const
{
	for(int i = 0; i < m_lpObjects.size(); i++)
		if(m_lpObjects[i]->m_ObjectName == Name)
			return i;
	return -1;
}

int CScene::GetObjectIndexByID(const CString& ID) const
{
	for(int i = 0; i < m_lpObjects.size(); i++)
		if(m_lpObjects[i]->m_ID == ID)
			return i;
	return -1;
}

// ---------------------------------------------------------------------------
// Evaluation
// Tests: tests/unit/test_scene_eval.cpp (SceneEval, SceneEvalTarget,
// SceneEvalCamera, SceneEvalChannels).

mat4 matTranslation(float x, float y, float z)
{
	mat4 m;
	m.Unit();
	m.k[3][0] = x;
	m.k[3][1] = y;
	m.k[3][2] = z;
	return m;
}

mat4 matScale(float x, float y, float z)
{
	mat4 m;
	m.Unit();
	m.k[0][0] = x;
	m.k[1][1] = y;
	m.k[2][2] = z;
	return m;
}

namespace
{

mat4 Identity()
{
	mat4 m;
	m.Unit();
	return m;
}

// Rotation matrix from heading (y), pitch (x) and bank (z) angles in the
// engine's frame; heading first, then pitch, then bank for a world matrix and
// the reverse order for its inverse.
mat4 RotationHPB(float x, float y, float z, bool Inverse)
{
	mat4 X, Y, Z;
	X.RotX(x);
	Y.RotY(y);
	Z.RotZ(z);
	return Inverse ? Z * X * Y : Y * X * Z;
}

float Length(const vec3& v)
{
	return sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
}

} // namespace

// The items a matrix evaluation is currently inside of, outermost first:
// parents and targets are resolved recursively, so a reference back into the
// chain is a cycle and must be cut.
//
// An item with both a parent and a target evaluates two chains, so items that
// each take the previous one as parent and target double the work per level;
// the number of items evaluated for one matrix is therefore bounded as well.
//
// The same cut happens on every evaluation, that is every frame; each fault is
// reported once per loaded scene: a cycle once whichever of its items is
// evaluated, a chain that is too deep once per item it is cut at, an exhausted
// budget once per item evaluated.
enum
{
	CHAINFAULT_CYCLE = 1,
	CHAINFAULT_DEPTH = 2,
	CHAINFAULT_BUDGET = 4,
};

struct CScene::CSceneObject::CChain
{
	const CSceneObject* m_apItems[LWS_MAX_CHAIN_DEPTH];
	int m_Depth;
	int m_Evaluations;

	explicit CChain(const CSceneObject* pFirst) : m_Depth(1), m_Evaluations(1)
	{
		m_apItems[0] = pFirst;
	}

	// Whether pNext may be followed from pFrom; logs why not.
	bool CanFollow(const CSceneObject* pFrom, const CSceneObject* pNext, const char* pWhat)
	{
		for(int i = 0; i < m_Depth; i++)
			if(m_apItems[i] == pNext)
			{
				if(FirstReportOfCycleFrom(i))
					dbg_msg("CSceneObject::GetMatrix", "%s of '%s' leads back to '%s' (cycle), ignored", pWhat,
						pFrom->m_ObjectName.GetData(), pNext->m_ObjectName.GetData());
				return false;
			}
		if(m_Depth >= LWS_MAX_CHAIN_DEPTH)
		{
			if(FirstReport(pFrom, CHAINFAULT_DEPTH))
				dbg_msg("CSceneObject::GetMatrix", "%s of '%s' is more than %d levels deep, ignored", pWhat,
					pFrom->m_ObjectName.GetData(), LWS_MAX_CHAIN_DEPTH);
			return false;
		}
		if(m_Evaluations >= LWS_MAX_CHAIN_EVALUATIONS)
		{
			if(FirstReport(m_apItems[0], CHAINFAULT_BUDGET))
				dbg_msg("CSceneObject::GetMatrix", "more than %d parents and targets for '%s', the rest ignored",
					LWS_MAX_CHAIN_EVALUATIONS, m_apItems[0]->m_ObjectName.GetData());
			return false;
		}
		return true;
	}

	static bool FirstReport(const CSceneObject* pItem, uint8 Fault)
	{
		if(pItem->m_ReportedChainFaults & Fault)
			return false;
		pItem->m_ReportedChainFaults |= Fault;
		return true;
	}

	// The cycle is made of the chain's items from index First on; it is new
	// when one of them has not been reported in a cycle yet.
	bool FirstReportOfCycleFrom(int First)
	{
		bool New = false;
		for(int i = First; i < m_Depth; i++)
			if(FirstReport(m_apItems[i], CHAINFAULT_CYCLE))
				New = true;
		return New;
	}

	void Push(const CSceneObject* pItem)
	{
		m_apItems[m_Depth++] = pItem;
		m_Evaluations++;
	}
	void Pop() { m_Depth--; }
};

float CScene::CSceneObject::GetValue(float Time, int Channel) const
{
	if(Channel < 0 || Channel >= m_Channels.size())
		return 0.0f;
	return m_Channels[Channel].GetValue(Time);
}

mat4 CScene::CSceneObject::GetMatrix(float Time, bool Inverse) const
{
	CChain Chain(this);
	return GetMatrixChained(Time, Inverse, Chain);
}

mat4 CScene::CSceneObject::GetMatrixChained(float Time, bool Inverse, CChain& rChain) const
{
	const float s = Inverse ? -1.0f : 1.0f;
	const int NumChannels = m_Channels.size();
	mat4 T = Identity(), R = Identity(), S = Identity(), P = Identity();

	vec3 p(0.0f, 0.0f, 0.0f);
	if(HasPosition() && NumChannels >= 3)
	{
		p = vec3(GetValue(Time, 0), GetValue(Time, 1), -GetValue(Time, 2));
		T = matTranslation(s * p.x, s * p.y, s * p.z);
	}

	// The parent goes first: should the evaluation budget run out, the
	// position chain is complete and only look-at rotations fall back.
	if(m_ParentObject.Len() > 0)
	{
		int ParentIndex = m_pScene->GetObjectIndexByID(m_ParentObject);
		if(ParentIndex < 0)
			P = m_pScene->GetObjectMatrix(Time, ParentIndex, Inverse); // logs and gives the identity
		else
		{
			const CSceneObject* pParent = m_pScene->m_lpObjects[ParentIndex];
			if(rChain.CanFollow(this, pParent, "parent"))
			{
				rChain.Push(pParent);
				P = pParent->GetMatrixChained(Time, Inverse, rChain);
				rChain.Pop();
			}
		}
	}

	bool Targeted = false;
	int TargetIndex = GetTargetObjectIndex();
	if(TargetIndex != -1)
	{
		const CSceneObject* pTarget = m_pScene->m_lpObjects[TargetIndex];
		if(rChain.CanFollow(this, pTarget, "target"))
		{
			rChain.Push(pTarget);
			vec3 q = pTarget->GetMatrixChained(Time, false, rChain).GetPos();
			rChain.Pop();

			// Unit look-at rows, so the item is only turned, never scaled. A
			// target at the item's own position gives no direction; the
			// rotation channels are used then. Looking straight up or down
			// makes the usual up axis useless as a helper, so Z takes over.
			vec3 d = q - p;
			float DirLength = Length(d);
			if(DirLength > 1e-15f && std::isfinite(DirLength))
			{
				d = d * (1.0f / DirLength);
				vec3 r = cross(d, vec3(0.0f, 1.0f, 0.0f));
				if(Length(r) < 1e-6f)
					r = cross(d, vec3(0.0f, 0.0f, 1.0f));
				r = normalize(r);
				vec3 u = normalize(cross(r, d));
				if(Inverse)
				{
					R.SetRow(r, 0);
					R.SetRow(u, 1);
					R.SetRow(-d, 2);
				}
				else
				{
					R.SetRow(d, 0);
					R.SetRow(u, 1);
					R.SetRow(r, 2);
				}
				Targeted = true;
			}
		}
	}

	if(!Targeted && HasRotation() && NumChannels >= 6)
	{
		float x = -s * GetValue(Time, LWS_MOTION_CHANNELID_ROTATION_X);
		float y = -s * GetValue(Time, LWS_MOTION_CHANNELID_ROTATION_Y);
		float z = s * GetValue(Time, LWS_MOTION_CHANNELID_ROTATION_Z);
		R = RotationHPB(x, y, z, Inverse);
	}

	if(HasScale() && NumChannels >= 9)
	{
		vec3 c(GetValue(Time, 6), GetValue(Time, 7), GetValue(Time, 8));
		if(Inverse)
			c = vec3(1.0f / c.x, 1.0f / c.y, 1.0f / c.z);
		S = matScale(c.x, c.y, c.z);
	}

	if(Inverse)
		return S * R * T * P;
	return P * T * R * S;
}

vec3 CScene::CSceneObject::GetPosition(float Time, bool Inverse) const
{
	if(!HasPosition())
		return vec3(0.0f, 0.0f, 0.0f);
	return GetMatrix(Time, Inverse).GetPos();
}

float CScene::CSceneObject::GetZoomFactor(float Time) const
{
	if(m_ZoomFactor >= 0.0f)
		return m_ZoomFactor;
	return m_ZoomFactorEnvelope.GetValue(Time);
}

int CScene::CSceneObject::GetTargetObjectIndex() const
{
	if(m_TargetObject.Len() == 0)
		return -1;
	return m_pScene->GetObjectIndexByID(m_TargetObject);
}

float CScene::CSceneObject::GetMinTime() const
{
	float Min = 99999.0f;
	for(int i = 0; i < m_Channels.size(); i++)
	{
		float t = m_Channels[i].GetMinTime();
		if(t < Min)
			Min = t;
	}
	return Min;
}

float CScene::CSceneObject::GetMaxTime() const
{
	float Max = 0.0f;
	for(int i = 0; i < m_Channels.size(); i++)
	{
		float t = m_Channels[i].GetMaxTime();
		if(t > Max)
			Max = t;
	}
	return Max;
}

namespace
{

// Key k's raw value where the channel has that key. A channel with fewer keys
// (LightWave stores a constant height as one key) gives its value at the time
// of the path's key instead, so that the key points stay on the path.
float KeyOrValueAt(const CEnvelope& Channel, int k, float Time)
{
	if(k < Channel.NumKeys())
		return Channel.m_Keys[k].m_Value;
	return Channel.GetValue(Time);
}

} // namespace

bool CScene::CSceneObject::GetMoveKeyFrames(array<vec3>& rOut) const
{
	if(!HasPosition() || m_Channels.size() < 3)
		return false;
	const CEnvelope& X = m_Channels[0];
	const CEnvelope& Y = m_Channels[1];
	const CEnvelope& Z = m_Channels[2];
	rOut.set_size(X.NumKeys());
	for(int k = 0; k < X.NumKeys(); k++)
	{
		const CKey& Key = X.m_Keys[k];
		rOut[k] = vec3(Key.m_Value, KeyOrValueAt(Y, k, Key.m_Time), KeyOrValueAt(Z, k, Key.m_Time));
	}
	return true;
}

CScene::CSceneObject* CScene::GetCamera(const CString& Name) const
{
	if(m_liCameras.size() == 0)
		return nullptr;
	if(Name.Len() > 0)
	{
		for(int i = 0; i < m_liCameras.size(); i++)
		{
			CSceneObject* pCamera = m_lpObjects[m_liCameras[i]];
			if(pCamera->m_ObjectName.Find(Name.GetData()))
				return pCamera;
		}
	}
	return m_lpObjects[m_liCameras[0]];
}

vec3 CScene::GetCameraPos(float Time, const CString& Name) const
{
	return GetObjectMatrix(Time, Name, false).GetPos();
}

mat4 CScene::GetCameraMatrix(float Time, const CString& Name) const
{
	return GetObjectMatrix(Time, Name, true);
}

float CScene::GetCameraFov(float Time, const CString& Name) const
{
	const CSceneObject* pCamera = GetCamera(Name);
	if(!pCamera)
		return 90.0f;
	double h = pCamera->GetFilmHeight();
	double z = pCamera->GetZoomFactor(Time);
	return (float)(2.0 * atan(h / (z * 0.015)) / 3.1415927410125732 * 180.0);
}

mat4 CScene::GetObjectMatrix(float Time, const CString& Name, bool Inverse) const
{
	int Index = GetObjectIndexByName(Name);
	if(Index < 0)
	{
		dbg_msg("", "unknown object %s", Name.GetData());
		return Identity();
	}
	return GetObjectMatrix(Time, Index, Inverse);
}

mat4 CScene::GetObjectMatrix(float Time, int Index, bool Inverse) const
{
	if(Index < 0 || Index >= m_lpObjects.size())
	{
		dbg_msg("", "id out of range %d", Index);
		return Identity();
	}
	return m_lpObjects[Index]->GetMatrix(Time, Inverse);
}

int CScene::GetObjectTarget(const CString& Name) const
{
	int Index = GetObjectIndexByName(Name);
	if(Index < 0)
		return -1;
	return m_lpObjects[Index]->GetTargetObjectIndex();
}

float CScene::GetMinTime(int Index) const
{
	if(Index < 0 || Index >= m_lpObjects.size())
		return 0.0f;
	return m_lpObjects[Index]->GetMinTime();
}

float CScene::GetMaxTime(int Index) const
{
	if(Index < 0 || Index >= m_lpObjects.size())
		return 0.0f;
	return m_lpObjects[Index]->GetMaxTime();
}

float CScene::GetMasterChannel(float Time, int i) const
{
	if(i < 0 || i >= m_liMasterChannels.size())
		return 0.0f;
	int Index = m_liMasterChannels[i];
	if(Index < 0 || Index >= m_lpObjects.size())
		return 0.0f;
	return m_lpObjects[Index]->GetValue(Time, 0);
}

bool CScene::GetMoveKeyFrames(const CString& Name, array<vec3>& rOut, int& rIndex) const
{
	rIndex = GetObjectIndexByName(Name);
	if(rIndex == -1)
		return false;
	return m_lpObjects[rIndex]->GetMoveKeyFrames(rOut);
}

// ---------------------------------------------------------------------------
// Motion files
// Tests: tests/unit/test_scene_eval.cpp (Motion).

void CMotion::Clear()
{
	m_lEnvelopes.clear();
}

bool CMotion::Load(CInputStream& rStream)
{
	Clear();
	if(!rStream.IsReady())
		return false;

	int Length = 0;
	char* pBuffer = ReadWholeText(rStream, "CMotion::Load", &Length);
	if(!pBuffer)
		return false;

	CStringView Text(pBuffer, Length);
	while(!Text.Empty())
	{
		CString Value = CutLine(Text).Str();
		CString Key = Value.GetStrSep(" ");
		if(Key == "NumChannels")
			dbg_msg("", "Num Channels = %d", Value.GetInt());
		else if(Key == "Channel")
		{
			// The envelope reads from the text that follows; those lines are
			// then passed over one by one, as they match neither keyword.
			CEnvelope Envelope;
			Envelope.ReadEnvelope(Text.m_pText, Text.m_Len);
			dbg_msg("", "keys = %d", Envelope.NumKeys());
			m_lEnvelopes.add(Envelope);
		}
	}
	mem_free(pBuffer);
	return true;
}

mat4 CMotion::GetMatrix(float Time, bool Inverse) const
{
	const float s = Inverse ? -1.0f : 1.0f;
	const int n = m_lEnvelopes.size();
	mat4 T = Identity(), R = Identity(), S = Identity();
	if(n >= 3)
		T = matTranslation(s * m_lEnvelopes[0].GetValue(Time), s * m_lEnvelopes[1].GetValue(Time),
			-s * m_lEnvelopes[2].GetValue(Time));
	if(n >= 6)
	{
		float x = -s * m_lEnvelopes[4].GetValue(Time);
		float y = -s * m_lEnvelopes[3].GetValue(Time);
		float z = s * m_lEnvelopes[5].GetValue(Time);
		R = RotationHPB(x, y, z, Inverse);
	}
	if(n >= 9)
	{
		vec3 c(m_lEnvelopes[6].GetValue(Time), m_lEnvelopes[7].GetValue(Time), m_lEnvelopes[8].GetValue(Time));
		if(Inverse)
			c = vec3(1.0f / c.x, 1.0f / c.y, 1.0f / c.z);
		S = matScale(c.x, c.y, c.z);
	}
	if(Inverse)
		return S * R * T;
	return T * R * S;
}

// ---------------------------------------------------------------------------
// Compact binary form
// Tests: tests/unit/test_pyrel.cpp.
//
// Native byte order, no padding. Counts and string lengths come from the data
// and are checked against what the stream still holds before anything is
// allocated, so a corrupt file fails cleanly instead of asking for gigabytes.

namespace
{

enum
{
	PYREL_KEY_SIZE = 36,
	PYREL_ENVELOPE_MIN_SIZE = 12,
	PYREL_OBJECT_MIN_SIZE = 28,
	// Ceiling for counts and lengths when the stream cannot tell how much it
	// holds.
	PYREL_MAX_UNKNOWN_COUNT = 1 << 20,
};

bool ReadStringChecked(CBoundedStreamReader& rReader, CString& rStr)
{
	int32 n;
	if(!rReader.ReadNE(n))
		return false;
	if(n < 0)
		return false;
	if(n == 0)
		return true; // the string stays as it was
	if(!rReader.PlausibleCount(n, 1))
		return false;
	CString Str;
	Str.SetSize(n);
	if(!rReader.ReadBytes(Str.GetData(), n))
		return false;
	Str.GetData()[n - 1] = 0; // the stored NUL, whatever the data says
	rStr = Str;
	return true;
}

bool ReadInt32ArrayChecked(CBoundedStreamReader& rReader, array<int>& rArray)
{
	int32 Count;
	if(!rReader.ReadNE(Count))
		return false;
	if(!rReader.PlausibleCount(Count, 4))
		return false;
	array<int> Values;
	Values.set_size(Count);
	for(int i = 0; i < Count; i++)
		if(!rReader.ReadNE(Values[i]))
			return false;
	rArray = Values;
	return true;
}

} // namespace

bool CKey::Write(COutputStream& rStream) const
{
	if(!rStream.IsReady())
		return false;
	rStream.WriteNE(m_Value);
	rStream.WriteNE(m_Time);
	rStream.WriteNE(m_SpanType);
	for(float Param : m_CurveParams)
		rStream.WriteNE(Param);
	return true;
}

bool CKey::Read(CInputStream& rStream)
{
	if(!rStream.IsReady())
		return false;
	CBoundedStreamReader Reader(rStream, PYREL_MAX_UNKNOWN_COUNT);
	CKey Key;
	if(!Reader.ReadNE(Key.m_Value) || !Reader.ReadNE(Key.m_Time) || !Reader.ReadNE(Key.m_SpanType))
		return false;
	for(float& Param : Key.m_CurveParams)
		if(!Reader.ReadNE(Param))
			return false;
	*this = Key;
	return true;
}

bool CEnvelope::Write(COutputStream& rStream) const
{
	if(!rStream.IsReady())
		return false;
	rStream.WriteNE(m_PreBehavior);
	rStream.WriteNE(m_PostBehavior);
	int32 Count = m_Keys.size();
	rStream.WriteNE(Count);
	for(int i = 0; i < Count; i++)
		m_Keys[i].Write(rStream);
	return true;
}

bool CEnvelope::Read(CInputStream& rStream)
{
	if(!rStream.IsReady())
		return false;
	CBoundedStreamReader Reader(rStream, PYREL_MAX_UNKNOWN_COUNT);
	int32 Pre, Post, Count;
	if(!Reader.ReadNE(Pre) || !Reader.ReadNE(Post) || !Reader.ReadNE(Count))
		return false;
	if(!Reader.PlausibleCount(Count, PYREL_KEY_SIZE))
		return false;
	m_PreBehavior = Pre;
	m_PostBehavior = Post;
	m_Keys.set_size(Count);
	for(int i = 0; i < Count; i++)
		if(!m_Keys[i].Read(rStream))
			return false;
	return true;
}

bool CScene::CSceneObject::Write(COutputStream& rStream) const
{
	if(!rStream.IsReady())
		return false;
	rStream.WriteNE(m_ObjectType);
	rStream.WriteNE(m_MotionType);
	CScene::WriteString(rStream, m_TargetObject);
	rStream.WriteNE(m_TargetFlags);
	CScene::WriteString(rStream, m_ObjectName);
	CScene::WriteString(rStream, m_LoadObjectName);
	int32 Count = m_Channels.size();
	rStream.WriteNE(Count);
	for(int i = 0; i < Count; i++)
		m_Channels[i].Write(rStream);
	return true;
}

bool CScene::CSceneObject::Read(CInputStream& rStream)
{
	if(!rStream.IsReady())
		return false;
	CBoundedStreamReader Reader(rStream, PYREL_MAX_UNKNOWN_COUNT);
	if(!Reader.ReadNE(m_ObjectType) || !Reader.ReadNE(m_MotionType))
		return false;
	if(!ReadStringChecked(Reader, m_TargetObject))
		return false;
	if(!Reader.ReadNE(m_TargetFlags))
		return false;
	if(!ReadStringChecked(Reader, m_ObjectName) || !ReadStringChecked(Reader, m_LoadObjectName))
		return false;
	int32 Count;
	if(!Reader.ReadNE(Count) || !Reader.PlausibleCount(Count, PYREL_ENVELOPE_MIN_SIZE))
		return false;
	m_Channels.set_size(Count);
	for(int i = 0; i < Count; i++)
		if(!m_Channels[i].Read(rStream))
			return false;
	return true;
}

void CScene::WriteString(COutputStream& rStream, const CString& Str)
{
	if(!rStream.IsReady())
		return;
	int32 n = Str.Len() + 1;
	rStream.WriteNE(n);
	rStream.Write(Str.GetData(), n);
}

void CScene::ReadString(CInputStream& rStream, CString& rStr)
{
	if(!rStream.IsReady())
		return;
	CBoundedStreamReader Reader(rStream, PYREL_MAX_UNKNOWN_COUNT);
	if(!ReadStringChecked(Reader, rStr))
		dbg_msg("CScene::ReadString", "broken string length, string left unchanged");
}

void CScene::WriteInt32Array(COutputStream& rStream, const array<int>& rArray)
{
	if(!rStream.IsReady())
		return;
	int32 Count = rArray.size();
	rStream.WriteNE(Count);
	for(int i = 0; i < Count; i++)
		rStream.WriteNE((int32)rArray[i]);
}

void CScene::ReadInt32Array(CInputStream& rStream, array<int>& rArray)
{
	if(!rStream.IsReady())
		return;
	CBoundedStreamReader Reader(rStream, PYREL_MAX_UNKNOWN_COUNT);
	if(!ReadInt32ArrayChecked(Reader, rArray))
		dbg_msg("CScene::ReadInt32Array", "broken count, array left unchanged");
}

bool CScene::WritePyrel(COutputStream& rStream) const
{
	if(!rStream.IsReady())
		return false;
	rStream.WriteNE((int32)PYREL_VERSION_1_0);
	WriteInt32Array(rStream, m_liCameras);
	int32 Count = m_lpObjects.size();
	rStream.WriteNE(Count);
	for(int i = 0; i < Count; i++)
		m_lpObjects[i]->Write(rStream);
	return true;
}

bool CScene::ReadPyrel(CInputStream& rStream)
{
	if(!rStream.IsReady())
		return false;

	// The records tell what is left by the position, which not every source has.
	CCountingReader Counted(rStream);
	CBoundedStreamReader Reader(Counted, PYREL_MAX_UNKNOWN_COUNT);
	int32 Version = 0;
	if(!Reader.ReadNE(Version) || Version != PYREL_VERSION_1_0)
	{
		dbg_msg("CScene::ReadPyrel", "Error wrong version!\n");
		return false;
	}

	// Items left from earlier content would leak and stale index lists would
	// point into the new items.
	Clear();

	array<int> Cameras;
	int32 Count = 0;
	bool Ok = ReadInt32ArrayChecked(Reader, Cameras) && Reader.ReadNE(Count) &&
		Reader.PlausibleCount(Count, PYREL_OBJECT_MIN_SIZE);
	for(int i = 0; Ok && i < Count; i++)
	{
		CSceneObject* pObject = new CSceneObject(this);
		m_lpObjects.add(pObject);
		Ok = pObject->Read(Counted);
	}
	for(int i = 0; Ok && i < Cameras.size(); i++)
		Ok = Cameras[i] >= 0 && Cameras[i] < m_lpObjects.size();
	if(!Ok)
	{
		dbg_msg("CScene::ReadPyrel", "broken or truncated data");
		Clear();
		return false;
	}
	m_liCameras = Cameras;
	return true;
}

} // namespace Strativ
