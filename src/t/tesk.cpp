// The "tesk" production: the Utah teapot (t/teatime.cpp) as 32 Bezier
// patches, tessellated anew as the level of detail cycles, under the
// production's ubershader. Tests: tests/gl/test_teapot.cpp (TeskEffect); its
// run as a process in tests/e2e/test_e2e_productions.cpp; the cost of a frame in
// bench/bench_teapot.cpp.
#include <t/tesk.h>

#include <GL/glu.h>

#include <math.h>
#include <stdlib.h>

#include <shared/productions.h>
#include <strativ/files.h>
#include <strativ/ogldevice.h>

using namespace Strativ;

static CTesk gs_Tesk;

CTesk::CTesk() : m_texData(0), m_texName(0), m_UberShader(0), m_bptch(0), m_currentPatchLevel(0)
{
	for(int p = 0; p < TEAPOT_NUM_PATCHES; p++)
		m_potpatch[p] = 0;
}

CTesk::~CTesk()
{
	// The patches, level tables and texture live until the process ends.
	delete[] m_texData;
}

const char* CTesk::Name()
{
	return "Tea_Time";
}

void CTesk::Refresh(CRenderInfo info)
{
	(void)info;
}

int CTesk::Init()
{
	CFile_ShaderProgram* pShaderFile = g_Subsystem_FileManager.m_FileManager.CreateShaderFile(CString("content/t/ubershader.glsl"));
	pShaderFile->Load();
	m_UberShader = pShaderFile->GetShader();

	m_bptch = new CBezierPatchUtils();
	m_bptch->Init();

	// The data set is z-up; the scene is y-up, so y and z trade places.
	for(int p = 0; p < TEAPOT_NUM_PATCHES; p++)
	{
		CDynamicBezierPatch* pPatch = new CDynamicBezierPatch();
		for(int k = 0; k < 16; k++)
		{
			const double* pVert = TeapotVerts[TeapotPatches[p][k]];
			rtPatchVertex& cp = pPatch->control_vertices[k];
			cp.x = (float)pVert[0];
			cp.y = (float)pVert[2];
			cp.z = (float)pVert[1];
			cp.nx = 0.0f;
			cp.ny = 1.0f;
			cp.nz = 0.0f;
			cp.weight = 1.0f;
			cp.u1 = cp.v1 = cp.u2 = cp.v2 = 0.0f;
			cp.Diffuse = (uint64_t)k * 13288191u;
		}
		m_potpatch[p] = pPatch;
	}

	// Noise in the blue channel only.
	const int NumTexels = NOISE_SIZE * NOISE_SIZE * NOISE_SIZE;
	m_texData = new float[NumTexels * 4];
	for(int j = 0; j < NumTexels; j++)
	{
		m_texData[j * 4 + 0] = 0.0f;
		m_texData[j * 4 + 1] = 0.0f;
		m_texData[j * 4 + 2] = (float)(rand() % 1024) / 1024.0f;
		m_texData[j * 4 + 3] = 1.0f;
	}

	glEnable(GL_TEXTURE_3D);
	glGenTextures(1, &m_texName);
	glBindTexture(GL_TEXTURE_3D, m_texName);
	glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
	glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
	glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
	glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA32F_ARB, NOISE_SIZE, NOISE_SIZE, NOISE_SIZE, 0, GL_RGBA, GL_FLOAT, m_texData);
	glBindTexture(GL_TEXTURE_3D, 0);
	glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
	return 0;
}

void CTesk::FreshPot()
{
	for(int p = 0; p < TEAPOT_NUM_PATCHES; p++)
		if(m_potpatch[p])
			m_potpatch[p]->Tesselate(m_currentPatchLevel, m_bptch);
}

void CTesk::Render(CRenderInfo info)
{
	static float roll = 0.0f;
	static float elevate = 0.0f;
	static float accutime = 0.0f;
	static int potLevel = 0;

	if(!m_bptch)
		return;

	glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
	glClearDepth(1.0);
	glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
	glDisable(GL_CULL_FACE);
	glEnable(GL_DEPTH_TEST);
	glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
	glEnable(GL_TEXTURE_3D);
	glBindTexture(GL_TEXTURE_3D, m_texName);
	glEnableClientState(GL_VERTEX_ARRAY);
	glEnableClientState(GL_TEXTURE_COORD_ARRAY);

	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	gluPerspective(90.0, 1.3333333730697632, 0.009999999776482582, 1000.0);

	// The camera circles the pot and bobs up and down; this frame uses the
	// values from before the step.
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
	gluLookAt(5.0 * cos((double)roll), 5.0 * cos((double)elevate) + 7.0, 5.0 * sin((double)roll), 0.0, 0.0, 0.0, 0.0,
		1.0, 0.0);

	const float step = info.m_FrameTime;
	roll += 0.003f * step;
	elevate += 0.01f * step;
	accutime += 0.1f * step;

	// Every ten time units of frame steps the pot moves to the next level of
	// detail: 1, 2, ... 11, 0, 1, ... (level 12 is never used).
	if(accutime > 1.0f)
	{
		accutime = 0.0f;
		potLevel = (potLevel + 1) % 12;
		m_currentPatchLevel = potLevel;
		FreshPot();
	}

	gl.UseProgram(m_UberShader);

	const int Level = m_currentPatchLevel;
	for(int p = 0; p < TEAPOT_NUM_PATCHES; p++)
	{
		rtPatchVertex* pVerts = m_potpatch[p]->tesselated_vertices;
		glVertexPointer(3, GL_FLOAT, sizeof(rtPatchVertex), &pVerts->x);
		glClientActiveTextureARB(GL_TEXTURE0);
		glTexCoordPointer(3, GL_FLOAT, sizeof(rtPatchVertex), &pVerts->x);
		glDrawElements(GL_TRIANGLE_STRIP, (GLsizei)m_bptch->primitiveCountTable[Level], GL_UNSIGNED_SHORT,
			m_bptch->mpIndices[Level]);
	}

	glBindTexture(GL_TEXTURE_3D, 0);
	for(GLenum Err = glGetError(); Err != GL_NO_ERROR; Err = glGetError())
		(void)gluErrorString(Err);
}

int t_init()
{
	gs_Tesk.Init();
	return 1;
}

int t_update()
{
	demo.RenderEffect(0.0, 1000.0, &gs_Tesk);
	return 1;
}
