// Hierarchical settings text: typed values per line, nested scopes with
// braces. The tokenizer reports lines through callbacks; CContainer builds a
// tree from them, offers lookups by name and writes the tree back as text.
#ifndef STRATIV_CONTAINER_H
#define STRATIV_CONTAINER_H

#include <strativ/array.h>
#include <strativ/stream.h>
#include <strativ/string.h>
#include <strativ/vmath.h>

namespace Strativ
{

// One typed value of a line. Numeric and vector values live in the union;
// only string values use the text.
class CVariant
{
public:
	enum
	{
		TYPE_INVALID = 0,
		TYPE_INT = 1,
		TYPE_FLOAT = 2,
		TYPE_VEC2 = 3,
		TYPE_VEC3 = 4,
		TYPE_VEC4 = 5,
		TYPE_MAT4 = 6,
		TYPE_STRING = 7,
		TYPE_PTR = 8,
	};

	int32 m_Type;
	union
	{
		void* ptr;
		int32 i;
		fp32 f;
		fp32 vec[4];
		fp32 mat[4][4];
	};
	CString str;

	CVariant();
	CVariant(int32 Value);
	CVariant(fp32 Value);
	CVariant(const vec2& Value);
	CVariant(const vec3& Value);
	CVariant(const vec4& Value);
	CVariant(const int8* pText);
	CVariant(const CVariant& Other);

	CVariant& operator=(const CVariant& Other);
	CVariant& operator=(fp32 Value);
	CVariant& operator=(int32 Value);
	CVariant& operator=(const vec2& Value);
	CVariant& operator=(const vec3& Value);
	CVariant& operator=(const vec4& Value);

	void SetInt(int32 Value);
	void SetFloat(fp32 Value);
	void SetVec2(const vec2& Value);
	void SetVec3(const vec3& Value);
	void SetVec4(const vec4& Value);

	// Numeric reads throw "Variant type error" for non-numeric values.
	int32 GetInt() const;
	fp32 GetFloat() const;
	// Vector reads give the zero vector unless the type matches exactly.
	vec2 GetVec2() const;
	vec3 GetVec3() const;
	vec4 GetVec4() const;
	CString GetString() const;

private:
	void ClearUnion();
};

// Splits a text stream into lines of values. Subclasses receive each line
// through the callbacks. Syntax errors are thrown as the text "error".
class CContainerReader
{
public:
	enum
	{
		MAX_LINE_LENGTH = 65536,    // line buffer, terminating NUL included
		MAX_TEXT_LENGTH = 16383,    // longest quoted string or identifier
		MAX_VECTOR_COMPONENTS = 32, // numbers collected inside one (...)
		MAX_LINE_VARIANTS = 64,     // values kept per line; more are dropped
		MAX_SCOPE_DEPTH = 256,      // scopes open at once in a read tree
	};

	virtual ~CContainerReader() {}

	virtual void Callback_OnVariants(CVariant* pVariants, int32 NumVariants, bool GotChildren);
	virtual void Callback_OnScope();
	virtual void Callback_OnDescope();

	bool Read(CInputStream& rStream);

protected:
	// *pNumVariants is the capacity on entry and the count stored on return.
	// Returns 1 when the line opens a scope, -1 when it closes one, else 0.
	int32 ParseVariants(const int8* pStr, CVariant* pVariants, int32* pNumVariants);
};

// A node of the tree: the values of one line (the first is the node's name)
// and the nodes of the scope that line opened.
class CContainer
{
public:
	CContainer* m_pParent;
	array<CContainer*> m_lChildren;
	array<CVariant*> m_lValues;

	CContainer();
	~CContainer();

	bool Read(CInputStream& rStream);
	bool Write(COutputStream& rStream);

	CContainer* FindContainer(const int8* pName);

	bool FindInt(const int8* pName, int32* pDst, int32 Default);
	bool FindFloat(const int8* pName, fp32* pDst, fp32 Default);
	bool FindVec2(const int8* pName, vec2* pDst, const vec2& Default);
	bool FindVec3(const int8* pName, vec3* pDst, const vec3& Default);
	bool FindVec4(const int8* pName, vec4* pDst, const vec4& Default);
	bool FindString(const int8* pName, CString* pString, const int8* pDefault);

	CContainer* AddContainer(const int8* pName);
	CContainer* AddInt(const int8* pName, int32 Value);
	CContainer* AddFloat(const int8* pName, fp32 Value);
	CContainer* AddVec2(const int8* pName, const vec2& Value);
	CContainer* AddVec3(const int8* pName, const vec3& Value);
	CContainer* AddVec4(const int8* pName, const vec4& Value);
	CContainer* AddString(const int8* pName, const int8* pText);

	// Letters: i int32*, f fp32*, 2/3/4 vec2*/vec3*/vec4*, s CString*.
	bool ReadVars(const int8* pFormat, ...);

	void DebugDump(int32 Indent);
	void ClearContainer();

private:
	CContainer(const CContainer&);
	CContainer& operator=(const CContainer&);

	CContainer* FindValueNode(const int8* pName);
	void Internal_Write(COutputStream& rStream, int32 Indent);
};

} // namespace Strativ

#endif
