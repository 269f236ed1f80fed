// Managed content files: one shared object per file name, reloaded in place
// when the file changes on disk. The file object owns its resource as a
// member, so pointers to the resource stay valid across reloads.
#ifndef STRATIV_FILES_H
#define STRATIV_FILES_H

#include <time.h>

#include <shared/base/system.h>
// The engine's file manager is one of the runtime's per-frame subsystems
// (CDemoSubsystem), and textures fall back to the runtime's default texture:
// hence the runtime header here.
#include <shared/demosys.h>
#include <strativ/array.h>
#include <strativ/lwscene.h>
#include <strativ/model.h>
#include <strativ/ogldevice.h>
#include <strativ/stream.h>
#include <strativ/string.h>
#include <strativ/timeline.h>
#include <strativ/vmath.h>

namespace Strativ
{

enum FileType
{
	FILETYPE_UNDEFINED = -1,
	FILETYPE_SHADER = 0,
	FILETYPE_TEXTURE = 1,
	FILETYPE_SCRIPT = 2,
	FILETYPE_MODEL = 3,
	FILETYPE_MAYAMODEL = 4,
	FILETYPE_WAVE = 5,
	FILETYPE_LWSCENE = 6,
	FILETYPE_MAYAANIM = 7,
	FILETYPE_CUBETEXTURE = 8,
	FILETYPE_MATERIAL = 9,
	FILETYPE_TIMELINE = 10,
};

class CFileManager;

// Base of every managed file. Load() must be able to run again at any time on
// an object that already holds content (hot reload).
class CFileSupport
{
public:
	CString m_FileName;     // as the requester passed it
	CString m_Dir;          // reserved, never filled
	CString m_Ext;          // reserved, never filled
	bool m_bCheckFile;      // watched by Refresh
	time_t m_LastFileWrite; // whole seconds of the loaded content's mtime; 0 = none
	int64 m_LastChecked;    // time_get() of the last check; -1 new, 0 after SetFile
	FileType m_Type;
	CFileManager* m_pFileManager;

	// Whole seconds cannot tell two saves within one second apart, nor a save
	// caught half-written from its end, so the check also compares the
	// sub-second part of the modification time and the size.
	int64 m_LastFileWriteNsec;
	int64 m_LastFileSize;

	// A failed reload is tried again at every check, which would repeat its
	// message four times a second for as long as the file stays missing or
	// broken. So the stamp of the last failed load is kept, and while Load()
	// runs again on that same, unchanged file m_bRepeatingFailure is set and
	// the kinds leave their failure messages out (ShouldLogFailure).
	bool m_bLastLoadFailed;
	bool m_bRepeatingFailure;
	time_t m_FailedFileWrite;
	int64 m_FailedFileWriteNsec;
	int64 m_FailedFileSize;

	CFileSupport(FileType Type);
	virtual ~CFileSupport();
	virtual bool Load() = 0;
	virtual void Refresh();

	void SetFile(const CString& Name);
	void SetTimeStamp();
	bool Loaded() const;
	// False while a reload fails again on a file that has not changed since
	// its last failure was reported.
	bool ShouldLogFailure() const { return !m_bRepeatingFailure; }
};

// Forward declarations of every file kind the manager can create.
class CFile_ShaderProgram;
class CFile_Texture;
class CFile_CubeTexture;
class CFile_Model;
class CFile_Wave;
class CFile_LWScene;
class CFile_Material;
class CFile_Timeline;

class CFileManager
{
public:
	array<CFileSupport*> m_lpFiles;

	CFileManager();
	~CFileManager(); // deletes every registered file once

	CFileSupport* HasFile(const CString& Name, FileType Type);
	void AddFile(CFileSupport* pFile);
	void RemoveFile(CFileSupport* pFile);
	void Refresh();

	CFile_ShaderProgram* CreateShaderFile(const CString& Name);
	CFile_Texture* CreateTextureFile(const CString& Name);
	CFile_CubeTexture* CreateCubeTextureFile(const CString& Name);
	CFile_Model* CreateModelFile(const CString& Name);
	CFile_Wave* CreateWaveFile(const CString& Name);
	CFile_LWScene* CreateLWSceneFile(const CString& Name);
	CFile_Material* CreateMaterialFile(const CString& Name);
	// A production's timeline; Defaults are its built-in tracks, in force
	// while the file is missing or has never read.
	CFile_Timeline* CreateTimelineFile(const CString& Name, const CTimeline& Defaults);

	// The shared factory step of every Create*File: return the registered
	// file of that name and kind, or make one, load it, record its time
	// stamp whatever the load gave, register it and return it. T must be
	// complete where this is instantiated. Prepare(pFile) runs on a new file
	// before its first load (a timeline takes its defaults there).
	template <class T>
	T* CreateFileOfKind(const CString& Name, FileType Type)
	{
		return CreateFileOfKind<T>(Name, Type, [](T*) {});
	}
	template <class T, class F>
	T* CreateFileOfKind(const CString& Name, FileType Type, F Prepare)
	{
		if(CFileSupport* pFound = HasFile(Name, Type))
			return static_cast<T*>(pFound);
		T* pFile = new T();
		Prepare(pFile);
		pFile->SetFile(Name);
		pFile->m_pFileManager = this;
		pFile->Load();
		pFile->SetTimeStamp();
		AddFile(pFile);
		return pFile;
	}
};

// The file manager as a per-frame subsystem of the runtime.
class CSubsystem_Filemanager : public CDemoSubsystem
{
public:
	CFileManager m_FileManager;

	virtual void Refresh(CDemoBase* pDemo);
};

extern CSubsystem_Filemanager g_Subsystem_FileManager;

// ---------------------------------------------------------------------------
// Shader programs and textures

class CFile_ShaderProgram : public CFileSupport
{
public:
	CShaderProgram m_ShaderProgram;

	CFile_ShaderProgram();
	virtual bool Load();
	CShaderProgram* GetShader() { return &m_ShaderProgram; }
};

class CFile_Texture : public CFileSupport
{
public:
	CTexture m_Texture;

	CFile_Texture();
	virtual bool Load();
	CTexture* GetTexture() { return &m_Texture; }

protected:
	// The GL texture this file created and the record currently names (0 for
	// none): a reload deletes it once the record no longer shows it.
	uint32 m_OwnedTexture;
	// The default record has every field 0, target and filters included, so
	// while it stands in, the record's own sampling fields and target wait
	// here and come back with the next good load. It stands in only for a
	// picture that never loaded: a failed reload keeps the last good one.
	bool m_bShowingFallback;
	CTexture m_KeptSampling;

	void Fallback();
	void RestoreSampling();
	void ReplaceOwnedTexture(uint32 NewTexture);
};

// Six PNG faces "posx.png" ... "negz.png" appended to the file name, which is
// normally a directory path ending in a slash.
class CFile_CubeTexture : public CFile_Texture
{
public:
	CFile_CubeTexture();
	virtual bool Load();
};

// ---------------------------------------------------------------------------
// Models, sounds and LightWave scenes

// A sound as SDL's WAV loader hands it out.
class CWave
{
public:
	SDL_AudioSpec m_Audio;
	uint32 m_Length;  // bytes of sample data
	uint8* m_pBuffer; // from SDL_LoadWAV_RW, released with SDL_FreeWAV

	CWave();
	~CWave();
	CWave(const CWave&) = delete;
	CWave& operator=(const CWave&) = delete;

	void Free();
};

// A LightWave object converted to meshes, with a binary cache of the
// conversion beside it ("ship.lwo" caches in "ship.bin"). The first load of a
// run reads the cache when it is at least as new as the object; a reload
// converts the object again and rewrites the cache.
class CFile_Model : public CFileSupport
{
public:
	CModel m_Model;

	CFile_Model();
	virtual ~CFile_Model();
	virtual bool Load();
	CModel* GetModel() { return &m_Model; }

	static CString CacheName(const CString& FileName);
};

class CFile_Wave : public CFileSupport
{
public:
	CWave m_Wave;

	CFile_Wave();
	virtual bool Load();
	CWave* GetWave() { return &m_Wave; }
};

// A LightWave scene file; CR LF line ends are read like LF.
class CFile_LWScene : public CFileSupport
{
public:
	CScene m_LWScene;

	CFile_LWScene();
	virtual bool Load();
	CScene* GetScene() { return &m_LWScene; }
};

// ---------------------------------------------------------------------------
// Material files
//
// A small settings text naming a shader file, up to eight texture or cube-map
// files and a base colour. The named files come from the material's file
// manager, so they are shared and reload on their own; the material keeps
// pointers to them and to their resources, which stay put across reloads.

class CFile_Material : public CFileSupport
{
public:
	CMaterial m_Material;                            // what drawing code reads
	CFile_ShaderProgram* m_pShader;                  // null: fixed function
	CFile_Texture* m_pTexture[MATERIAL_MAXTEXTURES]; // per unit, null: none

	CFile_Material();

	// Reads the file, or writes a white default one in its place when it is
	// missing (and then reports false).
	virtual bool Load();
	// Makes program, textures and colour current on the device.
	void ApplyMaterial();

	CMaterial& GetMaterial() { return m_Material; }
	const CMaterial& GetMaterial() const { return m_Material; }
	CShaderProgram* GetShader() { return m_Material.m_pShader; }
	const vec4& GetColor() const { return m_Material.m_Color; }
	// The texture record of a unit; null for no texture or a unit outside 0..7.
	CTexture* GetTexture(int Unit)
	{
		if(Unit < 0 || Unit >= MATERIAL_MAXTEXTURES)
			return 0;
		return m_Material.m_lpTexture[Unit];
	}
};

// ---------------------------------------------------------------------------
// Timelines
//
// The tracks a production animates with, read from a text file and reloaded
// whole when the file changes: a file that does not read is logged once and
// the last good timeline stays in force. The document's own writes (edits
// from the editor or the fly camera) are not taken for hand edits.

class CFile_Timeline : public CFileSupport
{
public:
	CTimelineDocument m_Document;

	CFile_Timeline();
	virtual bool Load();
	CTimelineDocument* GetDocument() { return &m_Document; }

private:
	friend class CFileManager;
	CTimeline m_Defaults; // handed to the document on the first load
	bool m_bOpened;
};

} // namespace Strativ

#endif
