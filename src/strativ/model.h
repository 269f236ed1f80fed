// Meshes and models as the engine draws them: materials, meshes of indexed
// triangles with normals, models read from LightWave objects or from their
// binary cache, and the Wavefront OBJ polygon reader. The file manager's model
// files (strativ/files.h) hold one of these; strativ/model.cpp implements it.
#ifndef STRATIV_MODEL_H
#define STRATIV_MODEL_H

#include <strativ/array.h>
#include <strativ/string.h>
#include <strativ/vmath.h>

// Texture records are shared with the runtime and live outside the engine namespace.
class CTexture;

namespace Strativ
{
class CShaderProgram;

enum
{
	MATERIAL_MAXTEXTURES = 8
};

// How a mesh is drawn. The shader and the textures belong to the file manager's
// records; the material only points at them.
class CMaterial
{
public:
	CShaderProgram* m_pShader;                   // null: fixed function
	CTexture* m_lpTexture[MATERIAL_MAXTEXTURES]; // per texture unit, null: none
	vec4 m_Color;
	CString m_Name;
	int32 m_Blend;
	int32 m_ZWrite;

	CMaterial();
};

// Parallel vertex arrays, a triangle index list and one material.
// Builders keep positions, normals and first texture coordinates the same length
// and the index count a multiple of three.
class CMesh
{
public:
	CMaterial m_Material;
	array<vec3> m_lVertices;
	array<vec2> m_lTexCoords;
	array<vec2> m_lTexCoords1;
	array<vec3> m_lNormals;
	array<vec4> m_lColors;
	array<uint32> m_lIndices;

	// Appends one vertex (never merged with an existing one); returns its index.
	unsigned AddVertexF(vec3 Position, vec3 Normal, vec2 TexCoord);
	// Appends one triangle; the indices are not checked against the vertex count.
	void AddPolygon(unsigned a, unsigned b, unsigned c);
	// Rebuilds m_lNormals from the positions and the triangles: every triangle adds
	// its unit face normal to its three corners, then each sum is normalised.
	void CalculateNormals();
};

// A list of meshes. The model does not own them: whoever fills it deletes them
// (m_lpMeshs.delete_all()) before refilling or dropping the model.
class CModel
{
public:
	array<CMesh*> m_lpMeshs;

	// Converts a LightWave object: one mesh per surface, triangles of the first
	// layer only, flat normals. False only when the file cannot be opened.
	bool Read(const char* pFilename);

	// Binary cache of converted meshes in this machine's byte order.
	bool WriteBinNE(const char* pFilename);
	bool ReadBinNE(const char* pFilename);
};

// Free-standing polygons read from a Wavefront OBJ file, drawn with immediate-mode GL.
class CObjPoly
{
public:
	enum
	{
		MAX_POLY_VERTICES = 6
	};

	struct CPoly
	{
		vec3 m_Center;
		vec3 m_Velocity; // left to the user of the polygon
		vec3 m_Vertices[MAX_POLY_VERTICES];
		int32 m_NumVertices;
	};

	array<CPoly> m_lPolys;

	// Appends the faces of the file; false when it cannot be opened.
	bool ReadObj(const char* pFilename);
	void RenderPolys();
	void DebugRender();
};

} // namespace Strativ

#endif
