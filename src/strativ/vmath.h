// Small vector and matrix value types, scalar helpers,
// pointer release helpers and byte-order conversion.
//
// Everything here is inline and allocation-free. The vector templates, the
// scalar helpers and the byte-order templates live in the global namespace
// (effects and the runtime use them unqualified); the matrix and the pointer
// release helpers live in namespace Strativ.
//
// Sections, in this order (tests in tests/unit/test_math.cpp):
//   Scalar helpers     Min, Max, clamp, mix (Scalar)
//   Vectors            vec2, vec3, vec4 and their operations (Vector)
//   Byte order         swaps and big-endian conversion (ByteOrder)
//   Pointer release    (Scalar.SafeDeleteNullsThePointer)
//   Matrices           mat4: storage, products, rotations (Matrix,
//                      MatrixRotation)
#ifndef STRATIV_VMATH_H
#define STRATIV_VMATH_H

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

// The scalar type names (int8 .. fp64) come from the base layer, which
// defines them once for the whole program.
#include <shared/base/system.h>

// ---------------------------------------------------------------------------
// Scalar helpers.

template <typename T>
inline T Min(const T& a, const T& b) { return a < b ? a : b; }

template <typename T>
inline T Max(const T& a, const T& b) { return a > b ? a : b; }

// The comparisons are written so that a NaN value passes through unchanged.
template <typename T>
inline T clamp(T v, T lo, T hi)
{
	if(lo > v)
		return lo;
	if(v > hi)
		return hi;
	return v;
}

// Linear blend a + (b - a) * t; works for scalars and for vectors with a
// scalar t.
template <typename T, typename TB>
inline T mix(const T a, const T b, TB t)
{
	return a + (b - a) * t;
}

// ---------------------------------------------------------------------------
// Vectors. Each component is a union of alternative names for the same
// storage, so a vec3 can be read as x/y/z or r/g/b. The components lie one
// after another, which lets a vector be handed to OpenGL or written to a file
// as a plain array.
//
// operator[] is a template over the index type so that indexing with an
// unsigned or 64-bit index does not become ambiguous with the built-in
// subscript through the pointer conversion.

template <typename T>
class vector2_base
{
public:
	union
	{
		T x, u;
	};
	union
	{
		T y, v;
	};

	vector2_base() {}
	vector2_base(T nx, T ny)
	{
		x = nx;
		y = ny;
	}

	void set(T nx, T ny)
	{
		x = nx;
		y = ny;
	}

	vector2_base operator-() const { return vector2_base(-x, -y); }
	vector2_base operator+(const vector2_base& o) const { return vector2_base(x + o.x, y + o.y); }
	vector2_base operator-(const vector2_base& o) const { return vector2_base(x - o.x, y - o.y); }
	vector2_base operator*(T s) const { return vector2_base(x * s, y * s); }
	vector2_base operator*(const vector2_base& o) const { return vector2_base(x * o.x, y * o.y); }
	vector2_base operator/(T s) const { return vector2_base(x / s, y / s); }

	vector2_base& operator+=(const vector2_base& o)
	{
		x += o.x;
		y += o.y;
		return *this;
	}
	vector2_base& operator-=(const vector2_base& o)
	{
		x -= o.x;
		y -= o.y;
		return *this;
	}
	vector2_base& operator*=(T s)
	{
		x *= s;
		y *= s;
		return *this;
	}

	bool operator==(const vector2_base& o) const { return x == o.x && y == o.y; }
	bool operator!=(const vector2_base& o) const { return !(*this == o); }
	// Every component within epsilon (inclusive).
	bool almostequal(const vector2_base& o, T epsilon) const
	{
		return std::abs(x - o.x) <= epsilon && std::abs(y - o.y) <= epsilon;
	}

	template <typename I, typename = typename std::enable_if<std::is_integral<I>::value>::type>
	T& operator[](I i) { return (&x)[i]; }
	template <typename I, typename = typename std::enable_if<std::is_integral<I>::value>::type>
	const T& operator[](I i) const { return (&x)[i]; }

	operator const T*() const { return &x; }
};

template <typename T>
class vector3_base
{
public:
	union
	{
		T x, r, h;
	};
	union
	{
		T y, g, s;
	};
	union
	{
		T z, b, v, l;
	};

	vector3_base() {}
	vector3_base(T nx, T ny, T nz)
	{
		x = nx;
		y = ny;
		z = nz;
	}

	void set(T nx, T ny, T nz)
	{
		x = nx;
		y = ny;
		z = nz;
	}

	vector3_base operator-() const { return vector3_base(-x, -y, -z); }
	vector3_base operator+(const vector3_base& o) const { return vector3_base(x + o.x, y + o.y, z + o.z); }
	vector3_base operator-(const vector3_base& o) const { return vector3_base(x - o.x, y - o.y, z - o.z); }
	vector3_base operator*(T f) const { return vector3_base(x * f, y * f, z * f); }
	vector3_base operator*(const vector3_base& o) const { return vector3_base(x * o.x, y * o.y, z * o.z); }
	vector3_base operator/(T f) const { return vector3_base(x / f, y / f, z / f); }

	vector3_base& operator+=(const vector3_base& o)
	{
		x += o.x;
		y += o.y;
		z += o.z;
		return *this;
	}
	vector3_base& operator-=(const vector3_base& o)
	{
		x -= o.x;
		y -= o.y;
		z -= o.z;
		return *this;
	}
	vector3_base& operator*=(T f)
	{
		x *= f;
		y *= f;
		z *= f;
		return *this;
	}

	bool operator==(const vector3_base& o) const { return x == o.x && y == o.y && z == o.z; }
	bool operator!=(const vector3_base& o) const { return !(*this == o); }
	bool almostequal(const vector3_base& o, T epsilon) const
	{
		return std::abs(x - o.x) <= epsilon && std::abs(y - o.y) <= epsilon && std::abs(z - o.z) <= epsilon;
	}

	template <typename I, typename = typename std::enable_if<std::is_integral<I>::value>::type>
	T& operator[](I i) { return (&x)[i]; }
	template <typename I, typename = typename std::enable_if<std::is_integral<I>::value>::type>
	const T& operator[](I i) const { return (&x)[i]; }

	operator const T*() const { return &x; }
};

template <typename T>
class vector4_base
{
public:
	union
	{
		T x, r;
	};
	union
	{
		T y, g;
	};
	union
	{
		T z, b;
	};
	union
	{
		T w, a;
	};

	vector4_base() {}
	vector4_base(T nx, T ny, T nz, T nw)
	{
		x = nx;
		y = ny;
		z = nz;
		w = nw;
	}
	vector4_base(const vector3_base<T>& xyz, T nw)
	{
		x = xyz.x;
		y = xyz.y;
		z = xyz.z;
		w = nw;
	}

	void set(T nx, T ny, T nz, T nw)
	{
		x = nx;
		y = ny;
		z = nz;
		w = nw;
	}

	vector4_base operator-() const { return vector4_base(-x, -y, -z, -w); }
	vector4_base operator+(const vector4_base& o) const { return vector4_base(x + o.x, y + o.y, z + o.z, w + o.w); }
	vector4_base operator-(const vector4_base& o) const { return vector4_base(x - o.x, y - o.y, z - o.z, w - o.w); }
	vector4_base operator*(T f) const { return vector4_base(x * f, y * f, z * f, w * f); }
	vector4_base operator*(const vector4_base& o) const { return vector4_base(x * o.x, y * o.y, z * o.z, w * o.w); }
	vector4_base operator/(T f) const { return vector4_base(x / f, y / f, z / f, w / f); }

	vector4_base& operator+=(const vector4_base& o)
	{
		x += o.x;
		y += o.y;
		z += o.z;
		w += o.w;
		return *this;
	}
	vector4_base& operator-=(const vector4_base& o)
	{
		x -= o.x;
		y -= o.y;
		z -= o.z;
		w -= o.w;
		return *this;
	}
	vector4_base& operator*=(T f)
	{
		x *= f;
		y *= f;
		z *= f;
		w *= f;
		return *this;
	}

	bool operator==(const vector4_base& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
	bool operator!=(const vector4_base& o) const { return !(*this == o); }
	bool almostequal(const vector4_base& o, T epsilon) const
	{
		return std::abs(x - o.x) <= epsilon && std::abs(y - o.y) <= epsilon && std::abs(z - o.z) <= epsilon &&
			std::abs(w - o.w) <= epsilon;
	}

	template <typename I, typename = typename std::enable_if<std::is_integral<I>::value>::type>
	T& operator[](I i) { return (&x)[i]; }
	template <typename I, typename = typename std::enable_if<std::is_integral<I>::value>::type>
	const T& operator[](I i) const { return (&x)[i]; }

	operator const T*() const { return &x; }
};

// Scalar on the left, for convenience: 2.0f * v.
template <typename T>
inline vector2_base<T> operator*(T s, const vector2_base<T>& v) { return v * s; }
template <typename T>
inline vector3_base<T> operator*(T s, const vector3_base<T>& v) { return v * s; }
template <typename T>
inline vector4_base<T> operator*(T s, const vector4_base<T>& v) { return v * s; }

typedef vector2_base<float> vec2;
typedef vector2_base<int> ivec2;
typedef vector3_base<float> vec3;
typedef vector4_base<float> vec4;

// No guard against the zero vector: its result has non-finite components.
inline vec3 normalize(const vec3& v)
{
	float l = 1.0f / sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
	return vec3(v.x * l, v.y * l, v.z * l);
}

inline vec3 cross(const vec3& a, const vec3& b)
{
	return vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// ---------------------------------------------------------------------------
// Byte order. ByteSwap16/ByteSwap32 work on the bit pattern, so ByteSwap32 of
// a float reverses the float's four bytes.

template <typename T>
inline void ByteSwap16ref(T& v)
{
	static_assert(sizeof(T) == 2, "ByteSwap16ref needs a 2-byte type");
	uint8 b[2];
	std::memcpy(b, &v, 2);
	uint8 t = b[0];
	b[0] = b[1];
	b[1] = t;
	std::memcpy(&v, b, 2);
}

template <typename T>
inline void ByteSwap32ref(T& v)
{
	static_assert(sizeof(T) == 4, "ByteSwap32ref needs a 4-byte type");
	uint8 b[4];
	std::memcpy(b, &v, 4);
	uint8 t = b[0];
	b[0] = b[3];
	b[3] = t;
	t = b[1];
	b[1] = b[2];
	b[2] = t;
	std::memcpy(&v, b, 4);
}

template <typename T>
inline void ByteSwap64ref(T& v)
{
	static_assert(sizeof(T) == 8, "ByteSwap64ref needs an 8-byte type");
	uint8 b[8];
	std::memcpy(b, &v, 8);
	for(int i = 0; i < 4; i++)
	{
		uint8 t = b[i];
		b[i] = b[7 - i];
		b[7 - i] = t;
	}
	std::memcpy(&v, b, 8);
}

template <typename T>
inline T ByteSwap16(T v)
{
	ByteSwap16ref(v);
	return v;
}

template <typename T>
inline T ByteSwap32(T v)
{
	ByteSwap32ref(v);
	return v;
}

template <typename T>
inline T ByteSwap64(T v)
{
	ByteSwap64ref(v);
	return v;
}

template <typename T, int Size>
struct TByteSwap;

template <typename T>
struct TByteSwap<T, 1>
{
	static T Swap(T v) { return v; }
};

template <typename T>
struct TByteSwap<T, 2>
{
	static T Swap(T v) { return ByteSwap16(v); }
};

template <typename T>
struct TByteSwap<T, 4>
{
	static T Swap(T v) { return ByteSwap32(v); }
};

// Eight-byte values (double, int64) swap as well, so typed big-endian reads
// of them compile and do the expected thing.
template <typename T>
struct TByteSwap<T, 8>
{
	static T Swap(T v) { return ByteSwap64(v); }
};

template <typename T>
inline T ByteSwap(T v) { return TByteSwap<T, sizeof(T)>::Swap(v); }

// Converts between big-endian and host order (the same operation both ways).
template <typename T>
inline T ByteSwapBE(T v)
{
#if defined(__BYTE_ORDER__) && defined(__ORDER_BIG_ENDIAN__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	return v;
#else
	return ByteSwap(v);
#endif
}

template <typename T>
inline const T ByteSwapBEtoCPU(T v) { return ByteSwapBE(v); }

template <typename T>
inline const T ByteSwapCPUtoBE(T v) { return ByteSwapBE(v); }

namespace Strativ
{

// ---------------------------------------------------------------------------
// Pointer release.

template <typename T>
inline void SafeDelete(T*& p)
{
	if(p)
	{
		delete p;
		p = nullptr;
	}
}

template <typename T>
inline void SafeArrayDelete(T*& p)
{
	if(p)
	{
		delete[] p;
		p = nullptr;
	}
}

// ---------------------------------------------------------------------------
// 4x4 matrix in OpenGL storage: k[c][r] is row r of column c, so the sixteen
// values lie in column-major order and the translation is k[3][0..2] (flat
// positions 12, 13, 14). The matrix acts on column vectors (M * p).
//
// The default constructor leaves the contents undefined; call Unit() first.
template <typename T>
class matrix4_base
{
public:
	T k[4][4];

	matrix4_base() {}

	void Unit()
	{
		for(int c = 0; c < 4; c++)
			for(int r = 0; r < 4; r++)
				k[c][r] = 0;
		k[0][0] = k[1][1] = k[2][2] = k[3][3] = 1;
	}

	// The rotations replace the whole matrix (they do not multiply onto it).
	// A positive angle turns counter-clockwise when looking down the axis
	// towards the origin (right-handed).
	void RotX(T a)
	{
		Unit();
		double c = cos((double)a), s = sin((double)a);
		k[1][1] = (T)c;
		k[2][1] = (T)-s;
		k[1][2] = (T)s;
		k[2][2] = (T)c;
	}

	void RotY(T a)
	{
		Unit();
		double c = cos((double)a), s = sin((double)a);
		k[0][0] = (T)c;
		k[2][0] = (T)s;
		k[0][2] = (T)-s;
		k[2][2] = (T)c;
	}

	void RotZ(T a)
	{
		Unit();
		double c = cos((double)a), s = sin((double)a);
		k[0][0] = (T)c;
		k[1][0] = (T)-s;
		k[0][1] = (T)s;
		k[1][1] = (T)c;
	}

	// this * m: applied to a point, m acts first.
	matrix4_base operator*(const matrix4_base& m) const
	{
		matrix4_base res;
		for(int i = 0; i < 4; i++)
			for(int j = 0; j < 4; j++)
			{
				T sum = 0;
				for(int t = 0; t < 4; t++)
					sum += k[t][j] * m.k[i][t];
				res.k[i][j] = sum;
			}
		return res;
	}

	// Transforms a point (implied w = 1, no projective divide; row 3 unused).
	vector3_base<T> operator*(const vector3_base<T>& p) const
	{
		return vector3_base<T>(p.x * k[0][0] + p.y * k[1][0] + p.z * k[2][0] + k[3][0],
			p.x * k[0][1] + p.y * k[1][1] + p.z * k[2][1] + k[3][1],
			p.x * k[0][2] + p.y * k[1][2] + p.z * k[2][2] + k[3][2]);
	}

	vector3_base<T> GetColumn(int c) const { return vector3_base<T>(k[c][0], k[c][1], k[c][2]); }
	// Writes rows 0..2 of column c; row 3 is left alone.
	void SetColumn(const vector3_base<T>& v, int c)
	{
		k[c][0] = v.x;
		k[c][1] = v.y;
		k[c][2] = v.z;
	}

	vector3_base<T> GetPos() const { return GetColumn(3); }
	void SetPos(const vector3_base<T>& v) { SetColumn(v, 3); }

	// Columns 0..2 of row r; column 3 is not part of it.
	vector3_base<T> GetRow(int r) const { return vector3_base<T>(k[0][r], k[1][r], k[2][r]); }
	void SetRow(const vector3_base<T>& v, int r)
	{
		k[0][r] = v.x;
		k[1][r] = v.y;
		k[2][r] = v.z;
	}
	vector4_base<T> GetRow4(int r) const { return vector4_base<T>(k[0][r], k[1][r], k[2][r], k[3][r]); }

	// The transformed axes: right is the image of X, up of Y, dir of Z.
	vector3_base<T> GetRight() const { return GetColumn(0); }
	vector3_base<T> GetUp() const { return GetColumn(1); }
	vector3_base<T> GetDir() const { return GetColumn(2); }

	matrix4_base Transposed() const
	{
		matrix4_base res;
		for(int c = 0; c < 4; c++)
			for(int r = 0; r < 4; r++)
				res.k[c][r] = k[r][c];
		return res;
	}

	// Scales the three axis columns in place (this = this * diag(s, s, s, 1)),
	// so the scale applies before the rest of the transform; the translation
	// stays.
	void Scale(T s)
	{
		for(int c = 0; c < 3; c++)
			for(int r = 0; r < 4; r++)
				k[c][r] *= s;
	}
	void Scale(const vector3_base<T>& s)
	{
		for(int r = 0; r < 4; r++)
		{
			k[0][r] *= s.x;
			k[1][r] *= s.y;
			k[2][r] *= s.z;
		}
	}
};

} // namespace Strativ

typedef Strativ::matrix4_base<float> mat4;

#endif
