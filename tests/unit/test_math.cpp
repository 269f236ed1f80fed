/*
 * Unit tests that pin down the behaviour of the array container, the 4x4 matrix, the vector types,
 * the scalar helpers and the byte-order swaps. Contents and MakeArray convert between array<int>
 * and std::vector, so expected contents can be written as brace lists. The parameterised suites,
 * ArrayRemove and MatrixRotation, run one test body for each table row and name each generated
 * test after the row's m_pName. The only state shared between tests is the static live-object
 * counter CCounted::ms_Alive.
 */
#include <strativ/array.h>
#include <strativ/vmath.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using Strativ::SafeArrayDelete;
using Strativ::SafeDelete;

namespace
{

// Copies the first size() elements from base_ptr(), so only the used slots are compared and spare
// capacity never shows up.
std::vector<int> Contents(const array<int>& a)
{
	return std::vector<int>(a.base_ptr(), a.base_ptr() + a.size());
}

// Builds the array by repeated add, so its capacity follows the growth rule; for example, five
// values give capacity 6.
array<int> MakeArray(const std::vector<int>& Values)
{
	array<int> a;
	for(int v : Values)
		a.add(v);
	return a;
}

// ---------------------------------------------------------------------------
// Array

TEST(Array, NewArrayHasOneSlotAndNoElements)
{
	array<int> a;
	EXPECT_EQ(a.size(), 0);
	EXPECT_EQ(a.capacity(), 1);
	EXPECT_NE(a.base_ptr(), nullptr);
	int* pBefore = a.base_ptr();
	// add returns the index of the new element, which is the size before the call.
	EXPECT_EQ(a.add(7), 0);
	EXPECT_EQ(a.base_ptr(), pBefore) << "the first add fits the initial slot";
}

TEST(Array, CapacityGrowsByHalfWhenFull)
{
	// Capacity expected after each add. Growth happens only when the array is full, and the new
	// capacity is old + old/2 in integer arithmetic: 4 becomes 6, 9 becomes 13 and 19 becomes 28.
	// The one step from 1 goes to 2.
	const int aExpected[] = {1, 2, 3, 4, 6, 6, 9, 9, 9, 13, 13, 13, 13, 19, 19, 19, 19, 19, 19, 28};
	array<int> a;
	for(int i = 0; i < (int)(sizeof(aExpected) / sizeof(aExpected[0])); i++)
	{
		EXPECT_EQ(a.add(i * 10), i);
		EXPECT_EQ(a.capacity(), aExpected[i]) << "after " << i + 1 << " adds";
	}
	for(int i = 0; i < a.size(); i++)
		ASSERT_EQ(a[i], i * 10) << "elements survive every reallocation";
}

TEST(Array, ClearAndSetSizeReallocateExactly)
{
	array<int> a = MakeArray({1, 2, 3, 4, 5});
	// clear falls back to the same single slot as a new array rather than keeping the old capacity
	// of 6.
	a.clear();
	EXPECT_EQ(a.size(), 0);
	EXPECT_EQ(a.capacity(), 1);

	a = MakeArray({1, 2, 3});
	// Unlike clear, set_size(0) leaves no slots at all, and the next add must still allocate one.
	a.set_size(0);
	EXPECT_EQ(a.size(), 0);
	EXPECT_EQ(a.capacity(), 0);
	EXPECT_EQ(a.add(9), 0);
	EXPECT_EQ(a.capacity(), 1);
	EXPECT_EQ(a[0], 9);

	a = MakeArray({1, 2, 3});
	a.set_size(5);
	EXPECT_EQ(Contents(a), (std::vector<int>{1, 2, 3, 0, 0})) << "new slots are value-initialised";
	// Shrinking reallocates to exactly the new size: the capacity becomes 2, not the 6 that growth
	// had reached.
	a.set_size(2);
	EXPECT_EQ(Contents(a), (std::vector<int>{1, 2}));
	EXPECT_EQ(a.capacity(), 2);
}

enum RemoveOp
{
	REMOVE_INDEX,
	REMOVE_INDEX_FAST,
	REMOVE_ITEM,
	REMOVE_ITEM_FAST,
};

struct RemoveCase
{
	const char* m_pName;
	std::vector<int> m_Initial;
	RemoveOp m_Op;
	// An index for the two index operations and an element value for the two item operations.
	int m_Arg; // index or item
	// Only remove and remove_fast report a result; for the index operations this must be true.
	bool m_Found;
	std::vector<int> m_Expected;
};

class ArrayRemove : public ::testing::TestWithParam<RemoveCase>
{
};

TEST_P(ArrayRemove, LeavesExpectedElements)
{
	const RemoveCase& c = GetParam();
	array<int> a = MakeArray(c.m_Initial);
	// Defaults to true because the index operations return nothing, so their rows expect m_Found
	// to be true.
	bool Found = true;
	switch(c.m_Op)
	{
	case REMOVE_INDEX: a.remove_index(c.m_Arg); break;
	case REMOVE_INDEX_FAST: a.remove_index_fast(c.m_Arg); break;
	case REMOVE_ITEM: Found = a.remove(c.m_Arg); break;
	case REMOVE_ITEM_FAST: Found = a.remove_fast(c.m_Arg); break;
	}
	EXPECT_EQ(Found, c.m_Found);
	EXPECT_EQ(Contents(a), c.m_Expected);
}

// Fast removal fills the hole with the last element, so order is kept only by the non-fast forms.
// For example, removing index 0 from {1, 2, 3, 4} gives {4, 2, 3}.
INSTANTIATE_TEST_SUITE_P(Cases, ArrayRemove,
	::testing::Values(
		RemoveCase{"IndexFirstKeepsOrder", {1, 2, 3, 4}, REMOVE_INDEX, 0, true, {2, 3, 4}},
		RemoveCase{"IndexMiddleKeepsOrder", {1, 2, 3, 4}, REMOVE_INDEX, 1, true, {1, 3, 4}},
		RemoveCase{"IndexLast", {1, 2, 3, 4}, REMOVE_INDEX, 3, true, {1, 2, 3}},
		RemoveCase{"IndexOnly", {5}, REMOVE_INDEX, 0, true, {}},
		RemoveCase{"FastMovesLastIntoSlot", {1, 2, 3, 4}, REMOVE_INDEX_FAST, 0, true, {4, 2, 3}},
		RemoveCase{"FastOnLastOnlyShortens", {1, 2, 3, 4}, REMOVE_INDEX_FAST, 3, true, {1, 2, 3}},
		RemoveCase{"ItemFirstOccurrence", {1, 2, 3, 2}, REMOVE_ITEM, 2, true, {1, 3, 2}},
		RemoveCase{"ItemAbsentUnchanged", {1, 2, 3}, REMOVE_ITEM, 9, false, {1, 2, 3}},
		RemoveCase{"ItemFastFirstOccurrence", {1, 2, 3, 4}, REMOVE_ITEM_FAST, 2, true, {1, 4, 3}},
		RemoveCase{"ItemFastAbsent", {1, 2}, REMOVE_ITEM_FAST, 7, false, {1, 2}}),
	[](const ::testing::TestParamInfo<RemoveCase>& Info) { return std::string(Info.param.m_pName); });

TEST(Array, RemoveShrinksCapacityToSize)
{
	array<int> a = MakeArray({1, 2, 3, 4, 5});
	EXPECT_EQ(a.capacity(), 6);
	a.remove_index(0);
	// Removing one element from five reallocates to exactly the four that remain.
	EXPECT_EQ(a.capacity(), 4);
	a.add(6);
	// Full at 4, so the add grows the capacity by half, to 6.
	EXPECT_EQ(a.capacity(), 6);
}

TEST(Array, ElementsOfClassTypeAreCopiedByValue)
{
	array<std::string> a;
	// The long strings hold their text in heap storage, so the test can tell a real
	// element-by-element copy from a copy that shares the source's buffers.
	std::string Long(100, 'x');
	for(int i = 0; i < 10; i++)
		a.add(Long + std::to_string(i));
	array<std::string> b(a);
	array<std::string> c;
	c.add("old");
	// Assignment must replace the old element of c, and later changes to a must reach neither b
	// nor c.
	c = a;
	a[0] = "changed";
	a.remove_index(1);
	for(int i = 0; i < 10; i++)
	{
		EXPECT_EQ(b[i], Long + std::to_string(i));
		EXPECT_EQ(c[i], Long + std::to_string(i));
	}
	array<std::string>& rSame = c;
	// Self-assignment must leave all ten elements intact.
	c = rSame;
	EXPECT_EQ(c.size(), 10);
	EXPECT_EQ(c[9], Long + "9");
}

TEST(Array, AddingOwnElementWhileGrowingCopiesIt)
{
	array<std::string> a;
	a.add(std::string(64, 'a'));
	// Each call passes a reference into the array's own storage. Several of these adds reallocate,
	// so the value must be copied before the old buffer is released.
	for(int i = 0; i < 12; i++)
		a.add(a[0]);
	for(int i = 0; i < a.size(); i++)
		EXPECT_EQ(a[i], std::string(64, 'a'));
}

TEST(Array, InsertPlacesBeforeRangeFront)
{
	array<int> a = MakeArray({1, 2, 4});
	array<int>::range r = a.all();
	// After two pops the range's front is the element 4, at index 2.
	r.pop_front();
	r.pop_front();
	// insert places the value before the range's front and returns the index where it landed.
	EXPECT_EQ(a.insert(3, r), 2);
	EXPECT_EQ(Contents(a), (std::vector<int>{1, 2, 3, 4}));
	EXPECT_EQ(a.insert(0, a.all()), 0);
	// An empty range has no front, so the value is appended at index 5, the current size.
	EXPECT_EQ(a.insert(5, array<int>::range()), 5);
	EXPECT_EQ(Contents(a), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

struct CCounted
{
	// Counts live instances: the constructor adds one and the destructor takes one away.
	static int ms_Alive;
	CCounted() { ms_Alive++; }
	// Virtual, so deleting through a CCounted* also destroys the child's m_Payload.
	virtual ~CCounted() { ms_Alive--; }
};
int CCounted::ms_Alive = 0;

struct CCountedChild : CCounted
{
	std::string m_Payload = std::string(50, 'p');
};

TEST(Array, DeleteAllDeletesPointeesThroughVirtualDestructor)
{
	{
		array<CCounted*> a;
		a.add(new CCounted);
		// A null entry among the pointers must be skipped by delete_all without harm.
		a.add(nullptr);
		a.add(new CCountedChild);
		EXPECT_EQ(CCounted::ms_Alive, 2);
		a.delete_all();
		EXPECT_EQ(CCounted::ms_Alive, 0);
		EXPECT_EQ(a.size(), 0);
		// After deleting the pointees, delete_all leaves the array empty with one slot, as clear
		// does.
		EXPECT_EQ(a.capacity(), 1);
	}
	{
		// A stack object that must never be deleted. The count of 1 checked below is this object.
		CCounted Keep;
		array<CCounted*> a;
		a.add(&Keep);
		a.clear();
		EXPECT_EQ(CCounted::ms_Alive, 1) << "clear leaves pointees alone";
		a.add(&Keep);
		EXPECT_TRUE(a.remove(&Keep));
		EXPECT_EQ(a.size(), 0);
	}
}

// ---------------------------------------------------------------------------
// Matrices

struct RotationCase
{
	const char* m_pName;
	char m_Axis;
	float m_Angle;
	vec3 m_In;
	vec3 m_Out;
};

class MatrixRotation : public ::testing::TestWithParam<RotationCase>
{
};

TEST_P(MatrixRotation, TurnsCounterClockwiseLookingDownTheAxis)
{
	const RotationCase& c = GetParam();
	mat4 m;
	// Garbage first: the rotations must overwrite the whole matrix.
	for(int i = 0; i < 16; i++)
		(&m.k[0][0])[i] = 5.0f + i;
	switch(c.m_Axis)
	{
	case 'x': m.RotX(c.m_Angle); break;
	case 'y': m.RotY(c.m_Angle); break;
	case 'z': m.RotZ(c.m_Angle); break;
	}
	vec3 Out = m * c.m_In;
	EXPECT_NEAR(Out.x, c.m_Out.x, 1e-6f);
	EXPECT_NEAR(Out.y, c.m_Out.y, 1e-6f);
	EXPECT_NEAR(Out.z, c.m_Out.z, 1e-6f);
	// Row 3 of the result must come out as 0 0 0 1 whatever the garbage held.
	EXPECT_EQ(m.k[3][3], 1.0f);
	// The rotations also zero the translation column.
	EXPECT_EQ(m.GetPos(), vec3(0, 0, 0));
}

// A quarter turn, so that sin and cos are close to 0 and 1 and the expected outputs are exact axis
// vectors within 1e-6.
const float HalfPi = 1.5707963267948966f;

INSTANTIATE_TEST_SUITE_P(Cases, MatrixRotation,
	::testing::Values(
		RotationCase{"X_YtoZ", 'x', HalfPi, vec3(0, 1, 0), vec3(0, 0, 1)},
		RotationCase{"X_ZtoMinusY", 'x', HalfPi, vec3(0, 0, 1), vec3(0, -1, 0)},
		RotationCase{"X_KeepsX", 'x', 0.7f, vec3(2, 0, 0), vec3(2, 0, 0)},
		RotationCase{"Y_ZtoX", 'y', HalfPi, vec3(0, 0, 1), vec3(1, 0, 0)},
		RotationCase{"Y_XtoMinusZ", 'y', HalfPi, vec3(1, 0, 0), vec3(0, 0, -1)},
		RotationCase{"Y_NegativeAngle", 'y', -HalfPi, vec3(0, 0, 1), vec3(-1, 0, 0)},
		RotationCase{"Z_XtoY", 'z', HalfPi, vec3(1, 0, 0), vec3(0, 1, 0)},
		RotationCase{"Z_YtoMinusX", 'z', HalfPi, vec3(0, 1, 0), vec3(-1, 0, 0)},
		RotationCase{"Z_Diagonal", 'z', HalfPi / 2, vec3(1, 0, 3),
			vec3(0.70710678f, 0.70710678f, 3)}),
	[](const ::testing::TestParamInfo<RotationCase>& Info) { return std::string(Info.param.m_pName); });

TEST(Matrix, StorageIsColumnMajorWithTranslationAt12)
{
	mat4 m;
	m.Unit();
	m.SetPos(vec3(1, 2, 3));
	const float* pFlat = &m.k[0][0];
	// k is indexed [column][row], so the flat entries 12 to 14 are k[3][0..2], the translation.
	EXPECT_EQ(pFlat[12], 1.0f);
	EXPECT_EQ(pFlat[13], 2.0f);
	EXPECT_EQ(pFlat[14], 3.0f);
	EXPECT_EQ(pFlat[15], 1.0f);
	EXPECT_EQ(m * vec3(0, 0, 0), vec3(1, 2, 3));

	m.RotZ(HalfPi);
	// Row 1 column 0 holds sin: the entry k[0][1].
	EXPECT_NEAR(m.k[0][1], 1.0f, 1e-7f);
	// With k[1][0] = -sin, the rotation maps (1,0,0) to (0,1,0).
	EXPECT_NEAR(m.k[1][0], -1.0f, 1e-7f);
}

TEST(Matrix, RowAndColumnAccessorsLeaveTheFourthEntryAlone)
{
	mat4 m;
	m.Unit();
	// Marks the entries that SetRow(…, 1) and SetColumn(…, 2) must not touch: the fourth component
	// of row 1 and of column 2.
	m.k[3][1] = 9;
	m.k[2][3] = 8;
	m.SetRow(vec3(4, 5, 6), 1);
	EXPECT_EQ(m.GetRow4(1), vec4(4, 5, 6, 9));
	m.SetColumn(vec3(1, 2, 3), 2);
	EXPECT_EQ(m.k[2][3], 8.0f);
	EXPECT_EQ(m.GetColumn(2), vec3(1, 2, 3));
	// Row 1 reads 4 and 5 from SetRow, but its column-2 entry was overwritten to 2 by SetColumn.
	EXPECT_EQ(m.GetRow(1), vec3(4, 5, 2));
	EXPECT_EQ(m.GetDir(), m.GetColumn(2));
	mat4 t = m.Transposed();
	// The transpose swaps the indices, so m.k[3][1] = 9 appears at t.k[1][3].
	EXPECT_EQ(t.k[1][3], 9.0f);
	EXPECT_EQ(t.Transposed().GetRow4(1), m.GetRow4(1));
}

// Affine matrices (row 3 = 0 0 0 1) so that transforming points is exact
// composition.
mat4 Affine(float Seed)
{
	mat4 m;
	m.Unit();
	// Fills rows 0 to 2 of all four columns with different sine values. Row 3 stays 0 0 0 1 from
	// Unit.
	for(int c = 0; c < 4; c++)
		for(int r = 0; r < 3; r++)
			m.k[c][r] = std::sin(Seed * (c * 4 + r + 1));
	return m;
}

TEST(Matrix, ProductAppliesRightOperandFirst)
{
	mat4 a = Affine(1.3f), b = Affine(2.9f);
	vec3 p(0.5f, -1.5f, 2.0f);
	vec3 Composed = (a * b) * p;
	vec3 Sequential = a * (b * p);
	EXPECT_TRUE(Composed.almostequal(Sequential, 1e-5f));
	vec3 Other = (b * a) * p;
	EXPECT_FALSE(Composed.almostequal(Other, 1e-3f)) << "the product is not commutative";

	// Translate after rotate: the point turns about the origin, then moves.
	mat4 t, r;
	t.Unit();
	t.SetPos(vec3(10, 0, 0));
	r.RotZ(HalfPi);
	// r acts first: (1,0,0) turns to (0,1,0), then t adds (10,0,0).
	EXPECT_TRUE(((t * r) * vec3(1, 0, 0)).almostequal(vec3(10, 1, 0), 1e-6f));
	// t acts first: (1,0,0) moves to (11,0,0), then the turn takes it to (0,11,0).
	EXPECT_TRUE(((r * t) * vec3(1, 0, 0)).almostequal(vec3(0, 11, 0), 1e-5f));

	mat4 Unit;
	Unit.Unit();
	mat4 Same = a * Unit;
	// Multiplying by the identity must be bit-exact, not just close.
	EXPECT_EQ(std::memcmp(&Same, &a, sizeof(mat4)), 0);
}

TEST(Matrix, ScaleActsBeforeTheRestOfTheTransform)
{
	mat4 m;
	m.Unit();
	m.SetPos(vec3(1, 1, 1));
	m.Scale(vec3(2, 3, 4));
	// The scale applies to the point before the translation: (1,1,1) becomes (2,3,4), then
	// (3,4,5).
	EXPECT_EQ(m * vec3(1, 1, 1), vec3(3, 4, 5));
	m.Scale(0.5f);
	// Scale compounds with the earlier one: (2,2,2) times 0.5 gives (1,1,1), which then maps to
	// (3,4,5) as before.
	EXPECT_EQ(m * vec3(2, 2, 2), vec3(3, 4, 5));
}

// ---------------------------------------------------------------------------
// Vectors and scalar helpers

TEST(Vector, ComponentsAreConsecutiveWithAliases)
{
	vec3 c(0.25f, 0.5f, 0.75f);
	EXPECT_EQ(c.r, c.x);
	EXPECT_EQ(c.s, c.y);
	EXPECT_EQ(c.l, c.z);
	const float* p = c;
	EXPECT_EQ(p[2], 0.75f);
	EXPECT_EQ(sizeof(vec3), 3 * sizeof(float));
	EXPECT_EQ(sizeof(vec4), 4 * sizeof(float));
	vec4 q(1, 2, 3, 4);
	q.a = 9;
	EXPECT_EQ(q[3], 9.0f);
	size_t Index = 1;
	EXPECT_EQ(q[Index], 2.0f);
	vec2 t(1, 2);
	EXPECT_EQ(t.v, 2.0f);
	ivec2 i(3, 4);
	EXPECT_EQ((i + ivec2(1, 1)) * 2, ivec2(8, 10));
}

TEST(Vector, ArithmeticIsComponentWise)
{
	vec3 a(1, 2, 3), b(4, 5, 6);
	EXPECT_EQ(a + b, vec3(5, 7, 9));
	EXPECT_EQ(a - b, vec3(-3, -3, -3));
	EXPECT_EQ(-a, vec3(-1, -2, -3));
	EXPECT_EQ(a * 2.0f, vec3(2, 4, 6));
	// vec3 * vec3 multiplies component by component; it is not a dot product.
	EXPECT_EQ(a * b, vec3(4, 10, 18));
	EXPECT_EQ(b / 2.0f, vec3(2, 2.5f, 3));
	vec3 c = a;
	c += b;
	c -= vec3(1, 1, 1);
	c *= 2.0f;
	EXPECT_EQ(c, vec3(8, 12, 16));
	EXPECT_EQ(vec4(1, 2, 3, 4) * vec4(2, 2, 2, 2), vec4(2, 4, 6, 8));
}

TEST(Vector, CrossAndNormalize)
{
	EXPECT_EQ(cross(vec3(1, 0, 0), vec3(0, 1, 0)), vec3(0, 0, 1));
	EXPECT_EQ(cross(vec3(0, 1, 0), vec3(1, 0, 0)), vec3(0, 0, -1));
	// (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3).
	EXPECT_EQ(cross(vec3(1, 2, 3), vec3(4, 5, 6)), vec3(-3, 6, -3));
	vec3 n = normalize(vec3(3, 0, 4));
	EXPECT_TRUE(n.almostequal(vec3(0.6f, 0, 0.8f), 1e-6f));
	vec3 z = normalize(vec3(0, 0, 0));
	EXPECT_FALSE(std::isfinite(z.x)) << "no guard for the zero vector";
}

TEST(Scalar, MinMaxClampMix)
{
	struct
	{
		float v, lo, hi, expected;
	} aClamp[] = {{5, 0, 3, 3}, {-1, 0, 3, 0}, {2, 0, 3, 2}, {0, 0, 3, 0}, {3, 0, 3, 3}};
	for(const auto& c : aClamp)
		EXPECT_EQ(clamp(c.v, c.lo, c.hi), c.expected) << c.v;
	EXPECT_EQ(clamp(5, 0, 3), 3);
	// A NaN input must come out of clamp as NaN rather than as one of the bounds.
	EXPECT_TRUE(std::isnan(clamp(NAN, 0.0f, 1.0f)));

	// 2 + 0.25 * (4 - 2) = 2.5.
	EXPECT_EQ(mix(2.0f, 4.0f, 0.25f), 2.5f);
	EXPECT_EQ(mix(vec3(0, 2, 4), vec3(4, 2, 0), 0.5f), vec3(2, 2, 2));

	EXPECT_EQ(Min(2, 3), 2);
	EXPECT_EQ(Max(2, 3), 3);
	EXPECT_EQ(Min(-1.5f, -2.5f), -2.5f);
}

TEST(Scalar, SafeDeleteNullsThePointer)
{
	int* p = new int(3);
	SafeDelete(p);
	EXPECT_EQ(p, nullptr);
	// The pointer is already null here, and a second SafeDelete must be harmless.
	SafeDelete(p);
	int* pArray = new int[4];
	SafeArrayDelete(pArray);
	EXPECT_EQ(pArray, nullptr);
}

// ---------------------------------------------------------------------------
// Byte order

TEST(ByteOrder, SwapsReverseTheBytes)
{
	EXPECT_EQ(ByteSwap16((uint16)0x1234), 0x3412);
	EXPECT_EQ(ByteSwap32((uint32)0x12345678u), 0x78563412u);
	// -2 is 0xfffffffe, and reversing its bytes gives 0xfeffffff.
	EXPECT_EQ(ByteSwap32((int32)-2), (int32)0xfeffffff);
	EXPECT_EQ(ByteSwap((uint8)0xab), 0xab);
	EXPECT_EQ(ByteSwap((uint16)0xabcd), 0xcdab);
	EXPECT_EQ(ByteSwap((uint32)0x01020304u), 0x04030201u);
	EXPECT_EQ(ByteSwap((uint64_t)0x0102030405060708ull), 0x0807060504030201ull);

	uint16 s = 0x0102;
	ByteSwap16ref(s);
	EXPECT_EQ(s, 0x0201);
	uint32 w = 0x0a0b0c0d;
	ByteSwap32ref(w);
	EXPECT_EQ(w, 0x0d0c0b0au);
}

TEST(ByteOrder, FloatBitPatternIsReversed)
{
	float One = 1.0f;
	// Swaps the float's bytes, not its numeric value, so the result is checked byte by byte.
	float Swapped = ByteSwap32(One);
	uint8 aIn[4], aOut[4];
	std::memcpy(aIn, &One, 4);
	std::memcpy(aOut, &Swapped, 4);
	for(int i = 0; i < 4; i++)
		EXPECT_EQ(aOut[i], aIn[3 - i]);
	// Swapping twice restores the original bit pattern exactly.
	EXPECT_EQ(ByteSwap32(Swapped), 1.0f);
}

TEST(ByteOrder, BigEndianConversionMatchesMemoryLayout)
{
	const uint8 aBig[4] = {0x12, 0x34, 0x56, 0x78};
	uint32 Raw;
	// Reads the big-endian bytes in host order, so the conversion must yield 0x12345678 on any
	// host.
	std::memcpy(&Raw, aBig, 4);
	EXPECT_EQ(ByteSwapBEtoCPU(Raw), 0x12345678u);
	uint16 Raw16;
	std::memcpy(&Raw16, aBig, 2);
	EXPECT_EQ(ByteSwapBEtoCPU(Raw16), 0x1234);
	// Converting to big-endian and back must give back the original value.
	EXPECT_EQ(ByteSwapBEtoCPU(ByteSwapCPUtoBE((uint32)0xdeadbeef)), 0xdeadbeefu);
	EXPECT_EQ(ByteSwapBE((uint8)7), 7);
}

} // namespace
