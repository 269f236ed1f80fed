// The show's timeline: tracks of keys on the music's beats, their
// evaluation, the text file they live in, and the document that edits them
// with a history.
//
// Sections, in this order (tests in tests/unit/test_timeline.cpp unless named):
//   Interpolations      the curve of each span kind (TimelineEvaluate)
//   Keys                a key and its handles
//   Tracks              evaluation in seconds, the span search and its hint,
//                       bezier spans (TimelineEvaluate; the still life's
//                       camera against the constants in tests/gl/test_frames.cpp)
//   Numbers             the container format's numbers, shortest texts that
//                       read back exactly (TimelineNumbers)
//   The timeline        tracks by name, equality
//   Writing, Reading    the canonical layout and the strict reader with line
//                       numbers (TimelineFile; the fuzz target
//                       tests/fuzz/fuzz_timeline.cpp and its regressions)
//   Writing the file    temporary file and rename (AtomicWrite...)
//   The document        open, hand edits, edits, undo and redo, merge ids
//                       (CTimelineDocumentTest, TimelineDocument; the show's
//                       hot reload in tests/e2e/test_e2e_hotreload.cpp)
//   Track references    a production's cached handle to a track
#include <strativ/timeline.h>

#include <strativ/container.h>

#include <shared/base/system.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_set>

namespace Strativ
{

CTimelineDocument* g_pShowTimeline = nullptr;

// ---------------------------------------------------------------------------
// Interpolations

namespace
{

const char* const gs_apInterpNames[NUM_TIMELINE_INTERPS] = {
	"step", "linear", "smooth", "ramp", "ramp4", "ease2", "ease4", "bezier"};

// Two keys closer than this are one key (the editor's and the file's "same beat").
const float KEY_BEAT_TOLERANCE = 1e-4f;

// The productions' ease in and out (their smoothcurve), repeated here so that
// the engine does not depend on a production and a track gives the very same
// floats as the code it replaces.
//
// The powers are read through volatile so that the compiler does not turn
// powf(a, 2) into a * a, which differs from the library's powf in the last
// bit now and then.
const volatile float gs_aEasePowers[2] = {2.0f, 4.0f};

float SmoothCurve(float a, float power)
{
	if(a < 0.5f)
		return 0.5f * powf(2.0f * a, power);
	return powf((a - 0.5f) * -2.0f + 1.0f, power) * -0.5f + 1.0f;
}

bool SameBits(float a, float b)
{
	return memcmp(&a, &b, sizeof(float)) == 0;
}

bool SameBits(const vec3& a, const vec3& b)
{
	return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

bool IsZero(const vec3& v)
{
	return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

} // namespace

const char* TimelineInterpName(int Interp)
{
	if(Interp < 0 || Interp >= NUM_TIMELINE_INTERPS)
		return "?";
	return gs_apInterpNames[Interp];
}

int TimelineInterpFromName(const char* pName)
{
	if(!pName)
		return -1;
	for(int i = 0; i < NUM_TIMELINE_INTERPS; i++)
		if(strcmp(pName, gs_apInterpNames[i]) == 0)
			return i;
	return -1;
}

float TimelineCurve(int Interp, float f)
{
	switch(Interp)
	{
	case TIMELINE_INTERP_STEP: return 0.0f;
	case TIMELINE_INTERP_SMOOTH: return 3.0f * f * f - 2.0f * f * f * f;
	case TIMELINE_INTERP_RAMP: return f * f;
	case TIMELINE_INTERP_RAMP4: return f * f * f * f;
	case TIMELINE_INTERP_EASE2: return SmoothCurve(f, gs_aEasePowers[0]);
	case TIMELINE_INTERP_EASE4: return SmoothCurve(f, gs_aEasePowers[1]);
	default: return f; // linear; bezier has no shape of its own
	}
}

// ---------------------------------------------------------------------------
// Keys

CTimelineKey::CTimelineKey() : m_Beat(0.0f), m_Value(0.0f, 0.0f, 0.0f), m_Interp(TIMELINE_INTERP_LINEAR), m_InBeats(0.0f),
							   m_InValue(0.0f, 0.0f, 0.0f), m_OutBeats(0.0f), m_OutValue(0.0f, 0.0f, 0.0f)
{
}

CTimelineKey::CTimelineKey(float Beat, float Value, int Interp) : CTimelineKey()
{
	m_Beat = Beat;
	m_Value = vec3(Value, 0.0f, 0.0f);
	m_Interp = Interp;
}

CTimelineKey::CTimelineKey(float Beat, vec3 Value, int Interp) : CTimelineKey()
{
	m_Beat = Beat;
	m_Value = Value;
	m_Interp = Interp;
}

bool CTimelineKey::HasHandles() const
{
	return m_InBeats != 0.0f || m_OutBeats != 0.0f || !IsZero(m_InValue) || !IsZero(m_OutValue);
}

// Bit for bit, so that a round trip through the file that turned -0 into 0
// or lost the last bit of a value does not pass for equal.
bool CTimelineKey::operator==(const CTimelineKey& Other) const
{
	return SameBits(m_Beat, Other.m_Beat) && SameBits(m_Value, Other.m_Value) && m_Interp == Other.m_Interp &&
		SameBits(m_InBeats, Other.m_InBeats) && SameBits(m_InValue, Other.m_InValue) &&
		SameBits(m_OutBeats, Other.m_OutBeats) && SameBits(m_OutValue, Other.m_OutValue);
}

// ---------------------------------------------------------------------------
// Tracks

namespace
{

// The cubic from A to B in (time, value), through A + A's out handle and
// B + B's in handle, at the span's progress f. The handles' times are taken
// as parts of the span and held inside it, so that time only grows along the
// curve and one curve point belongs to every f. The parameter is found by
// Newton steps kept inside a shrinking bracket (a bisection step whenever
// Newton would leave it), 40 rounds at most: enough for bisection alone to
// reach the float's precision many times over.
vec3 EvaluateBezier(const CTimelineKey& A, const CTimelineKey& B, float f, bool bVector)
{
	if(f <= 0.0f)
		return A.m_Value;
	if(f >= 1.0f)
		return B.m_Value;
	const double SpanBeats = (double)B.m_Beat - (double)A.m_Beat;
	const double x1 = clamp((double)A.m_OutBeats / SpanBeats, 0.0, 1.0);
	const double x2 = clamp(1.0 + (double)B.m_InBeats / SpanBeats, 0.0, 1.0);
	const double Target = f;

	double Lo = 0.0, Hi = 1.0, u = Target;
	for(int Round = 0; Round < 40; Round++)
	{
		const double v = 1.0 - u;
		const double x = 3.0 * v * v * u * x1 + 3.0 * v * u * u * x2 + u * u * u;
		const double Error = x - Target;
		if(fabs(Error) < 1e-13)
			break;
		if(Error < 0.0)
			Lo = u;
		else
			Hi = u;
		const double Slope = 3.0 * v * v * x1 + 6.0 * v * u * (x2 - x1) + 3.0 * u * u * (1.0 - x2);
		double Next = Slope > 0.0 ? u - Error / Slope : -1.0;
		if(!(Next > Lo && Next < Hi))
			Next = 0.5 * (Lo + Hi);
		if(Next == u)
			break;
		u = Next;
	}

	const double v = 1.0 - u;
	const double b0 = v * v * v, b1 = 3.0 * v * v * u, b2 = 3.0 * v * u * u, b3 = u * u * u;
	const int NumComponents = bVector ? 3 : 1;
	vec3 Result(0.0f, 0.0f, 0.0f);
	for(int c = 0; c < NumComponents; c++)
	{
		const double a = A.m_Value[c], b = B.m_Value[c];
		const double p1 = a + (double)A.m_OutValue[c];
		const double p2 = b + (double)B.m_InValue[c];
		Result[c] = (float)(a * b0 + p1 * b1 + p2 * b2 + b * b3);
	}
	return Result;
}

} // namespace

CTimelineTrack::CTimelineTrack() : m_bVector(false), m_Default(0.0f, 0.0f, 0.0f) {}

vec3 CTimelineTrack::Evaluate(float Seconds, float BeatsPerSecond) const
{
	return Evaluate(Seconds, BeatsPerSecond, nullptr);
}

vec3 CTimelineTrack::Evaluate(float Seconds, float BeatsPerSecond, int* pSpanHint) const
{
	const size_t NumKeys = m_lKeys.size();
	if(NumKeys == 0)
		return m_Default;
	const CTimelineKey* pKeys = m_lKeys.data();
	// A NaN time compares false everywhere and lands on the first key.
	if(!(Seconds >= pKeys[0].m_Beat / BeatsPerSecond))
		return pKeys[0].m_Value;
	if(Seconds >= pKeys[NumKeys - 1].m_Beat / BeatsPerSecond)
		return pKeys[NumKeys - 1].m_Value;

	// The span [Lo, Lo + 1] with t(Lo) <= Seconds < t(Lo + 1), t(k) = beat
	// k / bps: the hinted span or the next, else a binary search in beats
	// (one multiplication instead of a division per step) put right in
	// seconds, where the rounding of the two may differ by a key.
	auto Time = [&](size_t k) { return pKeys[k].m_Beat / BeatsPerSecond; };
	size_t Lo = 0;
	const int Hint = pSpanHint ? *pSpanHint : -1;
	if(Hint >= 0 && (size_t)Hint + 1 < NumKeys && Time(Hint) <= Seconds && Seconds < Time(Hint + 1))
		Lo = Hint;
	else if(Hint >= 0 && (size_t)Hint + 2 < NumKeys && Time(Hint + 1) <= Seconds && Seconds < Time(Hint + 2))
		Lo = Hint + 1;
	else
	{
		const float Beat = Seconds * BeatsPerSecond;
		const CTimelineKey* pBase = pKeys;
		size_t Length = NumKeys;
		while(Length > 1)
		{
			const size_t Half = Length / 2;
			pBase = pBase[Half].m_Beat <= Beat ? pBase + Half : pBase;
			Length -= Half;
		}
		Lo = std::min((size_t)(pBase - pKeys), NumKeys - 2);
		while(Lo > 0 && Time(Lo) > Seconds)
			Lo--;
		while(Lo + 2 < NumKeys && Time(Lo + 1) <= Seconds)
			Lo++;
	}
	if(pSpanHint)
		*pSpanHint = (int)Lo;

	const CTimelineKey& A = pKeys[Lo];
	const CTimelineKey& B = pKeys[Lo + 1];
	if(A.m_Interp == TIMELINE_INTERP_STEP)
		return A.m_Value;
	// The same arithmetic, in the same order, as an effect's progress through
	// its window: start = beat / bps, amount = (t - start) / (end - start).
	const float t0 = A.m_Beat / BeatsPerSecond;
	const float t1 = B.m_Beat / BeatsPerSecond;
	const float f = clamp((Seconds - t0) / (t1 - t0), 0.0f, 1.0f);
	if(A.m_Interp == TIMELINE_INTERP_BEZIER)
		return EvaluateBezier(A, B, f, m_bVector);
	return mix(A.m_Value, B.m_Value, TimelineCurve(A.m_Interp, f));
}

std::string CTimelineTrack::Group() const
{
	const size_t Dot = m_Name.find('.');
	return Dot == std::string::npos ? m_Name : m_Name.substr(0, Dot);
}

bool CTimelineTrack::Window(float BeatsPerSecond, float* pStart, float* pEnd) const
{
	if(m_lKeys.empty())
		return false;
	*pStart = m_lKeys.front().m_Beat / BeatsPerSecond;
	*pEnd = m_lKeys.back().m_Beat / BeatsPerSecond;
	return true;
}

int CTimelineTrack::FindKey(float Beat) const
{
	// The first key not below Beat - tolerance; the closest of it and the
	// next one within the tolerance.
	auto It = std::lower_bound(m_lKeys.begin(), m_lKeys.end(), Beat - KEY_BEAT_TOLERANCE,
		[](const CTimelineKey& Key, float b) { return Key.m_Beat < b; });
	int Best = -1;
	float BestDistance = 0.0f;
	for(; It != m_lKeys.end() && It->m_Beat <= Beat + KEY_BEAT_TOLERANCE; ++It)
	{
		const float Distance = fabsf(It->m_Beat - Beat);
		if(Best < 0 || Distance < BestDistance)
		{
			Best = (int)(It - m_lKeys.begin());
			BestDistance = Distance;
		}
	}
	return Best;
}

int CTimelineTrack::SetKey(const CTimelineKey& Key)
{
	const int Existing = FindKey(Key.m_Beat);
	if(Existing >= 0)
	{
		m_lKeys[Existing] = Key;
		return Existing;
	}
	auto It = std::upper_bound(m_lKeys.begin(), m_lKeys.end(), Key.m_Beat,
		[](float b, const CTimelineKey& Other) { return b < Other.m_Beat; });
	It = m_lKeys.insert(It, Key);
	return (int)(It - m_lKeys.begin());
}

void CTimelineTrack::SortKeys()
{
	std::stable_sort(m_lKeys.begin(), m_lKeys.end(),
		[](const CTimelineKey& a, const CTimelineKey& b) { return a.m_Beat < b.m_Beat; });
}

// The kind of a track without keys is the production's business, not the
// file's (the file cannot say it), and so is the default: neither counts.
bool CTimelineTrack::operator==(const CTimelineTrack& Other) const
{
	if(m_Name != Other.m_Name || m_lKeys != Other.m_lKeys)
		return false;
	return m_lKeys.empty() || m_bVector == Other.m_bVector;
}

// ---------------------------------------------------------------------------
// Numbers as the container format reads and writes them

namespace
{

const float TWO_TO_31 = 2147483648.0f;
const int MAX_FRACTION_DIGITS = 18; // the format drops digits past the eighteenth

const uint64_t gs_aPowersOf10[MAX_FRACTION_DIGITS + 1] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull,
	1000000ull, 10000000ull, 100000000ull, 1000000000ull, 10000000000ull, 100000000000ull, 1000000000000ull,
	10000000000000ull, 100000000000000ull, 1000000000000000ull, 10000000000000000ull, 100000000000000000ull,
	1000000000000000000ull};

// What the format's reader makes of the text [-]Integer.Fraction with
// Digits fraction digits (Digits 0: the int text [-]Integer, no point). The
// fraction stays below 2^63, where its conversion as a signed number is the
// same as the reader's unsigned one.
float ReadBack(bool bNegative, uint32_t Integer, uint64_t Fraction, int Digits)
{
	if(Digits == 0)
	{
		const uint32_t Bits = bNegative ? 0u - Integer : Integer;
		return (float)(int32_t)Bits;
	}
	return (bNegative ? -1.0f : 1.0f) *
		((float)(int32_t)Integer + (float)(int64_t)Fraction / (float)(int64_t)gs_aPowersOf10[Digits]);
}

// The shortest text the format reads back as Value (the same bits), with a
// point unless bAllowInt, into pBuf (none: only whether there is one); false
// when there is none. The integer part is the value's own (the reader's sum
// only rounds towards the value from there). For each count of fraction
// digits the fraction whose float over the divisor's float comes closest is
// tried, then its neighbours at the float spacing of the fraction (past 2^24
// neighbouring integers are one float) on the side of the value: the reading
// grows with the fraction, so the first one past the value ends the search.
bool FormatExact(float Value, bool bAllowInt, char* pBuf, int BufSize)
{
	if(!std::isfinite(Value) || fabsf(Value) > TWO_TO_31)
		return false;
	const bool bNegative = std::signbit(Value);
	const float Magnitude = fabsf(Value);
	// The integer part is a signed 32-bit number in the reader: 2^31 itself
	// is only reached from below (2147483647 reads as 2^31).
	const uint32_t Integer = (uint32_t)std::min<double>(floor((double)Magnitude), 2147483647.0);

	char aText[48];
	auto Done = [&]() {
		if(!pBuf)
			return true;
		if(str_length(aText) >= BufSize)
			return false;
		str_copy(pBuf, aText, BufSize);
		return true;
	};

	if(bAllowInt && SameBits(ReadBack(bNegative, Integer, 0, 0), Value))
	{
		if(pBuf)
			str_format(aText, sizeof(aText), "%s%u", bNegative ? "-" : "", Integer);
		return Done();
	}
	const double Rest = (double)Magnitude - Integer;
	for(int Digits = 1; Digits <= MAX_FRACTION_DIGITS; Digits++)
	{
		const int64_t Divisor = (int64_t)gs_aPowersOf10[Digits];
		const double Wanted = Rest * (double)(float)Divisor;
		int64_t Fraction = std::min<int64_t>(std::max<int64_t>((int64_t)floor(Wanted + 0.5), 0), Divisor - 1);
		int64_t Step = 1;
		if(Fraction >= (1 << 24))
		{
			const float AsFloat = (float)Fraction;
			Step = (int64_t)(nextafterf(AsFloat, INFINITY) - AsFloat);
		}
		float Read = fabsf(ReadBack(bNegative, Integer, (uint64_t)Fraction, Digits));
		const int64_t Direction = Read < Magnitude ? Step : -Step;
		for(int Try = 0; Try < 4 && !SameBits(Read, Magnitude); Try++)
		{
			if((Direction > 0 && Read > Magnitude) || (Direction < 0 && Read < Magnitude))
				break;
			Fraction += Direction;
			if(Fraction < 0 || Fraction >= Divisor)
				break;
			Read = fabsf(ReadBack(bNegative, Integer, (uint64_t)Fraction, Digits));
		}
		if(!SameBits(Read, Magnitude) || Fraction < 0 || Fraction >= Divisor)
			continue;
		if(pBuf)
			str_format(aText, sizeof(aText), "%s%u.%0*lld", bNegative ? "-" : "", Integer, Digits,
				(long long)Fraction);
		return Done();
	}
	return false;
}

} // namespace

bool CTimeline::WritableNumber(float Value)
{
	return FormatExact(Value, false, nullptr, 0);
}

bool CTimeline::FormatNumber(float Value, char* pBuf, int BufSize)
{
	return FormatExact(Value, false, pBuf, BufSize);
}

bool CTimeline::FormatBeat(float Beat, char* pBuf, int BufSize)
{
	return FormatExact(Beat, true, pBuf, BufSize);
}

bool CTimeline::ValidTrackName(const char* pName)
{
	if(!pName || !*pName)
		return false;
	bool bPartEmpty = true;
	for(const char* p = pName; *p; p++)
	{
		const char c = *p;
		if(c == '.')
		{
			if(bPartEmpty)
				return false;
			bPartEmpty = true;
		}
		else if((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
			bPartEmpty = false;
		else
			return false;
	}
	return !bPartEmpty;
}

// ---------------------------------------------------------------------------
// The timeline

CTimeline::CTimeline() : m_Bpm(DEFAULT_BPM) {}

int CTimeline::FindTrack(const char* pName) const
{
	for(size_t t = 0; t < m_lTracks.size(); t++)
		if(m_lTracks[t].m_Name == pName)
			return (int)t;
	return -1;
}

const CTimelineTrack* CTimeline::Track(const char* pName) const
{
	const int Index = FindTrack(pName);
	return Index < 0 ? nullptr : &m_lTracks[Index];
}

CTimelineTrack* CTimeline::Track(const char* pName)
{
	const int Index = FindTrack(pName);
	return Index < 0 ? nullptr : &m_lTracks[Index];
}

CTimelineTrack* CTimeline::AddTrack(const char* pName, bool bVector, vec3 Default)
{
	CTimelineTrack* pTrack = Track(pName);
	if(pTrack)
		return pTrack;
	m_lTracks.emplace_back();
	pTrack = &m_lTracks.back();
	pTrack->m_Name = pName;
	pTrack->m_bVector = bVector;
	pTrack->m_Default = Default;
	return pTrack;
}

bool CTimeline::operator==(const CTimeline& Other) const
{
	return m_Bpm == Other.m_Bpm && m_lTracks == Other.m_lTracks;
}

// ---------------------------------------------------------------------------
// Writing

namespace
{

// A number the writer cannot reach never gets into a document (its edits
// refuse it); should one be here anyway, it is written as nothing better
// than a number the reader takes.
void AppendNumber(std::string* pOut, float Value, bool bBeat)
{
	char aBuf[64];
	if(!FormatExact(Value, bBeat, aBuf, sizeof(aBuf)))
		str_copy(aBuf, bBeat ? "0" : "0.0", sizeof(aBuf));
	pOut->append(aBuf);
}

void AppendValue(std::string* pOut, const vec3& Value, bool bVector)
{
	if(!bVector)
	{
		AppendNumber(pOut, Value.x, false);
		return;
	}
	pOut->push_back('(');
	for(int c = 0; c < 3; c++)
	{
		if(c)
			pOut->push_back(' ');
		AppendNumber(pOut, Value[c], false);
	}
	pOut->push_back(')');
}

} // namespace

std::string CTimeline::Write() const
{
	std::string Out;
	char aBuf[32];
	Out += "timeline {\n";
	str_format(aBuf, sizeof(aBuf), "\tbpm %d\n", m_Bpm);
	Out += aBuf;
	for(const CTimelineTrack& Track : m_lTracks)
	{
		Out += "\ttrack \"";
		Out += Track.m_Name;
		Out += "\" {\n";
		for(const CTimelineKey& Key : Track.m_lKeys)
		{
			Out += "\t\tkey ";
			AppendNumber(&Out, Key.m_Beat, true);
			Out += ' ';
			AppendValue(&Out, Key.m_Value, Track.m_bVector);
			Out += ' ';
			Out += TimelineInterpName(Key.m_Interp);
			if(Key.m_Interp == TIMELINE_INTERP_BEZIER || Key.HasHandles())
			{
				Out += ' ';
				AppendNumber(&Out, Key.m_InBeats, true);
				Out += ' ';
				AppendValue(&Out, Key.m_InValue, Track.m_bVector);
				Out += ' ';
				AppendNumber(&Out, Key.m_OutBeats, true);
				Out += ' ';
				AppendValue(&Out, Key.m_OutValue, Track.m_bVector);
			}
			Out += '\n';
		}
		Out += "\t}\n";
	}
	Out += "}\n";
	return Out;
}

// ---------------------------------------------------------------------------
// Reading

namespace
{

// The container format's tokenizer, for one line at a time.
class CLineTokenizer : public CContainerReader
{
public:
	int32 Parse(const char* pLine, CVariant* pValues, int32* pNumValues)
	{
		return ParseVariants((const int8*)pLine, pValues, pNumValues);
	}
};

enum
{
	TOKEN_WORD = 0, // a bare identifier
	TOKEN_QUOTED,
	TOKEN_NUMBER,
	TOKEN_VECTOR,
};

struct SToken
{
	int m_Kind;
	const char* m_pStart; // the raw text
	int m_Length;
	int m_Components; // of a vector
};

enum
{
	MAX_LINE_TOKENS = 12, // a key line has 8; more are only counted
};

// One line split the way the format's tokenizer splits it, keeping what the
// tokenizer drops: the raw text of every value (it skips odd bytes inside
// words), where the line opens or closes a scope and what follows there.
struct SLine
{
	SToken m_aTokens[MAX_LINE_TOKENS];
	int m_NumTokens;
	int m_Scope; // 1 opens, -1 closes, 0 neither
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The raw text of a value for a message: at most 40 bytes, odd bytes as '?'.
std::string Shown(const char* pStart, int Length)
{
	std::string s = "'";
	const int Shown = std::min(Length, 40);
	for(int i = 0; i < Shown; i++)
	{
		const unsigned char c = (unsigned char)pStart[i];
		s += (c >= 32 && c < 127) ? (char)c : '?';
	}
	if(Length > Shown)
		s += "...";
	s += "'";
	return s;
}

std::string Shown(const SToken& Token)
{
	return Shown(Token.m_pStart, Token.m_Length);
}

// A number as the tokenizer takes it: '-'? digits ('.' digits?)?, ended by a
// blank, the line's end or (in a vector) ')'. Stricter than the format: a
// sign without digits before the point is refused, and so is an integer
// part beyond 2^31 - 1, which the format silently wraps around.
bool ScanNumber(const char*& p, bool bInVector, std::string* pError)
{
	const char* pStart = p;
	if(*p == '-')
		p++;
	const char* pDigits = p;
	uint64_t Integer = 0;
	while(IsDigit(*p))
	{
		if(Integer <= 2147483647u)
			Integer = Integer * 10 + (uint64_t)(*p - '0');
		p++;
	}
	const bool bHasDigits = p > pDigits;
	if(*p == '.')
	{
		p++;
		while(IsDigit(*p))
			p++;
	}
	const char* pEnd = p;
	const bool bEnded = *p == 0 || IsBlank(*p) || (bInVector && *p == ')');
	if(!bEnded)
	{
		while(*pEnd && !IsBlank(*pEnd) && !(bInVector && *pEnd == ')'))
			pEnd++;
		*pError = "syntax error: bad number " + Shown(pStart, (int)(pEnd - pStart));
		return false;
	}
	if(!bHasDigits)
	{
		*pError = "syntax error: bad number " + Shown(pStart, (int)(pEnd - pStart));
		return false;
	}
	if(Integer > 2147483647u)
	{
		*pError = "number " + Shown(pStart, (int)(pEnd - pStart)) + " is beyond 2^31";
		return false;
	}
	return true;
}

bool ScanLine(const char* pLine, SLine* pOut, std::string* pError)
{
	pOut->m_NumTokens = 0;
	pOut->m_Scope = 0;
	int NumTokens = 0;
	auto Add = [&](int Kind, const char* pStart, const char* pEnd, int Components) {
		if(NumTokens < MAX_LINE_TOKENS)
			pOut->m_aTokens[NumTokens] = SToken{Kind, pStart, (int)(pEnd - pStart), Components};
		NumTokens++;
	};

	const char* p = pLine;
	for(;;)
	{
		while(IsBlank(*p))
			p++;
		const char c = *p;
		if(c == 0 || c == '/')
			break;
		if(c == '{' || c == '}')
		{
			// The tokenizer stops reading at a brace; this file's layout wants
			// nothing after it either.
			pOut->m_Scope = c == '{' ? 1 : -1;
			const char* pRest = p + 1;
			while(IsBlank(*pRest))
				pRest++;
			if(*pRest)
			{
				const char* pEnd = pRest + strlen(pRest);
				*pError = std::string("text after '") + c + "': " + Shown(pRest, (int)(pEnd - pRest));
				return false;
			}
			break;
		}
		const char* pStart = p;
		if(c == '"')
		{
			p++;
			while(*p && *p != '"')
				p++;
			if(!*p)
			{
				*pError = "syntax error: a quoted text without its closing '\"'";
				return false;
			}
			if(p - pStart - 1 > CContainerReader::MAX_TEXT_LENGTH)
			{
				*pError = "syntax error: a text longer than 16383 characters";
				return false;
			}
			p++;
			Add(TOKEN_QUOTED, pStart + 1, p - 1, 0);
		}
		else if(IsLetter(c))
		{
			int Kept = 0;
			while(*p && !IsBlank(*p))
			{
				if(IsLetter(*p) || IsDigit(*p))
					Kept++;
				p++;
			}
			if(Kept > CContainerReader::MAX_TEXT_LENGTH)
			{
				*pError = "syntax error: a word longer than 16383 characters";
				return false;
			}
			Add(TOKEN_WORD, pStart, p, 0);
		}
		else if(IsDigit(c) || c == '-')
		{
			if(!ScanNumber(p, false, pError))
				return false;
			Add(TOKEN_NUMBER, pStart, p, 0);
		}
		else if(c == '(')
		{
			p++;
			int Components = 0;
			for(;;)
			{
				while(IsBlank(*p))
					p++;
				if(*p == ')')
					break;
				if(!IsDigit(*p) && *p != '-')
				{
					*pError = "syntax error: bad vector " + Shown(pStart, (int)strlen(pStart));
					return false;
				}
				if(!ScanNumber(p, true, pError))
					return false;
				Components++;
			}
			p++; // ')'
			if(Components < 2 || Components > 4)
			{
				*pError = "syntax error: a vector of " + std::to_string(Components) + " numbers";
				return false;
			}
			// The tokenizer swallows the byte after ')' unseen.
			if(*p && !IsBlank(*p))
			{
				*pError = "syntax error: text right after ')' in " + Shown(pStart, (int)strlen(pStart));
				return false;
			}
			Add(TOKEN_VECTOR, pStart, p, Components);
		}
		else
		{
			*pError = "syntax error: unexpected " + Shown(p, 1);
			return false;
		}
	}
	pOut->m_NumTokens = NumTokens;
	return true;
}

bool IsWord(const SToken& Token, const char* pWord)
{
	return Token.m_Kind == TOKEN_WORD && (int)strlen(pWord) == Token.m_Length &&
		memcmp(Token.m_pStart, pWord, Token.m_Length) == 0;
}

struct SReadKey
{
	CTimelineKey m_Key;
	int m_Line;
};

struct SReadTrack
{
	CTimelineTrack m_Track;
	bool m_bKindKnown; // from the template, or from the first key
	std::vector<SReadKey> m_lKeys;
};

class CTimelineReader
{
public:
	CTimelineReader(const CTimeline* pTemplate) : m_pTemplate(pTemplate) {}

	bool Read(const char* pText, size_t Size, CTimeline* pOut, std::string* pError, std::string* pWarnings);

private:
	enum
	{
		STATE_BEFORE = 0,
		STATE_TIMELINE,
		STATE_TRACK,
		STATE_AFTER,
	};

	bool Line(const SLine& Line, const CVariant* pValues);
	bool TimelineLine(const SLine& Line, const CVariant* pValues);
	bool KeyLine(const SLine& Line, const CVariant* pValues);
	bool Number(const SLine& Line, const CVariant* pValues, int Index, const char* pWhat, float* pOut);
	bool Value(const SLine& Line, const CVariant* pValues, int Index, const char* pWhat, vec3* pOut);
	bool Fail(const std::string& What)
	{
		m_Error = What;
		return false;
	}
	void Finish(CTimeline* pOut);

	const CTimeline* m_pTemplate;
	int m_State = STATE_BEFORE;
	int m_LineNumber = 0;
	int m_Bpm = CTimeline::DEFAULT_BPM;
	int m_BpmLine = 0;
	std::vector<SReadTrack> m_lTracks;
	std::unordered_set<std::string> m_Names;
	std::string m_Error;
	std::string m_Warnings;
};

bool CTimelineReader::Read(const char* pText, size_t Size, CTimeline* pOut, std::string* pError,
	std::string* pWarnings)
{
	std::vector<char> aLine(CContainerReader::MAX_LINE_LENGTH);
	CLineTokenizer Tokenizer;
	size_t Pos = 0;
	// A byte order mark some editors put at the start is no part of the text.
	if(Size >= 3 && memcmp(pText, "\xEF\xBB\xBF", 3) == 0)
		Pos = 3;

	bool bOk = true;
	while(Pos < Size && bOk)
	{
		// Lines end at LF, CR or CR LF (one end), as for the format's reader.
		size_t End = Pos;
		while(End < Size && pText[End] != '\n' && pText[End] != '\r')
			End++;
		const size_t Length = End - Pos;
		const char* pStart = pText + Pos;
		Pos = End;
		if(Pos < Size && pText[Pos] == '\r')
			Pos++;
		if(Pos < Size && pText[Pos] == '\n' && (Pos == End || pText[Pos - 1] == '\r'))
			Pos++;
		m_LineNumber++;

		if(Length >= (size_t)CContainerReader::MAX_LINE_LENGTH)
		{
			bOk = Fail("a line longer than 65535 characters");
			break;
		}
		if(memchr(pStart, 0, Length))
		{
			bOk = Fail("a NUL byte");
			break;
		}
		memcpy(aLine.data(), pStart, Length);
		aLine[Length] = 0;

		SLine Scanned;
		if(!ScanLine(aLine.data(), &Scanned, &m_Error))
		{
			bOk = false;
			break;
		}
		CVariant aValues[MAX_LINE_TOKENS];
		int32 NumValues = MAX_LINE_TOKENS;
		try
		{
			Tokenizer.Parse(aLine.data(), aValues, &NumValues);
		}
		catch(const char*)
		{
			bOk = Fail("syntax error");
			break;
		}
		if(NumValues != std::min<int>(Scanned.m_NumTokens, MAX_LINE_TOKENS))
		{
			bOk = Fail("syntax error");
			break;
		}
		bOk = Line(Scanned, aValues);
	}
	if(bOk && m_State != STATE_AFTER)
	{
		if(m_LineNumber == 0)
			m_LineNumber = 1;
		bOk = Fail(m_State == STATE_BEFORE ? "expected 'timeline {'" : "the text ends before its last '}'");
	}
	if(!bOk)
	{
		if(pError)
			*pError = "line " + std::to_string(m_LineNumber) + ": " + m_Error;
		return false;
	}
	Finish(pOut);
	if(pWarnings)
		*pWarnings = m_Warnings;
	if(pError)
		pError->clear();
	return true;
}

bool CTimelineReader::Line(const SLine& Line, const CVariant* pValues)
{
	if(Line.m_NumTokens == 0 && Line.m_Scope == 0)
		return true; // blank or a comment
	if(m_State == STATE_AFTER)
		return Fail("text after the last '}'");
	if(Line.m_Scope == 1 && Line.m_NumTokens == 0)
		return Fail("a lone '{' (it belongs at the end of the line it opens)");
	if(Line.m_Scope == -1)
	{
		if(Line.m_NumTokens > 0)
			return Fail("'}' must stand on a line of its own");
		if(m_State == STATE_BEFORE)
			return Fail("'}' without its '{'");
		m_State = m_State == STATE_TRACK ? STATE_TIMELINE : STATE_AFTER;
		return true;
	}
	if(m_State == STATE_BEFORE)
	{
		if(Line.m_NumTokens == 1 && IsWord(Line.m_aTokens[0], "timeline") && Line.m_Scope == 1)
		{
			m_State = STATE_TIMELINE;
			return true;
		}
		return Fail("expected 'timeline {'");
	}
	if(m_State == STATE_TIMELINE)
		return TimelineLine(Line, pValues);
	// Inside a track.
	if(IsWord(Line.m_aTokens[0], "key"))
	{
		if(Line.m_Scope == 1)
			return Fail("'{' after a key");
		return KeyLine(Line, pValues);
	}
	if(IsWord(Line.m_aTokens[0], "track"))
		return Fail("a track inside a track (a '}' missing before it?)");
	return Fail("expected 'key' or '}', not " + Shown(Line.m_aTokens[0]));
}

bool CTimelineReader::TimelineLine(const SLine& Line, const CVariant* pValues)
{
	const SToken& First = Line.m_aTokens[0];
	if(IsWord(First, "bpm"))
	{
		if(Line.m_Scope != 0)
			return Fail("'{' after bpm");
		if(Line.m_NumTokens < 2)
			return Fail("bpm without its value");
		if(Line.m_NumTokens > 2)
			return Fail("extra values after bpm");
		if(pValues[1].m_Type != CVariant::TYPE_INT || pValues[1].i < 1 || pValues[1].i > 1000)
			return Fail("bpm must be a whole number from 1 to 1000, not " + Shown(Line.m_aTokens[1]));
		if(m_BpmLine)
			return Fail("bpm given twice (first on line " + std::to_string(m_BpmLine) + ")");
		m_Bpm = pValues[1].i;
		m_BpmLine = m_LineNumber;
		return true;
	}
	if(IsWord(First, "track"))
	{
		if(Line.m_NumTokens < 2 || Line.m_aTokens[1].m_Kind != TOKEN_QUOTED)
			return Fail("a track needs its name in quotes");
		if(Line.m_NumTokens > 2)
			return Fail("extra values after the track's name");
		if(Line.m_Scope != 1)
			return Fail("expected '{' at the end of the track's line");
		const std::string Name(Line.m_aTokens[1].m_pStart, Line.m_aTokens[1].m_Length);
		if(!CTimeline::ValidTrackName(Name.c_str()))
			return Fail("invalid track name " + Shown(Line.m_aTokens[1]) +
				" (letters, digits and '_' joined by dots)");
		if(!m_Names.insert(Name).second)
			return Fail("track \"" + Name + "\" given twice");
		if((int)m_lTracks.size() >= CTimeline::MAX_TRACKS)
			return Fail("more than " + std::to_string((int)CTimeline::MAX_TRACKS) + " tracks");
		m_lTracks.emplace_back();
		SReadTrack& Track = m_lTracks.back();
		Track.m_Track.m_Name = Name;
		Track.m_bKindKnown = false;
		const CTimelineTrack* pKnown = m_pTemplate ? m_pTemplate->Track(Name.c_str()) : nullptr;
		if(pKnown)
		{
			Track.m_Track.m_bVector = pKnown->m_bVector;
			Track.m_Track.m_Default = pKnown->m_Default;
			Track.m_bKindKnown = true;
		}
		m_State = STATE_TRACK;
		return true;
	}
	if(IsWord(First, "key"))
		return Fail("a key outside a track");
	return Fail("expected 'bpm', 'track' or '}', not " + Shown(First));
}

bool CTimelineReader::Number(const SLine& Line, const CVariant* pValues, int Index, const char* pWhat, float* pOut)
{
	const SToken& Token = Line.m_aTokens[Index];
	if(Token.m_Kind == TOKEN_VECTOR)
		return Fail(std::string("a vector where a number belongs (") + pWhat + ")");
	if(Token.m_Kind != TOKEN_NUMBER)
		return Fail(std::string("expected a number (") + pWhat + "), not " + Shown(Token));
	*pOut = pValues[Index].GetFloat();
	if(!CTimeline::WritableNumber(*pOut))
		return Fail(std::string("the number ") + Shown(Token) + " cannot be written back");
	return true;
}

bool CTimelineReader::Value(const SLine& Line, const CVariant* pValues, int Index, const char* pWhat, vec3* pOut)
{
	SReadTrack& Track = m_lTracks.back();
	const SToken& Token = Line.m_aTokens[Index];
	if(!Track.m_bKindKnown && (Token.m_Kind == TOKEN_NUMBER || Token.m_Kind == TOKEN_VECTOR))
	{
		Track.m_Track.m_bVector = Token.m_Kind == TOKEN_VECTOR;
		Track.m_bKindKnown = true;
	}
	if(!Track.m_Track.m_bVector)
	{
		*pOut = vec3(0.0f, 0.0f, 0.0f);
		return Number(Line, pValues, Index, pWhat, &pOut->x);
	}
	if(Token.m_Kind == TOKEN_NUMBER)
		return Fail(std::string("a number where a vector belongs (") + pWhat + "; track \"" + Track.m_Track.m_Name +
			"\" holds vectors)");
	if(Token.m_Kind != TOKEN_VECTOR)
		return Fail(std::string("expected a vector (") + pWhat + "), not " + Shown(Token));
	if(Token.m_Components != 3)
		return Fail(std::string("expected a vector of 3 numbers (") + pWhat + "), not " + Shown(Token));
	*pOut = pValues[Index].GetVec3();
	for(int c = 0; c < 3; c++)
		if(!CTimeline::WritableNumber((*pOut)[c]))
			return Fail(std::string("the vector ") + Shown(Token) + " cannot be written back");
	return true;
}

bool CTimelineReader::KeyLine(const SLine& Line, const CVariant* pValues)
{
	const int n = Line.m_NumTokens;
	if(n < 4)
		return Fail("a key line needs a beat, a value and an interpolation (a value is missing)");
	if(n > 4 && n < 8)
		return Fail("a key's handles are four values (in beats, in value, out beats, out value)");
	if(n > 8)
		return Fail("extra values on a key line");
	SReadTrack& Track = m_lTracks.back();
	if((int)Track.m_lKeys.size() >= CTimeline::MAX_KEYS_PER_TRACK)
		return Fail("more than " + std::to_string((int)CTimeline::MAX_KEYS_PER_TRACK) + " keys in track \"" +
			Track.m_Track.m_Name + "\"");

	SReadKey Read;
	Read.m_Line = m_LineNumber;
	CTimelineKey& Key = Read.m_Key;
	if(!Number(Line, pValues, 1, "the key's beat", &Key.m_Beat) || !Value(Line, pValues, 2, "the key's value", &Key.m_Value))
		return false;
	const SToken& Interp = Line.m_aTokens[3];
	// The tokenizer drops odd bytes inside a word: the raw text is compared.
	Key.m_Interp = -1;
	if(Interp.m_Kind == TOKEN_WORD)
		for(int i = 0; i < NUM_TIMELINE_INTERPS; i++)
			if(IsWord(Interp, gs_apInterpNames[i]))
				Key.m_Interp = i;
	if(Key.m_Interp < 0)
		return Fail("unknown interpolation " + Shown(Interp) +
			" (step, linear, smooth, ramp, ramp4, ease2, ease4 or bezier)");
	if(n == 8)
	{
		if(!Number(Line, pValues, 4, "the in handle's beats", &Key.m_InBeats) ||
			!Value(Line, pValues, 5, "the in handle's value", &Key.m_InValue) ||
			!Number(Line, pValues, 6, "the out handle's beats", &Key.m_OutBeats) ||
			!Value(Line, pValues, 7, "the out handle's value", &Key.m_OutValue))
			return false;
	}
	Track.m_lKeys.push_back(Read);
	return true;
}

// Keys in time order, one per beat: of two at one beat the later line wins.
void CTimelineReader::Finish(CTimeline* pOut)
{
	int NumCollisions = 0;
	std::string FirstCollision;
	const int ExpectedBpm = m_pTemplate ? m_pTemplate->m_Bpm : (int)CTimeline::DEFAULT_BPM;
	if(m_BpmLine && m_Bpm != ExpectedBpm)
		m_Warnings += "line " + std::to_string(m_BpmLine) + ": bpm " + std::to_string(m_Bpm) +
			" is not the music's tempo " + std::to_string(ExpectedBpm) + "\n";

	CTimeline Result;
	Result.m_Bpm = m_Bpm;
	Result.m_lTracks.reserve(m_lTracks.size());
	for(SReadTrack& Read : m_lTracks)
	{
		std::stable_sort(Read.m_lKeys.begin(), Read.m_lKeys.end(),
			[](const SReadKey& a, const SReadKey& b) { return a.m_Key.m_Beat < b.m_Key.m_Beat; });
		std::vector<SReadKey> lKept;
		lKept.reserve(Read.m_lKeys.size());
		for(const SReadKey& Key : Read.m_lKeys)
		{
			if(!lKept.empty() && Key.m_Key.m_Beat - lKept.back().m_Key.m_Beat <= KEY_BEAT_TOLERANCE)
			{
				SReadKey& Kept = lKept.back();
				if(NumCollisions++ == 0)
				{
					char aBeat[64];
					FormatExact(Key.m_Key.m_Beat, true, aBeat, sizeof(aBeat));
					FirstCollision = "line " + std::to_string(std::max(Key.m_Line, Kept.m_Line)) +
						": two keys at beat " + aBeat + " in track \"" + Read.m_Track.m_Name +
						"\" (lines " + std::to_string(std::min(Key.m_Line, Kept.m_Line)) + " and " +
						std::to_string(std::max(Key.m_Line, Kept.m_Line)) + "); the later line wins";
				}
				if(Key.m_Line > Kept.m_Line)
					Kept = Key;
				continue;
			}
			lKept.push_back(Key);
		}
		Read.m_Track.m_lKeys.reserve(lKept.size());
		for(const SReadKey& Key : lKept)
			Read.m_Track.m_lKeys.push_back(Key.m_Key);
		Result.m_lTracks.push_back(std::move(Read.m_Track));
	}
	if(NumCollisions > 1)
		FirstCollision += " (and " + std::to_string(NumCollisions - 1) + " more keys at a beat taken)";
	if(NumCollisions)
		m_Warnings += FirstCollision + "\n";
	if(!m_Warnings.empty() && m_Warnings.back() == '\n')
		m_Warnings.pop_back();
	*pOut = std::move(Result);
}

} // namespace

bool CTimeline::Read(const char* pText, size_t Size, std::string* pError, std::string* pWarnings)
{
	return Read(pText, Size, pError, pWarnings, nullptr);
}

bool CTimeline::Read(const char* pText, size_t Size, std::string* pError, std::string* pWarnings,
	const CTimeline* pTemplate)
{
	CTimelineReader Reader(pTemplate);
	CTimeline Result;
	if(!Reader.Read(pText ? pText : "", pText ? Size : 0, &Result, pError, pWarnings))
		return false;
	*this = std::move(Result);
	return true;
}

// ---------------------------------------------------------------------------
// Writing the file

bool TimelineWriteFileAtomic(const char* pPath, const std::string& Text, std::string* pError)
{
	auto Failed = [&](const char* pWhat, int Error) {
		if(pError)
			*pError = std::string(pWhat) + " " + pPath + ": " + strerror(Error);
		return false;
	};

	// The temporary file sits beside the file, so that the rename stays
	// within one file system and is atomic.
	std::string Path(pPath);
	const size_t Slash = Path.rfind('/');
	const std::string Dir = Slash == std::string::npos ? "." : (Slash == 0 ? "/" : Path.substr(0, Slash));
	const std::string Base = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
	std::string Temp = (Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1)) + "." + Base + ".tmp-XXXXXX";
	std::vector<char> aTemp(Temp.begin(), Temp.end());
	aTemp.push_back(0);
	const int Fd = mkstemp(aTemp.data());
	if(Fd < 0)
		return Failed("cannot make a temporary file for", errno);

	// The file keeps the permissions it had (a new one gets the usual 0644).
	struct stat Old;
	fchmod(Fd, stat(pPath, &Old) == 0 ? (Old.st_mode & 07777) : 0644);

	size_t Done = 0;
	int Error = 0;
	while(Done < Text.size())
	{
		const ssize_t n = write(Fd, Text.data() + Done, Text.size() - Done);
		if(n < 0)
		{
			if(errno == EINTR)
				continue;
			Error = errno;
			break;
		}
		Done += (size_t)n;
	}
	if(!Error && fsync(Fd) != 0)
		Error = errno;
	if(close(Fd) != 0 && !Error)
		Error = errno;
	if(!Error && rename(aTemp.data(), pPath) != 0)
		Error = errno;
	if(Error)
	{
		unlink(aTemp.data());
		return Failed("cannot write", Error);
	}
	// The rename itself is made lasting with the folder's entry.
	const int DirFd = open(Dir.c_str(), O_RDONLY | O_DIRECTORY);
	if(DirFd >= 0)
	{
		fsync(DirFd);
		close(DirFd);
	}
	return true;
}

// ---------------------------------------------------------------------------
// The document

namespace
{

// Far above any file a person edits; a bigger one is refused unread.
const long MAX_FILE_SIZE = 64L << 20;
// Keys kept in the history at most, counting every step's whole timeline,
// so that a very large timeline keeps fewer steps instead of gigabytes.
const size_t MAX_HISTORY_KEYS = 4u << 20;

const char* BaseName(const std::string& Path)
{
	const size_t Slash = Path.rfind('/');
	return Path.c_str() + (Slash == std::string::npos ? 0 : Slash + 1);
}

enum
{
	FILE_READ = 0,
	FILE_MISSING,
	FILE_UNREADABLE,
};

int ReadWholeFile(const char* pPath, std::string* pOut, std::string* pError)
{
	FILE* pFile = fopen(pPath, "rb");
	if(!pFile)
	{
		if(errno == ENOENT)
			return FILE_MISSING;
		*pError = std::string("cannot be opened: ") + strerror(errno);
		return FILE_UNREADABLE;
	}
	pOut->clear();
	char aBuf[65536];
	size_t n;
	while((n = fread(aBuf, 1, sizeof(aBuf), pFile)) > 0)
	{
		if(pOut->size() + n > (size_t)MAX_FILE_SIZE)
		{
			fclose(pFile);
			*pError = "larger than 64 MB";
			return FILE_UNREADABLE;
		}
		pOut->append(aBuf, n);
	}
	const bool bFailed = ferror(pFile);
	fclose(pFile);
	if(bFailed)
	{
		*pError = "cannot be read";
		return FILE_UNREADABLE;
	}
	return FILE_READ;
}

size_t CountKeys(const CTimeline& Timeline)
{
	size_t n = 0;
	for(const CTimelineTrack& Track : Timeline.m_lTracks)
		n += Track.m_lKeys.size();
	return n;
}

bool KeyNumbersWritable(const CTimelineKey& Key, bool bVector, std::string* pWhat)
{
	const int NumComponents = bVector ? 3 : 1;
	auto Check = [&](float v, const char* pName) {
		if(CTimeline::WritableNumber(v))
			return true;
		char aBuf[64];
		str_format(aBuf, sizeof(aBuf), "%s %.9g", pName, v);
		*pWhat = aBuf;
		return false;
	};
	if(!Check(Key.m_Beat, "beat") || !Check(Key.m_InBeats, "in handle beats") ||
		!Check(Key.m_OutBeats, "out handle beats"))
		return false;
	for(int c = 0; c < NumComponents; c++)
		if(!Check(Key.m_Value[c], "value") || !Check(Key.m_InValue[c], "in handle value") ||
			!Check(Key.m_OutValue[c], "out handle value"))
			return false;
	return true;
}

// A scalar track's keys keep their unused components at zero, so that equal
// values compare equal.
void NormaliseKey(CTimelineKey* pKey, bool bVector)
{
	if(bVector)
		return;
	pKey->m_Value = vec3(pKey->m_Value.x, 0.0f, 0.0f);
	pKey->m_InValue = vec3(pKey->m_InValue.x, 0.0f, 0.0f);
	pKey->m_OutValue = vec3(pKey->m_OutValue.x, 0.0f, 0.0f);
}

std::string FormatBeatText(float Beat)
{
	char aBuf[64];
	if(!CTimeline::FormatBeat(Beat, aBuf, sizeof(aBuf)))
		str_format(aBuf, sizeof(aBuf), "%.9g", Beat);
	return aBuf;
}

} // namespace

CTimelineDocument::CTimelineDocument() : m_LastMergeId(0), m_Revision(0) {}

bool CTimelineDocument::KeyFits(const char* pTrack, const CTimelineKey& Key, bool bVector, std::string* pError) const
{
	auto Refuse = [&](const std::string& Why) {
		if(pError)
			*pError = Why;
		return false;
	};
	if(!CTimeline::ValidTrackName(pTrack))
		return Refuse(std::string("invalid track name '") + pTrack + "'");
	if(Key.m_Interp < 0 || Key.m_Interp >= NUM_TIMELINE_INTERPS)
		return Refuse("unknown interpolation " + std::to_string(Key.m_Interp));
	std::string What;
	if(!KeyNumbersWritable(Key, bVector, &What))
		return Refuse("the " + What + " cannot be written to the file (not finite, beyond 2^31 or too small)");
	return true;
}

bool CTimelineDocument::TrackKindFits(const char* pTrack, bool bVector, std::string* pError) const
{
	// The production fixes a track's kind; a track of the file alone gets
	// it from its keys.
	const CTimelineTrack* pKnown = m_Defaults.Track(pTrack);
	if(!pKnown)
	{
		pKnown = m_Timeline.Track(pTrack);
		if(pKnown && pKnown->m_lKeys.empty())
			pKnown = nullptr;
	}
	if(!pKnown || pKnown->m_bVector == bVector)
		return true;
	if(pError)
		*pError = std::string("track \"") + pTrack + "\" holds " + (pKnown->m_bVector ? "vectors" : "numbers");
	return false;
}

// The production's view of a timeline read or handed over: the music's tempo,
// every track the production has (empty when missing), the production's
// kinds and defaults, and a note of the tracks it does not know.
void CTimelineDocument::Adopt(CTimeline* pTimeline)
{
	pTimeline->m_Bpm = m_Defaults.m_Bpm;
	for(CTimelineTrack& Track : pTimeline->m_lTracks)
	{
		const CTimelineTrack* pKnown = m_Defaults.Track(Track.m_Name.c_str());
		if(pKnown)
		{
			Track.m_bVector = pKnown->m_bVector;
			Track.m_Default = pKnown->m_Default;
			continue;
		}
		if(std::find(m_lReportedTracks.begin(), m_lReportedTracks.end(), Track.m_Name) == m_lReportedTracks.end())
		{
			m_lReportedTracks.push_back(Track.m_Name);
			dbg_msg("timeline", "%s: track \"%s\" is not one the production uses; kept", BaseName(m_FileName),
				Track.m_Name.c_str());
		}
	}
	for(const CTimelineTrack& Known : m_Defaults.m_lTracks)
	{
		if(pTimeline->FindTrack(Known.m_Name.c_str()) >= 0)
			continue;
		CTimelineTrack* pTrack = pTimeline->AddTrack(Known.m_Name.c_str(), Known.m_bVector, Known.m_Default);
		pTrack->m_lKeys.clear();
	}
}

// Reads the file into *pTimeline (adopted). FILE_MISSING, FILE_UNREADABLE
// with the "timeline.txt line 12: ..." text in *pError, or FILE_READ.
int CTimelineDocument::ReadFile(CTimeline* pTimeline, std::string* pError)
{
	std::string Text, Why;
	const int Result = ReadWholeFile(m_FileName.c_str(), &Text, &Why);
	if(Result == FILE_MISSING)
		return FILE_MISSING;
	if(Result == FILE_UNREADABLE)
	{
		*pError = std::string(BaseName(m_FileName)) + " " + Why;
		return FILE_UNREADABLE;
	}
	std::string Warnings;
	if(!pTimeline->Read(Text.data(), Text.size(), &Why, &Warnings, &m_Defaults))
	{
		*pError = std::string(BaseName(m_FileName)) + " " + Why;
		return FILE_UNREADABLE;
	}
	size_t Start = 0;
	while(Start < Warnings.size())
	{
		size_t End = Warnings.find('\n', Start);
		if(End == std::string::npos)
			End = Warnings.size();
		dbg_msg("timeline", "%s %s", BaseName(m_FileName), Warnings.substr(Start, End - Start).c_str());
		Start = End + 1;
	}
	Adopt(pTimeline);
	return FILE_READ;
}

void CTimelineDocument::Open(const char* pFileName, const CTimeline& Defaults)
{
	m_FileName = pFileName ? pFileName : "";
	m_Defaults = Defaults;
	m_lUndo.clear();
	m_lRedo.clear();
	m_LastMergeId = 0;
	m_LastError.clear();
	m_lReportedTracks.clear();

	CTimeline Read;
	std::string Error;
	const int Result = m_FileName.empty() ? (int)FILE_MISSING : ReadFile(&Read, &Error);
	if(Result == FILE_READ)
		m_Timeline = Read;
	else
	{
		m_Timeline = m_Defaults;
		if(Result == FILE_MISSING && !m_FileName.empty())
			dbg_msg("timeline", "%s not found, using the built-in timeline", m_FileName.c_str());
		else
		{
			m_LastError = Error + ", keeping the last good timeline";
			dbg_msg("timeline", "%s", m_LastError.c_str());
		}
	}
	m_Revision++;
}

bool CTimelineDocument::ReloadFromDisk()
{
	CTimeline Read;
	std::string Error;
	const int Result = ReadFile(&Read, &Error);
	if(Result != FILE_READ)
	{
		if(Result == FILE_MISSING)
			Error = std::string(BaseName(m_FileName)) + " is missing";
		m_LastError = Error + ", keeping the last good timeline";
		dbg_msg("timeline", "%s", m_LastError.c_str());
		return false;
	}
	if(!m_LastError.empty())
		dbg_msg("timeline", "%s reads again", BaseName(m_FileName));
	m_LastError.clear();
	// The hand edit is a step of its own: the next edit does not merge into it.
	m_LastMergeId = 0;
	if(Read != m_Timeline)
		Commit(Read, 0, false, nullptr);
	return true;
}

bool CTimelineDocument::Commit(const CTimeline& Next, int64_t MergeId, bool bWrite, std::string* pError)
{
	if(Next == m_Timeline)
	{
		m_LastMergeId = MergeId;
		return true;
	}
	if(bWrite && !WriteFile(Next, pError))
		return false;
	const bool bMerge = MergeId != 0 && MergeId == m_LastMergeId && !m_lUndo.empty();
	if(!bMerge)
	{
		m_lUndo.push_back(m_Timeline);
		TrimHistory();
	}
	m_lRedo.clear();
	m_Timeline = Next;
	m_LastMergeId = MergeId;
	m_Revision++;
	return true;
}

void CTimelineDocument::TrimHistory()
{
	size_t Keys = CountKeys(m_Timeline);
	for(const CTimeline& Step : m_lUndo)
		Keys += CountKeys(Step);
	for(const CTimeline& Step : m_lRedo)
		Keys += CountKeys(Step);
	size_t Drop = 0;
	while(Drop < m_lUndo.size() &&
		((int)(m_lUndo.size() - Drop) > MAX_HISTORY || (Keys > MAX_HISTORY_KEYS && m_lUndo.size() - Drop > 1)))
	{
		Keys -= CountKeys(m_lUndo[Drop]);
		Drop++;
	}
	if(Drop)
		m_lUndo.erase(m_lUndo.begin(), m_lUndo.begin() + Drop);
}

bool CTimelineDocument::WriteFile(const CTimeline& Timeline, std::string* pError)
{
	if(m_FileName.empty())
		return true;
	std::string Error;
	if(!TimelineWriteFileAtomic(m_FileName.c_str(), Timeline.Write(), &Error))
	{
		dbg_msg("timeline", "%s", Error.c_str());
		if(pError)
			*pError = Error;
		return false;
	}
	m_LastError.clear();
	if(m_OnWritten)
		m_OnWritten();
	return true;
}

bool CTimelineDocument::SetKey(const char* pTrack, const CTimelineKey& Key, bool bVector, std::string* pError,
	int64_t MergeId)
{
	if(!KeyFits(pTrack, Key, bVector, pError) || !TrackKindFits(pTrack, bVector, pError))
		return false;
	CTimeline Next = m_Timeline;
	CTimelineTrack* pTrackNext = Next.Track(pTrack);
	if(!pTrackNext)
	{
		if((int)Next.m_lTracks.size() >= CTimeline::MAX_TRACKS)
		{
			if(pError)
				*pError = "too many tracks";
			return false;
		}
		Next.AddTrack(pTrack, bVector);
		Adopt(&Next); // logs the track the production does not know
		pTrackNext = Next.Track(pTrack);
	}
	pTrackNext->m_bVector = bVector;
	if(pTrackNext->FindKey(Key.m_Beat) < 0 && (int)pTrackNext->m_lKeys.size() >= CTimeline::MAX_KEYS_PER_TRACK)
	{
		if(pError)
			*pError = "too many keys in track \"" + std::string(pTrack) + "\"";
		return false;
	}
	CTimelineKey Normal = Key;
	NormaliseKey(&Normal, bVector);
	pTrackNext->SetKey(Normal);
	return Commit(Next, MergeId, true, pError);
}

bool CTimelineDocument::DeleteKey(const char* pTrack, float Beat, std::string* pError, int64_t MergeId)
{
	CTimeline Next = m_Timeline;
	CTimelineTrack* pTrackNext = pTrack ? Next.Track(pTrack) : nullptr;
	const int Index = pTrackNext ? pTrackNext->FindKey(Beat) : -1;
	if(Index < 0)
	{
		if(pError)
			*pError = pTrackNext ? "no key at beat " + FormatBeatText(Beat) + " in track \"" + pTrack + "\""
								 : std::string("no track \"") + (pTrack ? pTrack : "") + "\"";
		return false;
	}
	pTrackNext->m_lKeys.erase(pTrackNext->m_lKeys.begin() + Index);
	return Commit(Next, MergeId, true, pError);
}

bool CTimelineDocument::MoveKeys(const char* pTrack, const std::vector<float>& Beats, float ByBeats, vec3 ByValue,
	std::string* pError, int64_t MergeId)
{
	auto Refuse = [&](const std::string& Why) {
		if(pError)
			*pError = Why;
		return false;
	};
	CTimeline Next = m_Timeline;
	CTimelineTrack* pTrackNext = pTrack ? Next.Track(pTrack) : nullptr;
	if(!pTrackNext)
		return Refuse(std::string("no track \"") + (pTrack ? pTrack : "") + "\"");
	std::vector<bool> lMoving(pTrackNext->m_lKeys.size(), false);
	for(float Beat : Beats)
	{
		const int Index = pTrackNext->FindKey(Beat);
		if(Index < 0)
			return Refuse("no key at beat " + FormatBeatText(Beat) + " in track \"" + pTrack + "\"");
		lMoving[Index] = true;
	}
	CTimelineTrack Moved = *pTrackNext;
	Moved.m_lKeys.clear();
	std::vector<CTimelineKey> lMovedKeys;
	for(size_t k = 0; k < pTrackNext->m_lKeys.size(); k++)
	{
		if(!lMoving[k])
		{
			Moved.m_lKeys.push_back(pTrackNext->m_lKeys[k]);
			continue;
		}
		CTimelineKey Key = pTrackNext->m_lKeys[k];
		Key.m_Beat += ByBeats;
		Key.m_Value = Key.m_Value + ByValue;
		NormaliseKey(&Key, pTrackNext->m_bVector);
		std::string What;
		if(!KeyNumbersWritable(Key, pTrackNext->m_bVector, &What))
			return Refuse("the moved key's " + What + " cannot be written to the file");
		lMovedKeys.push_back(Key);
	}
	// Moved keys never swallow a key that stays (nor each other).
	for(const CTimelineKey& Key : lMovedKeys)
	{
		if(Moved.FindKey(Key.m_Beat) >= 0)
			return Refuse("a moved key would land on the key at beat " + FormatBeatText(Key.m_Beat));
		Moved.SetKey(Key);
	}
	*pTrackNext = Moved;
	return Commit(Next, MergeId, true, pError);
}

bool CTimelineDocument::SetTrackOrder(const std::vector<std::string>& Names, std::string* pError)
{
	CTimeline Next = m_Timeline;
	std::vector<CTimelineTrack> lOrdered;
	std::vector<bool> lTaken(m_Timeline.m_lTracks.size(), false);
	for(const std::string& Name : Names)
	{
		const int Index = m_Timeline.FindTrack(Name.c_str());
		if(Index < 0 || lTaken[Index])
		{
			if(pError)
				*pError = (Index < 0 ? "no track \"" : "track named twice: \"") + Name + "\"";
			return false;
		}
		lTaken[Index] = true;
		lOrdered.push_back(m_Timeline.m_lTracks[Index]);
	}
	// Tracks the list leaves out follow in their order.
	for(size_t t = 0; t < m_Timeline.m_lTracks.size(); t++)
		if(!lTaken[t])
			lOrdered.push_back(m_Timeline.m_lTracks[t]);
	Next.m_lTracks = lOrdered;
	return Commit(Next, 0, true, pError);
}

bool CTimelineDocument::Replace(const CTimeline& Timeline, std::string* pError, int64_t MergeId)
{
	auto Refuse = [&](const std::string& Why) {
		if(pError)
			*pError = Why;
		return false;
	};
	if((int)Timeline.m_lTracks.size() > CTimeline::MAX_TRACKS)
		return Refuse("more than " + std::to_string((int)CTimeline::MAX_TRACKS) + " tracks");
	CTimeline Next = Timeline;
	std::unordered_set<std::string> Names;
	for(CTimelineTrack& Track : Next.m_lTracks)
	{
		const char* pName = Track.m_Name.c_str();
		if(!CTimeline::ValidTrackName(pName))
			return Refuse("invalid track name '" + Track.m_Name + "'");
		if(!Names.insert(Track.m_Name).second)
			return Refuse("track \"" + Track.m_Name + "\" given twice");
		const CTimelineTrack* pKnown = m_Defaults.Track(pName);
		if(pKnown && pKnown->m_bVector != Track.m_bVector && !Track.m_lKeys.empty())
			return Refuse("track \"" + Track.m_Name + "\" holds " + (pKnown->m_bVector ? "vectors" : "numbers"));
		if(pKnown)
			Track.m_bVector = pKnown->m_bVector;
		if((int)Track.m_lKeys.size() > CTimeline::MAX_KEYS_PER_TRACK)
			return Refuse("too many keys in track \"" + Track.m_Name + "\"");
		Track.SortKeys();
		for(size_t k = 0; k < Track.m_lKeys.size(); k++)
		{
			CTimelineKey& Key = Track.m_lKeys[k];
			if(!KeyFits(pName, Key, Track.m_bVector, pError))
				return false;
			NormaliseKey(&Key, Track.m_bVector);
			if(k > 0 && Key.m_Beat - Track.m_lKeys[k - 1].m_Beat <= KEY_BEAT_TOLERANCE)
				return Refuse("two keys at beat " + FormatBeatText(Key.m_Beat) + " in track \"" + Track.m_Name + "\"");
		}
	}
	Adopt(&Next);
	return Commit(Next, MergeId, true, pError);
}

bool CTimelineDocument::CanUndo() const
{
	return !m_lUndo.empty();
}

bool CTimelineDocument::CanRedo() const
{
	return !m_lRedo.empty();
}

bool CTimelineDocument::Undo()
{
	if(m_lUndo.empty() || !WriteFile(m_lUndo.back(), nullptr))
		return false;
	m_lRedo.push_back(m_Timeline);
	m_Timeline = m_lUndo.back();
	m_lUndo.pop_back();
	m_LastMergeId = 0;
	m_Revision++;
	return true;
}

bool CTimelineDocument::Redo()
{
	if(m_lRedo.empty() || !WriteFile(m_lRedo.back(), nullptr))
		return false;
	m_lUndo.push_back(m_Timeline);
	m_Timeline = m_lRedo.back();
	m_lRedo.pop_back();
	m_LastMergeId = 0;
	m_Revision++;
	return true;
}

// ---------------------------------------------------------------------------
// Track references

CTimelineTrackRef::CTimelineTrackRef(const char* pName) : m_pName(pName), m_Revision(~(uint64_t)0), m_Index(-1), m_pTimeline(nullptr)
{
}

const CTimelineTrack* CTimelineTrackRef::Resolve(const CTimelineDocument& Document) const
{
	const CTimeline& Timeline = Document.Current();
	if(m_pTimeline != &Timeline || m_Revision != Document.Revision())
	{
		m_pTimeline = &Timeline;
		m_Revision = Document.Revision();
		m_Index = Timeline.FindTrack(m_pName);
		m_SpanHint = -1;
	}
	return m_Index < 0 ? nullptr : &Timeline.m_lTracks[m_Index];
}

vec3 CTimelineTrackRef::Vec3(const CTimelineDocument& Document, float Seconds) const
{
	const CTimelineTrack* pTrack = Resolve(Document);
	if(!pTrack)
		return vec3(0.0f, 0.0f, 0.0f);
	return pTrack->Evaluate(Seconds, Document.Current().BeatsPerSecond(), &m_SpanHint);
}

float CTimelineTrackRef::Float(const CTimelineDocument& Document, float Seconds) const
{
	return Vec3(Document, Seconds).x;
}

} // namespace Strativ
