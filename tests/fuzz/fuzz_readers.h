// One entry point per reader of outside data, shared by the libFuzzer targets
// (tests/fuzz/fuzz_*.cpp) and the regression test that replays every kept
// crashing input in the normal suite (tests/unit/test_fuzz_regressions.cpp), so
// both drive exactly the same code.
//
// Each entry point takes arbitrary bytes, hands them to the reader the way the
// engine does (memory stream, line-end converter, or a file where the reader
// only takes a file name) and then uses the result the way the engine would:
// evaluating scenes and envelopes, walking meshes, writing back. Nothing here
// checks results; the sanitizers and the absence of hangs are the test.
#ifndef TESTS_FUZZ_FUZZ_READERS_H
#define TESTS_FUZZ_FUZZ_READERS_H

#include <shared/base/system.h>
#include <shared/demosys.h>
#include <strativ/container.h>
#include <strativ/files.h>
#include <strativ/lwobject.h>
#include <strativ/lwscene.h>
#include <strativ/model.h>
#include <strativ/ogldevice.h>
#include <strativ/pngdecode.h>
#include <strativ/stream.h>
#include <strativ/timeline.h>

#include <ftw.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace fuzzreaders
{

// ---------------------------------------------------------------------------
// Helpers

inline int RemoveEntry(const char* pPath, const struct stat*, int, struct FTW*)
{
	remove(pPath);
	return 0;
}

inline void RemoveScratchDir();

// A per-process scratch directory for readers that only take file names,
// removed at exit. Prefers /dev/shm so that writing the input every run
// costs no disk I/O.
inline const std::string& ScratchDir()
{
	static std::string s_Dir;
	if(s_Dir.empty())
	{
		const char* apBases[] = {"/dev/shm", getenv("TMPDIR"), "/tmp"};
		for(const char* pBase : apBases)
		{
			if(!pBase || access(pBase, W_OK) != 0)
				continue;
			std::string Template = std::string(pBase) + "/strativ-fuzz-XXXXXX";
			std::vector<char> aName(Template.begin(), Template.end());
			aName.push_back(0);
			if(mkdtemp(aName.data()))
			{
				s_Dir = aName.data();
				break;
			}
		}
		if(s_Dir.empty())
			abort();
		atexit(RemoveScratchDir);
	}
	return s_Dir;
}

inline void RemoveScratchDir()
{
	nftw(ScratchDir().c_str(), RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
}

inline std::string ScratchPath(const char* pName)
{
	return ScratchDir() + "/" + pName;
}

inline void WriteWholeFile(const std::string& Path, const uint8_t* pData, size_t Size)
{
	FILE* pFile = fopen(Path.c_str(), "wb");
	if(!pFile)
		abort();
	if(Size && fwrite(pData, 1, Size, pFile) != Size)
		abort();
	fclose(pFile);
}

// The input as a NUL-terminated text (an embedded NUL ends it, as it does
// for every reader that works on C strings).
inline std::string AsText(const uint8_t* pData, size_t Size)
{
	return std::string((const char*)pData, Size).c_str();
}

// An output stream into a growing buffer, for write-back round trips (the
// engine's memory writer has no bound).
class CVectorWriter : public Strativ::COutputStream
{
public:
	std::vector<uint8_t> m_Data;

	CVectorWriter() : Strativ::COutputStream(Strativ::CMime()) {}
	bool IsReady() override { return true; }
	int32 GetSize() override { return (int32)m_Data.size(); }
	int32 Write(const void* pBuffer, int32 Size) override
	{
		if(Size <= 0)
			return 0;
		m_Data.insert(m_Data.end(), (const uint8_t*)pBuffer, (const uint8_t*)pBuffer + Size);
		return Size;
	}
};

// Keeps the optimiser from dropping evaluations whose results are unused.
inline void Consume(float v)
{
	static volatile float s_Sink;
	s_Sink = s_Sink + v;
}

inline void Consume(const mat4& m)
{
	for(int c = 0; c < 4; c++)
		for(int r = 0; r < 4; r++)
			Consume(m.k[c][r]);
}

inline void Consume(const vec3& v)
{
	Consume(v.x);
	Consume(v.y);
	Consume(v.z);
}

// Times worth evaluating an envelope at: far outside, at and between its
// keys, and just around its ends (where the behaviours take over).
inline std::vector<float> EvaluationTimes(const Strativ::CEnvelope& Env)
{
	std::vector<float> lTimes = {-1000.0f, -1.0f, 0.0f, 0.5f, 1.0f, 3.25f, 1000.0f};
	int n = Env.NumKeys();
	for(int k = 0; k < n && k < 16; k++)
	{
		float t = Env.GetKey(k).GetTime();
		lTimes.push_back(t);
		if(k + 1 < n)
			lTimes.push_back(0.5f * (t + Env.GetKey(k + 1).GetTime()));
	}
	if(n > 0)
	{
		float First = Env.GetMinTime(), Last = Env.GetMaxTime();
		float Range = Last - First;
		lTimes.push_back(First - 0.25f);
		lTimes.push_back(Last + 0.25f);
		lTimes.push_back(First - 2.5f * Range);
		lTimes.push_back(Last + 3.5f * Range);
	}
	return lTimes;
}

// Quick: a few fixed times only (scenes, where the envelope target covers
// the curves themselves).
inline void EvaluateEnvelope(const Strativ::CEnvelope& Env, bool Quick = false)
{
	static const float s_aQuickTimes[] = {-1.5f, 0.75f, 50.0f};
	if(Quick)
	{
		for(float t : s_aQuickTimes)
			Consume(Env.GetValue(t));
	}
	else
	{
		for(float t : EvaluationTimes(Env))
			Consume(Env.GetValue(t));
	}
	Consume(Env.GetMinTime());
	Consume(Env.GetMaxTime());
}

// Asks a scene every question an effect could ask of it.
inline void EvaluateScene(const Strativ::CScene& Scene)
{
	using namespace Strativ;
	static const float s_aTimes[] = {-1.5f, 0.75f, 50.0f};
	int NumObjects = Scene.m_lpObjects.size();
	for(int i = 0; i < NumObjects && i < 32; i++)
	{
		const CScene::CSceneObject* pObject = Scene.m_lpObjects[i];
		for(float t : s_aTimes)
		{
			Consume(Scene.GetObjectMatrix(t, i, false));
			Consume(Scene.GetObjectMatrix(t, i, true));
			Consume(pObject->GetZoomFactor(t));
		}
		Consume(pObject->GetPosition(0.5f, false));
		Consume(Scene.GetMinTime(i));
		Consume(Scene.GetMaxTime(i));
		CString Name = pObject->GetObjectName();
		Consume(Scene.GetObjectMatrix(1.0f, Name, false));
		Consume((float)Scene.GetObjectTarget(Name));
		array<vec3> lKeys;
		int Index = -1;
		Scene.GetMoveKeyFrames(Name, lKeys, Index);
		for(int c = 0; c < pObject->m_Channels.size() && c < 16; c++)
			EvaluateEnvelope(pObject->m_Channels[c], true);
	}
	for(int c = 0; c < Scene.m_liCameras.size() && c < 8; c++)
	{
		int Index = Scene.m_liCameras[c];
		CString Name = Index >= 0 && Index < NumObjects ? Scene.m_lpObjects[Index]->GetObjectName() : CString("");
		for(float t : s_aTimes)
		{
			Consume(Scene.GetCameraFov(t, Name));
			Consume(Scene.GetCameraPos(t, Name));
			Consume(Scene.GetCameraMatrix(t, Name));
		}
	}
	Consume(Scene.GetCameraFov(0.5f, CString("")));
	for(int m = -1; m <= Scene.m_liMasterChannels.size() && m < 8; m++)
		for(float t : s_aTimes)
			Consume(Scene.GetMasterChannel(t, m));
}

// ---------------------------------------------------------------------------
// Readers

// LightWave object: the reader on the bytes in memory, then the model
// conversion on the same bytes as a file (the converter only takes names).
// The reader refuses a FORM whose length field does not match the data, so
// after the bytes as they are, a copy with that field set to the real length
// goes through both (otherwise nearly every mutation stops at the header).
inline void FuzzLWObject(const uint8_t* pData, size_t Size)
{
	using namespace Strativ;
	{
		CLWO_File Object;
		Object.Load(pData, (int32)Size);
		Object.Process();
	}
	std::vector<uint8_t> Fixed(pData, pData + Size);
	if(Size >= 8)
	{
		uint32_t Length = (uint32_t)Size - 8;
		Fixed[4] = (uint8_t)(Length >> 24);
		Fixed[5] = (uint8_t)(Length >> 16);
		Fixed[6] = (uint8_t)(Length >> 8);
		Fixed[7] = (uint8_t)Length;
		CLWO_File Object;
		Object.Load(Fixed.data(), (int32)Size);
		Object.Process();
	}
	std::string Path = ScratchPath("object.lwo");
	WriteWholeFile(Path, Fixed.data(), Size);
	CModel Model;
	Model.Read(Path.c_str());
	for(int i = 0; i < Model.m_lpMeshs.size(); i++)
	{
		const CMesh* pMesh = Model.m_lpMeshs[i];
		for(int k = 0; k < pMesh->m_lIndices.size(); k++)
			Consume(pMesh->m_lVertices[pMesh->m_lIndices[k]]);
	}
	Model.m_lpMeshs.delete_all();
}

// LightWave scene text, read as the scene file kind does (CR LF folded),
// then evaluated and written to the binary form and read back.
inline void FuzzLWScene(const uint8_t* pData, size_t Size)
{
	using namespace Strativ;
	CMemoryReader Memory(pData, (int32)Size);
	CLineendConverter Reader(Memory);
	CScene Scene;
	if(!Scene.Load(Reader))
		return;
	EvaluateScene(Scene);

	CVectorWriter Writer;
	Scene.WritePyrel(Writer);
	CMemoryReader Back(Writer.m_Data.data(), (int32)Writer.m_Data.size());
	CScene Copy;
	Copy.ReadPyrel(Back);
}

// One envelope block (and, on its own, the first line as a key line).
inline void FuzzEnvelope(const uint8_t* pData, size_t Size)
{
	using namespace Strativ;
	std::string Text = AsText(pData, Size);
	CKey Key;
	Key.ReadKey(CString(Text.substr(0, Text.find('\n')).c_str()));
	Consume(Key.GetValue());

	CEnvelope Env;
	if(Env.ReadEnvelope(CString(Text.c_str())))
		EvaluateEnvelope(Env);
	CEnvelope Piece;
	if(Piece.ReadEnvelope(Text.c_str(), (int)Text.size()))
		EvaluateEnvelope(Piece);
}

// LightWave motion file.
inline void FuzzMotion(const uint8_t* pData, size_t Size)
{
	using namespace Strativ;
	CMemoryReader Reader(pData, (int32)Size);
	CMotion Motion;
	if(!Motion.Load(Reader))
		return;
	static const float s_aTimes[] = {-2.0f, 0.0f, 0.75f, 1.0f, 4.5f, 100.0f};
	for(float t : s_aTimes)
	{
		Consume(Motion.GetMatrix(t, false));
		Consume(Motion.GetMatrix(t, true));
	}
	for(int i = 0; i < Motion.m_lEnvelopes.size() && i < 16; i++)
		EvaluateEnvelope(Motion.m_lEnvelopes[i]);
}

// Compact binary scene form, then evaluation and a write-back.
inline void FuzzPyrel(const uint8_t* pData, size_t Size)
{
	using namespace Strativ;
	CMemoryReader Reader(pData, (int32)Size);
	CScene Scene;
	if(!Scene.ReadPyrel(Reader))
		return;
	EvaluateScene(Scene);
	CVectorWriter Writer;
	Scene.WritePyrel(Writer);
}

// Walks a container tree with every lookup and conversion a user of the
// format makes. The format reports type errors by throwing a text, which
// its callers are expected to catch.
inline void WalkContainer(Strativ::CContainer* pNode, int Depth)
{
	using namespace Strativ;
	if(Depth > 64)
		return;
	for(int i = 0; i < pNode->m_lValues.size(); i++)
	{
		const CVariant* pValue = pNode->m_lValues[i];
		CString Text = pValue->GetString();
		Consume((float)Text.Len());
		try
		{
			Consume((float)pValue->GetInt());
			Consume(pValue->GetFloat());
		}
		catch(const char*)
		{
		}
		Consume(pValue->GetVec4().x);
	}
	for(int i = 0; i < pNode->m_lChildren.size(); i++)
	{
		CContainer* pChild = pNode->m_lChildren[i];
		if(pChild->m_lValues.size() > 0)
		{
			CString Name = pChild->m_lValues[0]->GetString();
			try
			{
				int32 IntValue;
				fp32 FloatValue;
				vec4 Vec;
				CString String;
				pNode->FindInt(Name.GetData(), &IntValue, 0);
				pNode->FindFloat(Name.GetData(), &FloatValue, 0.0f);
				pNode->FindVec4(Name.GetData(), &Vec, vec4(0, 0, 0, 0));
				pNode->FindString(Name.GetData(), &String, "");
				pChild->ReadVars("f", &FloatValue);
			}
			catch(const char*)
			{
			}
		}
		WalkContainer(pChild, Depth + 1);
	}
}

// Container text: read, walk, write back and read the written text again.
inline void FuzzContainer(const uint8_t* pData, size_t Size)
{
	using namespace Strativ;
	CMemoryReader Reader(pData, (int32)Size);
	CContainer Root;
	Root.Read(Reader);
	WalkContainer(&Root, 0);
	CVectorWriter Writer;
	Root.Write(Writer);
	CMemoryReader Back(Writer.m_Data.data(), (int32)Writer.m_Data.size());
	CContainer Copy;
	Copy.Read(Back);
}

// Wavefront OBJ (the reader takes a file name).
inline void FuzzObj(const uint8_t* pData, size_t Size)
{
	using namespace Strativ;
	std::string Path = ScratchPath("polys.obj");
	WriteWholeFile(Path, pData, Size);
	CObjPoly Polys;
	Polys.ReadObj(Path.c_str());
	for(int i = 0; i < Polys.m_lPolys.size(); i++)
	{
		const CObjPoly::CPoly& Poly = Polys.m_lPolys[i];
		Consume(Poly.m_Center);
		for(int k = 0; k < Poly.m_NumVertices; k++)
			Consume(Poly.m_Vertices[k]);
	}
}

// Binary model cache (the reader takes a file name): read, walk the meshes
// as drawing code would, write back and read again.
inline void FuzzModelCache(const uint8_t* pData, size_t Size)
{
	using namespace Strativ;
	std::string Path = ScratchPath("model.bin");
	WriteWholeFile(Path, pData, Size);
	CModel Model;
	if(Model.ReadBinNE(Path.c_str()))
	{
		for(int i = 0; i < Model.m_lpMeshs.size(); i++)
		{
			const CMesh* pMesh = Model.m_lpMeshs[i];
			for(int k = 0; k < pMesh->m_lIndices.size(); k++)
			{
				Consume(pMesh->m_lVertices[pMesh->m_lIndices[k]]);
				Consume(pMesh->m_lNormals[pMesh->m_lIndices[k]]);
			}
		}
		std::string Copy = ScratchPath("model-copy.bin");
		Model.WriteBinNE(Copy.c_str());
		CModel Again;
		Again.ReadBinNE(Copy.c_str());
		Again.m_lpMeshs.delete_all();
	}
	Model.m_lpMeshs.delete_all();
}

inline int CountLines(const char* pText)
{
	int Count = 0;
	for(; *pText; pText++)
		Count += *pText == '\n';
	return Count;
}

// Shader file splitting, the GL-free step of compiling a shader file, through
// a file reader as the file manager does. Beyond memory safety it checks the
// promise the compiler's line numbers rely on: both sources have one line per
// file line (when nothing was cut).
inline void FuzzShader(const uint8_t* pData, size_t Size)
{
	using namespace Strativ;
	static SShaderSources s_Sources; // 64 KiB: not on the fuzzer's stack
	std::string Path = ScratchPath("shader.glsl");
	WriteWholeFile(Path, pData, Size);
	CFileReader Reader(Path.c_str());
	if(!Reader.IsReady())
		abort();
	// A NUL byte ends the text GL sees (sources are handed over as C
	// strings), so line counts are only compared for NUL-free files.
	if(SplitShaderFile(Reader, &s_Sources) && memchr(pData, 0, Size) == nullptr)
	{
		int FileLines = 0;
		for(size_t i = 0; i < Size; i++)
			FileLines += pData[i] == '\n' || pData[i] == '\r';
		if(Size > 0 && pData[Size - 1] != '\n' && pData[Size - 1] != '\r')
			FileLines++;
		int VertexLines = CountLines(s_Sources.m_aVertex);
		int FragmentLines = CountLines(s_Sources.m_aFragment);
		if(VertexLines != FragmentLines || VertexLines != FileLines)
		{
			fprintf(stderr, "shader split: %d file lines, %d vertex lines, %d fragment lines\n", FileLines,
				VertexLines, FragmentLines);
			abort();
		}
	}
}

// Material file, read as the file kind does. Without a file manager the
// material names no shader or texture files (those need GL and have targets
// of their own), so this drives the file's reading and its colour.
inline void FuzzMaterial(const uint8_t* pData, size_t Size)
{
	using namespace Strativ;
	std::string Path = ScratchPath("surface.mat");
	WriteWholeFile(Path, pData, Size);
	CFile_Material Material;
	Material.SetFile(CString(Path.c_str()));
	Material.m_pFileManager = nullptr;
	Material.Load();
	Consume(Material.GetColor().a);
}

inline void PngPutU32(std::vector<uint8_t>& Out, uint32_t v)
{
	for(int Shift = 24; Shift >= 0; Shift -= 8)
		Out.push_back((uint8_t)(v >> Shift));
}

inline void PngPutChunk(std::vector<uint8_t>& Out, const char* pType, const uint8_t* pData, size_t Size)
{
	PngPutU32(Out, (uint32_t)Size);
	size_t Start = Out.size();
	Out.insert(Out.end(), pType, pType + 4);
	if(Size)
		Out.insert(Out.end(), pData, pData + Size);
	PngPutU32(Out, (uint32_t)crc32(0L, Out.data() + Start, (uInt)(Out.size() - Start)));
}

// Recomputes every chunk checksum that lies inside the data.
inline void PngRepairChecksums(std::vector<uint8_t>& Data)
{
	size_t Pos = 8;
	while(Pos + 12 <= Data.size())
	{
		size_t Length = ((size_t)Data[Pos] << 24) | ((size_t)Data[Pos + 1] << 16) | ((size_t)Data[Pos + 2] << 8) |
			Data[Pos + 3];
		if(Length > Data.size() - Pos - 12)
			break;
		uint32_t Crc = (uint32_t)crc32(0L, &Data[Pos + 4], (uInt)(Length + 4));
		for(int i = 0; i < 4; i++)
			Data[Pos + 8 + Length + i] = (uint8_t)(Crc >> (24 - 8 * i));
		Pos += 12 + Length;
	}
}

inline void DecodeAndTouch(const uint8_t* pData, size_t Size)
{
	Strativ::SDecodedImage Image;
	if(Strativ::DecodePNGMemory(pData, Size, &Image) != Strativ::PNGLOAD_OK)
		return;
	unsigned Sum = 0;
	size_t Bytes = (size_t)Image.m_Width * Image.m_Height * Image.m_Bpp;
	for(size_t i = 0; i < Bytes; i += 7)
		Sum += Image.m_pPixels[i];
	Consume((float)Sum);
	mem_free(Image.m_pPixels);
}

// PNG textures, the GL-free decoding step of the texture file kinds, three
// ways: the bytes as they are; with every chunk checksum repaired (or nearly
// every mutation would stop at a checksum); and as the recipe of a
// well-formed file whose image data is the input itself, compressed and
// spread over data chunks as the recipe says, so that the row filters and
// sizes behind the zlib stream get exercised too.
inline void FuzzPNG(const uint8_t* pData, size_t Size)
{
	DecodeAndTouch(pData, Size);

	std::vector<uint8_t> Repaired(pData, pData + Size);
	if(Size >= 8)
	{
		PngRepairChecksums(Repaired);
		DecodeAndTouch(Repaired.data(), Size);
	}

	if(Size < 4)
		return;
	static const uint8_t s_aColorTypes[] = {0, 2, 6, 3, 4};
	static const int s_aChannels[] = {1, 3, 4, 1, 2};
	uint32_t Width = 1 + pData[0] % 48, Height = 1 + pData[1] % 48;
	int Kind = pData[2] % 5;
	uint8_t Recipe = pData[3];
	std::vector<uint8_t> Raw(pData + 4, pData + Size);
	if(Recipe & 0x80)
		Raw.resize((size_t)Height * (Width * s_aChannels[Kind] + 1), 0); // exactly the size the header asks
	uLongf Packed = compressBound((uLong)Raw.size());
	std::vector<uint8_t> Compressed(Packed);
	compress2(Compressed.data(), &Packed, Raw.data(), (uLong)Raw.size(), Recipe & 7);
	Compressed.resize(Packed);

	std::vector<uint8_t> File = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
	uint8_t aHeader[13];
	for(int i = 0; i < 4; i++)
	{
		aHeader[i] = (uint8_t)(Width >> (24 - 8 * i));
		aHeader[4 + i] = (uint8_t)(Height >> (24 - 8 * i));
	}
	aHeader[8] = 8;
	aHeader[9] = s_aColorTypes[Kind];
	aHeader[10] = aHeader[11] = aHeader[12] = 0;
	PngPutChunk(File, "IHDR", aHeader, sizeof(aHeader));
	if(Recipe & 0x40)
		PngPutChunk(File, "tEXt", (const uint8_t*)"Comment\0x", 9);
	// Data chunks of (Recipe >> 3 & 7) * 5 bytes (0: all in one), with an
	// empty chunk in front when asked.
	size_t Piece = ((Recipe >> 3) & 7) * 5;
	if(Recipe & 0x20)
		PngPutChunk(File, "IDAT", nullptr, 0);
	for(size_t Pos = 0; Pos < Compressed.size();)
	{
		size_t n = Piece ? std::min(Piece, Compressed.size() - Pos) : Compressed.size();
		PngPutChunk(File, "IDAT", Compressed.data() + Pos, n);
		Pos += n;
	}
	if(Recipe & 0x40)
		PngPutChunk(File, "tIME", (const uint8_t*)"\x07\xe6\x01\x01\x00\x00\x00", 7);
	PngPutChunk(File, "IEND", nullptr, 0);
	DecodeAndTouch(File.data(), File.size());
}

// The music loader reads its fixed path below the working directory, so the
// input goes to that path inside the scratch directory and the loader runs
// from there.
inline void FuzzMusic(const uint8_t* pData, size_t Size)
{
	static bool s_Prepared = false;
	const std::string& Dir = ScratchDir();
	if(!s_Prepared)
	{
		mkdir((Dir + "/content").c_str(), 0700);
		mkdir((Dir + "/content/shared").c_str(), 0700);
		s_Prepared = true;
	}
	WriteWholeFile(Dir + "/content/shared/music.wv", pData, Size);

	char aOldDir[4096];
	if(!getcwd(aOldDir, sizeof(aOldDir)) || chdir(Dir.c_str()) != 0)
		abort();
	demo.SetMusicEnabled(true);
	demo.LoadSound();
	if(chdir(aOldDir) != 0)
		abort();

	// The runtime keeps the decoded track for the whole run; here every
	// input starts from nothing.
	if(demo.m_pSoundData)
	{
		unsigned Sum = 0;
		for(unsigned i = 0; i < demo.m_SoundDataSize; i += 97)
			Sum += demo.m_pSoundData[i];
		Consume((float)Sum);
		mem_free(demo.m_pSoundData);
	}
	demo.m_pSoundData = nullptr;
	demo.m_SoundDataSize = 0;
	demo.m_SoundFrequency = 0;
}

// The timeline file: read with and without a production's template; what
// reads is written back and must read again as the same timeline (the
// writer and the reader are each other's test), every track is evaluated
// around its keys, and a document on the file takes edits, undo and redo,
// and a reload.
inline void EvaluateTimeline(const Strativ::CTimeline& Timeline)
{
	using namespace Strativ;
	const float Bps = Timeline.BeatsPerSecond();
	for(const CTimelineTrack& Track : Timeline.m_lTracks)
	{
		Consume(Track.Evaluate(-1.0f, Bps));
		Consume(Track.Evaluate(1e9f, Bps));
		Consume(Track.Evaluate(NAN, Bps));
		float Start, End;
		if(Track.Window(Bps, &Start, &End))
			Consume(Start + End);
		const size_t Step = Track.m_lKeys.size() / 16 + 1;
		for(size_t k = 0; k < Track.m_lKeys.size(); k += Step)
		{
			const float t = Track.m_lKeys[k].m_Beat / Bps;
			Consume(Track.Evaluate(t, Bps));
			Consume(Track.Evaluate(nextafterf(t, INFINITY), Bps));
			if(k + 1 < Track.m_lKeys.size())
				Consume(Track.Evaluate(0.5f * (t + Track.m_lKeys[k + 1].m_Beat / Bps), Bps));
		}
	}
}

inline const Strativ::CTimeline& FuzzTimelineTemplate()
{
	using namespace Strativ;
	static CTimeline s_Template;
	if(s_Template.m_lTracks.empty())
	{
		s_Template.AddTrack("camera.eye", true, vec3(1.0f, 2.0f, 3.0f));
		s_Template.AddTrack("still.bleed", false)->m_lKeys.push_back(CTimelineKey(32, 1.0f, TIMELINE_INTERP_EASE2));
		s_Template.AddTrack("window.opening", false);
	}
	return s_Template;
}

inline void FuzzTimeline(const uint8_t* pData, size_t Size)
{
	using namespace Strativ;
	const char* pText = (const char*)pData;
	std::string Error, Warnings;
	CTimeline Timeline;
	if(Timeline.Read(pText, Size, &Error, &Warnings))
	{
		EvaluateTimeline(Timeline);
		const std::string Text = Timeline.Write();
		CTimeline Again;
		if(!Again.Read(Text.data(), Text.size(), &Error) || !(Again == Timeline) || Again.Write() != Text)
		{
			fprintf(stderr, "timeline: the written text does not read back the same: %s\n%s\n", Error.c_str(),
				Text.c_str());
			abort();
		}
	}
	else if(Error.compare(0, 5, "line ") != 0)
	{
		fprintf(stderr, "timeline: an error without its line: %s\n", Error.c_str());
		abort();
	}

	CTimeline Templated;
	if(Templated.Read(pText, Size, &Error, &Warnings, &FuzzTimelineTemplate()))
		EvaluateTimeline(Templated);

	// The document on the input as its file: a few edits of every kind (on
	// smaller inputs only: every edit writes the whole file, and the
	// document's paths do not depend on the size).
	if(Size > 16384)
		return;
	std::string Path = ScratchPath("timeline.txt");
	WriteWholeFile(Path, pData, Size);
	CTimelineDocument Document;
	Document.Open(Path.c_str(), FuzzTimelineTemplate());
	const CTimeline& Now = Document.Current();
	if(!Now.m_lTracks.empty())
	{
		const CTimelineTrack& First = Now.m_lTracks.front();
		const std::string Name = First.m_Name;
		const bool bVector = First.m_bVector;
		CTimelineKey Key(7.5f, vec3(0.5f, 0.25f, -1.0f), TIMELINE_INTERP_BEZIER);
		Key.m_OutBeats = 1.0f;
		Document.SetKey(Name.c_str(), Key, bVector, &Error, 1);
		if(!Now.m_lTracks.front().m_lKeys.empty())
		{
			const float Beat = Now.m_lTracks.front().m_lKeys.front().m_Beat;
			Document.MoveKeys(Name.c_str(), {Beat}, 0.25f, vec3(1.0f, 1.0f, 1.0f), &Error, 1);
			Document.DeleteKey(Name.c_str(), Beat + 0.25f, &Error);
		}
		std::vector<std::string> lReversed;
		for(size_t t = Now.m_lTracks.size(); t-- > 0 && lReversed.size() < 64;)
			lReversed.push_back(Now.m_lTracks[t].m_Name);
		Document.SetTrackOrder(lReversed, &Error);
		if(Document.Undo())
			Document.Redo();
		Document.Undo();
	}
	if(Timeline.m_lTracks.size() < 512)
		Document.Replace(Timeline, &Error);
	EvaluateTimeline(Document.Current());
	WriteWholeFile(Path, pData, Size);
	Document.ReloadFromDisk();
	Consume((float)Document.LastError().size());
}

// ---------------------------------------------------------------------------
// The table the regression test walks: directory name below tests/fuzz/ and
// the entry point that reads it.
struct SReader
{
	const char* m_pName;
	void (*m_pfnRun)(const uint8_t* pData, size_t Size);
};

inline const std::vector<SReader>& Readers()
{
	static const std::vector<SReader> s_lReaders = {
		{"lwobject", FuzzLWObject},
		{"lwscene", FuzzLWScene},
		{"envelope", FuzzEnvelope},
		{"motion", FuzzMotion},
		{"pyrel", FuzzPyrel},
		{"container", FuzzContainer},
		{"obj", FuzzObj},
		{"modelcache", FuzzModelCache},
		{"music", FuzzMusic},
		{"shader", FuzzShader},
		{"material", FuzzMaterial},
		{"png", FuzzPNG},
		{"timeline", FuzzTimeline},
	};
	return s_lReaders;
}

} // namespace fuzzreaders

#endif
