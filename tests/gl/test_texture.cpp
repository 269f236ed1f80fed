// Texture, cube-map and shader files through the file manager, loaded into
// the real Mesa driver and read back: formats, refusals, fallbacks and hot
// reload without leaking GL objects or file descriptors. The PNG fixtures are
// written by the tests themselves.
#include <strativ/files.h>

#include <shared/demosys.h>

#include <gtest/gtest.h>

#include <support/scratch_dir.h>
#include "support/gl_context.h"
#include "support/log_lines.h"
#include "support/png_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

using namespace Strativ;

namespace
{

// A fixed base modification time. The tests add one second for each save, so each save looks
// changed to the file manager.
const time_t gs_BaseTime = 1700000000;
// Passed to testlog::Count together with each PNG loader message the tests look for.
const char* const gs_pPng = "filemanager/png";

class Texture : public ::testing::Test
{
protected:
	CScratchDir m_Scratch{"texture"};
	CFileManager m_Manager;

	void SetUp() override
	{
		REQUIRE_GL_CONTEXT();
		testlog::Start();
		TestGLError();
		ASSERT_TRUE(m_Scratch.Ok());
	}

	void TearDown() override
	{
		if(TestGLContext())
		{
			EXPECT_EQ(TestGLError(), (GLenum)GL_NO_ERROR);
			gl.ClearState();
		}
	}

	std::string Path(const std::string& Name) const { return m_Scratch.Path(Name); }

	// Sets both access and modification time to whole seconds, so the change seen by the manager
	// depends only on the seconds given.
	static void SetTime(const std::string& Path, time_t Seconds)
	{
		struct timespec aTimes[2];
		aTimes[0].tv_sec = Seconds;
		aTimes[0].tv_nsec = 0;
		aTimes[1] = aTimes[0];
		ASSERT_EQ(utimensat(AT_FDCWD, Path.c_str(), aTimes, 0), 0);
	}

	CFile_Texture* Load(const std::string& Path)
	{
		return m_Manager.CreateTextureFile(CString(Path.c_str()));
	}

	// Moves the last check back by time_freq(), one second of ticks, so the next Refresh looks at
	// the file. Without it, a Refresh right after another one skips the file, as the reload test
	// shows.
	static void MakeDue(CFileSupport* pFile) { pFile->m_LastChecked = time_get() - time_freq(); }

	// Level 0 of a 2D texture (or one cube face) as RGBA rows.
	static std::vector<unsigned char> Texels(GLenum Target, GLenum BindTarget, int Id, int* pWidth, int* pHeight)
	{
		// The texture is bound at BindTarget but read at Target, so a cube map is bound once and
		// one face is read. Pack alignment goes back to 4 afterwards, and the texture is unbound.
		glBindTexture(BindTarget, (GLuint)Id);
		GLint w = 0, h = 0;
		glGetTexLevelParameteriv(Target, 0, GL_TEXTURE_WIDTH, &w);
		glGetTexLevelParameteriv(Target, 0, GL_TEXTURE_HEIGHT, &h);
		std::vector<unsigned char> Pixels((size_t)w * h * 4);
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		glGetTexImage(Target, 0, GL_RGBA, GL_UNSIGNED_BYTE, Pixels.data());
		glPixelStorei(GL_PACK_ALIGNMENT, 4);
		glBindTexture(BindTarget, 0);
		*pWidth = w;
		*pHeight = h;
		return Pixels;
	}

	// A refused or missing file is expected to leave a record equal to demo.m_DefaultTexture in
	// every one of these fields, not just its id.
	static bool IsDefault(const CTexture& t)
	{
		const CTexture& d = demo.m_DefaultTexture;
		return t.m_id == d.m_id && t.m_MinFilter == d.m_MinFilter && t.m_MagFilter == d.m_MagFilter &&
			t.m_WrapS == d.m_WrapS && t.m_WrapT == d.m_WrapT && t.m_Width == d.m_Width &&
			t.m_Height == d.m_Height && t.m_Type == d.m_Type;
	}

	// The path fills the single %s. A message longer than 1024 bytes would be cut short and stop
	// matching.
	static std::string Message(const char* pFormat, const std::string& Path)
	{
		char aBuf[1024];
		snprintf(aBuf, sizeof(aBuf), pFormat, Path.c_str());
		return aBuf;
	}
};

TEST_F(Texture, EightBitGreyRgbAndRgbaLoadWithTheirSizesAndPixels)
{
	struct
	{
		const char* m_pName;
		int m_ColorType;
		int m_Width;
		int m_Height;
	} aCases[] = {
		{"grey.png", testpng::GREY, 4, 2},
		{"rgb.png", testpng::RGB, 2, 4},
		{"rgba.png", testpng::RGBA, 4, 4},
	};
	for(const auto& Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		int Channels = testpng::Channels(Case.m_ColorType);
		std::vector<unsigned char> Pixels;
		// The bytes are i * 7 + 3, wrapping at 256, so neighbouring channels differ and a channel
		// swap shows.
		for(int i = 0; i < Case.m_Width * Case.m_Height * Channels; i++)
			Pixels.push_back((unsigned char)(i * 7 + 3));
		ASSERT_TRUE(testpng::Write(Path(Case.m_pName), Case.m_Width, Case.m_Height, Case.m_ColorType, 8, Pixels));

		testlog::Start();
		CFile_Texture* pFile = Load(Path(Case.m_pName));
		EXPECT_EQ(testlog::Count(Message("loaded '%s'", Path(Case.m_pName)), gs_pPng), 1) << testlog::All();
		const CTexture& Record = *pFile->GetTexture();
		EXPECT_GT(Record.m_id, 0);
		EXPECT_EQ(Record.m_Width, Case.m_Width);
		EXPECT_EQ(Record.m_Height, Case.m_Height);
		EXPECT_EQ(Record.m_Type, GL_TEXTURE_2D);
		EXPECT_EQ(Record.m_MinFilter, GL_LINEAR_MIPMAP_LINEAR);
		EXPECT_EQ(Record.m_WrapS, GL_REPEAT);

		int w = 0, h = 0;
		std::vector<unsigned char> Texels = Texture::Texels(GL_TEXTURE_2D, GL_TEXTURE_2D, Record.m_id, &w, &h);
		ASSERT_EQ(w, Case.m_Width);
		ASSERT_EQ(h, Case.m_Height);
		for(int p = 0; p < w * h; p++)
		{
			const unsigned char* pIn = &Pixels[p * Channels];
			unsigned char aExpected[4];
			for(int c = 0; c < 4; c++)
			{
				// Grey is expected in red, green and blue alike. Any channel the file lacks is
				// expected to read 255.
				if(Channels == 1)
					aExpected[c] = c < 3 ? pIn[0] : 255;
				else
					aExpected[c] = c < Channels ? pIn[c] : 255;
			}
			for(int c = 0; c < 4; c++)
				ASSERT_EQ(Texels[p * 4 + c], aExpected[c]) << "texel " << p << " channel " << c;
		}

		// Every mipmap level was built.
		glBindTexture(GL_TEXTURE_2D, Record.m_id);
		GLint LastWidth = 0;
		int Levels = 0;
		// Counts the halvings of the larger side down to 1: for 4 by 2 that is 4, 2, 1, so 2
		// levels, and level 2 must be 1 texel wide.
		for(int s = Case.m_Width > Case.m_Height ? Case.m_Width : Case.m_Height; s > 1; s /= 2)
			Levels++;
		glGetTexLevelParameteriv(GL_TEXTURE_2D, Levels, GL_TEXTURE_WIDTH, &LastWidth);
		EXPECT_EQ(LastWidth, 1);
		glBindTexture(GL_TEXTURE_2D, 0);
	}
}

TEST_F(Texture, RowsThatAreNoMultipleOfFourBytesUploadUnsheared)
{
	// Rows of 3, 6, 1 and 2 bytes; every row has its own colour, so reading
	// them with a 4-byte row alignment would mix rows (and read past the
	// end). Power-of-two sizes keep GLU from rescaling, so texels compare
	// exactly.
	const unsigned char aRowColors[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
	struct
	{
		const char* m_pName;
		int m_ColorType;
		int m_Width;
	} aCases[] = {
		{"rgb1.png", testpng::RGB, 1},
		{"rgb2.png", testpng::RGB, 2},
		{"grey1.png", testpng::GREY, 1},
		{"grey2.png", testpng::GREY, 2},
	};
	for(const auto& Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		std::vector<unsigned char> Pixels;
		for(int y = 0; y < 4; y++)
			for(int x = 0; x < Case.m_Width; x++)
			{
				if(Case.m_ColorType == testpng::RGB)
					Pixels.insert(Pixels.end(), aRowColors[y], aRowColors[y] + 3);
				else
					Pixels.push_back((unsigned char)(60 * y + 10));
			}
		ASSERT_TRUE(testpng::Write(Path(Case.m_pName), Case.m_Width, 4, Case.m_ColorType, 8, Pixels));

		// A 4-byte alignment is set before the load, to check the loader puts the caller's value
		// back after uploading rows that need another.
		glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
		CFile_Texture* pFile = Load(Path(Case.m_pName));
		EXPECT_EQ(GetInt(GL_UNPACK_ALIGNMENT), 4) << "the caller's alignment is restored";
		EXPECT_EQ(pFile->GetTexture()->m_Width, Case.m_Width);

		int w = 0, h = 0;
		std::vector<unsigned char> Texels = Texture::Texels(GL_TEXTURE_2D, GL_TEXTURE_2D, pFile->GetTexture()->m_id, &w, &h);
		ASSERT_EQ(w, Case.m_Width);
		ASSERT_EQ(h, 4);
		for(int y = 0; y < h; y++)
			for(int x = 0; x < w; x++)
				for(int c = 0; c < 3; c++)
				{
					int Expected = Case.m_ColorType == testpng::RGB ? aRowColors[y][c] : 60 * y + 10;
					ASSERT_EQ(Texels[(y * w + x) * 4 + c], Expected) << "texel " << x << "," << y;
				}
	}
}

TEST_F(Texture, UnsupportedFormatsAreRefusedWithInvalidFormat)
{
	// 20000 * 3 bytes cover the largest case, the 20000-pixel RGB row. The other cases use only
	// the first part of it.
	std::vector<unsigned char> Pixels(20000 * 3, 90);
	struct
	{
		const char* m_pName;
		int m_Width;
		int m_Height;
		int m_ColorType;
		int m_Depth;
		bool m_Interlaced;
	} aCases[] = {
		{"palette.png", 4, 4, testpng::PALETTE, 8, false},
		{"greyalpha.png", 4, 4, testpng::GREY_ALPHA, 8, false},
		{"grey16.png", 4, 4, testpng::GREY, 16, false},
		{"rgba16.png", 2, 2, testpng::RGBA, 16, false},
		{"grey4.png", 8, 4, testpng::GREY, 4, false},
		{"interlaced.png", 4, 4, testpng::RGB, 8, true},
		{"toowide.png", 20000, 1, testpng::RGB, 8, false},
	};
	for(const auto& Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		ASSERT_TRUE(testpng::Write(Path(Case.m_pName), Case.m_Width, Case.m_Height, Case.m_ColorType, Case.m_Depth,
			Pixels, Case.m_Interlaced));
		testlog::Start();
		CFile_Texture* pFile = Load(Path(Case.m_pName));
		EXPECT_EQ(testlog::Count(Message("invalid format. filename='%s'", Path(Case.m_pName)), gs_pPng), 1) << testlog::All();
		// Each refusal logs exactly this one line and leaves the default record.
		EXPECT_EQ(testlog::Lines().size(), 1u) << testlog::All();
		EXPECT_TRUE(IsDefault(*pFile->GetTexture()));
		EXPECT_TRUE(pFile->Loaded()) << "the file exists, so its time is recorded and it waits for a change";
	}
}

TEST_F(Texture, MissingAndBrokenFilesFallBackToTheDefaultRecord)
{
	std::vector<unsigned char> Pixels(16 * 16 * 3, 200);
	std::vector<unsigned char> Good = testpng::Encode(16, 16, testpng::RGB, 8, Pixels);
	// CutInData loses the last 20 bytes. CutInHeader keeps only the 8-byte signature and the start
	// of the header chunk.
	std::vector<unsigned char> CutInData(Good.begin(), Good.end() - 20);
	std::vector<unsigned char> CutInHeader(Good.begin(), Good.begin() + 20);
	std::vector<unsigned char> Corrupt = Good;
	// The file ends with the 12-byte IEND chunk, and before it the 4-byte CRC of the data chunk,
	// so size - 20 lands in the last 4 data bytes.
	Corrupt[Corrupt.size() - 12 - 8] ^= 0x5a; // inside the IDAT data
	std::vector<unsigned char> NotPng = {'h', 'e', 'l', 'l', 'o'};

	struct
	{
		const char* m_pName;
		const std::vector<unsigned char>* m_pBytes;
		const char* m_pMessage;
	} aCases[] = {
		{"missing.png", nullptr, "failed to open file. filename='%s'"},
		{"notpng.png", &NotPng, "failed to open file. filename='%s'"},
		{"cutheader.png", &CutInHeader, "failed to open file. filename='%s'"},
		{"cutdata.png", &CutInData, "failed to decode file. filename='%s'"},
		{"corrupt.png", &Corrupt, "failed to decode file. filename='%s'"},
	};
	for(const auto& Case : aCases)
	{
		SCOPED_TRACE(Case.m_pName);
		if(Case.m_pBytes)
		{
			ASSERT_TRUE(testpng::WriteFile(Path(Case.m_pName), *Case.m_pBytes));
		}
		testlog::Start();
		CFile_Texture* pFile = Load(Path(Case.m_pName));
		EXPECT_EQ(testlog::Count(Message(Case.m_pMessage, Path(Case.m_pName)), gs_pPng), 1) << testlog::All();
		EXPECT_EQ(testlog::Lines().size(), 1u) << testlog::All();
		EXPECT_TRUE(IsDefault(*pFile->GetTexture()));
	}
	EXPECT_EQ(mem_check_imp(), 1);
}

// The listing also holds "." , ".." and the directory's own descriptor. That offset is the same in
// both counts, so only a change matters.
int OpenDescriptors()
{
	int n = 0;
	DIR* pDir = opendir("/proc/self/fd");
	while(readdir(pDir))
		n++;
	closedir(pDir);
	return n;
}

TEST_F(Texture, RefusedFilesDoNotKeepFileDescriptorsOpen)
{
	std::vector<unsigned char> Pixels(16, 1);
	ASSERT_TRUE(testpng::Write(Path("palette.png"), 4, 4, testpng::PALETTE, 8, Pixels));
	ASSERT_TRUE(testpng::Write(Path("grey2.png"), 8, 2, testpng::GREY, 2, Pixels));
	std::vector<unsigned char> Good = testpng::Encode(4, 4, testpng::GREY, 8, Pixels);
	ASSERT_TRUE(testpng::WriteFile(Path("cut.png"), std::vector<unsigned char>(Good.begin(), Good.begin() + 20)));
	// A palette file, a 2-bit grey file and a file cut after 20 bytes: three refusals that take
	// different paths through the loader.
	CFile_Texture* apFiles[3] = {Load(Path("palette.png")), Load(Path("grey2.png")), Load(Path("cut.png"))};

	// What a hot reload does four times a second while a broken file sits on disk.
	int Before = OpenDescriptors();
	// 40 rounds over the three files, 120 loads in all, must leave the count of open descriptors
	// unchanged.
	for(int i = 0; i < 40; i++)
		for(CFile_Texture* pFile : apFiles)
			EXPECT_FALSE(pFile->Load());
	EXPECT_EQ(OpenDescriptors(), Before);
}

TEST_F(Texture, AReloadRefillsTheSameRecordAndDeletesTheReplacedTexture)
{
	const std::string File = Path("live.png");
	ASSERT_TRUE(testpng::WriteSolidRGBA(File, 2, 2, 255, 0, 0, 255));
	SetTime(File, gs_BaseTime);
	CFile_Texture* pFile = Load(File);
	CTexture* pRecord = pFile->GetTexture();
	int FirstId = pRecord->m_id;
	ASSERT_GT(FirstId, 0);
	m_Manager.Refresh();                 // the first check after creation finds nothing new
	pRecord->m_WrapS = GL_CLAMP_TO_EDGE; // a user's own setting

	ASSERT_TRUE(testpng::WriteSolidRGBA(File, 4, 4, 0, 0, 255, 255));
	SetTime(File, gs_BaseTime + 1);
	m_Manager.Refresh();
	// This Refresh comes right after the previous one, so the new save is not looked at yet.
	EXPECT_EQ(pRecord->m_id, FirstId) << "checked too recently to reload";
	MakeDue(pFile);
	m_Manager.Refresh();
	// The reload refills the same CTexture, so pointers held by users stay valid, and it keeps the
	// wrap mode set by hand.
	EXPECT_EQ(pFile->GetTexture(), pRecord);
	int SecondId = pRecord->m_id;
	EXPECT_NE(SecondId, FirstId);
	EXPECT_EQ(pRecord->m_Width, 4);
	EXPECT_EQ(pRecord->m_WrapS, GL_CLAMP_TO_EDGE) << "a reload keeps the record's other fields";
	EXPECT_FALSE(glIsTexture((GLuint)FirstId)) << "the replaced texture is released";
	int w = 0, h = 0;
	std::vector<unsigned char> Texels = Texture::Texels(GL_TEXTURE_2D, GL_TEXTURE_2D, SecondId, &w, &h);
	EXPECT_EQ(Texels[0], 0);
	EXPECT_EQ(Texels[2], 255);

	// A broken save, or the file deleted, keeps the last good picture (the
	// failure said once per change on disk)...
	ASSERT_TRUE(testpng::WriteFile(File, {'b', 'a', 'd'}));
	SetTime(File, gs_BaseTime + 2);
	testlog::Start();
	// Three due checks of the same broken save give one message; the modification time does not
	// change between them.
	for(int Check = 0; Check < 3; Check++)
	{
		MakeDue(pFile);
		m_Manager.Refresh();
	}
	EXPECT_EQ(testlog::Count(Message("failed to open file. filename='%s'", File), gs_pPng), 1) << testlog::All();
	ASSERT_EQ(unlink(File.c_str()), 0);
	// Deleting the file is one more change, so the total becomes two messages, while the record
	// still holds the blue texture from the second save.
	for(int Check = 0; Check < 3; Check++)
	{
		MakeDue(pFile);
		m_Manager.Refresh();
	}
	EXPECT_EQ(testlog::Count(Message("failed to open file. filename='%s'", File), gs_pPng), 2) << testlog::All();
	EXPECT_EQ(pRecord->m_id, SecondId);
	EXPECT_EQ(pRecord->m_Width, 4);
	EXPECT_EQ(pRecord->m_Type, GL_TEXTURE_2D);
	ASSERT_TRUE(glIsTexture((GLuint)SecondId));
	Texels = Texture::Texels(GL_TEXTURE_2D, GL_TEXTURE_2D, SecondId, &w, &h);
	EXPECT_EQ(Texels[2], 255);

	// ...and the next good save replaces it and releases it.
	ASSERT_TRUE(testpng::WriteSolidRGBA(File, 2, 2, 0, 255, 0, 255));
	SetTime(File, gs_BaseTime + 3);
	MakeDue(pFile);
	m_Manager.Refresh();
	// The good save gets a new id, and the picture kept through the failures is deleted.
	EXPECT_GT(pRecord->m_id, 0);
	EXPECT_NE(pRecord->m_id, SecondId);
	EXPECT_FALSE(glIsTexture((GLuint)SecondId));
	EXPECT_EQ(pRecord->m_Type, GL_TEXTURE_2D);
	EXPECT_EQ(pRecord->m_MinFilter, GL_LINEAR_MIPMAP_LINEAR);
	EXPECT_EQ(pRecord->m_WrapS, GL_CLAMP_TO_EDGE);
	gl.SetTexture(0, pRecord);
	EXPECT_EQ(TestGLError(), (GLenum)GL_NO_ERROR);
	EXPECT_EQ(GetInt(GL_TEXTURE_BINDING_2D), pRecord->m_id);
}

TEST_F(Texture, AFileMissingAtStartBecomesAUsableTextureWhenItAppears)
{
	const std::string File = Path("later.png");
	CFile_Texture* pFile = Load(File);
	EXPECT_TRUE(IsDefault(*pFile->GetTexture()));
	// The first Refresh runs while the file is still missing. The next one, after the file is
	// written, loads it without MakeDue.
	m_Manager.Refresh();
	ASSERT_TRUE(testpng::WriteSolidRGBA(File, 8, 8, 10, 20, 30, 255));
	testlog::Start();
	m_Manager.Refresh();
	EXPECT_EQ(testlog::Count(Message("loaded '%s'", File), gs_pPng), 1) << testlog::All();
	const CTexture& Record = *pFile->GetTexture();
	EXPECT_EQ(Record.m_Type, GL_TEXTURE_2D);
	EXPECT_EQ(Record.m_MagFilter, GL_LINEAR);
	EXPECT_EQ(Record.m_WrapT, GL_REPEAT);
	EXPECT_EQ(Record.m_Width, 8);

	// It draws: a textured quad in 2D mode shows the texture's colour.
	gl.ClearState();
	glViewport(0, 0, TestGLWidth(), TestGLHeight());
	glClearColor(0, 0, 0, 1);
	glClear(GL_COLOR_BUFFER_BIT);
	gl.Enter2D((float)TestGLWidth(), (float)TestGLHeight());
	gl.SetTexture(0, pFile->GetTexture());
	glBegin(GL_QUADS);
	glTexCoord2f(0, 0);
	glVertex2f(0, 0);
	glTexCoord2f(1, 0);
	glVertex2f(32, 0);
	glTexCoord2f(1, 1);
	glVertex2f(32, 32);
	glTexCoord2f(0, 1);
	glVertex2f(0, 32);
	glEnd();
	gl.Exit2D();
	// The point read is the centre of the 32 by 32 quad, with the row counted from the opposite
	// edge of the window. 10, 20, 30 and 255 are packed as 0x0a, 0x14, 0x1e and 0xFF.
	EXPECT_EQ(TestReadPixel(16, TestGLHeight() - 17), 0x0a141eFFu);
}

// Face files and GL face targets are in the same order, so index f pairs each file with its face.
const char* const gs_apFaces[6] = {"posx.png", "negx.png", "posy.png", "negy.png", "posz.png", "negz.png"};
const GLenum gs_aFaceTargets[6] = {GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_X,
	GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, GL_TEXTURE_CUBE_MAP_POSITIVE_Z,
	GL_TEXTURE_CUBE_MAP_NEGATIVE_Z};

TEST_F(Texture, ACubeMapLoadsItsSixFacesIntoOneRecord)
{
	ASSERT_EQ(mkdir(Path("sky").c_str(), 0755), 0);
	for(int f = 0; f < 6; f++)
		ASSERT_TRUE(testpng::WriteSolidRGBA(Path("sky/") + gs_apFaces[f], 4, 4, (unsigned char)(f * 40), 7, 9, 255));

	const std::string Prefix = Path("sky/");
	CFile_CubeTexture* pCube = m_Manager.CreateCubeTextureFile(CString(Prefix.c_str()));
	for(int f = 0; f < 6; f++)
		EXPECT_EQ(testlog::Count(Message("loaded '%s'", Prefix + gs_apFaces[f]), gs_pPng), 1) << testlog::All();
	const CTexture& Record = *pCube->GetTexture();
	EXPECT_EQ(pCube->m_Type, FILETYPE_CUBETEXTURE);
	EXPECT_GT(Record.m_id, 0);
	EXPECT_EQ(Record.m_Type, GL_TEXTURE_CUBE_MAP);
	// A cube record keeps -1 as its width and height instead of a face size.
	EXPECT_EQ(Record.m_Width, -1);
	EXPECT_EQ(Record.m_Height, -1);
	EXPECT_EQ(Record.m_MinFilter, GL_LINEAR_MIPMAP_LINEAR);
	EXPECT_EQ(Record.m_MagFilter, GL_LINEAR);
	EXPECT_EQ(Record.m_WrapS, GL_REPEAT);
	for(int f = 0; f < 6; f++)
	{
		int w = 0, h = 0;
		std::vector<unsigned char> Texels = Texture::Texels(gs_aFaceTargets[f], GL_TEXTURE_CUBE_MAP, Record.m_id, &w, &h);
		EXPECT_EQ(w, 4);
		EXPECT_EQ(Texels[0], f * 40) << gs_apFaces[f];
	}

	// A reload makes a new cube map and releases the old one.
	int FirstId = Record.m_id;
	// Load on the same object builds a new cube map and deletes the old one, even though the files
	// are unchanged.
	ASSERT_TRUE(pCube->Load());
	EXPECT_NE(Record.m_id, FirstId);
	EXPECT_FALSE(glIsTexture((GLuint)FirstId));
}

TEST_F(Texture, ACubeMapFailsAtTheFirstBadFaceAndReleasesWhatItBuilt)
{
	ASSERT_EQ(mkdir(Path("sky").c_str(), 0755), 0);
	for(int f = 0; f < 6; f++)
	{
		// Face 3, negy.png, is left out. Faces load in order, so posx, negx and posy load and then
		// the load stops.
		if(f != 3)
		{
			ASSERT_TRUE(testpng::WriteSolidRGBA(Path("sky/") + gs_apFaces[f], 4, 4, 1, 2, 3, 255));
		}
	}
	const std::string Prefix = Path("sky/");

	CFile_CubeTexture* pCube = m_Manager.CreateCubeTextureFile(CString(Prefix.c_str()));
	EXPECT_EQ(testlog::Count("loaded '", gs_pPng), 3) << testlog::All();
	EXPECT_EQ(testlog::Count(Message("failed to open file. filename='%s'", Prefix + "negy.png"), gs_pPng), 1)
		<< testlog::All();
	EXPECT_TRUE(IsDefault(*pCube->GetTexture()));
	// No cube map is left bound after the failed build.
	EXPECT_EQ(GetInt(GL_TEXTURE_BINDING_CUBE_MAP), 0) << "the half-built cube map was deleted";

	// A face in a refused format names the prefix.
	std::vector<unsigned char> Pixels(16, 0);
	// A refused format on one face logs the directory prefix, not the face's own name.
	ASSERT_TRUE(testpng::Write(Path("sky/negy.png"), 4, 4, testpng::PALETTE, 8, Pixels));
	testlog::Start();
	EXPECT_FALSE(pCube->Load());
	EXPECT_EQ(testlog::Count(Message("invalid format. filename='%s'", Prefix), gs_pPng), 1) << testlog::All();
	EXPECT_TRUE(IsDefault(*pCube->GetTexture()));

	ASSERT_TRUE(testpng::WriteSolidRGBA(Path("sky/negy.png"), 4, 4, 1, 2, 3, 255));
	EXPECT_TRUE(pCube->Load());
	EXPECT_EQ(pCube->GetTexture()->m_Type, GL_TEXTURE_CUBE_MAP);

	// Once it has loaded, a face gone missing keeps the cube map it had.
	int LoadedId = pCube->GetTexture()->m_id;
	// After a good load, a missing face makes Load return false but keeps the loaded cube map and
	// its id.
	ASSERT_EQ(unlink(Path("sky/negz.png").c_str()), 0);
	EXPECT_FALSE(pCube->Load());
	EXPECT_EQ(pCube->GetTexture()->m_id, LoadedId);
	EXPECT_EQ(pCube->GetTexture()->m_Type, GL_TEXTURE_CUBE_MAP);
	EXPECT_TRUE(glIsTexture((GLuint)LoadedId));
}

// ---------------------------------------------------------------------------
// Shader files

std::vector<GLhandleARB> AttachedShaders(int32 hProgram)
{
	// At most eight attached objects are read; a program from these files is expected to have two.
	GLhandleARB aObjects[8];
	GLsizei Count = 0;
	glGetAttachedObjectsARB((GLhandleARB)hProgram, 8, &Count, aObjects);
	return std::vector<GLhandleARB>(aObjects, aObjects + Count);
}

TEST_F(Texture, AShaderFileReloadsIntoTheSameRecordAndReleasesTheOldProgram)
{
	const std::string File = Path("effect.glsl");
	// Writes a whole shader file whose fragment colour is pColor, then sets its time, so each call
	// counts as a change.
	auto Save = [&](const char* pColor, time_t Time) {
		std::ofstream(File) << "#vertexshader\nvoid main() { gl_Position = ftransform(); }\n"
							   "#fragmentshader\nvoid main() { gl_FragColor = vec4("
							<< pColor << "); }\n";
		SetTime(File, Time);
	};
	Save("1.0, 0.0, 0.0, 1.0", gs_BaseTime);
	CFile_ShaderProgram* pFile = m_Manager.CreateShaderFile(CString(File.c_str()));
	CShaderProgram* pProgram = pFile->GetShader();
	int32 First = pProgram->m_hProgram;
	ASSERT_GT(First, 0);
	EXPECT_TRUE(pFile->Loaded());
	std::vector<GLhandleARB> FirstShaders = AttachedShaders(First);
	ASSERT_EQ(FirstShaders.size(), 2u);

	Save("0.0, 1.0, 0.0, 1.0", gs_BaseTime + 1);
	MakeDue(pFile);
	m_Manager.Refresh();
	EXPECT_EQ(pFile->GetShader(), pProgram);
	int32 Second = pProgram->m_hProgram;
	EXPECT_NE(Second, First);
	// The old program and both of its shaders must be gone after the reload.
	EXPECT_FALSE(glIsProgram((GLuint)First));
	for(GLhandleARB h : FirstShaders)
		EXPECT_FALSE(glIsShader((GLuint)h));

	// A broken edit leaves the record with the last program that linked, so
	// drawing goes on with it, and releases the broken program; it is not
	// compiled again until the file changes. A deleted file leaves the record
	// as it is.
	Save("undefined_colour", gs_BaseTime + 2);
	MakeDue(pFile);
	testlog::Start();
	m_Manager.Refresh();
	EXPECT_EQ(pProgram->m_hProgram, Second);
	EXPECT_TRUE(glIsProgram((GLuint)Second));
	EXPECT_EQ(AttachedShaders(Second).size(), 2u);
	EXPECT_EQ(testlog::Count("did not build: drawing goes on with its last working program", "OGL"), 1)
		<< testlog::All();
	// Without a new save, this check must not compile the file again; the log started just before
	// the first broken load still holds one compile line.
	MakeDue(pFile);
	m_Manager.Refresh();
	EXPECT_EQ(testlog::Count("[OPENGL] Compiling shader", "OGL"), 1) << testlog::All();
	// A deleted file leaves the record and its program untouched.
	unlink(File.c_str());
	MakeDue(pFile);
	m_Manager.Refresh();
	EXPECT_EQ(pProgram->m_hProgram, Second);
	EXPECT_TRUE(glIsProgram((GLuint)Second));

	// The next good edit replaces it.
	Save("0.0, 0.0, 1.0, 1.0", gs_BaseTime + 3);
	MakeDue(pFile);
	m_Manager.Refresh();
	EXPECT_NE(pProgram->m_hProgram, Second);
	EXPECT_GT(pProgram->m_hProgram, 0);
	EXPECT_FALSE(glIsProgram((GLuint)Second));
}

} // namespace
