// Tests of CString and the free string functions.

#include <strativ/string.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

using Strativ::CString;

namespace
{
std::string Str(const CString& s)
{
	// Taking exactly `Len` bytes means a length that disagrees with the terminator shows up in
	// comparisons.
	return std::string(s.GetData(), (size_t)s.Len());
}
} // namespace

TEST(CString, DefaultIsEmpty)
{
	CString s;
	EXPECT_EQ(s.Len(), 0);
	EXPECT_TRUE(s == "");
	EXPECT_FALSE(s != "");
	EXPECT_STREQ(s.GetData(), "");
}

TEST(CString, PlainTextIsCopiedAndFormatArgumentsAreFormatted)
{
	// Names read from files may hold '%': a lone text is never a format.
	CString Copied("100% %s %d");
	EXPECT_EQ(Str(Copied), "100% %s %d");
	const char* pName = "dir%x/file";
	// Text converted from a `const char*` is copied verbatim as well.
	CString Converted = pName;
	EXPECT_EQ(Str(Converted), "dir%x/file");

	// Extra arguments make the first text a format.
	EXPECT_EQ(Str(CString("%d-%s", 42, "x")), "42-x");
	// A CString argument goes to "%s" as its text.
	CString Name("node");
	EXPECT_EQ(Str(CString("<%s>", Name)), "<node>");

	CString Set;
	Set.Set("%03d|%.1f", 7, 2.5);
	EXPECT_EQ(Str(Set), "007|2.5");
	// `Len` counts the formatted characters: "007|2.5" is 7.
	EXPECT_EQ(Set.Len(), 7);

	// A null pointer gives an empty string.
	CString Null((const char*)nullptr);
	EXPECT_EQ(Null.Len(), 0);
}

TEST(CString, FormattingIsCutAtTheScratchBuffer)
{
	std::string Long(50000, 'y');
	// Formatting goes through a scratch buffer, so 50000 characters are cut to its size minus one
	// and still terminated.
	CString s("%s", Long.c_str());
	EXPECT_EQ(s.Len(), Strativ::STRING_FORMAT_BUFFER_SIZE - 1);
	EXPECT_EQ(s.GetData()[s.Len()], 0);
	EXPECT_EQ(Str(s), Long.substr(0, Strativ::STRING_FORMAT_BUFFER_SIZE - 1));
}

TEST(CString, AssignmentCopiesAndIsSafeOnItself)
{
	CString a("alpha");
	CString b;
	// Assignment returns the integer 0, not a reference to the string.
	EXPECT_EQ(b = a, 0);
	EXPECT_EQ(Str(b), "alpha");
	a = "changed";
	// The copy keeps its own text, so changing `a` leaves `b` as "alpha".
	EXPECT_EQ(Str(b), "alpha");

	CString& Self = b;
	b = Self;
	EXPECT_EQ(Str(b), "alpha");

	EXPECT_EQ(b = (const char*)nullptr, 0);
	EXPECT_EQ(b.Len(), 0);

	CString c(a);
	EXPECT_EQ(Str(c), "changed");
	// Copy construction gives the new string its own buffer.
	EXPECT_NE(c.GetData(), a.GetData());
}

TEST(CString, CopyAppendAndSize)
{
	CString s;
	// With a length, only that many bytes are copied; `AppendData` works the same way and keeps
	// the terminator.
	s.CopyData("abcdef", 3);
	EXPECT_EQ(Str(s), "abc");
	s.AppendData("xyz", 2);
	EXPECT_EQ(Str(s), "abcxy");
	EXPECT_EQ(s.GetData()[5], 0);

	// Copying from inside the own buffer.
	s.CopyData(s.GetData() + 2);
	EXPECT_EQ(Str(s), "cxy");

	s.SetSize(10);
	// `Len` reports one less than the size given, while the data reads as empty text.
	EXPECT_EQ(s.Len(), 9);
	EXPECT_STREQ(s.GetData(), "");
	s.Clear();
	EXPECT_EQ(s.Len(), 0);
	EXPECT_TRUE(s == "");
}

TEST(CString, Comparison)
{
	CString s("Name");
	EXPECT_TRUE(s == "Name");
	EXPECT_FALSE(s == "name");
	EXPECT_TRUE(s != "name");
	EXPECT_FALSE(s != "Name");
	EXPECT_TRUE(s == CString("Name"));
	EXPECT_TRUE(s != CString("Other"));
	// A `const char*` on the left is still compared by text.
	EXPECT_TRUE("Name" == s); // compares texts, not pointers
	EXPECT_FALSE("Nam" == s);
	// A missing text never compares, either way.
	EXPECT_FALSE(s == (const char*)nullptr);
	EXPECT_FALSE(s != (const char*)nullptr);
}

TEST(CString, Concatenation)
{
	CString s("ab");
	// Appending a string to itself doubles it.
	s += s;
	EXPECT_EQ(Str(s), "abab");
	s += 'c';
	s += "de";
	EXPECT_EQ(Str(s), "ababcde");
	s += (const char*)nullptr;
	EXPECT_EQ(Str(s), "ababcde");

	// Concatenation never formats, so the '%' stays as it is.
	CString t = CString("x") + CString("y%");
	EXPECT_EQ(Str(t), "xy%");
	EXPECT_EQ(t.Len(), 3);
}

TEST(CString, FindPos)
{
	struct Case
	{
		const char* pText;
		const char* pPattern;
		int Expected;
	};
	// `FindPos` gives the first match, or -1 when the pattern is absent or longer than the text;
	// an empty pattern matches at 0.
	const Case aCases[] = {
		{"abcdcd", "cd", 2},
		{"abc", "abcdefg", -1},
		{"abc", "", 0},
		{"", "", 0},
		{"", "a", -1},
		{"abc", "abc", 0},
		{"abc", "c", 2},
		{"aab", "ab", 1},
		{"abc", "C", -1},  // case-sensitive
		{"a%db", "%d", 1}, // a lone pattern is searched as it is
	};
	for(const Case& c : aCases)
	{
		CString s(c.pText);
		EXPECT_EQ(s.FindPos(c.pPattern), c.Expected) << c.pText << " / " << c.pPattern;
		EXPECT_EQ(s.Find(c.pPattern), c.Expected >= 0) << c.pText << " / " << c.pPattern;
	}
	CString x("x42");
	// With extra arguments the pattern is formatted first: "%d" with 42 searches for "42", found
	// at 1.
	EXPECT_EQ(x.FindPos("%d", 42), 1);
	EXPECT_TRUE(x.Find("%d", 42));
	EXPECT_FALSE(x.Find("%d", 43));
}

TEST(CString, Delete)
{
	struct Case
	{
		int Pos;
		int Count;
		const char* pExpected;
	};
	// `Delete` returns a new string. A negative position, one past the length, or a zero count
	// yields an empty string, while the position equal to the length yields a full copy. Counts
	// beyond the end stop there, even 0x7fffffff.
	const Case aCases[] = {
		{0, 0, ""}, // nothing to remove gives the empty string, not a copy
		{2, 100, "ab"},
		{1, 2, "adef"},
		{6, 1, "abcdef"}, // at the end: nothing removed
		{7, 1, ""},       // past the end
		{-1, 2, ""},
		{0, 6, ""}, // everything removed
		{0, 1, "bcdef"},
		{5, 1, "abcde"},
		{3, 0x7fffffff, "abc"},
	};
	const CString s("abcdef");
	for(const Case& c : aCases)
	{
		CString r = s.Delete(c.Pos, c.Count);
		EXPECT_EQ(Str(r), c.pExpected) << c.Pos << "," << c.Count;
		EXPECT_EQ(r.GetData()[r.Len()], 0);
	}
	// `Delete` leaves its source unchanged.
	EXPECT_EQ(Str(s), "abcdef");
}

TEST(CString, GetStrSep)
{
	struct Case
	{
		const char* pText;
		const char* pSep;
		const char* pToken;
		const char* pRest;
	};
	// The token is the text before the first separator, and the string keeps the text after it.
	// Without a separator the whole text is the token and the string becomes empty. Separators may
	// be several characters long, and '%' is taken literally.
	const Case aCases[] = {
		{"one two three", " ", "one", "two three"},
		{"three", " ", "three", ""},
		{" x", " ", "", "x"},
		{"x ", " ", "x", ""},
		{"key::value::more", "::", "key", "value::more"},
		{"", " ", "", ""},
		{"50% off", "%", "50", " off"},
	};
	for(const Case& c : aCases)
	{
		CString s(c.pText);
		CString Token = s.GetStrSep(c.pSep);
		EXPECT_EQ(Str(Token), c.pToken) << c.pText;
		EXPECT_EQ(Str(s), c.pRest) << c.pText;
	}

	// Splitting a whole line token by token.
	CString Line("a b c");
	std::string Joined;
	// Each call shortens `Line`; the last token empties it and ends the loop.
	while(Line.Len() > 0)
		Joined += Str(Line.GetStrSep(" ")) + "|";
	EXPECT_EQ(Joined, "a|b|c|");
}

TEST(CString, TrimWhitespaces)
{
	struct Case
	{
		const char* pText;
		const char* pExpected;
	};
	const Case aCases[] = {
		{" \t a b \r\n", "a b"},
		{"", ""},
		{" \t\r\n ", ""},
		{"x", "x"},
		{"  lead", "lead"},
		{"trail\n", "trail"},
		{"\vkeep\f", "\vkeep\f"}, // only space, tab, LF and CR are trimmed
	};
	for(const Case& c : aCases)
	{
		CString s(c.pText);
		s.TrimWhitespaces();
		EXPECT_EQ(Str(s), c.pExpected) << '"' << c.pText << '"';
	}
}

TEST(CString, ReverseAndCase)
{
	CString s("abc");
	s.Reverse();
	EXPECT_EQ(Str(s), "cba");
	CString e;
	e.Reverse();
	EXPECT_EQ(e.Len(), 0);

	CString m("MiXed 1 \xC3\xA9!");
	// Only ASCII letters change; the UTF-8 bytes pass through. Both calls return new strings and
	// leave `m` unchanged.
	EXPECT_EQ(Str(m.UpperCase()), "MIXED 1 \xC3\xA9!");
	EXPECT_EQ(Str(m.LowerCase()), "mixed 1 \xC3\xA9!");
	EXPECT_EQ(Str(m), "MiXed 1 \xC3\xA9!");
}

TEST(CString, Numbers)
{
	// Leading spaces are skipped and parsing stops at the first non-digit; text without a number
	// gives 0.
	EXPECT_EQ(CString("  -42abc").GetInt(), -42);
	EXPECT_DOUBLE_EQ(CString("2.5e1").GetFloat(), 25.0);
	EXPECT_EQ(CString("x").GetInt(), 0);
}

TEST(StringFunctions, HashUsesSignedBytes)
{
	EXPECT_EQ(Strativ::StringGetHash(""), 0);
	// The hash is h * 31 + byte over the bytes as signed values: "abc" gives 97 * 961 + 98 * 31 +
	// 99 = 96354, and byte `0xC3` counts as -61.
	EXPECT_EQ(Strativ::StringGetHash("abc"), 96354);
	EXPECT_EQ(Strativ::StringGetHash("\xC3"), -61);
	EXPECT_EQ(Strativ::StringGetHash("a\xC3"), 97 * 31 - 61);
	// Long enough to wrap around 2^32.
	EXPECT_EQ(Strativ::StringGetHash("hello world"), 1794106052);
	EXPECT_EQ(Strativ::StringGetHash("caf\xC3\xA9 au lait, tr\xC3\xA8s bien"), 220613358);
}

TEST(StringFunctions, CaseConversionInPlace)
{
	// Only ASCII letters change case; bytes `0xE4` and `0xC4` are left as they are, and the buffer
	// itself is returned.
	char aBuf[] = "abc XYZ \xE4\xC4 09";
	EXPECT_EQ(Strativ::StringUpper(aBuf), aBuf);
	EXPECT_STREQ(aBuf, "ABC XYZ \xE4\xC4 09");
	EXPECT_EQ(Strativ::StringLower(aBuf), aBuf);
	EXPECT_STREQ(aBuf, "abc xyz \xE4\xC4 09");
}

TEST(StringFunctions, Plain)
{
	EXPECT_EQ(Strativ::StringCompare("a", "a"), 0);
	EXPECT_LT(Strativ::StringCompare("a", "b"), 0);
	EXPECT_EQ(Strativ::StringLength("four"), 4);
	char aBuf[8];
	EXPECT_EQ(Strativ::StringCopy(aBuf, "copy"), aBuf);
	EXPECT_STREQ(aBuf, "copy");
	EXPECT_EQ(Strativ::StringGetInt("17"), 17);
	EXPECT_DOUBLE_EQ(Strativ::StringGetFloat("0.25"), 0.25);
}

namespace
{
char* FormatInto(char* pDst, int Size, const char* pFormat, ...)
{
	va_list Args;
	va_start(Args, pFormat);
	// `StringCFormatArgList` takes its `va_list` before the size, so this helper reorders the
	// arguments.
	char* pResult = Strativ::StringCFormatArgList(pDst, pFormat, Args, Size);
	va_end(Args);
	return pResult;
}
} // namespace

TEST(StringFunctions, FormatArgListStaysInsideTheBuffer)
{
	char aBuf[8];
	memset(aBuf, 'Z', sizeof(aBuf));
	// With size 6, five characters and the terminator fill bytes 0 to 5, and bytes 6 and 7 keep
	// their 'Z'.
	EXPECT_EQ(FormatInto(aBuf, 6, "%s", "0123456789"), aBuf);
	EXPECT_STREQ(aBuf, "01234");
	EXPECT_EQ(aBuf[6], 'Z');
	EXPECT_EQ(aBuf[7], 'Z');
	FormatInto(aBuf, sizeof(aBuf), "%d:%s", 5, "ok");
	EXPECT_STREQ(aBuf, "5:ok");
}
