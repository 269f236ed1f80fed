// Materials, meshes and models (strativ/model.h).
//
// Sections, in this order:
//   Materials and meshes        vertices, triangles, smooth normals
//                               (tests/unit/test_model.cpp: Material, Mesh)
//   LightWave object conversion one mesh per surface (ModelFiles)
//   Binary cache                the "NE" cache of a model, read with bounds
//                               (tests/unit/test_modelcache.cpp, FileKinds in
//                               tests/unit/test_filekinds.cpp, the fuzz target
//                               tests/fuzz/fuzz_modelcache.cpp)
//   Wavefront OBJ polygons      (tests/gl/test_objreader.cpp, tests/fuzz/fuzz_obj.cpp)
#include <strativ/model.h>

#include <shared/base/system.h>
#include <strativ/lwobject.h>
#include <strativ/stream.h>

#include <GL/glew.h>

#include <math.h>
#include <stdlib.h>

namespace Strativ
{

// ---------------------------------------------------------------------------
// Materials and meshes.

CMaterial::CMaterial()
{
	m_pShader = 0;
	for(int i = 0; i < MATERIAL_MAXTEXTURES; i++)
		m_lpTexture[i] = 0;
	m_Color = vec4(0.5f, 0.5f, 0.5f, 1.0f);
	m_Blend = 0;
	m_ZWrite = 1;
}

unsigned CMesh::AddVertexF(vec3 Position, vec3 Normal, vec2 TexCoord)
{
	m_lNormals.add(Normal);
	m_lTexCoords.add(TexCoord);
	return (unsigned)m_lVertices.add(Position);
}

void CMesh::AddPolygon(unsigned a, unsigned b, unsigned c)
{
	m_lIndices.add(a);
	m_lIndices.add(b);
	m_lIndices.add(c);
}

static inline float LengthSquared(const vec3& v)
{
	return v.x * v.x + v.y * v.y + v.z * v.z;
}

void CMesh::CalculateNormals()
{
	int NumVertices = m_lVertices.size();
	// A list of the right length is only overwritten: reallocating it would
	// copy every old normal just to clear it again.
	if(m_lNormals.size() != NumVertices)
		m_lNormals.set_size(NumVertices);
	for(int i = 0; i < NumVertices; i++)
		m_lNormals[i] = vec3(0.0f, 0.0f, 0.0f);

	// Every triangle adds its unit face normal to its corners, whatever its area,
	// so smoothing follows index sharing alone.
	for(int i = 0; i + 2 < m_lIndices.size(); i += 3)
	{
		uint32 a = m_lIndices[i], b = m_lIndices[i + 1], c = m_lIndices[i + 2];
		if(a >= (uint32)NumVertices || b >= (uint32)NumVertices || c >= (uint32)NumVertices)
			continue;
		vec3 Edge1 = m_lVertices[b] - m_lVertices[a];
		vec3 Edge2 = m_lVertices[c] - m_lVertices[a];
		// A triangle with coincident or collinear corners has no direction to
		// give; it must not spread NaN into its neighbours' normals.
		if(!(LengthSquared(Edge1) > 0.0f) || !(LengthSquared(Edge2) > 0.0f))
			continue;
		vec3 Face = cross(normalize(Edge1), normalize(Edge2));
		float FaceLength = LengthSquared(Face);
		if(!(FaceLength > 0.0f) || !isfinite(FaceLength))
			continue;
		Face = normalize(Face);
		m_lNormals[a] += Face;
		m_lNormals[b] += Face;
		m_lNormals[c] += Face;
	}

	// A vertex no triangle reaches (or whose faces cancel out) keeps the zero normal.
	for(int i = 0; i < NumVertices; i++)
	{
		if(LengthSquared(m_lNormals[i]) > 0.0f)
			m_lNormals[i] = normalize(m_lNormals[i]);
	}
}

// ---------------------------------------------------------------------------
// LightWave object conversion.

bool CModel::Read(const char* pFilename)
{
	CFileReader File(pFilename);
	if(!File.IsReady())
		return false;

	CLWO_File Object;
	LoadLWOFile(File, Object);

	int FirstMesh = m_lpMeshs.size();
	array<int32> lTags;
	for(int s = 0; s < Object.m_lSurfaces.size(); s++)
	{
		const CLWO_SurfaceData* pSurface = Object.m_lSurfaces[s];
		CMesh* pMesh = new CMesh;
		m_lpMeshs.add(pMesh);
		pMesh->m_Material.m_Name = pSurface->Name;
		pMesh->m_Material.m_Color = pSurface->Color;
		dbg_msg("CModel", "Material: %s (%d, %d)\n", pSurface->Name, pSurface->m_LWOIDNumber,
			pSurface->m_SurfaceIDNumber);
		lTags.add(pSurface->m_LWOIDNumber);
	}

	// Only the first layer is converted, and only its triangles.
	if(Object.m_lBlocks.size() > 0)
	{
		const CLWO_Block* pBlock = Object.m_lBlocks[0];
		for(int f = 0; f < pBlock->m_lFaceBuildData.size(); f++)
		{
			const CLWO_FaceBuildData* pFace = pBlock->m_lFaceBuildData[f];
			if(!pFace->m_Valid || pFace->m_lVertices.size() != 3)
				continue;
			int s = 0;
			while(s < lTags.size() && lTags[s] != pFace->m_Surf)
				s++;
			if(s == lTags.size())
				continue;
			CMesh* pMesh = m_lpMeshs[FirstMesh + s];
			unsigned aIndex[3];
			for(int k = 0; k < 3; k++)
				aIndex[k] = pMesh->AddVertexF(pFace->m_lVertices[k], pFace->m_lNVertices[k], pFace->m_lTVertices[k]);
			pMesh->AddPolygon(aIndex[0], aIndex[1], aIndex[2]);
		}
	}

	for(int i = 0; i < m_lpMeshs.size(); i++)
		m_lpMeshs[i]->CalculateNormals();
	return true;
}

// ---------------------------------------------------------------------------
// Binary cache.

namespace
{

static_assert(sizeof(vec2) == 8 && sizeof(vec3) == 12 && sizeof(vec4) == 16, "vectors must be tightly packed");

const char* CACHE_LOG = "CModel";

// The smallest mesh record: four empty lists, an empty name and a colour.
const int32 MIN_MESH_BYTES = 4 * 4 + 2 + 4 * 4;

template <class T>
void WriteArrayNE(COutputStream& rStream, const array<T>& rList)
{
	rStream.WriteNE<int32>(rList.size());
	if(rList.size() > 0)
		rStream.Write(rList.base_ptr(), rList.size() * (int32)sizeof(T));
}

// Cache reading never trusts a count beyond the bytes left in the file, so a
// damaged or truncated cache fails cleanly instead of allocating or reading wild.
template <class T>
bool ReadArrayNE(CBoundedStreamReader& rReader, array<T>& rList)
{
	int32 Count;
	if(!rReader.ReadNE(Count) || !rReader.PlausibleCount(Count, (int32)sizeof(T)))
		return false;
	rList.set_size(Count);
	return rReader.ReadBytes(rList.base_ptr(), Count * (int32)sizeof(T));
}

// Steps over a stored list, checking its count like ReadArrayNE.
template <class T>
bool SkipArrayNE(CBoundedStreamReader& rReader)
{
	int32 Count;
	if(!rReader.ReadNE(Count) || !rReader.PlausibleCount(Count, (int32)sizeof(T)))
		return false;
	return rReader.SkipBytes(Count * (int32)sizeof(T));
}

bool ReadMesh(CBoundedStreamReader& rReader, CMesh* pMesh)
{
	// The stored normals are replaced by normals computed from the triangles
	// once the mesh is read (ReadBinNE), so they are stepped over, not read.
	if(!ReadArrayNE(rReader, pMesh->m_lVertices) || !ReadArrayNE(rReader, pMesh->m_lTexCoords) ||
		!SkipArrayNE<vec3>(rReader) || !ReadArrayNE(rReader, pMesh->m_lIndices))
		return false;

	// Name: big-endian 16-bit length, then the bytes.
	uint16 NameLength;
	if(!rReader.ReadBE(NameLength) || !rReader.PlausibleCount(NameLength, 1))
		return false;
	pMesh->m_Material.m_Name.SetSize(NameLength + 1);
	if(!rReader.ReadBytes(pMesh->m_Material.m_Name.GetData(), NameLength))
		return false;
	pMesh->m_Material.m_Name.GetData()[NameLength] = 0;

	float aColor[4];
	if(!rReader.ReadBytes(aColor, sizeof(aColor)))
		return false;
	pMesh->m_Material.m_Color = vec4(aColor[0], aColor[1], aColor[2], aColor[3]);
	return true;
}

} // namespace

bool CModel::WriteBinNE(const char* pFilename)
{
	CFileWriter File(pFilename, CFileWriter::EBinary);
	if(!File.IsReady())
		return false;

	File.WriteNE<int32>(m_lpMeshs.size());
	for(int i = 0; i < m_lpMeshs.size(); i++)
	{
		const CMesh* pMesh = m_lpMeshs[i];
		WriteArrayNE(File, pMesh->m_lVertices);
		WriteArrayNE(File, pMesh->m_lTexCoords);
		WriteArrayNE(File, pMesh->m_lNormals);
		WriteArrayNE(File, pMesh->m_lIndices);
		File.Write_p16(pMesh->m_Material.m_Name);
		const vec4& Color = pMesh->m_Material.m_Color;
		File.WriteNE<float>(Color.r);
		File.WriteNE<float>(Color.g);
		File.WriteNE<float>(Color.b);
		File.WriteNE<float>(Color.a);
	}
	return true;
}

bool CModel::ReadBinNE(const char* pFilename)
{
	CFileReader File(pFilename);
	if(!File.IsReady())
		return false;

	CBoundedStreamReader Reader(File);
	int32 NumMeshes;
	if(!Reader.ReadNE(NumMeshes) || !Reader.PlausibleCount(NumMeshes, MIN_MESH_BYTES))
	{
		dbg_msg(CACHE_LOG, "model cache '%s' is damaged (mesh count), not used", pFilename);
		return false;
	}

	// Read into a list of our own so that a damaged cache leaves the model as it was.
	array<CMesh*> lMeshes;
	for(int i = 0; i < NumMeshes; i++)
	{
		CMesh* pMesh = new CMesh;
		lMeshes.add(pMesh);
		bool Valid = ReadMesh(Reader, pMesh);
		if(Valid)
		{
			// Indices outside the vertex list would send drawing code off the end.
			for(int k = 0; k < pMesh->m_lIndices.size() && Valid; k++)
				Valid = pMesh->m_lIndices[k] < (uint32)pMesh->m_lVertices.size();
		}
		if(!Valid)
		{
			dbg_msg(CACHE_LOG, "model cache '%s' is damaged (mesh %d), not used", pFilename, i);
			lMeshes.delete_all();
			return false;
		}
	}

	for(int i = 0; i < lMeshes.size(); i++)
	{
		lMeshes[i]->CalculateNormals();
		m_lpMeshs.add(lMeshes[i]);
	}
	return true;
}

// ---------------------------------------------------------------------------
// Wavefront OBJ polygons.

namespace
{

const char* OBJ_LOG = "CObjPoly";

bool IsBlank(char c)
{
	return c == ' ' || c == '\t';
}

} // namespace

bool CObjPoly::ReadObj(const char* pFilename)
{
	CFileReader File(pFilename);
	if(!File.IsReady())
	{
		dbg_msg(OBJ_LOG, "could not open '%s'", pFilename);
		return false;
	}

	array<vec3> lPositions;
	int LineNumber = 0;
	char aLine[CInputStream::LINE_BUFFER_SIZE];
	do
	{
		const char* pLine = File.ReadLine(aLine);
		LineNumber++;
		if(pLine[0] == 'v')
		{
			// Keyword, then x, y and z split at single blanks; two blanks in a
			// row give an empty word, which reads as 0.
			CStringView Words(pLine);
			Words.GetStrSep(" ");
			float x = (float)Words.GetStrSep(" ").GetFloat();
			float y = (float)Words.GetStrSep(" ").GetFloat();
			float z = (float)Words.GetStrSep(" ").GetFloat();
			lPositions.add(vec3(x, y, z));
		}
		else if(pLine[0] == 'f')
		{
			// Keyword, then up to six corner words "p", "p/t", "p//n" or "p/t/n";
			// only the position number p is used.
			const char* p = pLine + 1;
			while(*p && !IsBlank(*p))
				p++;
			int aCorner[MAX_POLY_VERTICES];
			int NumCorners = 0;
			bool Valid = true;
			while(NumCorners < MAX_POLY_VERTICES)
			{
				while(IsBlank(*p))
					p++;
				if(!*p)
					break;
				int Number = atoi(p);
				while(*p && !IsBlank(*p))
					p++;
				if(Number < 1 || Number > lPositions.size())
				{
					dbg_msg(OBJ_LOG, "%s(%d): corner %d refers to position %d of %d, face dropped", pFilename,
						LineNumber, NumCorners + 1, Number, lPositions.size());
					Valid = false;
					break;
				}
				aCorner[NumCorners++] = Number - 1;
			}
			if(Valid && NumCorners == 0)
			{
				dbg_msg(OBJ_LOG, "%s(%d): face without corners dropped", pFilename, LineNumber);
				Valid = false;
			}
			if(Valid)
			{
				CPoly Poly;
				Poly.m_NumVertices = NumCorners;
				Poly.m_Center = vec3(0.0f, 0.0f, 0.0f);
				float Weight = 1.0f / NumCorners;
				for(int j = 0; j < NumCorners; j++)
				{
					Poly.m_Vertices[j] = lPositions[aCorner[j]];
					Poly.m_Center += Poly.m_Vertices[j] * Weight;
				}
				m_lPolys.add(Poly);
			}
		}
	} while(!File.EndOfStream());
	return true;
}

void CObjPoly::RenderPolys()
{
	glBegin(GL_TRIANGLES);
	for(int i = 0; i < m_lPolys.size(); i++)
	{
		const CPoly& Poly = m_lPolys[i];
		// Fewer than three corners make no triangle.
		if(Poly.m_NumVertices < 3)
			continue;
		int NumVertices = Min(Poly.m_NumVertices, (int32)MAX_POLY_VERTICES);
		for(int k = 2; k < NumVertices; k++)
		{
			glVertex3f(Poly.m_Vertices[0].x, Poly.m_Vertices[0].y, Poly.m_Vertices[0].z);
			glVertex3f(Poly.m_Vertices[k - 1].x, Poly.m_Vertices[k - 1].y, Poly.m_Vertices[k - 1].z);
			glVertex3f(Poly.m_Vertices[k].x, Poly.m_Vertices[k].y, Poly.m_Vertices[k].z);
		}
	}
	glEnd();
}

void CObjPoly::DebugRender()
{
	glBegin(GL_POINTS);
	for(int i = 0; i < m_lPolys.size(); i++)
		glVertex3f(m_lPolys[i].m_Center.x, m_lPolys[i].m_Center.y, m_lPolys[i].m_Center.z);
	glEnd();
}

} // namespace Strativ
