// Writes LWO2 object files byte by byte for the reader tests.
#ifndef TESTS_SUPPORT_LWO_BUILDER_H
#define TESTS_SUPPORT_LWO_BUILDER_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

// Field writers, all big-endian as LWO2 wants them.
struct LwoData
{
	Bytes m_Data;

	LwoData& Id(const char* pId)
	{
		m_Data.insert(m_Data.end(), pId, pId + 4);
		return *this;
	}
	LwoData& U8(unsigned v)
	{
		m_Data.push_back((uint8_t)v);
		return *this;
	}
	LwoData& U16(unsigned v)
	{
		return U8(v >> 8).U8(v);
	}
	LwoData& U32(uint32_t v)
	{
		return U16(v >> 16).U16(v & 0xFFFF);
	}
	LwoData& F32(float f)
	{
		uint32_t Bits;
		std::memcpy(&Bits, &f, 4);
		return U32(Bits);
	}
	// Two-byte form below 0xFF00, the four-byte form above (or when asked).
	LwoData& VX(uint32_t v, bool Long = false)
	{
		if(Long || v >= 0xFF00)
			return U8(0xFF).U8(v >> 16).U8(v >> 8).U8(v);
		return U16(v);
	}
	// NUL-terminated, padded to an even length.
	LwoData& S0(const std::string& s)
	{
		m_Data.insert(m_Data.end(), s.begin(), s.end());
		U8(0);
		if((s.size() + 1) & 1)
			U8(0);
		return *this;
	}
	LwoData& Raw(const Bytes& b)
	{
		m_Data.insert(m_Data.end(), b.begin(), b.end());
		return *this;
	}
	// A chunk: tag, 32-bit length, data and the pad byte after odd data.
	LwoData& Chunk(const char* pId, const LwoData& Body)
	{
		Id(pId).U32((uint32_t)Body.m_Data.size()).Raw(Body.m_Data);
		if(Body.m_Data.size() & 1)
			U8(0);
		return *this;
	}
	// A sub-chunk of a surface: tag, 16-bit length, data.
	LwoData& Sub(const char* pId, const LwoData& Body)
	{
		Id(pId).U16((unsigned)Body.m_Data.size()).Raw(Body.m_Data);
		if(Body.m_Data.size() & 1)
			U8(0);
		return *this;
	}
};

// The whole file: FORM, its length, LWO2, the chunks.
inline Bytes LwoForm(const LwoData& Chunks)
{
	LwoData Form;
	Form.Id("FORM").U32((uint32_t)(Chunks.m_Data.size() + 4)).Id("LWO2").Raw(Chunks.m_Data);
	return Form.m_Data;
}

struct LwoPoint
{
	float x, y, z;
};

inline LwoData LwoPoints(const std::vector<LwoPoint>& lPoints)
{
	LwoData d;
	for(const LwoPoint& p : lPoints)
		d.F32(p.x).F32(p.y).F32(p.z);
	return d;
}

// POLS of type FACE; each polygon lists its point indices in file order.
inline LwoData LwoFaces(const std::vector<std::vector<uint32_t>>& lPolys)
{
	LwoData d;
	d.Id("FACE");
	for(const std::vector<uint32_t>& Poly : lPolys)
	{
		d.U16((unsigned)Poly.size());
		for(uint32_t Index : Poly)
			d.VX(Index);
	}
	return d;
}

inline LwoData LwoTags(const std::vector<std::string>& lTags)
{
	LwoData d;
	for(const std::string& s : lTags)
		d.S0(s);
	return d;
}

// PTAG of type SURF: (polygon, tag) pairs.
inline LwoData LwoSurfaceTags(const std::vector<std::pair<uint32_t, unsigned>>& lPairs)
{
	LwoData d;
	d.Id("SURF");
	for(const auto& Pair : lPairs)
		d.VX(Pair.first).U16(Pair.second);
	return d;
}

// A plain surface: name, empty source, optional colour.
inline LwoData LwoSurface(const std::string& Name)
{
	LwoData d;
	d.S0(Name).S0("");
	return d;
}

// Rewrites the FORM length so that a cut-down file still passes the header check.
inline Bytes LwoFixFormLength(Bytes Data)
{
	if(Data.size() >= 8)
	{
		uint32_t Length = (uint32_t)Data.size() - 8;
		Data[4] = (uint8_t)(Length >> 24);
		Data[5] = (uint8_t)(Length >> 16);
		Data[6] = (uint8_t)(Length >> 8);
		Data[7] = (uint8_t)Length;
	}
	return Data;
}

#endif
