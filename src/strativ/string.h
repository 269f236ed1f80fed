/*
 * CString: the engine's owned, heap-allocated, NUL-terminated byte string,
 * and a few free functions on plain character arrays.
 *
 * The buffer is always exactly as large as the text plus its NUL, so every
 * change reallocates. Strings here are small and short-lived (names, tokens,
 * lines), which keeps that cheap and the invariants simple.
 */
#ifndef STRATIV_STRING_H
#define STRATIV_STRING_H

#include <shared/base/system.h>

#include <stdarg.h>

#include <type_traits>

namespace Strativ
{

class CString;

/* Arguments of the formatting members pass through this, so a CString can be
   handed to "%s" directly; everything else goes through unchanged. */
const int8* StringFormatArg(const CString& Str);
template <typename T>
inline const T& StringFormatArg(const T& Value) { return Value; }

enum
{
	/* Scratch buffer of every formatting call: 40919 bytes of text and the NUL.
	   Longer results are cut. */
	STRING_FORMAT_BUFFER_SIZE = 40920
};

class CString
{
public:
	CString();
	/* Copies the text as it is (a null pointer gives the empty string).
	   This is the conversion from a plain character array, so names and
	   paths containing '%' survive unchanged. */
	CString(const int8* pText);
	/* Formats printf-style and takes the result (one or more arguments after
	   the format; a lone text is copied by the constructor above). */
	template <typename... TArgs, typename std::enable_if<(sizeof...(TArgs) > 0), int>::type = 0>
	CString(const int8* _pFormat, const TArgs&... Args) : m_pData(0), m_Size(0)
	{
		Set(_pFormat, StringFormatArg(Args)...);
	}
	CString(const CString& Other);
	~CString();

	/* Both return 0. Self-assignment leaves the string unchanged. */
	int32 operator=(const CString& Other);
	int32 operator=(const int8* pText);

	void Set(const int8* _pFormat, ...) SYS_PRINTF_FORMAT(2, 3);
	/* Replaces the content with text; null clears. */
	void CopyData(const int8* pText);
	/* Replaces the content with the first n bytes of text and a NUL. */
	void CopyData(const int8* pText, int32 n);
	/* Appends n bytes of text. */
	void AppendData(const int8* pText, int32 n);
	/* Discards the content and makes an n-byte buffer starting with NUL, so
	   Len() is n - 1; the caller fills the buffer. */
	void SetSize(int32 n);
	/* The empty string. */
	void Clear();

	int32 Len() const { return m_Size - 1; }
	int8* GetData() { return m_pData; }
	const int8* GetData() const { return m_pData; }
	operator int8*() { return m_pData; }
	operator const int8*() const { return m_pData; }
	int8& operator[](int32 i) { return m_pData[i]; }
	const int8& operator[](int32 i) const { return m_pData[i]; }

	/* Case-sensitive. Both answer false when this string (or the other text)
	   has no buffer. */
	bool operator==(const int8* pText) const;
	bool operator==(int8* pText) const { return *this == (const int8*)pText; }
	bool operator==(const CString& Other) const { return *this == (const int8*)Other.m_pData; }
	bool operator!=(const int8* pText) const;
	bool operator!=(const CString& Other) const { return *this != (const int8*)Other.m_pData; }

	int32 GetInt() const;
	fp64 GetFloat() const;

	CString& operator+=(const CString& Other);
	CString& operator+=(char c);
	CString& operator+=(const char* pText);
	CString operator+(const CString& Other) const;

	/* Index of the first occurrence of the text as it is, or -1. */
	int32 FindPos(const int8* pText) const;
	/* Formats the pattern first. */
	template <typename... TArgs, typename std::enable_if<(sizeof...(TArgs) > 0), int>::type = 0>
	int32 FindPos(const int8* _pFormat, const TArgs&... Args) const
	{
		return FindPosFormat(_pFormat, StringFormatArg(Args)...);
	}
	bool Find(const int8* pText) const { return FindPos(pText) >= 0; }
	template <typename... TArgs, typename std::enable_if<(sizeof...(TArgs) > 0), int>::type = 0>
	bool Find(const int8* _pFormat, const TArgs&... Args) const
	{
		return FindPosFormat(_pFormat, StringFormatArg(Args)...) >= 0;
	}

	/* A copy with count bytes removed at pos; see the source for the rules on
	   out-of-range arguments. This string is unchanged. */
	CString Delete(int32 pos, int32 count) const;
	/* Splits off and returns the text before the first sep; this string keeps
	   what follows sep (or becomes empty when sep does not occur). The rule
	   is CStringView::GetStrSep's. */
	CString GetStrSep(const int8* pSep);
	/* Removes leading and trailing space, tab, LF and CR. */
	void TrimWhitespaces();
	void Reverse();
	CString LowerCase() const;
	CString UpperCase() const;

private:
	int32 FindPosFormat(const int8* _pFormat, ...) const SYS_PRINTF_FORMAT(2, 3);

	int8* m_pData;
	int32 m_Size;
};

inline const int8* StringFormatArg(const CString& Str) { return Str.GetData(); }

/* A stretch of text that is borrowed, not owned, and need not end in a NUL.
   Readers of large texts (scenes, motions, object files) walk them with a
   view: cutting the front off a CString copies the rest of the text on every
   cut. The search and the cutting rule of CString are these, so a text cut
   with either comes apart the same way. */
class CStringView
{
public:
	const int8* m_pText;
	int32 m_Len;

	CStringView() : m_pText(""), m_Len(0) {}
	/* A negative length gives the empty view. */
	CStringView(const int8* pText, int32 Len) : m_pText(pText), m_Len(Len > 0 ? Len : 0) {}
	/* The whole NUL-terminated text; null gives the empty view. */
	explicit CStringView(const int8* pText);

	bool Empty() const { return m_Len <= 0; }
	/* Index of the first occurrence of the text as it is, or -1 (also for a
	   null text); the empty text occurs at 0. */
	int32 FindPos(const int8* pText) const;
	bool Find(const int8* pText) const { return FindPos(pText) >= 0; }
	/* Splits off and returns the text before the first sep; the view keeps
	   what follows sep, or becomes empty when sep does not occur. An empty
	   sep occurs at once and leaves nothing behind (CString's Delete(0, 0)
	   gives the empty string). */
	CStringView GetStrSep(const int8* pSep);

	/* An owned copy of the text. */
	CString Str() const;
	/* atoi / atof of the view's text alone (the text is not terminated). */
	int32 GetInt() const { return Str().GetInt(); }
	fp64 GetFloat() const { return Str().GetFloat(); }
};

/* Text first, string second: compares the texts, not the pointers. */
inline bool operator==(const int8* pText, const CString& Str) { return Str == pText; }
inline bool operator!=(const int8* pText, const CString& Str) { return Str != pText; }

/* h = h * 31 + c over the bytes taken as signed chars, wrapping at 2^32. */
int32 StringGetHash(const char* pText);
int32 StringCompare(const int8* pA, const int8* pB);
int32 StringLength(const int8* pText);
int8* StringCopy(int8* pDst, const int8* pSrc);
int32 StringGetInt(const int8* pText);
fp64 StringGetFloat(const int8* pText);
/* In place, ASCII letters only; returns pText. */
int8* StringUpper(int8* pText);
int8* StringLower(int8* pText);
/* vsnprintf into pDst (DstSize bytes, STRING_FORMAT_BUFFER_SIZE by default);
   a longer result is cut and always terminated. Returns pDst. */
int8* StringCFormatArgList(int8* pDst, const int8* pFormat, va_list Args,
	int32 DstSize = STRING_FORMAT_BUFFER_SIZE);

} // namespace Strativ

#endif
