// Settings text: tokenizer, tree building, lookups, builders and writer.
#include <strativ/container.h>
#include <strativ/stream.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Strativ;

namespace
{

// Exposes the line tokenizer.
class CLineParser : public CContainerReader
{
public:
	// Num goes in as the capacity of pValues and comes back as the count stored. The cases below
	// expect 1 when the line opens a scope ("name {"), -1 when it closes one ("}" or "a }"), and 0
	// otherwise, including "name{" with no space before the brace.
	int32 Parse(const char* pLine, CVariant* pValues, int32* pNum) { return ParseVariants(pLine, pValues, pNum); }
};

// Expected value: the type and either a text, an int, or up to four floats.
struct SValue
{
	// Decides which of the other fields ExpectValue compares; fields the type does not use stay
	// zero or empty.
	int32 m_Type;
	std::string m_Text;
	int32 m_Int;
	float m_aF[4];
};

// Builders for expected values. V2, V3 and V4 fill the leading slots of m_aF and leave the rest
// zero.
SValue S(const char* p) { return SValue{CVariant::TYPE_STRING, p, 0, {0, 0, 0, 0}}; }
SValue I(int32 v) { return SValue{CVariant::TYPE_INT, "", v, {0, 0, 0, 0}}; }
SValue F(float v) { return SValue{CVariant::TYPE_FLOAT, "", 0, {v, 0, 0, 0}}; }
SValue V2(float x, float y) { return SValue{CVariant::TYPE_VEC2, "", 0, {x, y, 0, 0}}; }
SValue V3(float x, float y, float z) { return SValue{CVariant::TYPE_VEC3, "", 0, {x, y, z, 0}}; }
SValue V4(float x, float y, float z, float w) { return SValue{CVariant::TYPE_VEC4, "", 0, {x, y, z, w}}; }

void ExpectValue(const SValue& Want, const CVariant& Got, const std::string& Where)
{
	// ASSERT inside a void helper returns from this helper only, so a type mismatch skips the
	// value checks but the calling test goes on.
	ASSERT_EQ(Want.m_Type, Got.m_Type) << Where;
	switch(Want.m_Type)
	{
	case CVariant::TYPE_STRING: EXPECT_EQ(Want.m_Text, std::string(Got.str.GetData())) << Where; break;
	case CVariant::TYPE_INT: EXPECT_EQ(Want.m_Int, Got.i) << Where; break;
	case CVariant::TYPE_FLOAT: EXPECT_FLOAT_EQ(Want.m_aF[0], Got.f) << Where; break;
	default:
		// The component count comes from the type's distance from TYPE_VEC2 plus 2 (VEC2 gives 2,
		// VEC3 gives 3, VEC4 gives 4), which relies on the three constants being consecutive in
		// that order.
		for(int k = 0; k < Want.m_Type - CVariant::TYPE_VEC2 + 2; k++)
			EXPECT_FLOAT_EQ(Want.m_aF[k], Got.vec[k]) << Where << " component " << k;
	}
}

struct SLineCase
{
	const char* m_pLine;
	int32 m_Result;
	std::vector<SValue> m_Values;
};

// The container code reports errors by throwing a const char*. This returns that text, or an empty
// string when nothing is thrown. Other exception types pass through to the test.
std::string ErrorText(const std::function<void()>& Fn)
{
	try
	{
		Fn();
	}
	catch(const char* pError)
	{
		return pError;
	}
	return "";
}

// Reads text into a fresh tree.
bool ReadText(CContainer& Tree, const std::string& Text)
{
	// The buffer stays alive until Read returns; no terminating zero is added, so the size alone
	// bounds what the reader sees.
	std::vector<char> Data(Text.begin(), Text.end());
	CMemoryReader Reader(Data.data(), (int32)Data.size());
	return Tree.Read(Reader);
}

std::string WriteText(CContainer& Tree)
{
	// The writer is given no size, so the written text must fit in this 1 MiB buffer; GetSize
	// gives the bytes actually written.
	std::vector<char> Buffer(1 << 20);
	CMemoryWriter Writer(Buffer.data());
	EXPECT_TRUE(Tree.Write(Writer));
	return std::string(Buffer.data(), Writer.GetSize());
}

// A node's name is its first value as text; the node must have at least one value.
std::string Name(CContainer* pNode) { return pNode->m_lValues[0]->GetString().GetData(); }

} // namespace

// Among the rules these cases pin down: an unquoted '.' is dropped ("file.png" gives "filepng"),
// the byte right after a closing parenthesis is swallowed ("(1 2)x" gives only the vector, "(1
// 2)xy" adds "y"), a lone "-" reads as int 0, and everything after an opening brace is ignored.
TEST(ContainerTokenizer, LinesGiveTheirValues)
{
	const std::vector<SLineCase> Cases = {
		{"color (1 0 0 1)", 0, {S("color"), V4(1, 0, 0, 1)}},
		{"a 1 -2 3.5 -0.25 \"x y\" (1 2)", 0, {S("a"), I(1), I(-2), F(3.5f), F(-0.25f), S("x y"), V2(1, 2)}},
		{"name{", 0, {S("name")}},
		{"name {", 1, {S("name")}},
		{"name { ignored 1 2", 1, {S("name")}},
		{"}", -1, {}},
		{"a }", -1, {S("a")}},
		{"{", 1, {}},
		{"file.png", 0, {S("filepng")}},
		{"\"file.png\"", 0, {S("file.png")}},
		{"\"a/b c.glsl\"x", 0, {S("a/b c.glsl"), S("x")}},
		{"(1 2)x", 0, {V2(1, 2)}},
		{"(1 2)xy", 0, {V2(1, 2), S("y")}},
		{"( 1.5\t-2  3 )", 0, {V3(1.5f, -2, 3)}},
		{"(-0.5 0.25 1. 2)", 0, {V4(-0.5f, 0.25f, 1, 2)}},
		{"// a comment 1/2 (", 0, {}},
		{"/ also a comment", 0, {}},
		{"x 1 // trailing", 0, {S("x"), I(1)}},
		{"", 0, {}},
		{" \t ", 0, {}},
		{"1.", 0, {F(1)}},
		{"-", 0, {I(0)}},
		{"-.5", 0, {F(-0.5f)}},
		{"007", 0, {I(7)}},
		{"2147483647 -2147483648", 0, {I(2147483647), I(-2147483647 - 1)}},
		{"a1_B\tz", 0, {S("a1_B"), S("z")}},
		{"\"\"", 0, {S("")}},
		{"\"tab\there\"", 0, {S("tab\there")}},
		{"0.12345678901234567890123456789", 0, {F(0.12345678901234567f)}},
	};
	// One parser serves every case, so the test also requires that Parse carries no state from one
	// line to the next.
	CLineParser Parser;
	for(const SLineCase& Case : Cases)
	{
		CVariant aValues[64];
		// Reset for each case, because Parse overwrites Num with the count it stored.
		int32 Num = 64;
		int32 Result = Parser.Parse(Case.m_pLine, aValues, &Num);
		EXPECT_EQ(Case.m_Result, Result) << Case.m_pLine;
		// Stops at the first count mismatch, since the values after it would be compared against
		// the wrong expectations.
		ASSERT_EQ((int32)Case.m_Values.size(), Num) << Case.m_pLine;
		for(int32 k = 0; k < Num; k++)
			ExpectValue(Case.m_Values[k], aValues[k], std::string(Case.m_pLine) + " value " + std::to_string(k));
	}
}

TEST(ContainerTokenizer, SyntaxErrorsThrowError)
{
	// Each of these must throw the text "error": vectors of one, five or no components, commas, a
	// leading '+', exponents, a second point, and unknown symbols.
	const char* apLines[] = {
		"(1 2 3 4 5)",
		"(7)",
		"()",
		"(1 2",
		"(1 x)",
		"(1,2)",
		"1/2",
		"\"unterminated",
		"+1",
		"1e5",
		"1.2.3",
		"x # y",
		"a = 1",
		"(1 2) (3",
		"1a",
		"[1]",
	};
	CLineParser Parser;
	for(const char* pLine : apLines)
	{
		CVariant aValues[64];
		int32 Num = 64;
		// ErrorText gives "" when nothing is thrown, so a line that parses quietly fails here with
		// the line shown.
		EXPECT_EQ("error", ErrorText([&] { Parser.Parse(pLine, aValues, &Num); })) << pLine;
	}
}

TEST(ContainerTokenizer, ValuesBeyondCapacityAreDropped)
{
	std::string Line;
	for(int k = 0; k < 70; k++)
		Line += std::to_string(k) + " ";
	Line += "(1 2)";
	CLineParser Parser;
	CVariant aValues[64];
	int32 Num = 64;
	// 70 ints and a vector are read, yet only the first 64 values are stored. Num reports 64, not
	// 71, and the result is still 0.
	EXPECT_EQ(0, Parser.Parse(Line.c_str(), aValues, &Num));
	ASSERT_EQ(64, Num);
	EXPECT_EQ(63, aValues[63].i);

	// A small capacity keeps the first values only.
	CVariant aTwo[2];
	Num = 2;
	// With room for two values, "a b c {" keeps a and b, and still returns 1 because the brace is
	// seen after the capacity is full.
	EXPECT_EQ(1, Parser.Parse("a b c {", aTwo, &Num));
	ASSERT_EQ(2, Num);
	EXPECT_TRUE(aTwo[1].str == "b");
}

TEST(ContainerTokenizer, OversizedPiecesThrowInsteadOfOverrunning)
{
	CLineParser Parser;
	auto Parse = [&](const std::string& Line) {
		return ErrorText([&] {
			CVariant aValues[64];
			int32 Num = 64;
			Parser.Parse(Line.c_str(), aValues, &Num);
		});
	};
	// MAX_TEXT_LENGTH bytes are accepted both bare and quoted; one byte more throws in either
	// form.
	const std::string Longest(CContainerReader::MAX_TEXT_LENGTH, 'q');
	EXPECT_EQ("", Parse(Longest));
	EXPECT_EQ("", Parse("\"" + Longest + "\""));
	EXPECT_EQ("error", Parse(Longest + "q"));
	EXPECT_EQ("error", Parse("\"" + Longest + "q\""));
	// Skipped bytes do not count towards an identifier's length.
	EXPECT_EQ("", Parse(Longest + "....."));

	std::string Vector = "(";
	for(int k = 0; k < 1000; k++)
		Vector += "1 ";
	// Both vectors have far more than four components and must end in the error rather than in
	// writes beyond the parser's storage.
	EXPECT_EQ("error", Parse(Vector + ")"));
	EXPECT_EQ("error", Parse("(1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33)"));
}

TEST(ContainerTree, ScopesBuildNestedNodesWithParents)
{
	CContainer Root;
	// Each line becomes a child of the current scope, and a line ending in " {" makes its node the
	// scope until the matching "}". A "\r\n" ending reads like "\n", giving the root three
	// children: top, outer and last.
	ASSERT_TRUE(ReadText(Root, "top 1\n"
							   "outer {\n"
							   "\tinner {\n"
							   "\t\tdeep (1 2 3)\r\n"
							   "\t}\n"
							   "\tafter \"x\"\n"
							   "}\n"
							   "last\n"));
	ASSERT_EQ(3, Root.m_lChildren.size());
	EXPECT_EQ(nullptr, Root.m_pParent);
	CContainer* pOuter = Root.FindContainer("outer");
	ASSERT_NE(nullptr, pOuter);
	EXPECT_EQ(&Root, pOuter->m_pParent);
	ASSERT_EQ(2, pOuter->m_lChildren.size());
	CContainer* pInner = pOuter->FindContainer("inner");
	ASSERT_NE(nullptr, pInner);
	EXPECT_EQ(pOuter, pInner->m_pParent);
	ASSERT_EQ(1, pInner->m_lChildren.size());
	EXPECT_EQ(pInner, pInner->m_lChildren[0]->m_pParent);
	EXPECT_EQ("after", Name(pOuter->m_lChildren[1]));
	EXPECT_EQ("last", Name(Root.m_lChildren[2]));
	// Lookups search direct children only.
	EXPECT_EQ(nullptr, Root.FindContainer("inner"));
	EXPECT_EQ(nullptr, Root.FindContainer("deep"));
}

TEST(ContainerTree, BraceRulesAndStrayClosers)
{
	{
		// A brace alone adds no node; its closer climbs above where the
		// lines were stored, so the root's closer ends everything.
		CContainer Root;
		// Trace: "{" adds no node, "a {" opens a under the root, "b 1" goes into a, and the first
		// "}" closes a. The second "}" closes the node-less scope, which climbs past the root and
		// ends the read, still with success, before "ignored 2".
		ASSERT_TRUE(ReadText(Root, "{\na {\nb 1\n}\n}\nignored 2\n"));
		ASSERT_EQ(1, Root.m_lChildren.size());
		EXPECT_EQ(1, Root.m_lChildren[0]->m_lChildren.size());
		EXPECT_EQ(nullptr, Root.FindContainer("ignored"));
	}
	{
		// A closer at the root: the rest is ignored without an error.
		CContainer Root;
		ASSERT_TRUE(ReadText(Root, "a 1\n}\nb 2\nc {\n"));
		ASSERT_EQ(1, Root.m_lChildren.size());
		EXPECT_EQ("a", Name(Root.m_lChildren[0]));
	}
	{
		// 'name{' does not open a scope.
		CContainer Root;
		// "name{" is a plain node, so "x 1" becomes its sibling and the root has two children.
		ASSERT_TRUE(ReadText(Root, "name{\nx 1\n"));
		EXPECT_EQ(2, Root.m_lChildren.size());
		EXPECT_EQ(0, Root.m_lChildren[0]->m_lChildren.size());
	}
}

TEST(ContainerTree, ErrorStopsReadingAndKeepsEarlierNodes)
{
	CContainer Root;
	// "d 1/2" throws in the tokenizer, so Read returns false. Nodes a, b and c stay, while d, e
	// and the closer are never read, leaving b with only c.
	EXPECT_FALSE(ReadText(Root, "a 1\nb {\nc 2\nd 1/2\ne 3\n}\n"));
	ASSERT_EQ(2, Root.m_lChildren.size());
	EXPECT_EQ(1, Root.FindContainer("b")->m_lChildren.size());

	// Reading again appends to what is there.
	EXPECT_TRUE(ReadText(Root, "f 4\n"));
	EXPECT_EQ(3, Root.m_lChildren.size());
	// Clears the node's own values as well as its children.
	Root.ClearContainer();
	EXPECT_EQ(0, Root.m_lChildren.size());
	EXPECT_EQ(0, Root.m_lValues.size());
}

TEST(ContainerTree, OverlongLineFailsTheRead)
{
	CContainer Root;
	std::string Fits(CContainerReader::MAX_LINE_LENGTH - 1, ' ');
	Fits.replace(0, 3, "a 1");
	EXPECT_TRUE(ReadText(Root, Fits + "\nb 2\n"));
	EXPECT_EQ(2, Root.m_lChildren.size());

	CContainer Long;
	std::string TooLong(CContainerReader::MAX_LINE_LENGTH + 10, ' ');
	TooLong.replace(0, 3, "a 1");
	EXPECT_FALSE(ReadText(Long, "x 0\n" + TooLong + "\nb 2\n"));
	EXPECT_EQ(1, Long.m_lChildren.size());
}

namespace
{

// "before 1", Levels nested 'a {' lines, a leaf, their closers, "after 3".
std::string NestedText(int Levels)
{
	std::string Text;
	// Trace: each level costs "a {\n" (4 bytes) plus "}\n" (2 bytes), so 6 per level. The fixed
	// lines take 9 + 7 + 8 = 24 bytes, within the 32 reserved.
	Text.reserve((size_t)Levels * 6 + 32);
	Text += "before 1\n";
	for(int i = 0; i < Levels; i++)
		Text += "a {\n";
	Text += "leaf 2\n";
	for(int i = 0; i < Levels; i++)
		Text += "}\n";
	Text += "after 3\n";
	return Text;
}

// Follows the chain of 'a' nodes down from the root; the last one found.
CContainer* DeepestA(CContainer& Root, int* pDepth)
{
	*pDepth = 0;
	CContainer* pNode = &Root;
	// FindContainer looks at direct children only, so each step goes exactly one level down, and
	// the parent link is checked at each level.
	while(CContainer* pNext = pNode->FindContainer("a"))
	{
		EXPECT_EQ(pNode, pNext->m_pParent);
		pNode = pNext;
		++*pDepth;
	}
	return pNode;
}

} // namespace

TEST(ContainerTree, NestingDeeperThan256LevelsIsAnErrorThatKeepsWhatPrecedes)
{
	struct SCase
	{
		int m_Levels;
		bool m_Ok;
	};
	// Exactly at the limit the read succeeds. One level over, and a million over, it fails at the
	// same line without reading further.
	const SCase aCases[] = {{CContainerReader::MAX_SCOPE_DEPTH, true}, {CContainerReader::MAX_SCOPE_DEPTH + 1, false},
		{1000000, false}};
	EXPECT_EQ(256, CContainerReader::MAX_SCOPE_DEPTH);
	for(const SCase& Case : aCases)
	{
		SCOPED_TRACE(Case.m_Levels);
		CContainer Root;
		EXPECT_EQ(Case.m_Ok, ReadText(Root, NestedText(Case.m_Levels)));
		ASSERT_NE(nullptr, Root.FindContainer("before"));
		int Depth;
		CContainer* pDeepest = DeepestA(Root, &Depth);
		// The depth is 256 in all three cases, because the line that fails adds no node of its
		// own.
		EXPECT_EQ(256, Depth);
		// Within the limit the whole text is there; beyond it the line that
		// opens the 257th scope is the error, and nothing from it on is read.
		EXPECT_EQ(Case.m_Ok, pDeepest->FindContainer("leaf") != nullptr);
		EXPECT_EQ(Case.m_Ok, Root.FindContainer("after") != nullptr);
		EXPECT_EQ(Case.m_Ok ? 1 : 0, pDeepest->m_lChildren.size());

		// The tree at the limit writes as text that reads back the same.
		CContainer Again;
		// The writer's outer brace pair around the root must not push a 256-level tree over the
		// limit, since this read back is expected to succeed.
		EXPECT_TRUE(ReadText(Again, WriteText(Root)));
		CContainer* pAgain = DeepestA(Again, &Depth);
		EXPECT_EQ(256, Depth);
		EXPECT_EQ(pDeepest->m_lChildren.size(), pAgain->m_lChildren.size());
	}
}

TEST(ContainerTree, TreeBuiltInCodeFarBeyondTheLimitIsDestroyed)
{
	// Only read trees are limited; a tree built through AddContainer can be
	// as deep as memory allows and must still go away without recursion
	// (a destructor per level overflowed the stack from about 300,000 on).
	CContainer* pRoot = new CContainer;
	CContainer* pNode = pRoot;
	for(int i = 0; i < 400000; i++)
		pNode = pNode->AddContainer("a");
	pNode->AddInt("leaf", 1);
	// All 400,001 nodes plus the leaf go with this one delete.
	delete pRoot;
}

namespace
{
// Claims more data but never delivers any, like a read error mid-file.
class CStuckStream : public CInputStream
{
public:
	// Counts calls so the test can see how soon the read gave up.
	int m_Reads = 0;
	CStuckStream() : CInputStream(CMime()) {}
	bool IsReady() override { return true; }
	// Only ends the stream after a million zero-byte reads. A reader that kept retrying would
	// still finish, but with m_Reads far above the bound checked below.
	bool EndOfStream() override { return m_Reads > 1000000; } // the test's own way out
	int32 GetPosition() override { return 3; }
	int32 Read(void*, int32) override
	{
		m_Reads++;
		return 0;
	}
};
} // namespace

TEST(ContainerTree, StreamThatStopsDeliveringEndsTheRead)
{
	CStuckStream Stream;
	CContainer Root;
	// The read must fail, and stop within fewer than ten reads that deliver nothing.
	EXPECT_FALSE(Root.Read(Stream));
	EXPECT_LT(Stream.m_Reads, 10);
}

TEST(ContainerLookup, FindsSecondValueOrKeepsDefault)
{
	CContainer Root;
	// The Find lookups take the direct child whose first value, compared as text, matches the
	// name, and convert its second value. "ratio 2" has no point, so it is stored as an int.
	ASSERT_TRUE(ReadText(Root, "count 3\nratio 2\nneg -2.75\nname \"hello world\"\n"
							   "pos (1 2)\ndir (1 2 3)\ncolor (1 0 0 1)\nbare\n5 five\n"));
	int32 Int = 0;
	fp32 Float = 0;
	vec2 V2(0, 0);
	vec3 V3(0, 0, 0);
	vec4 V4(0, 0, 0, 0);
	CString Str;

	EXPECT_TRUE(Root.FindInt("count", &Int, 9));
	EXPECT_EQ(3, Int);
	// -2.75 is stored as a float and becomes -2, not -3.
	EXPECT_TRUE(Root.FindInt("neg", &Int, 9)); // truncated towards zero
	EXPECT_EQ(-2, Int);
	EXPECT_TRUE(Root.FindFloat("ratio", &Float, 9));
	EXPECT_FLOAT_EQ(2.0f, Float);
	EXPECT_TRUE(Root.FindVec4("color", &V4, vec4(5, 5, 5, 5)));
	EXPECT_FLOAT_EQ(1, V4.x);
	EXPECT_FLOAT_EQ(0, V4.y);
	EXPECT_FLOAT_EQ(0, V4.z);
	EXPECT_FLOAT_EQ(1, V4.w);
	EXPECT_TRUE(Root.FindVec2("pos", &V2, vec2(5, 5)));
	EXPECT_FLOAT_EQ(2, V2.y);
	EXPECT_TRUE(Root.FindVec3("dir", &V3, vec3(5, 5, 5)));
	EXPECT_FLOAT_EQ(3, V3.z);
	// A vector of another size reads as the zero vector, still found.
	EXPECT_TRUE(Root.FindVec3("color", &V3, vec3(5, 5, 5)));
	EXPECT_FLOAT_EQ(0, V3.x);
	EXPECT_TRUE(Root.FindString("name", &Str, "d"));
	EXPECT_TRUE(Str == "hello world");
	EXPECT_TRUE(Root.FindString("count", &Str, "d"));
	EXPECT_TRUE(Str == "3");
	// The text follows the stored type: int 2 gives "2", while the float -2.75 below gives six
	// decimals.
	EXPECT_TRUE(Root.FindString("ratio", &Str, "d"));
	EXPECT_TRUE(Str == "2");
	EXPECT_TRUE(Root.FindString("neg", &Str, "d"));
	EXPECT_TRUE(Str == "-2.750000");
	// Names are compared as text, so a numeric first value is found too.
	EXPECT_TRUE(Root.FindString("5", &Str, "d"));
	EXPECT_TRUE(Str == "five");

	// Missing name, or a node with no second value: false and the default.
	Int = 1;
	EXPECT_FALSE(Root.FindInt("missing", &Int, 42));
	EXPECT_EQ(42, Int);
	EXPECT_FALSE(Root.FindInt("bare", &Int, 43));
	EXPECT_EQ(43, Int);
	EXPECT_FALSE(Root.FindFloat("Count", &Float, 1.5f)); // case-sensitive
	EXPECT_FLOAT_EQ(1.5f, Float);
	EXPECT_FALSE(Root.FindVec4("missing", &V4, vec4(1, 2, 3, 4)));
	EXPECT_FLOAT_EQ(4, V4.w);
	EXPECT_FALSE(Root.FindString("missing", &Str, "fallback"));
	EXPECT_TRUE(Str == "fallback");

	// Numeric lookups of a text raise the type error to the caller.
	EXPECT_EQ("Variant type error", ErrorText([&] { Root.FindInt("name", &Int, 0); }));
	EXPECT_EQ("Variant type error", ErrorText([&] { Root.FindFloat("pos", &Float, 0); }));
}

TEST(ContainerLookup, ReadVarsFillsPointersInOrder)
{
	CContainer Root;
	ASSERT_TRUE(ReadText(Root, "item 7 2.5 (1 2) (3 4 5) (6 7 8 9) \"text here\" 3\n"));
	CContainer* pItem = Root.FindContainer("item");
	ASSERT_NE(nullptr, pItem);
	int32 Int = 0, Int2 = 0;
	fp32 Float = 0;
	vec2 V2;
	vec3 V3;
	vec4 V4;
	CString Str;
	// Each letter takes the next pointer and the next value after the name: i int, f float, 2, 3
	// and 4 vectors, s text. An empty format reads nothing and succeeds.
	EXPECT_TRUE(pItem->ReadVars("if234si", &Int, &Float, &V2, &V3, &V4, &Str, &Int2));
	EXPECT_EQ(7, Int);
	EXPECT_FLOAT_EQ(2.5f, Float);
	EXPECT_FLOAT_EQ(2, V2.y);
	EXPECT_FLOAT_EQ(5, V3.z);
	EXPECT_FLOAT_EQ(9, V4.w);
	EXPECT_TRUE(Str == "text here");
	EXPECT_EQ(3, Int2);
	EXPECT_TRUE(pItem->ReadVars(""));

	// An unknown letter, or more letters than values (eight against seven), throws the ReadVars
	// error.
	EXPECT_EQ("CContainer::ReadVars error", ErrorText([&] { pItem->ReadVars("x", &Int); }));
	EXPECT_EQ("CContainer::ReadVars error",
		ErrorText([&] { pItem->ReadVars("if234sii", &Int, &Float, &V2, &V3, &V4, &Str, &Int2, &Int); }));
	// Trace: the first two f's take 7 (int to float) and 2.5. The third meets the vector (1 2) and
	// throws the type error before the later letters are reached.
	EXPECT_EQ("Variant type error", ErrorText([&] { pItem->ReadVars("ffffff", &Float, &Float, &Float, &Float, &Float, &Float); }));
}

TEST(ContainerVariant, ConversionsAndTexts)
{
	EXPECT_EQ(CVariant::TYPE_INVALID, CVariant().m_Type);
	// Float to int truncates toward zero; int to float is allowed. Text to int and vector to float
	// throw, and a vector getter on another type gives the zero vector.
	EXPECT_EQ(-3, CVariant(-3.9f).GetInt());
	EXPECT_FLOAT_EQ(4.0f, CVariant(4).GetFloat());
	EXPECT_EQ("Variant type error", ErrorText([] { CVariant("x").GetInt(); }));
	EXPECT_EQ("Variant type error", ErrorText([] { CVariant(vec2(1, 2)).GetFloat(); }));
	EXPECT_FLOAT_EQ(0, CVariant(5).GetVec2().x);
	EXPECT_FLOAT_EQ(0, CVariant(vec3(1, 2, 3)).GetVec4().x);
	// Huge floats do not make the int conversion undefined.
	EXPECT_EQ(2147483647, CVariant(1e30f).GetInt());
	EXPECT_EQ(-2147483647 - 1, CVariant(-1e30f).GetInt());

	CVariant Mat;
	Mat.m_Type = CVariant::TYPE_MAT4;
	for(int c = 0; c < 4; c++)
		for(int r = 0; r < 4; r++)
			Mat.mat[c][r] = (float)(c * 4 + r);
	CVariant Ptr;
	Ptr.m_Type = CVariant::TYPE_PTR;
	// The pointer's text is the fixed "[0xp]", whatever address it holds.
	Ptr.ptr = &Mat;

	const std::vector<std::pair<CVariant, std::string>> Cases = {
		{CVariant(-12), "-12"},
		{CVariant(0.5f), "0.500000"},
		{CVariant(vec2(1, -2)), "(1.000000 -2.000000)"},
		{CVariant(vec3(1, 2, 3)), "(1.000000 2.000000 3.000000)"},
		{CVariant(vec4(1, 2, 3, 0.25f)), "(1.000000 2.000000 3.000000 0.250000)"},
		{Mat, "((0.0 1.0 2.0 3.0) (4.0 5.0 6.0 7.0) (8.0 9.0 10.0 11.0) (12.0 13.0 14.0 15.0))"},
		{Ptr, "[0xp]"},
		{CVariant(), ""},
		{CVariant("100% text"), "100% text"},
	};
	for(const auto& Case : Cases)
		EXPECT_EQ(Case.second, std::string(Case.first.GetString().GetData()));

	// Copies carry type, union and text; setters retype.
	CVariant Copy(Cases[8].first);
	EXPECT_EQ(CVariant::TYPE_STRING, Copy.m_Type);
	EXPECT_TRUE(Copy.str == "100% text");
	Copy = 3;
	EXPECT_EQ(CVariant::TYPE_INT, Copy.m_Type);
	EXPECT_EQ("3", std::string(Copy.GetString().GetData()));
	Copy = vec4(1, 2, 3, 4);
	EXPECT_FLOAT_EQ(4, Copy.GetVec4().w);
}

TEST(ContainerWriter, LayoutOfBuiltTree)
{
	CContainer Root;
	CContainer* pMaterial = Root.AddContainer("material");
	// Nodes made by AddContainer get no parent link, unlike those made by Read.
	EXPECT_EQ(nullptr, pMaterial->m_pParent);
	pMaterial->AddVec4("color", vec4(1, 1, 1, 1));
	pMaterial->AddString("shader", "shaders/a.glsl");
	pMaterial->AddString("mode", "plain");
	pMaterial->AddInt("count", -3);
	pMaterial->AddFloat("gain", 0.5f);
	// The root is written as a brace pair, each depth adds a tab, and every value is followed by a
	// space. Texts with '/' come out quoted, while "plain" does not.
	EXPECT_EQ("{\n"
			  "\tmaterial {\n"
			  "\t\tcolor (1.000000 1.000000 1.000000 1.000000) \n"
			  "\t\tshader \"shaders/a.glsl\" \n"
			  "\t\tmode plain \n"
			  "\t\tcount -3 \n"
			  "\t\tgain 0.500000 \n"
			  "\t}\n"
			  "}\n",
		WriteText(Root));

	// A node without children writes as one line.
	CContainer Leaf;
	Leaf.m_lValues.add(new CVariant("texture0"));
	Leaf.m_lValues.add(new CVariant("a b"));
	// A node without children writes as one line without braces; here "texture0" is quoted as
	// well.
	EXPECT_EQ("\"texture0\" \"a b\" \n", WriteText(Leaf));
}

namespace
{

void ExpectSameTree(CContainer* pA, CContainer* pB, const std::string& Path)
{
	ASSERT_EQ(pA->m_lValues.size(), pB->m_lValues.size()) << Path;
	for(int v = 0; v < pA->m_lValues.size(); v++)
	{
		const CVariant& A = *pA->m_lValues[v];
		const CVariant& B = *pB->m_lValues[v];
		ASSERT_EQ(A.m_Type, B.m_Type) << Path << " value " << v;
		// Anything neither text nor int is compared as four floats within 1e-6.
		if(A.m_Type == CVariant::TYPE_STRING)
			EXPECT_TRUE(A.str == B.str) << Path;
		else if(A.m_Type == CVariant::TYPE_INT)
			EXPECT_EQ(A.i, B.i) << Path;
		else
			for(int k = 0; k < 4; k++)
				EXPECT_NEAR(A.vec[k], B.vec[k], 1e-6) << Path << " value " << v;
	}
	ASSERT_EQ(pA->m_lChildren.size(), pB->m_lChildren.size()) << Path;
	for(int c = 0; c < pA->m_lChildren.size(); c++)
	{
		// Only B's parent links are checked, since B comes from Read and the built tree A has
		// none.
		EXPECT_EQ(pB, pB->m_lChildren[c]->m_pParent);
		ExpectSameTree(pA->m_lChildren[c], pB->m_lChildren[c], Path + "/" + std::to_string(c));
	}
}

} // namespace

TEST(ContainerWriter, NestedTreeRoundTrips)
{
	CContainer Root;
	Root.AddInt("version", 3);
	CContainer* pScene = Root.AddContainer("scene");
	pScene->m_lValues.add(new CVariant("extra words"));
	pScene->m_lValues.add(new CVariant(-17));
	pScene->AddFloat("time", -0.125f);
	pScene->AddVec2("size", vec2(640, 480.5f));
	pScene->AddVec3("pos", vec3(-1.5f, 0, 2.25f));
	pScene->AddString("path", "content/v/shaders/tst_shader.glsl");
	// The apostrophe, '%' and braces must survive quoting. The second write must equal the first,
	// so writing is stable after one round trip.
	pScene->AddString("quote", "it's 100% ok {yes}");
	CContainer* pDeep = pScene->AddContainer("layer");
	pDeep->AddContainer("empty_scope")->AddContainer("leaf");
	pDeep->AddVec4("color", vec4(0.1f, 0.2f, 0.3f, 1));
	Root.AddString("tail", "x");

	const std::string Text = WriteText(Root);
	CContainer Back;
	ASSERT_TRUE(ReadText(Back, Text)) << Text;
	// The root's own brace line adds no node, so the trees line up.
	ExpectSameTree(&Root, &Back, "");
	EXPECT_EQ(Text, WriteText(Back));
}

TEST(ContainerWriter, EmptyTextsAndMatricesDoNotSurvive)
{
	CContainer Root;
	CContainer* pNode = Root.AddString("name", "");
	pNode->m_lValues.add(new CVariant(5));
	CContainer Back;
	// The empty text is written and read back as something. The node must still have two values,
	// with the int second.
	ASSERT_TRUE(ReadText(Back, WriteText(Root)));
	ASSERT_EQ(1, Back.m_lChildren.size());
	ASSERT_EQ(2, Back.m_lChildren[0]->m_lValues.size());
	EXPECT_EQ(CVariant::TYPE_INT, Back.m_lChildren[0]->m_lValues[1]->m_Type);

	CContainer WithMat;
	CContainer* pMat = WithMat.AddContainer("m");
	CVariant* pValue = new CVariant;
	pValue->m_Type = CVariant::TYPE_MAT4;
	pMat->m_lValues.add(pValue);
	CContainer BackMat;
	// Writing a matrix value gives text that the reader rejects.
	EXPECT_FALSE(ReadText(BackMat, WriteText(WithMat)));
}

namespace
{
// Set only while DebugDump runs, so other log lines are not recorded.
std::vector<std::string>* gs_pCaptured = nullptr;
void CaptureLine(const char* pLine)
{
	if(gs_pCaptured)
		gs_pCaptured->push_back(pLine);
}
} // namespace

TEST(ContainerDebug, DumpLogsOnePiecePerCall)
{
	CContainer Root;
	ASSERT_TRUE(ReadText(Root, "material {\n\tcolor (0.5 0 0 1)\n}\n"));
	std::vector<std::string> Lines;
	gs_pCaptured = &Lines;
	// The sink stays installed after the test, but with the pointer cleared it records nothing.
	dbg_logger(CaptureLine);
	Root.FindContainer("material")->DebugDump(0);
	gs_pCaptured = nullptr;

	std::vector<std::string> Pieces;
	for(const std::string& Line : Lines)
	{
		// Strip "[xxxxxxxx][]: ".
		ASSERT_GE(Line.size(), 14u);
		EXPECT_EQ("][]: ", Line.substr(9, 5));
		Pieces.push_back(Line.substr(14));
	}
	// DebugDump logs the name, the brace, the indent, the child's name, its value text and the
	// line ends as separate pieces.
	const std::vector<std::string> Want = {"material ", "{\n", "\t", "color ", "(0.500000 0.000000 0.000000 1.000000) ", "\n", "}\n"};
	EXPECT_EQ(Want, Pieces);
}
