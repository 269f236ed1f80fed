// LightWave object (LWO2) reader. The file is parsed from a memory buffer into
// per-face records: every face carries its own copies of its corner positions
// and texture coordinates plus its surface tag, grouped by point layer.
// Positions come out with Z negated and texture v as 1 - v, matching the
// engine's right-handed, column-vector conventions; corner order is reversed.
#ifndef STRATIV_LWOBJECT_H
#define STRATIV_LWOBJECT_H

#include <strativ/array.h>
#include <strativ/vmath.h>

namespace Strativ
{
class CInputStream;
class CLWO_File;
class CLWO_Block;

// Big-endian field readers over raw LWO2 data. They read exactly what they are
// asked; callers make sure the bytes are there.
uint16 Get_uint16(const uint8* p);
uint16 Get_uint16_move(const uint8** pp);
uint32 Get_uint32(const uint8* p);
fp32 Get_fp32(const uint8* p);
// Variable-length index: two bytes, or 0xFF followed by a 24-bit value.
int32 Get_vx(const uint8* p);
int32 Get_vx_move(const uint8** pp);
// NUL-terminated string, padded to an even length.
const char* Get_s0_move(const uint8** pp);

// Four-character chunk identifier as a big-endian number.
#define LWO_ID(a, b, c, d) \
	((int32)(((uint32)(uint8)(a) << 24) | ((uint32)(uint8)(b) << 16) | ((uint32)(uint8)(c) << 8) | (uint32)(uint8)(d)))

enum
{
	LWO_MAXFACEVERTICES = 6
};

struct SLWO_PointInfo
{
	int32 m_FaceIndex;   // face of the block
	int32 m_VertexIndex; // corner slot in that face
};

class CLWO_FaceBuildData
{
public:
	int32 m_VertexIndex[LWO_MAXFACEVERTICES]; // point per corner slot, -1 when none
	array<vec3> m_lVertices;
	array<vec2> m_lTVertices;
	array<vec3> m_lNVertices;
	bool m_Valid; // a triangle whose points all exist
	int32 m_Color;
	int32 m_Surf; // surface tag index
	int32 m_NumVerts;

	CLWO_FaceBuildData();
	void SetNumVerts(int32 Num);
	// Corner slots that hold a point index.
	int32 NumStoredVerts() const { return Min(m_NumVerts, (int32)LWO_MAXFACEVERTICES); }
};

// A chunk recorded for later processing; points into the caller's buffer.
class CLWO_Chunk
{
public:
	int m_Size;
	int m_Type;
	int m_SubType;
	const uint8* m_pBuffer;
	CLWO_Block* m_pBlock;

	CLWO_Chunk(int Size, int Type, int SubType, const uint8* pBuffer, CLWO_Block* pBlock);
	void Process(int Type, CLWO_Block* pBlock);

private:
	void ProcessPolygons(CLWO_Block* pBlock);
	void ProcessPoints(CLWO_Block* pBlock);
	void ProcessTags(CLWO_Block* pBlock);
	void ProcessUVMap(CLWO_Block* pBlock);
	void ProcessUVMapDiscontinuous(CLWO_Block* pBlock);
};

// One point layer: the faces that follow one "PNTS" chunk.
class CLWO_Block
{
public:
	array<CLWO_FaceBuildData*> m_lFaceBuildData;
	array<CLWO_Chunk*> m_lChunks;
	CLWO_File* m_pFile;
	int32 m_NumPolygons;
	int32 m_NumPoints;
	array<SLWO_PointInfo>* m_pPointInfo; // per point: the face corners using it

	CLWO_Block(CLWO_File* pFile);
	~CLWO_Block();

	void Process(int Type);
	void CalculateNormals();
};

class CLWO_SurfaceData
{
public:
	enum
	{
		NAME_SIZE = 512
	};

	char Name[NAME_SIZE];
	char FileName[NAME_SIZE];
	char UVMapname[NAME_SIZE];
	vec4 Color;
	int32 m_SurfaceIDNumber;
	int32 m_LWOIDNumber; // index of the name in the tag list, -1 when absent

	CLWO_SurfaceData();
};

class CLWO_File
{
public:
	// Faults that can hit every polygon, tag or map entry of a file. A damaged
	// or unusual model (tags of subdivision polygons, which are not read) has
	// thousands of them; each kind is counted and reported once per file.
	enum
	{
		ELEMENTFAULT_POLYGON_POINT, // polygon refers to a missing point
		ELEMENTFAULT_TAG,           // tag for a polygon that was not read
		ELEMENTFAULT_VMAP,          // map entry for a missing point
		ELEMENTFAULT_VMAD,          // discontinuous entry for a missing point or polygon
		NUM_ELEMENTFAULTS
	};

	array<CLWO_SurfaceData*> m_lSurfaces;
	array<CLWO_Block*> m_lBlocks;
	array<const char*> m_lTags; // into the buffer given to Load

	CLWO_File();
	~CLWO_File();

	// Parses the chunk structure. The buffer must stay valid until Process has run.
	void Load(const void* pBuffer, int32 Size);
	// Builds the faces from the recorded chunks.
	void Process();

	// Counts one fault of a kind; the first one's description is kept for the
	// report at the end of Process.
	void NoteElementFault(int Fault, const char* pFormat, ...) SYS_PRINTF_FORMAT(3, 4);

private:
	struct SElementFault
	{
		int32 m_Count;
		char m_aFirst[256];
	};
	SElementFault m_aElementFaults[NUM_ELEMENTFAULTS];

	void ReadTags(const uint8* pData, const uint8* pEnd);
	void ReadSurface(const uint8* pData, const uint8* pEnd);
	void ClearElementFaults();
	void ReportElementFaults();
};

// Load and Process over the whole content of a stream. False when it is not ready.
bool LoadLWOFile(CInputStream& rStream, CLWO_File& rFile);

} // namespace Strativ

#endif
