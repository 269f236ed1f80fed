// CString, the engine's owned string (strativ/string.h): copies, appends,
// searches, the cutting rule of GetStrSep and its copy-free CStringView, and
// the free functions on plain character arrays. Tests: tests/unit/test_string.cpp
// (CString, StringFunctions).
#include <strativ/string.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace Strativ
{

// Clear() gives a one-byte buffer holding only the NUL, so a default string has non-null data and
// Len() 0, and the comparisons, which answer false for a null buffer, work on it.
CString::CString() : m_pData(0), m_Size(0)
{
	Clear();
}

// m_pData starts null, so the delete[] in CopyData has nothing to free.
CString::CString(const int8* pText) : m_pData(0), m_Size(0)
{
	CopyData(pText);
}

CString::CString(const CString& Other) : m_pData(0), m_Size(0)
{
	*this = Other;
}

CString::~CString()
{
	delete[] m_pData;
	m_pData = 0;
}

int32 CString::operator=(const CString& Other)
{
	if(this == &Other)
		return 0;
	// A source without a buffer becomes the empty string, so this string keeps a one-byte buffer
	// rather than a null one.
	if(!Other.m_pData)
		Clear();
	else
		CopyData(Other.m_pData);
	return 0;
}

int32 CString::operator=(const int8* pText)
{
	CopyData(pText);
	return 0;
}

void CString::Set(const int8* _pFormat, ...)
{
	if(!_pFormat)
	{
		Clear();
		return;
	}
	int8 aBuf[STRING_FORMAT_BUFFER_SIZE];
	va_list Args;
	va_start(Args, _pFormat);
	StringCFormatArgList(aBuf, _pFormat, Args, sizeof(aBuf));
	va_end(Args);
	CopyData(aBuf);
}

void CString::CopyData(const int8* pText)
{
	if(!pText)
	{
		Clear();
		return;
	}
	CopyData(pText, StringLength(pText));
}

void CString::CopyData(const int8* pText, int32 n)
{
	if(!pText || n < 0)
		n = 0;
	// The source may lie inside the current buffer: copy before releasing it.
	int8* pNew = new int8[n + 1];
	if(n > 0)
		memcpy(pNew, pText, (size_t)n);
	pNew[n] = 0;
	delete[] m_pData;
	m_pData = pNew;
	// m_Size counts the NUL, so Len() is n; for example, n 3 gives a size of 4.
	m_Size = n + 1;
}

void CString::AppendData(const int8* pText, int32 n)
{
	if(!pText || n < 0)
		n = 0;
	int32 OldLen = m_pData ? Len() : 0;
	// Appending a string to itself reads from the old buffer, so it is kept
	// until the copy is done.
	int8* pNew = new int8[OldLen + n + 1];
	if(OldLen > 0)
		memcpy(pNew, m_pData, (size_t)OldLen);
	if(n > 0)
		memcpy(pNew + OldLen, pText, (size_t)n);
	pNew[OldLen + n] = 0;
	delete[] m_pData;
	m_pData = pNew;
	m_Size = OldLen + n + 1;
}

void CString::SetSize(int32 n)
{
	// A buffer must at least hold the terminating NUL.
	if(n < 1)
		n = 1;
	// The () zero-fills every byte, so the text reads as empty until the caller writes into it.
	int8* pNew = new int8[n]();
	delete[] m_pData;
	m_pData = pNew;
	m_Size = n;
}

void CString::Clear()
{
	SetSize(1);
}

bool CString::operator==(const int8* pText) const
{
	if(!m_pData || !pText)
		return false;
	return StringCompare(pText, m_pData) == 0;
}

bool CString::operator!=(const int8* pText) const
{
	if(!m_pData || !pText)
		return false;
	return StringCompare(pText, m_pData) != 0;
}

int32 CString::GetInt() const
{
	return m_pData ? StringGetInt(m_pData) : 0;
}

fp64 CString::GetFloat() const
{
	return m_pData ? StringGetFloat(m_pData) : 0.0;
}

CString& CString::operator+=(const CString& Other)
{
	if(Other.m_pData)
		AppendData(Other.m_pData, Other.Len());
	return *this;
}

CString& CString::operator+=(char c)
{
	AppendData(&c, 1);
	return *this;
}

CString& CString::operator+=(const char* pText)
{
	if(pText)
		AppendData(pText, StringLength(pText));
	return *this;
}

CString CString::operator+(const CString& Other) const
{
	CString Result(*this);
	Result += Other;
	return Result;
}

int32 CString::FindPos(const int8* pText) const
{
	if(!m_pData)
		return -1;
	return CStringView(m_pData, Len()).FindPos(pText);
}

int32 CString::FindPosFormat(const int8* _pFormat, ...) const
{
	if(!_pFormat)
		return -1;
	int8 aBuf[STRING_FORMAT_BUFFER_SIZE];
	va_list Args;
	va_start(Args, _pFormat);
	StringCFormatArgList(aBuf, _pFormat, Args, sizeof(aBuf));
	va_end(Args);
	return FindPos(aBuf);
}

CString CString::Delete(int32 pos, int32 count) const
{
	CString Result;
	int32 TextLen = m_pData ? Len() : 0;
	// A start beyond the end or a count below 1 returns the empty string, not a copy of this one.
	if(count < 1 || pos < 0 || pos > TextLen)
		return Result;
	// The count is clamped so the removed stretch ends at the text's end: "hello".Delete(3, 10)
	// cuts the count from 10 to 5 and then to 2, keeping "hel".
	if(count > TextLen)
		count = TextLen;
	if(pos + count > TextLen)
		count = TextLen - pos;
	int32 Remaining = TextLen - count;
	if(Remaining <= 0)
		return Result;
	Result.SetSize(Remaining + 1);
	// Copies the bytes before pos, then those after the removed stretch: "hello".Delete(1, 3)
	// copies "h" and then "o" from index 4, giving "ho".
	if(pos > 0)
		memcpy(Result.m_pData, m_pData, (size_t)pos);
	if(TextLen - pos - count > 0)
		memcpy(Result.m_pData + pos, m_pData + pos + count, (size_t)(TextLen - pos - count));
	Result.m_pData[Remaining] = 0;
	return Result;
}

CString CString::GetStrSep(const int8* pSep)
{
	CStringView Rest(m_pData, m_pData ? Len() : 0);
	CStringView Token = Rest.GetStrSep(pSep);
	CString Result;
	// Token also points into this string's buffer, so it is copied out before the buffer is
	// replaced below.
	Result.CopyData(Token.m_pText, Token.m_Len);
	// The rest lies inside this string's buffer; CopyData copies it first.
	CopyData(Rest.m_pText, Rest.m_Len);
	return Result;
}

static bool IsTrimmed(int8 c)
{
	// Space, tab (9), line feed (10) and carriage return (13).
	return c == ' ' || c == 9 || c == 10 || c == 13;
}

void CString::TrimWhitespaces()
{
	if(!m_pData || Len() == 0)
		return;
	int32 Lead = 0;
	while(Lead < Len() && IsTrimmed(m_pData[Lead]))
		Lead++;
	// Leading bytes go first, and Len() is read again on the shortened string, so an all-blank
	// text is already empty when the trailing loop starts.
	if(Lead > 0)
		*this = Delete(0, Lead);
	int32 Trail = 0;
	while(Trail < Len() && IsTrimmed(m_pData[Len() - 1 - Trail]))
		Trail++;
	if(Trail > 0)
		*this = Delete(Len() - Trail, Trail);
}

void CString::Reverse()
{
	if(!m_pData)
		return;
	int32 n = Len();
	// Swaps byte i with byte n-1-i; for an odd n the middle byte stays where it is.
	for(int32 i = 0; i < n / 2; i++)
	{
		int8 t = m_pData[i];
		m_pData[i] = m_pData[n - 1 - i];
		m_pData[n - 1 - i] = t;
	}
}

CString CString::LowerCase() const
{
	CString Result(*this);
	// The copy is changed in place, so this string stays as it was.
	StringLower(Result.m_pData);
	return Result;
}

CString CString::UpperCase() const
{
	CString Result(*this);
	StringUpper(Result.m_pData);
	return Result;
}

// A null text becomes the literal "", so m_pText is never null.
CStringView::CStringView(const int8* pText) : m_pText(pText ? pText : ""), m_Len(pText ? StringLength(pText) : 0) {}

int32 CStringView::FindPos(const int8* pText) const
{
	if(!pText)
		return -1;
	int32 PatternLen = StringLength(pText);
	if(PatternLen == 0)
		return 0;
	// memchr finds the candidates for the first byte quickly in long texts.
	for(int32 i = 0; i + PatternLen <= m_Len; i++)
	{
		const void* pHit = memchr(m_pText + i, pText[0], (size_t)(m_Len - i));
		if(!pHit)
			return -1;
		// i jumps to the hit, and the loop's i++ then starts the next search one byte past it; for
		// "xabab" and "ab" the first hit is at 1 and it matches.
		i = (int32)((const int8*)pHit - m_pText);
		// If this candidate leaves too little room for the pattern, every later candidate does
		// too.
		if(i + PatternLen > m_Len)
			return -1;
		if(memcmp(m_pText + i, pText, (size_t)PatternLen) == 0)
			return i;
	}
	return -1;
}

CStringView CStringView::GetStrSep(const int8* pSep)
{
	// For "a,b,c" with "," Pos is 1, so the token is "a", Skip is 2 and the view keeps "b,c";
	// without a match the token is the whole view and the view moves to its end.
	int32 Pos = FindPos(pSep);
	CStringView Token = *this;
	if(Pos < 0)
	{
		m_pText += m_Len;
		m_Len = 0;
		return Token;
	}
	Token.m_Len = Pos;
	int32 SepLen = StringLength(pSep);
	// An empty sep gives Pos 0 and skips the whole view, so the token and the rest are both empty.
	int32 Skip = SepLen > 0 ? Pos + SepLen : m_Len;
	m_pText += Skip;
	m_Len -= Skip;
	return Token;
}

CString CStringView::Str() const
{
	CString Result;
	// Copies exactly m_Len bytes and adds the NUL, so the view's text need not be terminated.
	Result.CopyData(m_pText, m_Len);
	return Result;
}

int32 StringGetHash(const char* pText)
{
	uint32 h = 0;
	if(!pText)
		return 0;
	for(; *pText; pText++)
		h = h * 31u + (uint32)(int32)(signed char)*pText;
	return (int32)h;
}

int32 StringCompare(const int8* pA, const int8* pB)
{
	return strcmp(pA, pB);
}

int32 StringLength(const int8* pText)
{
	return (int32)strlen(pText);
}

int8* StringCopy(int8* pDst, const int8* pSrc)
{
	return strcpy(pDst, pSrc);
}

int32 StringGetInt(const int8* pText)
{
	return atoi(pText);
}

fp64 StringGetFloat(const int8* pText)
{
	return atof(pText);
}

int8* StringUpper(int8* pText)
{
	if(!pText)
		return pText;
	for(int8* p = pText; *p; p++)
		if(*p >= 'a' && *p <= 'z')
			*p = (int8)(*p - 32);
	return pText;
}

int8* StringLower(int8* pText)
{
	if(!pText)
		return pText;
	for(int8* p = pText; *p; p++)
		if(*p >= 'A' && *p <= 'Z')
			*p = (int8)(*p + 32);
	return pText;
}

int8* StringCFormatArgList(int8* pDst, const int8* pFormat, va_list Args, int32 DstSize)
{
	if(!pDst || DstSize <= 0)
		return pDst;
	if(!pFormat)
	{
		// A null format gives the empty text.
		pDst[0] = 0;
		return pDst;
	}
	vsnprintf(pDst, (size_t)DstSize, pFormat, Args);
	pDst[DstSize - 1] = 0;
	return pDst;
}

} // namespace Strativ
