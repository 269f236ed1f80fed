// The file manager, hot reload, and the managed file kinds.
//
// Sections, in this order:
//   Time stamps          a file's modification time to the nanosecond and its
//                        size (tests/gl/test_filemanager.cpp)
//   CFileSupport         the base of every managed file (tests/gl/test_filemanager.cpp)
//   CFileManager         one object per name, the hot reload pass, the
//                        subsystem (FileManager; the running show in
//                        tests/e2e/test_e2e_hotreload.cpp)
//   Shader programs      (tests/gl/test_texture.cpp,
//                        Texture.AShaderFileReloadsIntoTheSameRecord...;
//                        tests/gl/test_material.cpp)
//   Textures             PNG files and cube maps (tests/gl/test_texture.cpp;
//                        damaged PNGs in tests/unit/test_reader_hardening.cpp)
//   Models, sounds and LightWave scenes   (tests/unit/test_filekinds.cpp)
//   Material files       (tests/gl/test_material.cpp, tests/fuzz/fuzz_material.cpp)
//   Timelines            a production's timeline file
//                        (tests/unit/test_timeline.cpp, tests/e2e/test_e2e_hotreload.cpp)
#include <strativ/files.h>

#include <GL/glu.h>
#include <pnglite.h>
#include <sys/stat.h>

#include <stdio.h>
#include <string.h>

#include <shared/demosys.h>
#include <strativ/container.h>
#include <strativ/pngdecode.h>
#include <strativ/stream.h>

namespace Strativ
{

CSubsystem_Filemanager g_Subsystem_FileManager;

// ---------------------------------------------------------------------------
// Time stamps

namespace
{

// What one stat() tells about a file: its modification time in whole seconds
// (0 when the file cannot be examined), the rest of that time in nanoseconds,
// and its size (-1 when it cannot be examined).
struct SFileStamp
{
	time_t m_Seconds;
	int64 m_Nanoseconds;
	int64 m_Size;
};

SFileStamp ReadFileStamp(const char* pFilename)
{
	SFileStamp Stamp;
	struct stat Info;
	if(!pFilename || stat(pFilename, &Info) != 0)
	{
		Stamp.m_Seconds = 0;
		Stamp.m_Nanoseconds = 0;
		Stamp.m_Size = -1;
		return Stamp;
	}
	Stamp.m_Seconds = Info.st_mtim.tv_sec;
	Stamp.m_Nanoseconds = Info.st_mtim.tv_nsec;
	Stamp.m_Size = Info.st_size;
	return Stamp;
}

} // namespace

// ---------------------------------------------------------------------------
// CFileSupport

CFileSupport::CFileSupport(FileType Type)
: m_bCheckFile(true), m_LastFileWrite(0), m_LastChecked(-1), m_Type(Type), m_pFileManager(0),
  m_LastFileWriteNsec(0), m_LastFileSize(-1), m_bLastLoadFailed(false), m_bRepeatingFailure(false),
  m_FailedFileWrite(0), m_FailedFileWriteNsec(0), m_FailedFileSize(-1)
{
	m_Dir = "";
	m_Ext = "";
}

CFileSupport::~CFileSupport()
{
	if(m_pFileManager)
		m_pFileManager->RemoveFile(this);
}

void CFileSupport::SetFile(const CString& Name)
{
	m_LastChecked = 0;
	m_FileName = Name;
}

void CFileSupport::SetTimeStamp()
{
	SFileStamp Stamp = ReadFileStamp(m_FileName.GetData());
	m_LastFileWrite = Stamp.m_Seconds;
	m_LastFileWriteNsec = Stamp.m_Nanoseconds;
	m_LastFileSize = Stamp.m_Size;
}

bool CFileSupport::Loaded() const
{
	return m_FileName.Len() > 0 && m_LastFileWrite != 0;
}

void CFileSupport::Refresh()
{
	int64 Now = time_get();
	if(!m_bCheckFile || m_FileName.Len() <= 0)
		return;

	double Elapsed = (double)(Now - m_LastChecked) / (double)time_freq();
	if(!(Elapsed > 0.25 || m_LastFileWrite == 0))
		return;

	m_LastChecked = Now;
	// The stamp is taken before loading: a save that lands while Load() runs
	// then differs at the next check and is loaded again.
	SFileStamp Stamp = ReadFileStamp(m_FileName.GetData());
	if(Stamp.m_Seconds == m_LastFileWrite && Stamp.m_Nanoseconds == m_LastFileWriteNsec &&
		Stamp.m_Size == m_LastFileSize)
		return;

	m_bRepeatingFailure = m_bLastLoadFailed && Stamp.m_Seconds == m_FailedFileWrite &&
		Stamp.m_Nanoseconds == m_FailedFileWriteNsec && Stamp.m_Size == m_FailedFileSize;
	bool Loaded = Load();
	m_bRepeatingFailure = false;
	m_bLastLoadFailed = !Loaded;
	if(Loaded)
	{
		m_LastFileWrite = Stamp.m_Seconds;
		m_LastFileWriteNsec = Stamp.m_Nanoseconds;
		m_LastFileSize = Stamp.m_Size;
	}
	else
	{
		m_FailedFileWrite = Stamp.m_Seconds;
		m_FailedFileWriteNsec = Stamp.m_Nanoseconds;
		m_FailedFileSize = Stamp.m_Size;
	}
}

// ---------------------------------------------------------------------------
// CFileManager

CFileManager::CFileManager()
{
}

CFileManager::~CFileManager()
{
	// Take each file out of the registry before deleting it, so its
	// destructor finds nothing to remove and every file goes exactly once.
	while(m_lpFiles.size() > 0)
	{
		int Last = m_lpFiles.size() - 1;
		CFileSupport* pFile = m_lpFiles[Last];
		m_lpFiles.remove_index_fast(Last);
		if(pFile)
		{
			pFile->m_pFileManager = 0;
			delete pFile;
		}
	}
}

CFileSupport* CFileManager::HasFile(const CString& Name, FileType Type)
{
	CString Wanted = Name.LowerCase();
	for(int i = 0; i < m_lpFiles.size(); i++)
	{
		CFileSupport* pFile = m_lpFiles[i];
		if(pFile->m_Type == Type && pFile->m_FileName.LowerCase() == Wanted)
			return pFile;
	}
	return 0;
}

void CFileManager::AddFile(CFileSupport* pFile)
{
	for(int i = 0; i < m_lpFiles.size(); i++)
		if(m_lpFiles[i] == pFile)
			return;
	m_lpFiles.add(pFile);
}

void CFileManager::RemoveFile(CFileSupport* pFile)
{
	for(int i = 0; i < m_lpFiles.size(); i++)
	{
		if(m_lpFiles[i] == pFile)
		{
			m_lpFiles.remove_index_fast(i);
			return;
		}
	}
}

void CFileManager::Refresh()
{
	// Files registered during the pass (a material asking for its textures)
	// wait for the next pass.
	int Count = m_lpFiles.size();
	for(int i = 0; i < Count && i < m_lpFiles.size(); i++)
		m_lpFiles[i]->Refresh();
}

CFile_Timeline* CFileManager::CreateTimelineFile(const CString& Name, const CTimeline& Defaults)
{
	return CreateFileOfKind<CFile_Timeline>(
		Name, FILETYPE_TIMELINE, [&Defaults](CFile_Timeline* pFile) { pFile->m_Defaults = Defaults; });
}

CFile_ShaderProgram* CFileManager::CreateShaderFile(const CString& Name)
{
	return CreateFileOfKind<CFile_ShaderProgram>(Name, FILETYPE_SHADER);
}

CFile_Texture* CFileManager::CreateTextureFile(const CString& Name)
{
	return CreateFileOfKind<CFile_Texture>(Name, FILETYPE_TEXTURE);
}

CFile_CubeTexture* CFileManager::CreateCubeTextureFile(const CString& Name)
{
	return CreateFileOfKind<CFile_CubeTexture>(Name, FILETYPE_CUBETEXTURE);
}

CFile_Model* CFileManager::CreateModelFile(const CString& Name)
{
	return CreateFileOfKind<CFile_Model>(Name, FILETYPE_MODEL);
}

CFile_Wave* CFileManager::CreateWaveFile(const CString& Name)
{
	return CreateFileOfKind<CFile_Wave>(Name, FILETYPE_WAVE);
}

CFile_LWScene* CFileManager::CreateLWSceneFile(const CString& Name)
{
	return CreateFileOfKind<CFile_LWScene>(Name, FILETYPE_LWSCENE);
}

CFile_Material* CFileManager::CreateMaterialFile(const CString& Name)
{
	return CreateFileOfKind<CFile_Material>(Name, FILETYPE_MATERIAL);
}

void CSubsystem_Filemanager::Refresh(CDemoBase*)
{
	m_FileManager.Refresh();
}

// ---------------------------------------------------------------------------
// Shader programs

CFile_ShaderProgram::CFile_ShaderProgram()
: CFileSupport(FILETYPE_SHADER)
{
}

// A program from an earlier load: nothing else holds its name, so it goes
// together with its shader objects (GL defers the deletion while it is
// still current).
static void DeleteProgramObject(int32 hProgram)
{
	GLhandleARB aShaders[8];
	GLsizei Count = 0;
	glGetAttachedObjectsARB((GLhandleARB)hProgram, 8, &Count, aShaders);
	for(int i = 0; i < Count && i < 8; i++)
		glDeleteObjectARB(aShaders[i]);
	glDeleteObjectARB((GLhandleARB)hProgram);
}

static bool ProgramLinked(int32 hProgram)
{
	GLint Linked = 0;
	glGetObjectParameterivARB((GLhandleARB)hProgram, GL_OBJECT_LINK_STATUS_ARB, &Linked);
	return Linked != 0;
}

bool CFile_ShaderProgram::Load()
{
	int32 Previous = m_ShaderProgram.m_hProgram;
	bool Result = g_OGLDevice.CreateProgram(&m_ShaderProgram, m_FileName.GetData());
	// The device's file form fails only when the file cannot be opened (it is
	// missing, unreadable or a directory); the program in use stays then.
	if(!Result && ShouldLogFailure())
		dbg_msg("filemanager/shader", "failed to open file. filename='%s'", m_FileName.GetData());
	int32 New = m_ShaderProgram.m_hProgram;
	if(!Result || Previous <= 0 || Previous == New)
		return Result;
	// GL refuses to make a program current that did not link, so an edit that
	// breaks the shader would leave the effect drawing with whatever program
	// happened to be current (mostly none at all). Until a good edit comes,
	// the record keeps the last program that linked; the broken one goes.
	// The file still counts as loaded: its errors are in the log, and
	// compiling it again four times a second would only repeat them.
	if(!ProgramLinked(New) && ProgramLinked(Previous))
	{
		DeleteProgramObject(New);
		m_ShaderProgram.m_hProgram = Previous;
		dbg_msg("OGL", "'%s' did not build: drawing goes on with its last working program", m_FileName.GetData());
		return Result;
	}
	DeleteProgramObject(Previous);
	return Result;
}

// ---------------------------------------------------------------------------
// Textures

namespace
{

GLenum SourceFormat(int Bpp)
{
	switch(Bpp)
	{
	case 4: return GL_RGBA;
	case 3: return GL_RGB;
	case 1: return GL_LUMINANCE;
	default: return 0;
	}
}

// Uploads all mipmap levels. Rows of RGB and grey images need not be a
// multiple of 4 bytes long, so the pixels are read with alignment 1; the
// caller's alignment is restored afterwards.
void UploadMipmaps(GLenum Target, const SDecodedImage& Image, GLenum Format)
{
	GLint OldAlignment = 4;
	glGetIntegerv(GL_UNPACK_ALIGNMENT, &OldAlignment);
	glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
	gluBuild2DMipmaps(Target, GL_RGBA, Image.m_Width, Image.m_Height, Format, GL_UNSIGNED_BYTE, Image.m_pPixels);
	glPixelStorei(GL_UNPACK_ALIGNMENT, OldAlignment);
}

const char* const gs_PngLog = "filemanager/png";

// The log line for a PNG file that did not decode. A cube map names its
// prefix, not the face, when the face's format is refused.
void LogPngFailure(int Result, const char* pPath, const char* pFormatName)
{
	if(Result == PNGLOAD_INVALID_FORMAT)
		dbg_msg(gs_PngLog, "invalid format. filename='%s'", pFormatName);
	else if(Result == PNGLOAD_DECODE_FAILED)
		dbg_msg(gs_PngLog, "failed to decode file. filename='%s'", pPath);
	else
		dbg_msg(gs_PngLog, "failed to open file. filename='%s'", pPath);
}

// A decoded image whose bytes per pixel have no source format.
void LogUnknownPixelFormat(const char* pPath, int Bpp)
{
	dbg_msg(gs_PngLog, "invalid format on '%s' (%d)", pPath, Bpp);
}

} // namespace

CFile_Texture::CFile_Texture()
: CFileSupport(FILETYPE_TEXTURE), m_OwnedTexture(0), m_bShowingFallback(false)
{
}

void CFile_Texture::ReplaceOwnedTexture(uint32 NewTexture)
{
	if(m_OwnedTexture && m_OwnedTexture != NewTexture)
	{
		GLuint Name = m_OwnedTexture;
		glDeleteTextures(1, &Name);
	}
	m_OwnedTexture = NewTexture;
}

void CFile_Texture::Fallback()
{
	// A picture that loaded stays when a reload fails: an edit saved half-way
	// must not wipe what the show had. Only a picture that never loaded shows
	// the default texture.
	if(m_OwnedTexture)
		return;
	if(!m_bShowingFallback)
	{
		m_KeptSampling = m_Texture;
		m_bShowingFallback = true;
	}
	m_Texture = demo.m_DefaultTexture;
	ReplaceOwnedTexture(0);
}

void CFile_Texture::RestoreSampling()
{
	if(!m_bShowingFallback)
		return;
	m_Texture.m_MinFilter = m_KeptSampling.m_MinFilter;
	m_Texture.m_MagFilter = m_KeptSampling.m_MagFilter;
	m_Texture.m_WrapS = m_KeptSampling.m_WrapS;
	m_Texture.m_WrapT = m_KeptSampling.m_WrapT;
	m_Texture.m_Type = m_KeptSampling.m_Type;
	m_bShowingFallback = false;
}

bool CFile_Texture::Load()
{
	const char* pName = m_FileName.GetData();
	png_init(0, 0);

	SDecodedImage Image;
	int Result = DecodePNG(pName, &Image);
	if(Result != PNGLOAD_OK)
	{
		if(ShouldLogFailure())
			LogPngFailure(Result, pName, pName);
		Fallback();
		return false;
	}

	GLenum Format = SourceFormat(Image.m_Bpp);
	if(!Format)
	{
		if(ShouldLogFailure())
			LogUnknownPixelFormat(pName, Image.m_Bpp);
		mem_free(Image.m_pPixels);
		return false;
	}

	GLuint Name = 0;
	glGenTextures(1, &Name);
	glBindTexture(GL_TEXTURE_2D, Name);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
	UploadMipmaps(GL_TEXTURE_2D, Image, Format);
	dbg_msg(gs_PngLog, "loaded '%s'", pName);

	RestoreSampling();
	ReplaceOwnedTexture(Name);
	m_Texture.m_id = (int32)Name;
	m_Texture.m_Width = Image.m_Width;
	m_Texture.m_Height = Image.m_Height;
	mem_free(Image.m_pPixels);
	return true;
}

CFile_CubeTexture::CFile_CubeTexture()
{
	m_Type = FILETYPE_CUBETEXTURE;
}

bool CFile_CubeTexture::Load()
{
	static const struct
	{
		const char* m_pName;
		GLenum m_Target;
	} s_aFaces[6] = {
		{"posx.png", GL_TEXTURE_CUBE_MAP_POSITIVE_X},
		{"negx.png", GL_TEXTURE_CUBE_MAP_NEGATIVE_X},
		{"posy.png", GL_TEXTURE_CUBE_MAP_POSITIVE_Y},
		{"negy.png", GL_TEXTURE_CUBE_MAP_NEGATIVE_Y},
		{"posz.png", GL_TEXTURE_CUBE_MAP_POSITIVE_Z},
		{"negz.png", GL_TEXTURE_CUBE_MAP_NEGATIVE_Z},
	};

	GLuint Name = 0;
	glGenTextures(1, &Name);
	glBindTexture(GL_TEXTURE_CUBE_MAP, Name);
	png_init(0, 0);

	for(int f = 0; f < 6; f++)
	{
		CString Path = m_FileName + CString(s_aFaces[f].m_pName);
		SDecodedImage Image;
		int Result = DecodePNG(Path.GetData(), &Image);
		GLenum Format = Result == PNGLOAD_OK ? SourceFormat(Image.m_Bpp) : 0;
		if(Result != PNGLOAD_OK || !Format)
		{
			if(Result == PNGLOAD_OK)
			{
				if(ShouldLogFailure())
					LogUnknownPixelFormat(Path.GetData(), Image.m_Bpp);
				mem_free(Image.m_pPixels);
			}
			else if(ShouldLogFailure())
				LogPngFailure(Result, Path.GetData(), m_FileName.GetData());
			// The half-built cube map is named by nothing: release it.
			glDeleteTextures(1, &Name);
			Fallback();
			return false;
		}

		UploadMipmaps(s_aFaces[f].m_Target, Image, Format);
		dbg_msg(gs_PngLog, "loaded '%s'", Path.GetData());
		mem_free(Image.m_pPixels);
	}

	ReplaceOwnedTexture(Name);
	m_bShowingFallback = false;
	m_Texture.m_MinFilter = GL_LINEAR_MIPMAP_LINEAR;
	m_Texture.m_MagFilter = GL_LINEAR;
	m_Texture.m_WrapS = GL_REPEAT;
	m_Texture.m_WrapT = GL_REPEAT;
	m_Texture.m_id = (int32)Name;
	m_Texture.m_Width = -1;
	m_Texture.m_Height = -1;
	m_Texture.m_Type = GL_TEXTURE_CUBE_MAP;
	return true;
}

// ---------------------------------------------------------------------------
// Models, sounds and LightWave scenes

CWave::CWave() : m_Length(0), m_pBuffer(nullptr)
{
	mem_zero(&m_Audio, sizeof(m_Audio));
}

CWave::~CWave()
{
	Free();
}

void CWave::Free()
{
	if(m_pBuffer)
		SDL_FreeWAV(m_pBuffer);
	m_pBuffer = nullptr;
	m_Length = 0;
}

namespace
{

// Whether the file at pNewer was modified no earlier than the file at
// pOlder; false when pNewer cannot be examined, true when only pOlder cannot.
bool ModifiedNoEarlier(const char* pNewer, const char* pOlder)
{
	struct stat New, Old;
	if(stat(pNewer, &New) != 0)
		return false;
	if(stat(pOlder, &Old) != 0)
		return true;
	if(New.st_mtim.tv_sec != Old.st_mtim.tv_sec)
		return New.st_mtim.tv_sec > Old.st_mtim.tv_sec;
	return New.st_mtim.tv_nsec >= Old.st_mtim.tv_nsec;
}

} // namespace

CFile_Model::CFile_Model() : CFileSupport(FILETYPE_MODEL) {}

CFile_Model::~CFile_Model()
{
	// The model does not own its meshes; the file that filled it does.
	m_Model.m_lpMeshs.delete_all();
}

CString CFile_Model::CacheName(const CString& FileName)
{
	CString Base = FileName;
	int32 Pos = FileName.FindPos(".lwo");
	if(Pos >= 0)
		Base.CopyData(FileName.GetData(), Pos);
	return CString("%s.bin", Base);
}

bool CFile_Model::Load()
{
	bool Reload = m_Model.m_lpMeshs.size() > 0;
	m_Model.m_lpMeshs.delete_all();

	CString Cache = CacheName(m_FileName);
	if(!Reload)
	{
		// A cache older than its object was made from an earlier version of
		// it (the object was edited while the show was not running).
		if(ModifiedNoEarlier(Cache, m_FileName))
		{
			if(m_Model.ReadBinNE(Cache))
				return true;
		}
		else if(file_timestamp(Cache) != 0)
			dbg_msg("CModel", "cache '%s' is older than '%s', converting again", Cache.GetData(),
				m_FileName.GetData());
	}

	if(m_Model.Read(m_FileName))
		m_Model.WriteBinNE(Cache);
	return true;
}

CFile_Wave::CFile_Wave() : CFileSupport(FILETYPE_WAVE) {}

bool CFile_Wave::Load()
{
	SDL_RWops* pSource = SDL_RWFromFile(m_FileName, "rb");
	SDL_AudioSpec Format;
	Uint8* pBuffer = nullptr;
	Uint32 Length = 0;
	if(!pSource || !SDL_LoadWAV_RW(pSource, 1, &Format, &pBuffer, &Length))
	{
		if(ShouldLogFailure())
			dbg_msg("CFile_Wave", "Could not open %s: %s\n", m_FileName.GetData(), SDL_GetError());
		return false;
	}
	// A reload replaces the sound in place; the earlier samples go back to SDL.
	m_Wave.Free();
	m_Wave.m_Audio = Format;
	m_Wave.m_pBuffer = pBuffer;
	m_Wave.m_Length = Length;
	return true;
}

CFile_LWScene::CFile_LWScene() : CFileSupport(FILETYPE_LWSCENE) {}

bool CFile_LWScene::Load()
{
	CFileReader Reader(m_FileName);
	if(!Reader.IsReady())
		return false;
	CLineendConverter Converter(Reader);
	if(!m_LWScene.Load(Converter))
	{
		if(ShouldLogFailure())
			dbg_msg("CFile_LWScene", "Could not open %s: %s\n", m_FileName.GetData(), SDL_GetError());
		return false;
	}
	return true;
}

// ---------------------------------------------------------------------------
// Material files

namespace
{
const char* const gs_MaterialLog = "filemanager/material";
}

CFile_Material::CFile_Material()
: CFileSupport(FILETYPE_MATERIAL), m_pShader(0)
{
	for(int i = 0; i < MATERIAL_MAXTEXTURES; i++)
		m_pTexture[i] = 0;
	m_Material.m_Color = vec4(1.0f, 1.0f, 1.0f, 1.0f);
}

bool CFile_Material::Load()
{
	CFileReader Reader;
	if(!Reader.Open(m_FileName))
	{
		// Put a white material in its place, so that there is a file to edit;
		// the material itself keeps what it had.
		CFileWriter Writer;
		if(Writer.Open(m_FileName, CFileWriter::EBinary))
		{
			CContainer Root;
			CContainer* pMaterial = Root.AddContainer("material");
			pMaterial->AddVec4("color", vec4(1.0f, 1.0f, 1.0f, 1.0f));
			Root.Write(Writer);
			Writer.Close();
			dbg_msg(gs_MaterialLog, "missing material file, wrote a default one. filename='%s'", m_FileName.GetData());
		}
		else if(ShouldLogFailure())
			dbg_msg(gs_MaterialLog, "missing material file, could not write a default one. filename='%s'", m_FileName.GetData());
		return false;
	}

	CContainer Root;
	if(!Root.Read(Reader))
		dbg_msg(gs_MaterialLog, "syntax or read error, using what precedes it. filename='%s'", m_FileName.GetData());
	Reader.Close();

	CContainer* pMaterial = Root.FindContainer("material");
	if(!pMaterial)
	{
		dbg_msg(gs_MaterialLog, "no 'material' scope, nothing changed. filename='%s'", m_FileName.GetData());
		return true;
	}

	pMaterial->DebugDump(0);

	pMaterial->FindVec4("color", &m_Material.m_Color, vec4(1.0f, 1.0f, 1.0f, 1.0f));

	// Without a manager there is nowhere to ask for the named files.
	CFileManager* pManager = m_pFileManager;
	if(!pManager)
	{
		dbg_msg(gs_MaterialLog, "no file manager, shader and textures not loaded. filename='%s'", m_FileName.GetData());
		return true;
	}

	// An absent shader line keeps the shader already in use.
	CString Path;
	if(pMaterial->FindString("shader", &Path, ""))
	{
		m_pShader = pManager->CreateShaderFile(Path);
		m_Material.m_pShader = m_pShader->GetShader();
	}

	for(int i = 0; i < MATERIAL_MAXTEXTURES; i++)
	{
		CString Key("texture%d", i);
		CString CubeKey("cubetexture%d", i);
		if(pMaterial->FindString(Key, &Path, ""))
			m_pTexture[i] = pManager->CreateTextureFile(Path);
		else if(pMaterial->FindString(CubeKey, &Path, ""))
			m_pTexture[i] = pManager->CreateCubeTextureFile(Path);
		else
			m_pTexture[i] = 0;
		m_Material.m_lpTexture[i] = m_pTexture[i] ? m_pTexture[i]->GetTexture() : 0;
	}
	return true;
}

void CFile_Material::ApplyMaterial()
{
	// A shader file that never compiled has no program to bind; binding its
	// handle would leave whatever program was current in place.
	CShaderProgram* pProgram = m_pShader ? m_pShader->GetShader() : 0;
	if(pProgram && pProgram->m_hProgram < 0)
		pProgram = 0;
	g_OGLDevice.UseProgram(pProgram);

	for(int i = 0; i < MATERIAL_MAXTEXTURES; i++)
	{
		CTexture* pTexture = m_pTexture[i] ? m_pTexture[i]->GetTexture() : 0;
		if(pTexture && pTexture->m_id >= 0)
			g_OGLDevice.SetTexture(i, pTexture);
		else
			g_OGLDevice.SetTexture(i, 0);
	}

	const vec4& Color = m_Material.m_Color;
	glColor4f(Color.r, Color.g, Color.b, Color.a);
}

// ---------------------------------------------------------------------------
// Timelines

CFile_Timeline::CFile_Timeline() : CFileSupport(FILETYPE_TIMELINE), m_bOpened(false)
{
	// The document's own writes move the file's stamp; taking the new stamp
	// at once keeps the next check from reading them back as a hand edit.
	m_Document.m_OnWritten = [this]() { SetTimeStamp(); };
}

bool CFile_Timeline::Load()
{
	if(!m_bOpened)
	{
		m_bOpened = true;
		m_Document.Open(m_FileName.GetData(), m_Defaults);
		return true;
	}
	// A file that does not read is reported by the document once and the
	// last good timeline stays; the file still counts as seen, so that the
	// same broken text is not read again four times a second.
	m_Document.ReloadFromDisk();
	return true;
}

} // namespace Strativ
