// The LightWave object (LWO2) reader (strativ/lwobject.h): a whole file in
// memory taken apart into layers of faces with their corners, texture
// coordinates and surfaces. Damaged files lose what is damaged and keep the
// rest, with one log line per kind of fault.
//
// Sections, in this order (tests in tests/unit/test_lwobject.cpp unless named):
//   Big-endian field readers  (LwoFieldReaders)
//   Records                   layers, faces and surfaces as built
//   Chunk processing          points, polygons, tags, maps and surfaces
//                             (LwoLoad, LwoDamaged)
//   File                      the FORM header, loading from a buffer or a
//                             stream (LwoLoad, LwoDamaged)
//
// Every section also runs under the fuzz target tests/fuzz/fuzz_lwobject.cpp
// and its kept inputs in tests/unit/test_fuzz_regressions.cpp; whole models through
// the file manager in tests/unit/test_filekinds.cpp.
#include <strativ/lwobject.h>

#include <shared/base/system.h>
#include <strativ/stream.h>
#include <strativ/string.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace Strativ
{

// ---------------------------------------------------------------------------
// Big-endian field readers.

uint16 Get_uint16(const uint8* p)
{
	// The two bytes are combined high byte first, so 0x12 0x34 gives 0x1234.
	return (uint16)((p[0] << 8) | p[1]);
}

// Reads at *pp and moves it past the two bytes, so successive calls walk along a record.
uint16 Get_uint16_move(const uint8** pp)
{
	uint16 Value = Get_uint16(*pp);
	*pp += 2;
	return Value;
}

uint32 Get_uint32(const uint8* p)
{
	// Each byte is widened to uint32 before shifting, so a first byte of 0x80 or more does not
	// shift into the sign bit of an int.
	return ((uint32)p[0] << 24) | ((uint32)p[1] << 16) | ((uint32)p[2] << 8) | (uint32)p[3];
}

fp32 Get_fp32(const uint8* p)
{
	uint32 Bits = Get_uint32(p);
	fp32 Value;
	// The big-endian word is used as the float's bit pattern. memcpy reinterprets the bits without
	// aliasing a uint32 as a float.
	memcpy(&Value, &Bits, sizeof(Value));
	return Value;
}

int32 Get_vx(const uint8* p)
{
	// A first byte below 0xFF means a two-byte index, so 00 05 gives 5. After 0xFF the next three
	// bytes form the value, so FF 01 00 00 gives 65536.
	if(p[0] != 0xFF)
		return Get_uint16(p);
	return (int32)(((uint32)p[1] << 16) | ((uint32)p[2] << 8) | (uint32)p[3]);
}

int32 Get_vx_move(const uint8** pp)
{
	int32 Value = Get_vx(*pp);
	*pp += (*pp)[0] == 0xFF ? 4 : 2;
	return Value;
}

const char* Get_s0_move(const uint8** pp)
{
	const char* pString = (const char*)*pp;
	// Length counts the terminating NUL, and the string must have one inside the data.
	int Length = (int)strlen(pString) + 1;
	*pp += Length + (Length & 1);
	return pString;
}

namespace
{

const char* LOG_SYSTEM = "CLWO_File";

enum
{
	ID_FORM = LWO_ID('F', 'O', 'R', 'M'),
	ID_LWO2 = LWO_ID('L', 'W', 'O', '2'),
	ID_PNTS = LWO_ID('P', 'N', 'T', 'S'),
	ID_POLS = LWO_ID('P', 'O', 'L', 'S'),
	ID_FACE = LWO_ID('F', 'A', 'C', 'E'),
	ID_VMAP = LWO_ID('V', 'M', 'A', 'P'),
	ID_VMAD = LWO_ID('V', 'M', 'A', 'D'),
	ID_TXUV = LWO_ID('T', 'X', 'U', 'V'),
	ID_MORF = LWO_ID('M', 'O', 'R', 'F'),
	ID_PTAG = LWO_ID('P', 'T', 'A', 'G'),
	ID_SURF = LWO_ID('S', 'U', 'R', 'F'),
	ID_TAGS = LWO_ID('T', 'A', 'G', 'S'),
	ID_BLOK = LWO_ID('B', 'L', 'O', 'K'),
	ID_COLR = LWO_ID('C', 'O', 'L', 'R'),
	ID_TRAN = LWO_ID('T', 'R', 'A', 'N'),
};

// Printable form of a chunk identifier for log lines.
struct CIdText
{
	char m_aText[5];
	explicit CIdText(int32 Id)
	{
		for(int i = 0; i < 4; i++)
		{
			// Takes byte i counting from the most significant, which is the order of the four
			// characters in LWO_ID.
			char c = (char)(((uint32)Id >> (24 - 8 * i)) & 0xFF);
			// Bytes outside printable ASCII become '?', so a damaged identifier still gives a
			// readable log line.
			m_aText[i] = (c >= 32 && c < 127) ? c : '?';
		}
		m_aText[4] = 0;
	}
};

// LightWave's variable-length index: two bytes, or four when the first is
// 0xFF; refused when it does not fit in what is left.
bool ReadVX(CBoundedReader& rReader, int32& rValue)
{
	// Four bytes are only demanded once the first byte is seen to be 0xFF, so a two-byte index in
	// the last two bytes is accepted.
	if(!rReader.Has(2) || (rReader.m_p[0] == 0xFF && !rReader.Has(4)))
		return false;
	rValue = Get_vx_move(&rReader.m_p);
	return true;
}

void CopyName(char* pDst, const char* pSrc)
{
	strncpy(pDst, pSrc, CLWO_SurfaceData::NAME_SIZE - 1);
	// strncpy leaves no terminator when the source is long. This line adds one, so at most
	// NAME_SIZE - 1 (511) characters are kept.
	pDst[CLWO_SurfaceData::NAME_SIZE - 1] = 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Records.

CLWO_FaceBuildData::CLWO_FaceBuildData()
{
	// -1 marks a slot with no point. Faces with fewer than two corners keep all six slots at -1.
	for(int i = 0; i < LWO_MAXFACEVERTICES; i++)
		m_VertexIndex[i] = -1;
	m_Valid = false;
	m_Color = 0;
	m_Surf = 0;
	m_NumVerts = 0;
}

void CLWO_FaceBuildData::SetNumVerts(int32 Num)
{
	m_NumVerts = Num;
	// All three arrays take the full corner count, which can exceed six. Only the first
	// NumStoredVerts slots get point indices.
	m_lVertices.set_size(Num);
	m_lTVertices.set_size(Num);
	m_lNVertices.set_size(Num);
	for(int i = 0; i < Num; i++)
	{
		m_lVertices[i] = vec3(0.0f, 0.0f, 0.0f);
		m_lTVertices[i] = vec2(0.0f, 0.0f);
		m_lNVertices[i] = vec3(0.0f, 0.0f, 0.0f);
	}
}

CLWO_SurfaceData::CLWO_SurfaceData()
{
	Name[0] = 0;
	FileName[0] = 0;
	UVMapname[0] = 0;
	Color = vec4(255.0f, 255.0f, 255.0f, 255.0f);
	m_SurfaceIDNumber = 0;
	m_LWOIDNumber = -1;
}

CLWO_Chunk::CLWO_Chunk(int Size, int Type, int SubType, const uint8* pBuffer, CLWO_Block* pBlock) : m_Size(Size), m_Type(Type), m_SubType(SubType), m_pBuffer(pBuffer), m_pBlock(pBlock)
{
}

CLWO_Block::CLWO_Block(CLWO_File* pFile) : m_pFile(pFile), m_NumPolygons(0), m_NumPoints(0), m_pPointInfo(0)
{
}

CLWO_Block::~CLWO_Block()
{
	// The block owns its faces, its chunk records and its point lists. The bytes the chunks point
	// at belong to the caller of Load.
	m_lFaceBuildData.delete_all();
	m_lChunks.delete_all();
	SafeArrayDelete(m_pPointInfo);
}

void CLWO_Block::Process(int Type)
{
	// Each chunk ignores types other than its own, so one call runs only the chunks of Type, in
	// file order.
	for(int i = 0; i < m_lChunks.size(); i++)
		m_lChunks[i]->Process(Type, this);
}

void CLWO_Block::CalculateNormals()
{
	// Corner normals are not taken from the object; mesh builders compute their own.
}

// ---------------------------------------------------------------------------
// Chunk processing.

void CLWO_Chunk::Process(int Type, CLWO_Block* pBlock)
{
	if(Type != m_Type)
		return;
	switch(Type)
	{
	case ID_POLS: ProcessPolygons(pBlock); break;
	case ID_PNTS: ProcessPoints(pBlock); break;
	case ID_PTAG: ProcessTags(pBlock); break;
	// MORF vertex maps are recorded too. ProcessUVMap reads their header and then returns because
	// their subtype is not TXUV.
	case ID_VMAP: ProcessUVMap(pBlock); break;
	case ID_VMAD: ProcessUVMapDiscontinuous(pBlock); break;
	default: break;
	}
}

void CLWO_Chunk::ProcessPolygons(CLWO_Block* pBlock)
{
	// Polygon chunks of any other subtype leave the block's faces untouched.
	if(m_SubType != ID_FACE)
		return;
	pBlock->m_NumPolygons = 0;
	// The first four bytes are the subtype, already taken in Load.
	CBoundedReader Reader(m_pBuffer + 4, m_pBuffer + m_Size);
	while(Reader.m_p < Reader.m_pEnd)
	{
		uint16 CountWord;
		if(!Reader.ReadBE(CountWord))
		{
			dbg_msg(LOG_SYSTEM, "polygon %d: corner count cut off by the end of its chunk", pBlock->m_lFaceBuildData.size());
			break;
		}
		// For example, a count word of 0x8003 gives three corners.
		int32 Count = CountWord & 0x3FF; // the top six bits are flags
		int32 aIndex[LWO_MAXFACEVERTICES];
		bool Complete = true;
		for(int32 k = 0; k < Count; k++)
		{
			int32 Index;
			if(!ReadVX(Reader, Index))
			{
				Complete = false;
				break;
			}
			// Faces never use more than six corners; the rest only has to be read past.
			if(k < LWO_MAXFACEVERTICES)
				aIndex[k] = Index;
		}
		if(!Complete)
		{
			dbg_msg(LOG_SYSTEM, "polygon %d: corners cut off by the end of its chunk", pBlock->m_lFaceBuildData.size());
			// Stops the chunk at the first cut-off polygon. Faces built before it are kept.
			break;
		}

		CLWO_FaceBuildData* pFace = new CLWO_FaceBuildData;
		pFace->m_Surf = 0;
		pFace->SetNumVerts(Count);
		// LightWave winds the other way round: store the corners reversed.
		if(Count >= 2)
		{
			// Count 3 with points a, b, c stores c, b, a. With Count 8 only the first six indices
			// are kept, reversed into slots 5 to 0.
			int32 Stored = pFace->NumStoredVerts();
			for(int32 k = 0; k < Stored; k++)
				pFace->m_VertexIndex[Stored - 1 - k] = aIndex[k];
		}
		// Only triangles are marked usable. ProcessPoints can still clear the flag.
		pFace->m_Valid = Count == 3;
		pBlock->m_lFaceBuildData.add(pFace);
		// Unusable faces are counted and stored as well, so face indices stay equal to the polygon
		// numbers used by PTAG and VMAD.
		pBlock->m_NumPolygons++;
	}
}

void CLWO_Chunk::ProcessPoints(CLWO_Block* pBlock)
{
	// Each point is three floats of 4 bytes. A 40-byte chunk gives 3 points, and the 4 leftover
	// bytes are ignored.
	int32 NumPoints = m_Size / 12;
	pBlock->m_NumPoints = NumPoints;
	SafeArrayDelete(pBlock->m_pPointInfo);
	// At least one list is allocated, so m_pPointInfo is non-null after any PNTS, even one with no
	// points.
	pBlock->m_pPointInfo = new array<SLWO_PointInfo>[NumPoints > 0 ? NumPoints : 1];

	// Faces must already exist here. Process therefore runs every POLS chunk before any PNTS
	// chunk.
	for(int32 f = 0; f < pBlock->m_lFaceBuildData.size(); f++)
	{
		CLWO_FaceBuildData* pFace = pBlock->m_lFaceBuildData[f];
		if(pFace->m_NumVerts < 2)
			continue;
		bool Reported = false;
		for(int32 k = 0; k < pFace->NumStoredVerts(); k++)
		{
			int32 Point = pFace->m_VertexIndex[k];
			if(Point < 0 || Point >= NumPoints)
			{
				// The face would get a made-up corner: keep it (polygon numbers
				// must stay in step with the tags and maps) but never use it.
				pFace->m_Valid = false;
				if(!Reported)
					pBlock->m_pFile->NoteElementFault(CLWO_File::ELEMENTFAULT_POLYGON_POINT,
						"polygon %d refers to point %d of %d, polygon not used", f, Point, NumPoints);
				Reported = true;
				continue;
			}
			SLWO_PointInfo Info;
			Info.m_FaceIndex = f;
			Info.m_VertexIndex = k;
			pBlock->m_pPointInfo[Point].add(Info);
		}
	}

	for(int32 i = 0; i < NumPoints; i++)
	{
		const uint8* p = m_pBuffer + i * 12;
		// Z is negated to turn the object's coordinates into the engine's frame.
		vec3 Position(Get_fp32(p), Get_fp32(p + 4), -Get_fp32(p + 8));
		const array<SLWO_PointInfo>& lInfo = pBlock->m_pPointInfo[i];
		for(int32 j = 0; j < lInfo.size(); j++)
			pBlock->m_lFaceBuildData[lInfo[j].m_FaceIndex]->m_lVertices[lInfo[j].m_VertexIndex] = Position;
	}
}

void CLWO_Chunk::ProcessTags(CLWO_Block* pBlock)
{
	if(m_SubType != ID_SURF)
		return;
	// Surfaces come from SURF chunks read during Load, so they are complete before any tag is
	// processed.
	const array<CLWO_SurfaceData*>& lSurfaces = pBlock->m_pFile->m_lSurfaces;
	int32 NumFaces = pBlock->m_lFaceBuildData.size();
	CBoundedReader Reader(m_pBuffer + 4, m_pBuffer + m_Size);
	// A single byte left at the end ends the loop without a log line.
	while(Reader.m_p < Reader.m_pEnd - 1)
	{
		int32 Polygon;
		uint16 Tag;
		if(!ReadVX(Reader, Polygon) || !Reader.ReadBE(Tag))
		{
			dbg_msg(LOG_SYSTEM, "polygon tag cut off by the end of its chunk");
			break;
		}
		// ReadVX never yields a negative index, so only the upper bound needs checking.
		if(Polygon >= NumFaces)
		{
			pBlock->m_pFile->NoteElementFault(CLWO_File::ELEMENTFAULT_TAG, "tag %d for polygon %d of %d skipped", Tag,
				Polygon, NumFaces);
			continue;
		}
		// A tag is stored only if some surface carries that tag index. Otherwise the face keeps
		// surface 0.
		for(int32 s = 0; s < lSurfaces.size(); s++)
		{
			if(lSurfaces[s]->m_LWOIDNumber == Tag)
				pBlock->m_lFaceBuildData[Polygon]->m_Surf = Tag;
		}
	}
}

void CLWO_Chunk::ProcessUVMap(CLWO_Block* pBlock)
{
	CBoundedReader Reader(m_pBuffer + 4, m_pBuffer + m_Size);
	uint16 Dimension;
	const char* pName;
	// The header is read before the subtype test, so a MORF map with a broken header is logged as
	// well.
	if(!Reader.ReadBE(Dimension) || !Reader.ReadS0(pName))
	{
		dbg_msg(LOG_SYSTEM, "vertex map without a complete header skipped");
		return;
	}
	if(m_SubType != ID_TXUV)
		return;
	int32 NumPoints = pBlock->m_NumPoints;
	while(Reader.m_p < Reader.m_pEnd - 1)
	{
		int32 Point;
		fp32 u, v;
		if(!ReadVX(Reader, Point) || !Reader.ReadBE(u) || !Reader.ReadBE(v))
		{
			dbg_msg(LOG_SYSTEM, "vertex map '%s': entry cut off by the end of its chunk", pName);
			break;
		}
		// Point indices are checked against this block's point count, because the point lists
		// exist only for points read in this block.
		if(Point >= NumPoints || !pBlock->m_pPointInfo)
		{
			pBlock->m_pFile->NoteElementFault(CLWO_File::ELEMENTFAULT_VMAP, "vertex map '%s': point %d of %d skipped", pName,
				Point, NumPoints);
			continue;
		}
		// Only the first three corner slots take coordinates: only triangles are used.
		const array<SLWO_PointInfo>& lInfo = pBlock->m_pPointInfo[Point];
		for(int32 j = 0; j < lInfo.size(); j++)
		{
			if(lInfo[j].m_VertexIndex < 3)
				pBlock->m_lFaceBuildData[lInfo[j].m_FaceIndex]->m_lTVertices[lInfo[j].m_VertexIndex] = vec2(u, 1.0f - v);
		}
	}
}

void CLWO_Chunk::ProcessUVMapDiscontinuous(CLWO_Block* pBlock)
{
	CBoundedReader Reader(m_pBuffer + 4, m_pBuffer + m_Size);
	uint16 Dimension;
	const char* pName;
	if(!Reader.ReadBE(Dimension) || !Reader.ReadS0(pName))
	{
		dbg_msg(LOG_SYSTEM, "discontinuous vertex map without a complete header skipped");
		return;
	}
	if(m_SubType != ID_TXUV)
		return;
	int32 NumPoints = pBlock->m_NumPoints;
	int32 NumFaces = pBlock->m_lFaceBuildData.size();
	while(Reader.m_p < Reader.m_pEnd)
	{
		int32 Point, Polygon;
		fp32 u, v;
		if(!ReadVX(Reader, Point) || !ReadVX(Reader, Polygon) || !Reader.ReadBE(u) || !Reader.ReadBE(v))
		{
			dbg_msg(LOG_SYSTEM, "discontinuous vertex map '%s': entry cut off by the end of its chunk", pName);
			break;
		}
		if(Point >= NumPoints || Polygon >= NumFaces)
		{
			pBlock->m_pFile->NoteElementFault(CLWO_File::ELEMENTFAULT_VMAD,
				"discontinuous vertex map '%s': point %d of %d, polygon %d of %d skipped", pName, Point, NumPoints, Polygon,
				NumFaces);
			continue;
		}
		CLWO_FaceBuildData* pFace = pBlock->m_lFaceBuildData[Polygon];
		// Only the first three slots are matched, since only triangles are used.
		int32 Slots = Min(pFace->NumStoredVerts(), 3);
		for(int32 k = 0; k < Slots; k++)
		{
			// This runs after ProcessUVMap, so here the coordinate overrides the VMAP value for
			// this one polygon's corner.
			if(pFace->m_VertexIndex[k] == Point)
				pFace->m_lTVertices[k] = vec2(u, 1.0f - v);
		}
	}
}

// ---------------------------------------------------------------------------
// File.

CLWO_File::CLWO_File()
{
	ClearElementFaults();
}

void CLWO_File::ClearElementFaults()
{
	for(int i = 0; i < NUM_ELEMENTFAULTS; i++)
	{
		m_aElementFaults[i].m_Count = 0;
		m_aElementFaults[i].m_aFirst[0] = 0;
	}
}

void CLWO_File::NoteElementFault(int Fault, const char* pFormat, ...)
{
	SElementFault& rFault = m_aElementFaults[Fault];
	// Post-increment: only the first call of a kind sees 0 and formats its text. Later calls only
	// count.
	if(rFault.m_Count++ > 0)
		return;
	va_list Args;
	va_start(Args, pFormat);
	// vsnprintf cuts the description to 255 characters plus the NUL.
	vsnprintf(rFault.m_aFirst, sizeof(rFault.m_aFirst), pFormat, Args);
	va_end(Args);
}

void CLWO_File::ReportElementFaults()
{
	// Labels follow the order of the ELEMENTFAULT kinds.
	static const char* const s_apElements[NUM_ELEMENTFAULTS] = {"polygons", "tags", "entries", "entries"};
	for(int i = 0; i < NUM_ELEMENTFAULTS; i++)
	{
		if(m_aElementFaults[i].m_Count > 0)
			dbg_msg(LOG_SYSTEM, "%s (%d %s in all)", m_aElementFaults[i].m_aFirst, m_aElementFaults[i].m_Count,
				s_apElements[i]);
	}
	// Counts are cleared, so a later Process starts without faults.
	ClearElementFaults();
}

CLWO_File::~CLWO_File()
{
	m_lBlocks.delete_all();
	m_lSurfaces.delete_all();
	// Tags point into the loaded buffer, so the list is only emptied, never freed.
	m_lTags.clear();
}

void CLWO_File::Load(const void* pBuffer, int32 Size)
{
	const uint8* pData = (const uint8*)pBuffer;
	// The FORM length must match the buffer exactly: a 1000-byte buffer needs 992 in bytes 4 to 7.
	if(!pData || Size < 12 || Get_uint32(pData) != (uint32)ID_FORM || Get_uint32(pData + 4) != (uint32)(Size - 8) ||
		Get_uint32(pData + 8) != (uint32)ID_LWO2)
	{
		dbg_msg(LOG_SYSTEM, "not an LWO2 object of %d bytes, nothing read", Size);
		return;
	}

	m_lBlocks.delete_all();
	CLWO_Block* pCurrent = 0;
	// Chunks start after the 12-byte FORM header.
	long Offset = 12;
	while(Offset < Size)
	{
		if(Size - Offset < 8)
		{
			dbg_msg(LOG_SYSTEM, "chunk header at offset %ld cut off by the end of the file", Offset);
			break;
		}
		const uint8* pChunk = pData + Offset;
		int32 Type = (int32)Get_uint32(pChunk);
		uint32 Length = Get_uint32(pChunk + 4);
		const uint8* pChunkData = pChunk + 8;
		// With Size 100, Offset 90 and Length 4, only 2 bytes are left, so the walk ends here.
		if(Length > (uint32)(Size - Offset - 8))
		{
			// Nothing after it can be found either.
			dbg_msg(LOG_SYSTEM, "chunk '%s' at offset %ld runs past the end of the file, skipped", CIdText(Type).m_aText,
				Offset);
			break;
		}
		// A chunk shorter than four bytes has subtype 0 and matches none of the subtype tests.
		int32 SubType = Length >= 4 ? (int32)Get_uint32(pChunkData) : 0;

		// Each PNTS opens a new layer. The chunks after it belong to that layer until the next
		// PNTS.
		if(Type == ID_PNTS)
		{
			pCurrent = new CLWO_Block(this);
			m_lBlocks.add(pCurrent);
		}
		// Recorded chunks that come before the first PNTS have no block and are dropped. TAGS and
		// SURF are read either way.
		if(pCurrent &&
			(Type == ID_PNTS || Type == ID_POLS || (Type == ID_VMAP && (SubType == ID_TXUV || SubType == ID_MORF)) ||
				(Type == ID_VMAD && SubType == ID_TXUV) || (Type == ID_PTAG && SubType == ID_SURF)))
		{
			pCurrent->m_lChunks.add(new CLWO_Chunk((int)Length, Type, SubType, pChunkData, pCurrent));
		}
		// ReadSurface looks names up in m_lTags, so a SURF chunk must follow the TAGS chunk, or
		// its m_LWOIDNumber stays -1.
		if(Type == ID_TAGS)
			ReadTags(pChunkData, pChunkData + Length);
		else if(Type == ID_SURF)
			ReadSurface(pChunkData, pChunkData + Length);

		Offset += (long)Length + 8;
		// Chunks are padded to even offsets. A 5-byte chunk at offset 12 ends at 25, so the next
		// one starts at 26.
		if(Offset & 1)
			Offset++;
	}
}

void CLWO_File::ReadTags(const uint8* pData, const uint8* pEnd)
{
	// A later TAGS chunk replaces the earlier list rather than adding to it.
	m_lTags.clear();
	CBoundedReader Reader(pData, pEnd);
	while(Reader.m_p < Reader.m_pEnd)
	{
		const char* pTag;
		if(!Reader.ReadS0(pTag))
		{
			dbg_msg(LOG_SYSTEM, "tag %d has no end inside its chunk, skipped", m_lTags.size());
			break;
		}
		m_lTags.add(pTag);
	}
}

void CLWO_File::ReadSurface(const uint8* pData, const uint8* pEnd)
{
	CBoundedReader Reader(pData, pEnd);
	const char* pName;
	if(!Reader.ReadS0(pName))
	{
		dbg_msg(LOG_SYSTEM, "surface name has no end inside its chunk, surface skipped");
		return;
	}
	// A surface with an empty name is not created at all.
	if(!pName[0])
		return;

	CLWO_SurfaceData* pSurface = new CLWO_SurfaceData;
	pSurface->Color = vec4(255.0f, 255.0f, 255.0f, 255.0f);
	m_lSurfaces.add(pSurface);
	CopyName(pSurface->Name, pName);
	pSurface->UVMapname[0] = 0;

	const char* pSource;
	if(Reader.ReadS0(pSource))
	{
		CopyName(pSurface->FileName, pSource);

		const uint8* p = Reader.m_p;
		const uint8* pWalkEnd = pEnd;
		bool InBlock = false;
		while(p < pWalkEnd)
		{
			// A sub-chunk header is a 4-byte identifier followed by a 2-byte length.
			if(pWalkEnd - p < 6)
			{
				dbg_msg(LOG_SYSTEM, "surface '%s': sub-chunk header cut off", pName);
				break;
			}
			int32 Type = (int32)Get_uint32(p);
			uint16 Length = Get_uint16(p + 4);
			const uint8* pSub = p + 6;
			if(Length > pWalkEnd - pSub)
			{
				dbg_msg(LOG_SYSTEM, "surface '%s': sub-chunk '%s' runs past its parent, skipped", pName,
					CIdText(Type).m_aText);
				break;
			}
			if(Type == ID_BLOK)
			{
				// Only the first texture block matters; the walk ends with it.
				p = pSub;
				pWalkEnd = pSub + Length;
				InBlock = true;
				continue;
			}
			if(Type == ID_VMAP && InBlock)
			{
				CBoundedReader MapReader(pSub, pSub + Length);
				const char* pMapName;
				if(MapReader.ReadS0(pMapName))
					CopyName(pSurface->UVMapname, pMapName);
				else
					dbg_msg(LOG_SYSTEM, "surface '%s': texture map name has no end, skipped", pName);
				// The first VMAP inside the block ends the walk, even when its name could not be
				// read.
				break;
			}
			if(Type == ID_COLR || Type == ID_TRAN)
			{
				if(Type == ID_COLR && Length >= 12)
				{
					pSurface->Color.r = Get_fp32(pSub);
					pSurface->Color.g = Get_fp32(pSub + 4);
					pSurface->Color.b = Get_fp32(pSub + 8);
				}
				else if(Type == ID_TRAN && Length >= 4)
					pSurface->Color.a = 1.0f - Get_fp32(pSub);
				else
					dbg_msg(LOG_SYSTEM, "surface '%s': sub-chunk '%s' too short, skipped", pName, CIdText(Type).m_aText);
				p = pSub + Length;
				continue;
			}
			p = pSub + Length;
			// Other sub-chunks are stepped over, keeping the position at an even offset from the
			// start of the SURF data.
			if((p - pData) & 1)
				p++;
		}
	}
	else
		dbg_msg(LOG_SYSTEM, "surface '%s': source name has no end, attributes skipped", pName);

	for(int32 t = 0; t < m_lTags.size(); t++)
	{
		// With duplicate tag names, the last matching index wins.
		if(StringCompare(m_lTags[t], pName) == 0)
			pSurface->m_LWOIDNumber = t;
	}
}

void CLWO_File::Process()
{
	ClearElementFaults();
	// Faces come first, then points (which need the faces), then tags and maps (which need the
	// faces and the point lists). VMAD runs after VMAP so its values win.
	static const int s_aOrder[] = {ID_POLS, ID_PNTS, ID_PTAG, ID_VMAP, ID_VMAD};
	for(unsigned t = 0; t < sizeof(s_aOrder) / sizeof(s_aOrder[0]); t++)
	{
		// Each type is run over all blocks before the next type starts.
		for(int32 b = 0; b < m_lBlocks.size(); b++)
			m_lBlocks[b]->Process(s_aOrder[t]);
	}
	for(int32 b = 0; b < m_lBlocks.size(); b++)
		m_lBlocks[b]->CalculateNormals();
	ReportElementFaults();
}

bool LoadLWOFile(CInputStream& rStream, CLWO_File& rFile)
{
	if(!rStream.IsReady())
		return false;
	int32 Size = rStream.GetSize();
	// A stream with no size is read as empty. Load then logs that nothing was read.
	if(Size < 0)
		Size = 0;
	uint8* pBuffer = (uint8*)mem_alloc_debug(__FILE__, __LINE__, (unsigned)Size, 1);
	int32 Read = rStream.Read(pBuffer, Size);
	if(Read < 0)
		Read = 0;
	// Only the bytes actually read are parsed, so the FORM length check is against those.
	rFile.Load(pBuffer, Read);
	rFile.Process();
	// The buffer is freed only after Process, because the recorded chunks point into it.
	mem_free(pBuffer);
	// True whenever the stream was ready, even if the data was not a usable object.
	return true;
}

} // namespace Strativ
