// Shader files: splitting into vertex and fragment sources, compile and link
// logs, uniforms by name and the missing-uniform message. The sources GL
// received are read back from the program's shader objects.
#include <strativ/ogldevice.h>
#include <strativ/stream.h>

#include <gtest/gtest.h>

#include "support/gl_context.h"
#include "support/log_lines.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Strativ;

namespace
{

// Every test file puts these bodies after the #vertexshader and #fragmentshader markers, so any
// failure comes from the loader and not from the GLSL.
const char* const gs_pVertexMain = "void main() { gl_Position = ftransform(); }";
const char* const gs_pFragmentMain = "void main() { gl_FragColor = vec4(1.0); }";

// Asks the program for at most four attached objects and returns the source of the first one whose
// subtype is ShaderType. When none matches it returns "<no shader>", so a comparison fails with
// readable text rather than an empty string.
std::string AttachedSource(int32 hProgram, GLenum ShaderType)
{
	GLhandleARB aObjects[4];
	GLsizei Count = 0;
	glGetAttachedObjectsARB((GLhandleARB)hProgram, 4, &Count, aObjects);
	for(int i = 0; i < Count; i++)
	{
		GLint Type = 0;
		glGetObjectParameterivARB(aObjects[i], GL_OBJECT_SUBTYPE_ARB, &Type);
		if((GLenum)Type != ShaderType)
			continue;
		GLint Length = 0;
		glGetObjectParameterivARB(aObjects[i], GL_OBJECT_SHADER_SOURCE_LENGTH_ARB, &Length);
		// One extra zeroed byte keeps Text.data() null-terminated even when GL reports a length of
		// zero for an empty source, so the std::string built from it stops there.
		std::vector<char> Text(Length + 1, 0);
		glGetShaderSourceARB(aObjects[i], Length + 1, nullptr, Text.data());
		return std::string(Text.data());
	}
	return "<no shader>";
}

bool Linked(int32 hProgram)
{
	GLint Status = 0;
	glGetObjectParameterivARB((GLhandleARB)hProgram, GL_OBJECT_LINK_STATUS_ARB, &Status);
	return Status != 0;
}

// Counts captured log lines that end in "ok\n" and contain "[OGL]". A clean build is expected to
// give exactly one such line, and a warning or error none.
int OkLines()
{
	int n = 0;
	for(const std::string& Line : testlog::Lines())
		if(Line.size() >= 3 && Line.compare(Line.size() - 3, 3, "ok\n") == 0 && Line.find("[OGL]") != std::string::npos)
			n++;
	return n;
}

// SetUp skips the test when there is no GL context and starts a fresh log capture. It also calls
// TestGLError, which the last test compares with GL_NO_ERROR, so an error already pending is taken
// before the test begins.
class Shader : public ::testing::Test
{
protected:
	// Handles of the programs made by Compile or pushed by hand. TearDown deletes each of them,
	// including programs that failed to compile or link.
	std::vector<int32> m_Programs;

	void SetUp() override
	{
		REQUIRE_GL_CONTEXT();
		testlog::Start();
		TestGLError();
	}

	// TearDown returns early when there is no context, because SetUp skipped the test. It sets no
	// program as current before deleting the handles, so none of them is still in use while it is
	// deleted.
	void TearDown() override
	{
		if(!TestGLContext())
			return;
		gl.UseProgram(nullptr);
		for(int32 h : m_Programs)
			glDeleteObjectARB((GLhandleARB)h);
		TestGLError();
	}

	// Feeds Text through a memory reader under the name pName, which becomes the name in the log
	// lines. Only a positive handle is recorded: an untouched program keeps -1 (see the
	// missing-file test), and a stored broken program still gets deleted.
	CShaderProgram Compile(const std::string& Text, const char* pName = "test.glsl")
	{
		CMemoryReader Reader(Text.data(), (int32)Text.size());
		CShaderProgram Program;
		EXPECT_TRUE(gl.CreateProgram(&Program, Reader, pName));
		if(Program.m_hProgram > 0)
			m_Programs.push_back(Program.m_hProgram);
		return Program;
	}

	// Writes the text in binary mode under TEST_BINARY_DIR, so the bytes reach the loader
	// unchanged. The caller unlinks the file.
	std::string TempFile(const std::string& Name, const std::string& Text)
	{
		std::string Path = std::string(TEST_BINARY_DIR) + "/shader_test_" + Name;
		FILE* f = fopen(Path.c_str(), "wb");
		EXPECT_NE(f, nullptr);
		if(f)
		{
			fwrite(Text.data(), 1, Text.size(), f);
			fclose(f);
		}
		return Path;
	}
};

TEST_F(Shader, MarkersSplitTheFileAndKeepItsLineNumbers)
{
	struct
	{
		const char* m_pCase;
		std::string m_File;
		std::string m_Vertex;
		std::string m_Fragment;
	} aCases[] = {
		{"five lines",
			std::string("// P\n#vertexshader\n") + gs_pVertexMain + "\n#fragmentshader\n" + gs_pFragmentMain + "\n",
			std::string("// P\n\n") + gs_pVertexMain + "\n\n\n",
			std::string("// P\n\n\n\n") + gs_pFragmentMain + "\n"},
		{"no final line feed",
			std::string("#vertexshader\n") + gs_pVertexMain + "\n#fragmentshader\n" + gs_pFragmentMain,
			std::string("\n") + gs_pVertexMain + "\n\n\n",
			std::string("\n\n\n") + gs_pFragmentMain + "\n"},
		{"no marker", "// a\n\n// b\n", "// a\n\n// b\n", "// a\n\n// b\n"},
		{"not markers: trailing blank, other case",
			"#vertexshader \n#FragmentShader\n// x\n",
			"#vertexshader \n#FragmentShader\n// x\n",
			"#vertexshader \n#FragmentShader\n// x\n"},
		{"CR LF gives an extra empty line",
			"// A\r\n#vertexshader\r\n// B",
			"// A\n\n\n\n// B\n",
			"// A\n\n\n\n\n"},
		{"lone CR ends a line", "// A\r// B\n", "// A\n// B\n", "// A\n// B\n"},
		{"empty file", "", "", ""},
	};
	for(const auto& Case : aCases)
	{
		CShaderProgram Program = Compile(Case.m_File);
		// ASSERT rather than EXPECT: without a handle, the source reads below would compare "<no
		// shader>" for every later case too.
		ASSERT_GT(Program.m_hProgram, 0) << Case.m_pCase;
		EXPECT_EQ(AttachedSource(Program.m_hProgram, GL_VERTEX_SHADER_ARB), Case.m_Vertex) << Case.m_pCase;
		EXPECT_EQ(AttachedSource(Program.m_hProgram, GL_FRAGMENT_SHADER_ARB), Case.m_Fragment) << Case.m_pCase;
	}
}

TEST_F(Shader, AGoodFileCompilesLinksAndLogsOk)
{
	std::string File = std::string("#vertexshader\n") + gs_pVertexMain + "\n#fragmentshader\n" + gs_pFragmentMain + "\n";
	CShaderProgram Program = Compile(File, "good.glsl");
	EXPECT_TRUE(Linked(Program.m_hProgram));
	EXPECT_EQ(testlog::Count("[OPENGL] Compiling shader 'good.glsl'... ", "OGL"), 1) << testlog::All();
	EXPECT_EQ(OkLines(), 1) << testlog::All();
	// Two lines in all: the "Compiling shader" line and its "ok" line.
	EXPECT_EQ(testlog::Lines().size(), 2u) << testlog::All();
}

TEST_F(Shader, ACompileErrorPrintsTheLogAtTheFileLineAndSuppressesOk)
{
	// The error sits on line 6 of the file; the fragment source keeps that line.
	std::string File = std::string("#vertexshader\n") + gs_pVertexMain + "\n#fragmentshader\n\n\n" +
		"void main() { gl_FragColor = undefined_thing; }\n";
	CShaderProgram Program = Compile(File, "broken.glsl");
	// The failed program still has a handle, so Compile recorded it for TearDown.
	EXPECT_GT(Program.m_hProgram, 0) << "the broken program is stored all the same";
	EXPECT_FALSE(Linked(Program.m_hProgram));
	EXPECT_EQ(OkLines(), 0) << testlog::All();
	EXPECT_EQ(testlog::Count("\nbroken.glsl:\n", "OGL"), 1) << testlog::All();
	EXPECT_EQ(testlog::Count("0:6(", "OGL"), 1) << testlog::All();
	// After a failed compile the link log is not printed.
	EXPECT_EQ(testlog::Count("\nLink:\n"), 0) << testlog::All();
}

TEST_F(Shader, AWarningAloneStillPrintsItsLogAndSuppressesOk)
{
	// x is read before it is ever written; the test expects the log printed for this even though
	// the program links.
	std::string File = std::string("#vertexshader\n") + gs_pVertexMain + "\n#fragmentshader\n" +
		"void main() { float x; gl_FragColor = vec4(x); }\n";
	CShaderProgram Program = Compile(File, "warn.glsl");
	EXPECT_TRUE(Linked(Program.m_hProgram));
	EXPECT_EQ(testlog::Count("\nwarn.glsl:\n", "OGL"), 1) << testlog::All();
	EXPECT_EQ(OkLines(), 0) << testlog::All();
}

TEST_F(Shader, ALinkErrorIsPrintedUnderLink)
{
	// Both shaders compile, but the vertex stage lacks main.
	std::string File = std::string("#vertexshader\nvoid helper() {}\n#fragmentshader\n") + gs_pFragmentMain + "\n";
	CShaderProgram Program = Compile(File, "nolink.glsl");
	EXPECT_FALSE(Linked(Program.m_hProgram));
	EXPECT_EQ(testlog::Count("\nLink:\n", "OGL"), 1) << testlog::All();
	EXPECT_EQ(OkLines(), 0);
}

TEST_F(Shader, FileFormsReadTheFileAndRefuseAMissingOne)
{
	std::string Path = TempFile("file.glsl",
		std::string("#vertexshader\n") + gs_pVertexMain + "\n#fragmentshader\n" + gs_pFragmentMain + "\n");
	CShaderProgram Program;
	// The form that fills a caller's program returns a bool. The form below returns a new object
	// that the test deletes, and its GL handle is pushed for TearDown.
	ASSERT_TRUE(gl.CreateProgram(&Program, Path.c_str()));
	m_Programs.push_back(Program.m_hProgram);
	EXPECT_TRUE(Linked(Program.m_hProgram));
	EXPECT_EQ(testlog::Count("Compiling shader '" + Path + "'"), 1);

	CShaderProgram* pProgram = gl.CreateProgram(Path.c_str());
	ASSERT_NE(pProgram, nullptr);
	m_Programs.push_back(pProgram->m_hProgram);
	EXPECT_TRUE(Linked(pProgram->m_hProgram));
	EXPECT_NE(pProgram->m_hProgram, Program.m_hProgram);
	delete pProgram;

	// The log is restarted so that only the missing-file attempts are counted; neither form may
	// log a compile for them.
	testlog::Start();
	CShaderProgram Untouched;
	EXPECT_FALSE(gl.CreateProgram(&Untouched, "no/such/shader.glsl"));
	EXPECT_EQ(Untouched.m_hProgram, -1);
	EXPECT_EQ(gl.CreateProgram("no/such/shader.glsl"), nullptr);
	EXPECT_EQ(testlog::Count("Compiling"), 0);
	unlink(Path.c_str());
}

TEST_F(Shader, OverlongLinesAndSourcesAreCutWithOneLogLine)
{
	// A 5000-character comment line is cut to 4095 characters; the lines
	// after it keep their numbers and the program still compiles.
	std::string Long = "//" + std::string(4998, 'x');
	std::string File = Long + "\n#vertexshader\n" + gs_pVertexMain + "\n#fragmentshader\n" + gs_pFragmentMain + "\n";
	CShaderProgram Program = Compile(File, "long.glsl");
	std::string Vertex = AttachedSource(Program.m_hProgram, GL_VERTEX_SHADER_ARB);
	EXPECT_EQ(Vertex.find('\n'), 4095u);
	EXPECT_EQ(std::count(Vertex.begin(), Vertex.end(), '\n'), 5);
	EXPECT_TRUE(Linked(Program.m_hProgram));
	EXPECT_EQ(testlog::Count("'long.glsl' exceeds its limits", "OGL"), 1) << testlog::All();

	// 40000 bytes of shared comments: each source stops at the last whole
	// line that fits its 32768 bytes and nothing overflows.
	testlog::Start();
	std::string Big;
	// Each line is 3 + 96 + 1 = 100 bytes, so the loop stops after 400 lines at 40000 bytes. That
	// is more than one source can hold.
	while(Big.size() < 40000)
		Big += "// " + std::string(96, 'y') + "\n";
	Big += std::string("#vertexshader\n") + gs_pVertexMain + "\n#fragmentshader\n" + gs_pFragmentMain + "\n";
	CShaderProgram BigProgram = Compile(Big, "big.glsl");
	ASSERT_GT(BigProgram.m_hProgram, 0);
	std::string BigVertex = AttachedSource(BigProgram.m_hProgram, GL_VERTEX_SHADER_ARB);
	// A source of at most 32767 characters leaves room for the terminator in 32768. Since every
	// line is 100 bytes, the last whole line that fits ends within 100 bytes of that limit.
	EXPECT_LE(BigVertex.size(), 32767u);
	EXPECT_GT(BigVertex.size(), 32767u - 100u);
	EXPECT_EQ(BigVertex.back(), '\n');
	EXPECT_EQ(testlog::Count("'big.glsl' exceeds its limits", "OGL"), 1) << testlog::All();
}

TEST_F(Shader, UseProgramSwitchesBetweenProgramAndFixedFunction)
{
	CShaderProgram Program = Compile(std::string("#vertexshader\n") + gs_pVertexMain + "\n#fragmentshader\n" + gs_pFragmentMain);
	// UseProgram records the object in gl.m_pProgram and makes its handle current in GL. Passing
	// nullptr sets both back, and GL then reports program 0.
	gl.UseProgram(&Program);
	EXPECT_EQ(gl.m_pProgram, &Program);
	EXPECT_EQ(GetInt(GL_CURRENT_PROGRAM), Program.m_hProgram);
	gl.UseProgram(nullptr);
	EXPECT_EQ(gl.m_pProgram, nullptr);
	EXPECT_EQ(GetInt(GL_CURRENT_PROGRAM), 0);
}

// The uniform declarations come before the first marker, so both stages get them. The fragment
// main reads every uniform and the vertex main reads a_Extra, which keeps them active, so each one
// has a location to look up.
const char* const gs_pUniformShader =
	"uniform int u_Int;\n"
	"uniform float u_Float;\n"
	"uniform vec2 u_Vec2;\n"
	"uniform vec3 u_Vec3;\n"
	"uniform vec4 u_Vec4;\n"
	"uniform ivec3 u_IVec3;\n"
	"uniform sampler2D u_Texture;\n"
	"#vertexshader\n"
	"attribute vec4 a_Extra;\n"
	"void main() { gl_Position = ftransform() + a_Extra * 0.001; }\n"
	"#fragmentshader\n"
	"void main() {\n"
	"  gl_FragColor = vec4(float(u_Int) + u_Float + u_Vec2.x + u_Vec3.y + float(u_IVec3.z), u_Vec4.xyz)\n"
	"    + texture2D(u_Texture, vec2(0.5));\n"
	"}\n";

TEST_F(Shader, UniformsAreSetByNameOnTheCurrentProgram)
{
	CShaderProgram Program = Compile(gs_pUniformShader, "uniforms.glsl");
	ASSERT_TRUE(Linked(Program.m_hProgram)) << testlog::All();
	gl.UseProgram(&Program);
	GLhandleARB h = (GLhandleARB)Program.m_hProgram;
	// Both readers query the program directly and hold four components, enough for a vec4 or
	// ivec3. i picks the component to return.
	auto Float = [&](const char* pName, int i) {
		float a[4] = {0};
		glGetUniformfvARB(h, glGetUniformLocationARB(h, pName), a);
		return a[i];
	};
	auto Int = [&](const char* pName, int i) {
		int a[4] = {0};
		glGetUniformivARB(h, glGetUniformLocationARB(h, pName), a);
		return a[i];
	};

	gl.SetUniform("u_Int", 7);
	gl.SetUniform("u_Float", 1.5f);
	gl.SetUniform("u_Vec2", vec2(2.0f, 3.0f));
	gl.SetUniform("u_Vec3", vec3(4.0f, 5.0f, 6.0f));
	gl.SetUniform("u_Vec4", vec4(7.0f, 8.0f, 9.0f, 10.0f));
	// The count 3 takes 11, 12 and 13 and ignores the fourth value 99, which is why components 0
	// and 2 are checked.
	gl.SetUniform(3, "u_IVec3", 11, 12, 13, 99);
	EXPECT_EQ(Int("u_Int", 0), 7);
	EXPECT_FLOAT_EQ(Float("u_Float", 0), 1.5f);
	EXPECT_FLOAT_EQ(Float("u_Vec2", 0), 2.0f);
	EXPECT_FLOAT_EQ(Float("u_Vec2", 1), 3.0f);
	EXPECT_FLOAT_EQ(Float("u_Vec3", 2), 6.0f);
	EXPECT_FLOAT_EQ(Float("u_Vec4", 0), 7.0f);
	EXPECT_FLOAT_EQ(Float("u_Vec4", 3), 10.0f);
	EXPECT_EQ(Int("u_IVec3", 0), 11);
	EXPECT_EQ(Int("u_IVec3", 2), 13);

	// A count outside 1..4 sets nothing.
	gl.SetUniform(5, "u_Float", 9.0f, 9.0f, 9.0f, 9.0f);
	gl.SetUniform(0, "u_Int", 9, 9, 9, 9);
	EXPECT_FLOAT_EQ(Float("u_Float", 0), 1.5f);
	EXPECT_EQ(Int("u_Int", 0), 7);

	// A sampler is pointed at the unit its texture was bound on.
	CTexture Texture;
	// The texture name is made directly with GL and put into a bare CTexture. SetTexture with unit
	// 2 should then bind it and point u_Texture at unit 2.
	GLuint Name = 0;
	glGenTextures(1, &Name);
	Texture.m_id = (int32)Name;
	gl.SetTexture(2, "u_Texture", &Texture);
	EXPECT_EQ(Int("u_Texture", 0), 2);
	EXPECT_EQ(GetInt(GL_TEXTURE_BINDING_2D), (int)Name);
	// Unit 2 is cleared before the name is deleted.
	gl.SetTexture(2, nullptr);
	glDeleteTextures(1, &Name);

	// Attributes by name reach the program's location.
	float aExtra[16] = {0};
	// The location is looked up directly, so the test can check that StreamAttrib enabled the
	// array at that same place.
	int Location = glGetAttribLocationARB(h, "a_Extra");
	ASSERT_GE(Location, 0);
	// aExtra holds 16 floats, four vertices of four components each, matching the size 4 and
	// GL_FLOAT passed.
	gl.StreamAttrib("a_Extra", aExtra, 4, GL_FLOAT, false, 0);
	GLint Enabled = 0;
	glGetVertexAttribivARB(Location, GL_VERTEX_ATTRIB_ARRAY_ENABLED_ARB, &Enabled);
	EXPECT_EQ(Enabled, 1);
	gl.StreamAttribDisable("a_Extra");
	glGetVertexAttribivARB(Location, GL_VERTEX_ATTRIB_ARRAY_ENABLED_ARB, &Enabled);
	EXPECT_EQ(Enabled, 0);
	gl.UseProgram(nullptr);
}

TEST_F(Shader, AMissingUniformIsReportedAtMostOncePerSecond)
{
	CShaderProgram Program = Compile(std::string("#vertexshader\n") + gs_pVertexMain + "\n#fragmentshader\n" + gs_pFragmentMain);
	gl.UseProgram(&Program);

	// Let any earlier message's second run out first.
	usleep(1100 * 1000);
	testlog::Start();
	// In 100 frames both names are missing 200 times, yet one message is expected, and it names
	// u_Missing, the first miss in the second.
	for(int Frame = 0; Frame < 100; Frame++)
	{
		gl.SetUniform("u_Missing", 1.0f);
		gl.SetUniform("u_AlsoMissing", 1);
	}
	EXPECT_EQ(testlog::Count("no uniform named", "ogl"), 1) << testlog::All();
	EXPECT_EQ(testlog::Count("no uniform named 'u_Missing' (-1)", "ogl"), 1) << testlog::All();
	// A direct location lookup returns -1 for the missing name and adds no message within the same
	// second.
	EXPECT_EQ(gl.GetUniformLocation(gl.m_pProgram, "u_Missing"), -1);
	EXPECT_EQ(testlog::Count("no uniform named", "ogl"), 1);

	// After more than a second has passed, the next miss, now of the other name, is reported.
	usleep(1100 * 1000);
	gl.SetUniform("u_AlsoMissing", 1);
	EXPECT_EQ(testlog::Count("no uniform named 'u_AlsoMissing' (-1)", "ogl"), 1) << testlog::All();
	EXPECT_EQ(TestGLError(), (GLenum)GL_NO_ERROR) << "a missing uniform sets nothing";
	gl.UseProgram(nullptr);
}

} // namespace
