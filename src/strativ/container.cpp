// The hierarchical settings text (strativ/container.h): typed values, the
// tokenizer that reports lines and scopes, and the tree built from it, its
// lookups and the text it writes back. Material and timeline files are
// written in it.
//
// Sections, in this order (tests in tests/unit/test_container.cpp unless named):
//   CVariant           one typed value and its conversions (ContainerVariant)
//   CContainerReader   the tokenizer: lines, values, braces, limits and
//                      errors (ContainerTokenizer, ContainerTree)
//   CContainer         the tree, lookups, writing, the debug dump
//                      (ContainerTree, ContainerLookup, ContainerWriter,
//                      ContainerDebug; deep nesting in
//                      tests/gl/test_material.cpp, MaterialNesting)
//
// The reader also runs under tests/fuzz/fuzz_container.cpp and its kept
// inputs in tests/unit/test_fuzz_regressions.cpp.
#include <strativ/container.h>

#include <shared/base/system.h>

#include <stdarg.h>

#include <vector>

namespace Strativ
{

// ---------------------------------------------------------------------------
// CVariant

void CVariant::ClearUnion()
{
	mem_zero(mat, sizeof(mat));
}

CVariant::CVariant() : m_Type(TYPE_INVALID)
{
	ClearUnion();
}

CVariant::CVariant(int32 Value)
{
	ClearUnion();
	SetInt(Value);
}

CVariant::CVariant(fp32 Value)
{
	ClearUnion();
	SetFloat(Value);
}

CVariant::CVariant(const vec2& Value)
{
	ClearUnion();
	SetVec2(Value);
}

CVariant::CVariant(const vec3& Value)
{
	ClearUnion();
	SetVec3(Value);
}

CVariant::CVariant(const vec4& Value)
{
	ClearUnion();
	SetVec4(Value);
}

CVariant::CVariant(const int8* pText) : m_Type(TYPE_STRING)
{
	ClearUnion();
	// Plain copy: the text may contain '%', which must not be formatted.
	str = pText;
}

CVariant::CVariant(const CVariant& Other)
{
	*this = Other;
}

CVariant& CVariant::operator=(const CVariant& Other)
{
	if(this == &Other)
		return *this;
	m_Type = Other.m_Type;
	mem_copy(mat, Other.mat, sizeof(mat));
	str = Other.str;
	return *this;
}

CVariant& CVariant::operator=(fp32 Value)
{
	SetFloat(Value);
	return *this;
}

CVariant& CVariant::operator=(int32 Value)
{
	SetInt(Value);
	return *this;
}

CVariant& CVariant::operator=(const vec2& Value)
{
	SetVec2(Value);
	return *this;
}

CVariant& CVariant::operator=(const vec3& Value)
{
	SetVec3(Value);
	return *this;
}

CVariant& CVariant::operator=(const vec4& Value)
{
	SetVec4(Value);
	return *this;
}

// Setting a non-string value drops any old text so that only string values
// ever carry one.
void CVariant::SetInt(int32 Value)
{
	m_Type = TYPE_INT;
	i = Value;
	str.Clear();
}

void CVariant::SetFloat(fp32 Value)
{
	m_Type = TYPE_FLOAT;
	f = Value;
	str.Clear();
}

void CVariant::SetVec2(const vec2& Value)
{
	m_Type = TYPE_VEC2;
	vec[0] = Value.x;
	vec[1] = Value.y;
	str.Clear();
}

void CVariant::SetVec3(const vec3& Value)
{
	m_Type = TYPE_VEC3;
	vec[0] = Value.x;
	vec[1] = Value.y;
	vec[2] = Value.z;
	str.Clear();
}

void CVariant::SetVec4(const vec4& Value)
{
	m_Type = TYPE_VEC4;
	vec[0] = Value.x;
	vec[1] = Value.y;
	vec[2] = Value.z;
	vec[3] = Value.w;
	str.Clear();
}

int32 CVariant::GetInt() const
{
	if(m_Type == TYPE_INT)
		return i;
	if(m_Type == TYPE_FLOAT)
	{
		// Out-of-range floats would make the conversion undefined; pin them
		// to the int range instead (NaN becomes 0).
		if(!(f == f))
			return 0;
		if(f >= 2147483648.0f)
			return 2147483647;
		if(f <= -2147483648.0f)
			return -2147483647 - 1;
		return (int32)f;
	}
	throw "Variant type error";
}

fp32 CVariant::GetFloat() const
{
	if(m_Type == TYPE_INT)
		return (fp32)i;
	if(m_Type == TYPE_FLOAT)
		return f;
	throw "Variant type error";
}

vec2 CVariant::GetVec2() const
{
	if(m_Type == TYPE_VEC2)
		return vec2(vec[0], vec[1]);
	return vec2(0, 0);
}

vec3 CVariant::GetVec3() const
{
	if(m_Type == TYPE_VEC3)
		return vec3(vec[0], vec[1], vec[2]);
	return vec3(0, 0, 0);
}

vec4 CVariant::GetVec4() const
{
	if(m_Type == TYPE_VEC4)
		return vec4(vec[0], vec[1], vec[2], vec[3]);
	return vec4(0, 0, 0, 0);
}

CString CVariant::GetString() const
{
	// Strings are handed back whole; everything else is formatted.
	if(m_Type == TYPE_STRING)
		return str;

	char aBuf[512];
	aBuf[0] = 0;
	switch(m_Type)
	{
	case TYPE_INT:
		str_format(aBuf, sizeof(aBuf), "%d", i);
		break;
	case TYPE_FLOAT:
		str_format(aBuf, sizeof(aBuf), "%f", f);
		break;
	case TYPE_VEC2:
		str_format(aBuf, sizeof(aBuf), "(%f %f)", vec[0], vec[1]);
		break;
	case TYPE_VEC3:
		str_format(aBuf, sizeof(aBuf), "(%f %f %f)", vec[0], vec[1], vec[2]);
		break;
	case TYPE_VEC4:
		str_format(aBuf, sizeof(aBuf), "(%f %f %f %f)", vec[0], vec[1], vec[2], vec[3]);
		break;
	case TYPE_MAT4:
		str_format(aBuf, sizeof(aBuf),
			"((%.1f %.1f %.1f %.1f) (%.1f %.1f %.1f %.1f) (%.1f %.1f %.1f %.1f) (%.1f %.1f %.1f %.1f))",
			mat[0][0], mat[0][1], mat[0][2], mat[0][3],
			mat[1][0], mat[1][1], mat[1][2], mat[1][3],
			mat[2][0], mat[2][1], mat[2][2], mat[2][3],
			mat[3][0], mat[3][1], mat[3][2], mat[3][3]);
		break;
	case TYPE_PTR:
		str_format(aBuf, sizeof(aBuf), "[0xp]");
		break;
	default:
		break;
	}
	CString Result;
	Result = (const int8*)aBuf;
	return Result;
}

// ---------------------------------------------------------------------------
// CContainerReader

void CContainerReader::Callback_OnVariants(CVariant*, int32, bool) {}
void CContainerReader::Callback_OnScope() {}
void CContainerReader::Callback_OnDescope() {}

bool CContainerReader::Read(CInputStream& rStream)
{
	// One buffer per read rather than a shared static one, so that
	// independent readers never step on each other's line.
	array<int8> Line;
	Line.set_size(MAX_LINE_LENGTH);
	int8* pLine = Line.base_ptr();

	while(!rStream.EndOfStream())
	{
		// A stream that is not at its end but delivers nothing (a directory
		// opened as a file, a read error) would keep this loop spinning for
		// ever; where the position is known, no progress ends the read.
		const int32 Before = rStream.GetPosition();
		bool Truncated = false;
		rStream.ReadLine(pLine, MAX_LINE_LENGTH, &Truncated);
		if(Truncated)
			throw "error";
		if(Before >= 0 && rStream.GetPosition() == Before)
			throw "error";

		CVariant aVariants[MAX_LINE_VARIANTS];
		int32 NumVariants = MAX_LINE_VARIANTS;
		int32 Result = ParseVariants(pLine, aVariants, &NumVariants);
		if(NumVariants > 0)
			Callback_OnVariants(aVariants, NumVariants, Result == 1);
		if(Result == -1)
			Callback_OnDescope();
		else if(Result == 1)
			Callback_OnScope();
	}
	return true;
}

namespace
{

enum
{
	ESearch,
	EString,
	EIdentifyer,
	EIntNumber,
	EFloatNumber,
	EVector_Search,
	EVector_Int,
	EVector_Float,
	EVector_Add,
	EDone,
};

bool IsSpace(uint8 c) { return c == ' ' || c == '\t'; }
bool IsLetter(uint8 c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(uint8 c) { return c >= '0' && c <= '9'; }

// Number being scanned: sign, integer part and decimal fraction.
struct CNumber
{
	int32 m_Sign;
	uint32 m_Integer; // 32-bit, wraps like a two's complement int
	unsigned long long m_Fraction;
	unsigned long long m_Divisor;

	void Start(int32 Sign, int32 Digit)
	{
		m_Sign = Sign;
		m_Integer = (uint32)Digit;
		m_Fraction = 0;
		m_Divisor = 1;
	}
	void AddIntDigit(int32 Digit) { m_Integer = m_Integer * 10u + (uint32)Digit; }
	void StartFraction()
	{
		m_Fraction = 0;
		m_Divisor = 1;
	}
	void AddFractionDigit(int32 Digit)
	{
		// Digits past the eighteenth cannot change a float; keeping them
		// would only overflow the 64-bit divisor.
		if(m_Divisor >= 1000000000000000000ull)
			return;
		m_Fraction = m_Fraction * 10 + (unsigned long long)Digit;
		m_Divisor *= 10;
	}
	int32 IntValue() const
	{
		uint32 v = m_Sign < 0 ? 0u - m_Integer : m_Integer;
		return (int32)v;
	}
	fp32 FloatValue() const
	{
		return (fp32)m_Sign * ((fp32)(int32)m_Integer + (fp32)m_Fraction / (fp32)m_Divisor);
	}
};

} // namespace

int32 CContainerReader::ParseVariants(const int8* pStr, CVariant* pVariants, int32* pNumVariants)
{
	const int32 Capacity = *pNumVariants;
	int32 Count = 0;
	*pNumVariants = 0;

	int32 State = ESearch;
	char aText[MAX_TEXT_LENGTH + 1];
	int32 TextLen = 0;
	CNumber Number;
	Number.Start(1, 0);
	fp32 aComponents[MAX_VECTOR_COMPONENTS];
	int32 NumComponents = 0;

	// Values beyond the capacity are dropped without complaint.
	auto Store = [&](const CVariant& Value) {
		if(Count < Capacity)
		{
			pVariants[Count++] = Value;
			*pNumVariants = Count;
		}
	};
	auto AppendText = [&](uint8 c) {
		if(TextLen >= MAX_TEXT_LENGTH)
			throw "error";
		aText[TextLen++] = (char)c;
	};
	auto StoreText = [&]() {
		aText[TextLen] = 0;
		Store(CVariant((const int8*)aText));
	};
	auto AppendComponent = [&](fp32 Value) {
		if(NumComponents >= MAX_VECTOR_COMPONENTS)
			throw "error";
		aComponents[NumComponents++] = Value;
	};

	for(const uint8* p = (const uint8*)pStr;; p++)
	{
		const uint8 c = *p;
		switch(State)
		{
		case ESearch:
			if(IsSpace(c))
				break;
			if(c == '"')
			{
				TextLen = 0;
				State = EString;
			}
			else if(IsLetter(c))
			{
				TextLen = 0;
				AppendText(c);
				State = EIdentifyer;
			}
			else if(IsDigit(c))
			{
				Number.Start(1, c - '0');
				State = EIntNumber;
			}
			else if(c == '-')
			{
				Number.Start(-1, 0);
				State = EIntNumber;
			}
			else if(c == '(')
			{
				NumComponents = 0;
				State = EVector_Search;
			}
			else if(c == '/')
				State = EDone;
			else if(c == '{')
				return 1;
			else if(c == '}')
				return -1;
			else if(c != 0)
				throw "error";
			break;

		case EString:
			if(c == '"')
			{
				StoreText();
				State = ESearch;
			}
			else if(c == 0)
				throw "error";
			else
				AppendText(c);
			break;

		case EIdentifyer:
			if(IsLetter(c) || IsDigit(c))
				AppendText(c);
			else if(IsSpace(c) || c == 0)
			{
				StoreText();
				State = ESearch;
			}
			// any other byte is skipped and the identifier goes on
			break;

		case EIntNumber:
			if(IsDigit(c))
				Number.AddIntDigit(c - '0');
			else if(c == '.')
			{
				Number.StartFraction();
				State = EFloatNumber;
			}
			else if(IsSpace(c) || c == 0)
			{
				Store(CVariant(Number.IntValue()));
				State = ESearch;
			}
			else
				throw "error";
			break;

		case EFloatNumber:
			if(IsDigit(c))
				Number.AddFractionDigit(c - '0');
			else if(IsSpace(c) || c == 0)
			{
				Store(CVariant(Number.FloatValue()));
				State = ESearch;
			}
			else
				throw "error";
			break;

		case EVector_Search:
			if(IsSpace(c))
				break;
			if(c == ')')
				State = EVector_Add;
			else if(IsDigit(c))
			{
				Number.Start(1, c - '0');
				State = EVector_Int;
			}
			else if(c == '-')
			{
				Number.Start(-1, 0);
				State = EVector_Int;
			}
			else
				throw "error";
			break;

		case EVector_Int:
			if(IsDigit(c))
				Number.AddIntDigit(c - '0');
			else if(c == '.')
			{
				Number.StartFraction();
				State = EVector_Float;
			}
			else if(IsSpace(c) || c == ')')
			{
				AppendComponent((fp32)Number.IntValue());
				State = c == ')' ? EVector_Add : EVector_Search;
			}
			else
				throw "error";
			break;

		case EVector_Float:
			if(IsDigit(c))
				Number.AddFractionDigit(c - '0');
			else if(IsSpace(c) || c == ')')
			{
				AppendComponent(Number.FloatValue());
				State = c == ')' ? EVector_Add : EVector_Search;
			}
			else
				throw "error";
			break;

		case EVector_Add:
			// The byte after ')' is taken as the separator without a look.
			if(Count < Capacity)
			{
				if(NumComponents == 2)
					Store(CVariant(vec2(aComponents[0], aComponents[1])));
				else if(NumComponents == 3)
					Store(CVariant(vec3(aComponents[0], aComponents[1], aComponents[2])));
				else if(NumComponents == 4)
					Store(CVariant(vec4(aComponents[0], aComponents[1], aComponents[2], aComponents[3])));
				else
					throw "error";
			}
			State = ESearch;
			break;

		default:
			break;
		}

		if(c == 0 || State == EDone)
			return 0;
	}
}

// ---------------------------------------------------------------------------
// CContainer

namespace
{

// Builds the tree below m_pContainer from the reported lines.
class CTreeReader : public CContainerReader
{
public:
	CContainer* m_pContainer;
	// Scopes open below the node the read started at. Writing, dumping and
	// lookups walk the tree recursively, so a crafted file must not be able
	// to nest deeper than any person writes by hand.
	int32 m_Depth;

	explicit CTreeReader(CContainer* pContainer) : m_pContainer(pContainer), m_Depth(0) {}

	void Callback_OnVariants(CVariant* pVariants, int32 NumVariants, bool GotChildren) override
	{
		// Above the root after a stray '}': the rest of the text is ignored.
		if(!m_pContainer)
			return;
		if(GotChildren && m_Depth >= MAX_SCOPE_DEPTH)
			throw "error";
		CContainer* pNode = new CContainer;
		for(int32 v = 0; v < NumVariants; v++)
			pNode->m_lValues.add(new CVariant(pVariants[v]));
		m_pContainer->m_lChildren.add(pNode);
		pNode->m_pParent = m_pContainer;
		if(GotChildren)
		{
			m_pContainer = pNode;
			m_Depth++;
		}
	}

	void Callback_OnScope() override {}

	void Callback_OnDescope() override
	{
		if(m_pContainer)
		{
			m_pContainer = m_pContainer->m_pParent;
			m_Depth--;
		}
	}
};

void WriteTabs(COutputStream& rStream, int32 Count)
{
	for(int32 t = 0; t < Count; t++)
		rStream.Write("\t", 1);
}

// Only texts made of letters can be written bare; anything else would be
// split or altered by the tokenizer.
bool NeedsQuotes(const CString& Text)
{
	const int8* p = Text.GetData();
	for(int32 k = 0; k < Text.Len(); k++)
		if(!IsLetter((uint8)p[k]))
			return true;
	return false;
}

} // namespace

CContainer::CContainer() : m_pParent(0) {}

CContainer::~CContainer()
{
	ClearContainer();
}

void CContainer::ClearContainer()
{
	// Trees built in code have no depth limit, so the subtree is taken apart
	// with a work list instead of one destructor call per level: every node
	// hands its children over before it is deleted and so dies childless.
	std::vector<CContainer*> lPending;
	for(int32 c = 0; c < m_lChildren.size(); c++)
		lPending.push_back(m_lChildren[c]);
	m_lChildren.clear();
	while(!lPending.empty())
	{
		CContainer* pNode = lPending.back();
		lPending.pop_back();
		for(int32 c = 0; c < pNode->m_lChildren.size(); c++)
			lPending.push_back(pNode->m_lChildren[c]);
		pNode->m_lChildren.clear();
		delete pNode;
	}
	m_lValues.delete_all();
}

bool CContainer::Read(CInputStream& rStream)
{
	CTreeReader Reader(this);
	try
	{
		Reader.Read(rStream);
	}
	catch(...)
	{
		return false;
	}
	return true;
}

bool CContainer::Write(COutputStream& rStream)
{
	Internal_Write(rStream, 0);
	return true;
}

void CContainer::Internal_Write(COutputStream& rStream, int32 Indent)
{
	WriteTabs(rStream, Indent);
	for(int32 v = 0; v < m_lValues.size(); v++)
	{
		const CVariant* pValue = m_lValues[v];
		if(pValue->m_Type == CVariant::TYPE_STRING && NeedsQuotes(pValue->str))
		{
			rStream.Write("\"", 1);
			rStream.Write(pValue->str.GetData(), pValue->str.Len());
			rStream.Write("\"", 1);
		}
		else
		{
			CString Text = pValue->GetString();
			rStream.Write(Text.GetData(), Text.Len());
		}
		rStream.Write(" ", 1);
	}

	if(m_lChildren.size() == 0)
	{
		rStream.Write("\n", 1);
		return;
	}

	rStream.Write("{\n", 2);
	for(int32 c = 0; c < m_lChildren.size(); c++)
		m_lChildren[c]->Internal_Write(rStream, Indent + 1);
	WriteTabs(rStream, Indent);
	rStream.Write("}\n", 2);
}

void CContainer::DebugDump(int32 Indent)
{
	for(int32 t = 0; t < Indent; t++)
		dbg_msg("", "\t");
	for(int32 v = 0; v < m_lValues.size(); v++)
	{
		CString Text = m_lValues[v]->GetString();
		dbg_msg("", "%s ", Text.GetData());
	}
	if(m_lChildren.size() == 0)
	{
		dbg_msg("", "\n");
		return;
	}
	dbg_msg("", "{\n");
	for(int32 c = 0; c < m_lChildren.size(); c++)
		m_lChildren[c]->DebugDump(Indent + 1);
	for(int32 t = 0; t < Indent; t++)
		dbg_msg("", "\t");
	dbg_msg("", "}\n");
}

CContainer* CContainer::FindContainer(const int8* pName)
{
	for(int32 c = 0; c < m_lChildren.size(); c++)
	{
		CContainer* pChild = m_lChildren[c];
		if(pChild->m_lValues.size() < 1)
			continue;
		if(pChild->m_lValues[0]->GetString() == pName)
			return pChild;
	}
	return 0;
}

// The named child, when it carries a value after its name.
CContainer* CContainer::FindValueNode(const int8* pName)
{
	CContainer* pNode = FindContainer(pName);
	if(!pNode || pNode->m_lValues.size() < 2)
		return 0;
	return pNode;
}

bool CContainer::FindInt(const int8* pName, int32* pDst, int32 Default)
{
	*pDst = Default;
	CContainer* pNode = FindValueNode(pName);
	if(!pNode)
		return false;
	*pDst = pNode->m_lValues[1]->GetInt();
	return true;
}

bool CContainer::FindFloat(const int8* pName, fp32* pDst, fp32 Default)
{
	*pDst = Default;
	CContainer* pNode = FindValueNode(pName);
	if(!pNode)
		return false;
	*pDst = pNode->m_lValues[1]->GetFloat();
	return true;
}

bool CContainer::FindVec2(const int8* pName, vec2* pDst, const vec2& Default)
{
	*pDst = Default;
	CContainer* pNode = FindValueNode(pName);
	if(!pNode)
		return false;
	*pDst = pNode->m_lValues[1]->GetVec2();
	return true;
}

bool CContainer::FindVec3(const int8* pName, vec3* pDst, const vec3& Default)
{
	*pDst = Default;
	CContainer* pNode = FindValueNode(pName);
	if(!pNode)
		return false;
	*pDst = pNode->m_lValues[1]->GetVec3();
	return true;
}

bool CContainer::FindVec4(const int8* pName, vec4* pDst, const vec4& Default)
{
	*pDst = Default;
	CContainer* pNode = FindValueNode(pName);
	if(!pNode)
		return false;
	*pDst = pNode->m_lValues[1]->GetVec4();
	return true;
}

bool CContainer::FindString(const int8* pName, CString* pString, const int8* pDefault)
{
	*pString = pDefault;
	CContainer* pNode = FindValueNode(pName);
	if(!pNode)
		return false;
	*pString = pNode->m_lValues[1]->GetString();
	return true;
}

CContainer* CContainer::AddContainer(const int8* pName)
{
	CContainer* pNode = new CContainer;
	pNode->m_lValues.add(new CVariant(pName));
	m_lChildren.add(pNode);
	return pNode;
}

CContainer* CContainer::AddInt(const int8* pName, int32 Value)
{
	CContainer* pNode = AddContainer(pName);
	pNode->m_lValues.add(new CVariant(Value));
	return pNode;
}

CContainer* CContainer::AddFloat(const int8* pName, fp32 Value)
{
	CContainer* pNode = AddContainer(pName);
	pNode->m_lValues.add(new CVariant(Value));
	return pNode;
}

CContainer* CContainer::AddVec2(const int8* pName, const vec2& Value)
{
	CContainer* pNode = AddContainer(pName);
	pNode->m_lValues.add(new CVariant(Value));
	return pNode;
}

CContainer* CContainer::AddVec3(const int8* pName, const vec3& Value)
{
	CContainer* pNode = AddContainer(pName);
	pNode->m_lValues.add(new CVariant(Value));
	return pNode;
}

CContainer* CContainer::AddVec4(const int8* pName, const vec4& Value)
{
	CContainer* pNode = AddContainer(pName);
	pNode->m_lValues.add(new CVariant(Value));
	return pNode;
}

CContainer* CContainer::AddString(const int8* pName, const int8* pText)
{
	CContainer* pNode = AddContainer(pName);
	pNode->m_lValues.add(new CVariant(pText));
	return pNode;
}

bool CContainer::ReadVars(const int8* pFormat, ...)
{
	va_list Args;
	va_start(Args, pFormat);
	try
	{
		for(int32 k = 0; pFormat[k]; k++)
		{
			// Value 0 is the name; the format describes the ones after it.
			const int32 Index = k + 1;
			if(Index >= m_lValues.size())
				throw "CContainer::ReadVars error";
			const CVariant& Value = *m_lValues[Index];
			switch(pFormat[k])
			{
			case 'i':
				*va_arg(Args, int32*) = Value.GetInt();
				break;
			case 'f':
				*va_arg(Args, fp32*) = Value.GetFloat();
				break;
			case '2':
				*va_arg(Args, vec2*) = vec2(Value.vec[0], Value.vec[1]);
				break;
			case '3':
				*va_arg(Args, vec3*) = vec3(Value.vec[0], Value.vec[1], Value.vec[2]);
				break;
			case '4':
				*va_arg(Args, vec4*) = vec4(Value.vec[0], Value.vec[1], Value.vec[2], Value.vec[3]);
				break;
			case 's':
				*va_arg(Args, CString*) = Value.GetString();
				break;
			default:
				throw "CContainer::ReadVars error";
			}
		}
	}
	catch(...)
	{
		va_end(Args);
		throw;
	}
	va_end(Args);
	return true;
}

} // namespace Strativ
