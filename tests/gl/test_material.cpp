// Material files: reading, the default file, reloads, shared references, and
// the GL state that applying a material leaves (checked on a real context).
#include <strativ/files.h>
#include <strativ/ogldevice.h>

#include <support/gl_context.h>
#include <support/log_lines.h>
#include <support/png_write.h>
#include <support/scratch_dir.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace Strativ;

namespace
{

const char* const gs_BlueShader =
	"#vertexshader\n"
	"void main() { gl_Position = ftransform(); }\n"
	"#fragmentshader\n"
	"void main() { gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0); }\n";

const char* const gs_GreyShader =
	"#vertexshader\n"
	"void main() { gl_Position = ftransform(); }\n"
	"#fragmentshader\n"
	"void main() { gl_FragColor = vec4(0.5, 0.5, 0.5, 1.0); }\n";

class MaterialTest : public ::testing::Test
{
protected:
	CScratchDir m_Scratch{"test_material"};
	const std::string& m_Dir = m_Scratch.Dir();
	CFileManager* m_pManager = nullptr;

	void SetUp() override
	{
		REQUIRE_GL_CONTEXT();
		ASSERT_TRUE(m_Scratch.Ok());
		m_pManager = new CFileManager;
		g_OGLDevice.ClearState();
		TestGLError();
	}

	void TearDown() override
	{
		delete m_pManager;
	}

	std::string Path(const std::string& Name) const { return m_Dir + "/" + Name; }

	void WriteText(const std::string& Name, const std::string& Text)
	{
		std::ofstream Out(Path(Name), std::ios::binary | std::ios::trunc);
		Out << Text;
	}

	std::string ReadText(const std::string& Name) { return ReadWholeFile(Path(Name)); }

	void WriteSolidPNG(const std::string& Name, unsigned char r, unsigned char g, unsigned char b)
	{
		std::filesystem::create_directories(std::filesystem::path(Path(Name)).parent_path());
		ASSERT_TRUE(testpng::WriteSolidRGBA(Path(Name), 4, 4, r, g, b, 255));
	}

	void WriteCubeFaces(const std::string& DirName)
	{
		const char* apFaces[] = {"posx.png", "negx.png", "posy.png", "negy.png", "posz.png", "negz.png"};
		for(const char* pFace : apFaces)
			WriteSolidPNG(DirName + "/" + pFace, 255, 255, 0);
	}

	// A material file with a "material" scope holding the given lines.
	void WriteMaterial(const std::string& Name, const std::string& Lines)
	{
		WriteText(Name, "material {\n" + Lines + "}\n");
	}

	CFile_Material* Create(const std::string& Name) { return m_pManager->CreateMaterialFile(CString(Path(Name).c_str())); }
};

std::string Quoted(const std::string& Text) { return "\"" + Text + "\""; }

void ExpectColor(const vec4& Want, const vec4& Got)
{
	EXPECT_FLOAT_EQ(Want.r, Got.r);
	EXPECT_FLOAT_EQ(Want.g, Got.g);
	EXPECT_FLOAT_EQ(Want.b, Got.b);
	EXPECT_FLOAT_EQ(Want.a, Got.a);
}

// What GL has on one texture unit.
struct SUnitState
{
	bool m_a[4]; // 1D, 2D, cube map, rectangle enabled
	GLint m_Bound2D;
	GLint m_BoundCube;
	int Enabled() const { return m_a[0] + m_a[1] + m_a[2] + m_a[3]; }
};

SUnitState UnitState(int Unit)
{
	GLint Active = 0;
	glGetIntegerv(GL_ACTIVE_TEXTURE, &Active);
	glActiveTexture(GL_TEXTURE0 + Unit);
	SUnitState State;
	State.m_a[0] = glIsEnabled(GL_TEXTURE_1D);
	State.m_a[1] = glIsEnabled(GL_TEXTURE_2D);
	State.m_a[2] = glIsEnabled(GL_TEXTURE_CUBE_MAP);
	State.m_a[3] = glIsEnabled(GL_TEXTURE_RECTANGLE_ARB);
	glGetIntegerv(GL_TEXTURE_BINDING_2D, &State.m_Bound2D);
	glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &State.m_BoundCube);
	glActiveTexture(Active);
	return State;
}

GLint CurrentProgram()
{
	GLint Program = 0;
	glGetIntegerv(GL_CURRENT_PROGRAM, &Program);
	return Program;
}

vec4 CurrentColor()
{
	GLfloat a[4];
	glGetFloatv(GL_CURRENT_COLOR, a);
	return vec4(a[0], a[1], a[2], a[3]);
}

// Leaves every target enabled on every unit and a stray colour, so that the
// material visibly has to switch things off.
void DirtyTextureState()
{
	for(int u = 0; u < 8; u++)
	{
		glActiveTexture(GL_TEXTURE0 + u);
		glEnable(GL_TEXTURE_1D);
		glEnable(GL_TEXTURE_2D);
		glEnable(GL_TEXTURE_CUBE_MAP);
		glEnable(GL_TEXTURE_RECTANGLE_ARB);
	}
	glActiveTexture(GL_TEXTURE0);
	glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
}

// Fills the window with one quad carrying unit-0 texture coordinates and
// returns the centre pixel as 0xRRGGBBAA.
unsigned DrawQuadAndRead()
{
	glViewport(0, 0, TestGLWidth(), TestGLHeight());
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
	glDisable(GL_DEPTH_TEST);
	glDisable(GL_CULL_FACE);
	glDisable(GL_BLEND);
	glClearColor(0, 0, 0, 0);
	glClear(GL_COLOR_BUFFER_BIT);
	glBegin(GL_QUADS);
	glTexCoord2f(0, 0);
	glVertex2f(-1, -1);
	glTexCoord2f(1, 0);
	glVertex2f(1, -1);
	glTexCoord2f(1, 1);
	glVertex2f(1, 1);
	glTexCoord2f(0, 1);
	glVertex2f(-1, 1);
	glEnd();
	return TestReadPixel(TestGLWidth() / 2, TestGLHeight() / 2);
}

bool Near(unsigned Got, unsigned Want)
{
	for(int s = 0; s < 32; s += 8)
	{
		int a = (Got >> s) & 0xff, b = (Want >> s) & 0xff;
		if(abs(a - b) > 2)
			return false;
	}
	return true;
}

} // namespace

TEST_F(MaterialTest, ColourOnlyMaterialSwitchesToFixedFunctionWithoutTextures)
{
	WriteMaterial("plain.mat", "\tcolor (0.5 0 0 1)\n");
	CFile_Material* pMaterial = Create("plain.mat");
	ASSERT_NE(nullptr, pMaterial);
	EXPECT_EQ(FILETYPE_MATERIAL, pMaterial->m_Type);
	ExpectColor(vec4(0.5f, 0, 0, 1), pMaterial->GetColor());
	EXPECT_EQ(nullptr, pMaterial->GetShader());
	EXPECT_EQ(nullptr, pMaterial->m_pShader);
	for(int u = 0; u < MATERIAL_MAXTEXTURES; u++)
	{
		EXPECT_EQ(nullptr, pMaterial->m_pTexture[u]);
		EXPECT_EQ(nullptr, pMaterial->GetTexture(u));
	}
	EXPECT_EQ(nullptr, pMaterial->GetTexture(8));
	EXPECT_EQ(nullptr, pMaterial->GetTexture(-1));

	// A program current beforehand must not survive.
	WriteText("blue.glsl", gs_BlueShader);
	CFile_ShaderProgram* pShader = m_pManager->CreateShaderFile(CString(Path("blue.glsl").c_str()));
	g_OGLDevice.UseProgram(pShader->GetShader());
	ASSERT_NE(0, CurrentProgram());
	DirtyTextureState();

	pMaterial->ApplyMaterial();
	EXPECT_EQ(0, CurrentProgram());
	EXPECT_EQ(nullptr, g_OGLDevice.m_pProgram);
	for(int u = 0; u < 8; u++)
		EXPECT_EQ(0, UnitState(u).Enabled()) << "unit " << u;
	ExpectColor(vec4(0.5f, 0, 0, 1), CurrentColor());
	EXPECT_EQ((GLenum)GL_NO_ERROR, TestGLError());

	EXPECT_TRUE(Near(DrawQuadAndRead(), 0x800000ff)) << std::hex << DrawQuadAndRead();
}

TEST_F(MaterialTest, ShaderAndTexturesAreSharedManagedFilesAndBound)
{
	std::filesystem::create_directories(Path("shaders"));
	WriteText("shaders/blue.glsl", gs_BlueShader);
	WriteSolidPNG("tex/green.png", 0, 255, 0);
	WriteSolidPNG("tex/red.png", 255, 0, 0);
	WriteMaterial("full.mat",
		"\tcolor (1 1 1 0.5)\n"
		"\tshader " +
			Quoted(Path("shaders/blue.glsl")) + "\n"
												"\ttexture0 " +
			Quoted(Path("tex/green.png")) + "\n"
											"\ttexture5 " +
			Quoted(Path("tex/red.png")) + "\n"
										  "\tunknown_key 1\n");
	CFile_Material* pMaterial = Create("full.mat");

	ASSERT_NE(nullptr, pMaterial->m_pShader);
	EXPECT_EQ(pMaterial->m_pShader->GetShader(), pMaterial->GetShader());
	EXPECT_GT(pMaterial->GetShader()->m_hProgram, 0);
	ASSERT_NE(nullptr, pMaterial->m_pTexture[0]);
	ASSERT_NE(nullptr, pMaterial->m_pTexture[5]);
	EXPECT_EQ(pMaterial->m_pTexture[0]->GetTexture(), pMaterial->GetTexture(0));
	EXPECT_EQ(pMaterial->m_pTexture[5]->GetTexture(), pMaterial->GetMaterial().m_lpTexture[5]);
	ExpectColor(vec4(1, 1, 1, 0.5f), pMaterial->GetColor());

	// The referenced files are the manager's own, shared by name.
	EXPECT_EQ(pMaterial->m_pShader, m_pManager->CreateShaderFile(CString(Path("shaders/blue.glsl").c_str())));
	EXPECT_EQ(pMaterial->m_pTexture[0], m_pManager->CreateTextureFile(CString(Path("tex/green.png").c_str())));
	WriteText("other.mat", "material {\ntexture3 " + Quoted(Path("tex/green.png")) + "\n}\n");
	CFile_Material* pOther = Create("other.mat");
	EXPECT_EQ(pMaterial->m_pTexture[0], pOther->m_pTexture[3]);
	EXPECT_EQ(pMaterial, Create("full.mat"));
	EXPECT_EQ(5, m_pManager->m_lpFiles.size()); // two materials, one shader, two textures

	DirtyTextureState();
	pMaterial->ApplyMaterial();
	EXPECT_EQ(pMaterial->GetShader()->m_hProgram, CurrentProgram());
	EXPECT_EQ(pMaterial->GetShader(), g_OGLDevice.m_pProgram);
	for(int u = 0; u < 8; u++)
	{
		SUnitState State = UnitState(u);
		if(u == 0 || u == 5)
		{
			EXPECT_TRUE(State.m_a[1]) << "unit " << u;
			EXPECT_EQ(1, State.Enabled()) << "unit " << u;
			EXPECT_EQ(pMaterial->GetTexture(u)->m_id, State.m_Bound2D) << "unit " << u;
		}
		else
			EXPECT_EQ(0, State.Enabled()) << "unit " << u;
	}
	ExpectColor(vec4(1, 1, 1, 0.5f), CurrentColor());
	EXPECT_EQ((GLenum)GL_NO_ERROR, TestGLError());

	// The program decides the colour on screen.
	EXPECT_TRUE(Near(DrawQuadAndRead(), 0x0000ffff)) << std::hex << DrawQuadAndRead();

	// Without a shader the green texture, modulated by the white colour, shows.
	WriteText("green.mat", "material {\ncolor (1 1 1 1)\ntexture0 " + Quoted(Path("tex/green.png")) + "\n}\n");
	Create("green.mat")->ApplyMaterial();
	EXPECT_TRUE(Near(DrawQuadAndRead(), 0x00ff00ff)) << std::hex << DrawQuadAndRead();
}

TEST_F(MaterialTest, TextureKeyWinsOverCubeTextureOnTheSameUnit)
{
	WriteSolidPNG("tex/green.png", 0, 255, 0);
	WriteCubeFaces("cube");
	WriteMaterial("both.mat",
		"\tcubetexture2 " + Quoted(Path("cube/")) + "\n"
													"\ttexture2 " +
			Quoted(Path("tex/green.png")) + "\n"
											"\tcubetexture4 " +
			Quoted(Path("cube/")) + "\n");
	CFile_Material* pMaterial = Create("both.mat");

	ASSERT_NE(nullptr, pMaterial->m_pTexture[2]);
	EXPECT_EQ(FILETYPE_TEXTURE, pMaterial->m_pTexture[2]->m_Type);
	EXPECT_EQ((int32)GL_TEXTURE_2D, pMaterial->GetTexture(2)->m_Type);
	ASSERT_NE(nullptr, pMaterial->m_pTexture[4]);
	EXPECT_EQ(FILETYPE_CUBETEXTURE, pMaterial->m_pTexture[4]->m_Type);
	EXPECT_EQ((int32)GL_TEXTURE_CUBE_MAP, pMaterial->GetTexture(4)->m_Type);

	pMaterial->ApplyMaterial();
	SUnitState Unit2 = UnitState(2);
	EXPECT_TRUE(Unit2.m_a[1]);
	EXPECT_EQ(1, Unit2.Enabled());
	EXPECT_EQ(pMaterial->GetTexture(2)->m_id, Unit2.m_Bound2D);
	SUnitState Unit4 = UnitState(4);
	EXPECT_TRUE(Unit4.m_a[2]);
	EXPECT_EQ(1, Unit4.Enabled());
	EXPECT_EQ(pMaterial->GetTexture(4)->m_id, Unit4.m_BoundCube);
	EXPECT_EQ((GLenum)GL_NO_ERROR, TestGLError());
}

TEST_F(MaterialTest, UnloadedReferencesAreSkippedOrFallBack)
{
	WriteSolidPNG("tex/green.png", 0, 255, 0);
	WriteMaterial("broken.mat",
		"\tshader " + Quoted(Path("missing.glsl")) + "\n"
													 "\ttexture1 " +
			Quoted(Path("missing.png")) + "\n"
										  "\ttexture6 " +
			Quoted(Path("tex/green.png")) + "\n");
	CFile_Material* pMaterial = Create("broken.mat");

	// Missing files still give managed file objects.
	ASSERT_NE(nullptr, pMaterial->m_pShader);
	EXPECT_LT(pMaterial->GetShader()->m_hProgram, 0);
	ASSERT_NE(nullptr, pMaterial->m_pTexture[1]);
	EXPECT_EQ(0, pMaterial->GetTexture(1)->m_id); // the default texture record

	// A record with a negative id counts as not loaded: that unit goes dark.
	pMaterial->GetTexture(6)->m_id = -1;

	// A shader that never compiled leaves no earlier program current.
	WriteText("blue.glsl", gs_BlueShader);
	g_OGLDevice.UseProgram(m_pManager->CreateShaderFile(CString(Path("blue.glsl").c_str()))->GetShader());
	ASSERT_NE(0, CurrentProgram());
	DirtyTextureState();
	TestGLError();

	pMaterial->ApplyMaterial();
	EXPECT_EQ(0, CurrentProgram());
	EXPECT_EQ(0, UnitState(6).Enabled());
	// Texture 0 is bound on unit 1, which leaves no target enabled.
	EXPECT_EQ(0, UnitState(1).Enabled());
	TestGLError();
}

TEST_F(MaterialTest, MissingFileWritesTheDefaultFileAndReportsFalse)
{
	const std::string Want = "{\n\tmaterial {\n\t\tcolor (1.000000 1.000000 1.000000 1.000000) \n\t}\n}\n";

	// Loaded directly, the result is visible.
	CFile_Material Direct;
	Direct.SetFile(CString(Path("direct.mat").c_str()));
	Direct.m_pFileManager = m_pManager;
	EXPECT_FALSE(Direct.Load());
	EXPECT_EQ(Want, ReadText("direct.mat"));
	ExpectColor(vec4(1, 1, 1, 1), Direct.GetColor());
	EXPECT_EQ(nullptr, Direct.GetShader());
	for(int u = 0; u < MATERIAL_MAXTEXTURES; u++)
		EXPECT_EQ(nullptr, Direct.GetTexture(u));

	// Through the manager the file is registered with the new file's time.
	CFile_Material* pMaterial = Create("managed.mat");
	EXPECT_EQ(Want, ReadText("managed.mat"));
	EXPECT_TRUE(pMaterial->Loaded());
	ExpectColor(vec4(1, 1, 1, 1), pMaterial->GetColor());

	// The default file reads back as a white material.
	EXPECT_TRUE(pMaterial->Load());
	ExpectColor(vec4(1, 1, 1, 1), pMaterial->GetColor());

	// A directory that cannot hold the file: no file, still no crash.
	CFile_Material Nowhere;
	Nowhere.SetFile(CString(Path("no/such/dir/x.mat").c_str()));
	Nowhere.m_pFileManager = m_pManager;
	EXPECT_FALSE(Nowhere.Load());
	EXPECT_FALSE(std::filesystem::exists(Path("no/such/dir/x.mat")));
}

TEST_F(MaterialTest, ReloadKeepsAbsentShaderAndResetsAbsentColour)
{
	WriteText("blue.glsl", gs_BlueShader);
	WriteSolidPNG("tex/green.png", 0, 255, 0);
	WriteMaterial("live.mat",
		"\tcolor (0 0 1 1)\n"
		"\tshader " +
			Quoted(Path("blue.glsl")) + "\n"
										"\ttexture0 " +
			Quoted(Path("tex/green.png")) + "\n");
	CFile_Material* pMaterial = Create("live.mat");
	CFile_ShaderProgram* pShader = pMaterial->m_pShader;
	ASSERT_NE(nullptr, pShader);
	ASSERT_NE(nullptr, pMaterial->m_pTexture[0]);

	// Saved without shader, colour and texture: the manager's check reloads it.
	WriteMaterial("live.mat", "\tsomething_else 1\n");
	m_pManager->Refresh();
	EXPECT_EQ(pShader, pMaterial->m_pShader);
	EXPECT_EQ(pShader->GetShader(), pMaterial->GetShader());
	ExpectColor(vec4(1, 1, 1, 1), pMaterial->GetColor());
	EXPECT_EQ(nullptr, pMaterial->m_pTexture[0]);
	EXPECT_EQ(nullptr, pMaterial->GetTexture(0));

	// A new shader line switches to the other shader file.
	WriteText("grey.glsl", gs_GreyShader);
	WriteMaterial("live.mat", "\tshader " + Quoted(Path("grey.glsl")) + "\n");
	EXPECT_TRUE(pMaterial->Load());
	ASSERT_NE(nullptr, pMaterial->m_pShader);
	EXPECT_NE(pShader, pMaterial->m_pShader);

	// No "material" scope: everything stays and the load reports success.
	pMaterial->GetMaterial().m_Color = vec4(0.25f, 0.5f, 0.75f, 1);
	CFile_ShaderProgram* pGrey = pMaterial->m_pShader;
	WriteText("live.mat", "materials {\ncolor (0 0 0 0)\n}\n");
	EXPECT_TRUE(pMaterial->Load());
	ExpectColor(vec4(0.25f, 0.5f, 0.75f, 1), pMaterial->GetColor());
	EXPECT_EQ(pGrey, pMaterial->m_pShader);
}

TEST_F(MaterialTest, SyntaxErrorKeepsWhatPrecedesIt)
{
	WriteSolidPNG("tex/green.png", 0, 255, 0);
	WriteMaterial("bad.mat",
		"\tcolor (0 1 0 1)\n"
		"\ttexture0 " +
			Quoted(Path("tex/green.png")) + "\n"
											"\ttexture1 tex/green.png 1/2\n"
											"\tshader " +
			Quoted(Path("never.glsl")) + "\n");
	testlog::Start();
	CFile_Material* pMaterial = Create("bad.mat");
	ExpectColor(vec4(0, 1, 0, 1), pMaterial->GetColor());
	EXPECT_NE(nullptr, pMaterial->m_pTexture[0]);
	EXPECT_EQ(nullptr, pMaterial->m_pTexture[1]);
	EXPECT_EQ(nullptr, pMaterial->m_pShader);
	EXPECT_EQ(1, testlog::Count("syntax or read error", "filemanager/material")) << testlog::All();

	// Unquoted paths lose their slashes and dots.
	WriteMaterial("unquoted.mat", "\ttexture0 tex/green.png\n");
	CFile_Material* pUnquoted = Create("unquoted.mat");
	ASSERT_NE(nullptr, pUnquoted->m_pTexture[0]);
	EXPECT_TRUE(pUnquoted->m_pTexture[0]->m_FileName == "texgreenpng");
}

TEST_F(MaterialTest, DirectoryInPlaceOfTheFileDoesNotHang)
{
	std::filesystem::create_directories(Path("folder.mat"));
	CFile_Material* pMaterial = Create("folder.mat");
	ASSERT_NE(nullptr, pMaterial);
	ExpectColor(vec4(1, 1, 1, 1), pMaterial->GetColor());
	EXPECT_TRUE(std::filesystem::is_directory(Path("folder.mat")));
}

// Driven directly, without a manager or a GL context: nesting far deeper than
// any material file needs stops at the container's limit, the colour before
// it is kept, and reading it again (a hot reload) behaves the same.
TEST(MaterialNesting, AMillionNestedScopesLoadWhatPrecedesThem)
{
	char aTemplate[] = "/tmp/test_material_deep_XXXXXX";
	ASSERT_NE(nullptr, mkdtemp(aTemplate));
	const std::string Dir = aTemplate;
	const std::string File = Dir + "/deep.mat";
	{
		std::string Text = "material {\n\tcolor (0.5 0.25 0 1)\n";
		Text.reserve(Text.size() + 4 * 1000000 + 2 * 1000000);
		for(int i = 0; i < 1000000; i++)
			Text += "a {\n";
		for(int i = 0; i < 1000000; i++)
			Text += "}\n";
		std::ofstream Out(File, std::ios::binary | std::ios::trunc);
		Out << Text;
	}

	CFile_Material Material;
	Material.m_FileName = File.c_str();
	for(int Load = 0; Load < 2; Load++)
	{
		SCOPED_TRACE(Load);
		testlog::Start();
		Material.m_Material.m_Color = vec4(0, 0, 0, 0);
		EXPECT_TRUE(Material.Load());
		ExpectColor(vec4(0.5f, 0.25f, 0, 1), Material.GetColor());
		EXPECT_EQ(1, testlog::Count("syntax or read error", "filemanager/material"));
		// The dump of what was kept stays bounded by the limit.
		EXPECT_LT(testlog::Lines().size(), 100000u);
	}
	std::filesystem::remove_all(Dir);
}
