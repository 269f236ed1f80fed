// What the readers do with hostile files that the fuzzers turned up, beyond
// not crashing (tests/unit/test_fuzz_regressions.cpp replays the inputs): the
// music loader sizes its buffer by what decodes, not by what the header
// claims; the PNG decoder refuses every damaged file before pnglite sees it
// and still decodes every well-formed one, however its chunks are laid out.
#include <shared/base/system.h>
#include <shared/demosys.h>
#include <strativ/pngdecode.h>

#include <support/scratch_dir.h>
#include <support/png_write.h>
#include <support/wavpack_track.h>

#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace
{

using Strativ::DecodePNGMemory;
using Strativ::SDecodedImage;

// ---------------------------------------------------------------------------
// Music

std::vector<std::string> g_Lines;

void Collect(const char* pLine)
{
	g_Lines.push_back(pLine);
}

class MusicHardening : public ::testing::Test
{
protected:
	CScratchDir m_Scratch{"strativ_music"};

	void SetUp() override
	{
		static bool s_Registered = false;
		if(!s_Registered)
			dbg_logger(Collect);
		s_Registered = true;
		g_Lines.clear();

		ASSERT_TRUE(m_Scratch.MakeDir("content/shared"));
		ASSERT_TRUE(m_Scratch.Enter());
		ResetTrack();
	}

	void TearDown() override
	{
		ResetTrack();
		m_Scratch.Leave();
	}

	static void ResetTrack()
	{
		mem_free(demo.m_pSoundData);
		demo.m_pSoundData = nullptr;
		demo.m_SoundDataSize = 0;
		demo.m_SoundFrequency = 0;
		CDemoBase::SetMusicEnabled(true);
	}

	int LinesContaining(const char* pText) const
	{
		int n = 0;
		for(const std::string& Line : g_Lines)
			n += Line.find(pText) != std::string::npos;
		return n;
	}
};

// Long enough that decoding runs in several pieces and the buffer grows
// twice; every frame must land in its place.
TEST_F(MusicHardening, ALongTrackDecodesWholeAcrossPieces)
{
	const int Frames = 150001;
	ASSERT_TRUE(track::WriteFile("content/shared/music.wv", track::Encode(track::CounterTrack(Frames))));
	EXPECT_EQ(demo.LoadSound(), 0);
	EXPECT_TRUE(CDemoBase::MusicEnabled());
	ASSERT_EQ(demo.m_SoundDataSize, (unsigned)Frames * 4);
	for(int i = 0; i < Frames; i++)
		ASSERT_EQ(track::CounterFrameAt(demo.m_pSoundData + i * 4), (long)i) << "frame " << i;
	EXPECT_EQ(LinesContaining("frames could be decoded"), 0);
}

// A block header that claims some hundred million frames in a file of a few
// hundred bytes (found by the fuzzer): the loader used to allocate for the
// claim (gigabytes) before decoding anything.
TEST_F(MusicHardening, AHeaderThatClaimsAHugeTrackCostsOnlyWhatDecodes)
{
	std::string Data =
		ReadWholeFile(std::string(TEST_SOURCE_DIR) + "/tests/fuzz/regressions/music/claims_268M_frames.wv");
	ASSERT_FALSE(Data.empty());
	ASSERT_TRUE(track::WriteFile("content/shared/music.wv", Data));

	int Before = mem_stats()->allocated;
	EXPECT_EQ(demo.LoadSound(), 0);
	EXPECT_LT(mem_stats()->allocated - Before, 1 << 20);
	EXPECT_LT(demo.m_SoundDataSize, 1u << 20);
	EXPECT_EQ(LinesContaining("frames could be decoded"), 1);
}

// ---------------------------------------------------------------------------
// PNG

std::vector<unsigned char> Ramp(size_t Bytes)
{
	std::vector<unsigned char> Pixels(Bytes);
	for(size_t i = 0; i < Bytes; i++)
		Pixels[i] = (unsigned char)(i * 37 + 11);
	return Pixels;
}

typedef std::vector<unsigned char> Bytes;

struct SChunk
{
	std::string m_Type;
	Bytes m_Data;
};

// Splits a file made by the PNG writer into its chunks (signature dropped).
std::vector<SChunk> Chunks(const Bytes& File)
{
	std::vector<SChunk> lChunks;
	size_t Pos = 8;
	while(Pos + 12 <= File.size())
	{
		size_t Length = ((size_t)File[Pos] << 24) | (File[Pos + 1] << 16) | (File[Pos + 2] << 8) | File[Pos + 3];
		SChunk Chunk;
		Chunk.m_Type.assign((const char*)&File[Pos + 4], 4);
		Chunk.m_Data.assign(File.begin() + Pos + 8, File.begin() + Pos + 8 + Length);
		lChunks.push_back(Chunk);
		Pos += 12 + Length;
	}
	return lChunks;
}

Bytes Assemble(const std::vector<SChunk>& lChunks)
{
	Bytes File = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
	for(const SChunk& Chunk : lChunks)
		testpng::PutChunk(File, Chunk.m_Type.c_str(), Chunk.m_Data);
	return File;
}

const int W = 5, H = 3;

std::vector<SChunk> Rgb5x3()
{
	return Chunks(testpng::Encode(W, H, testpng::RGB, 8, Ramp(W * H * 3)));
}

// Image data compressed from the given raw rows (filter bytes included).
Bytes Deflate(const Bytes& Raw)
{
	uLongf Size = compressBound((uLong)Raw.size());
	Bytes Out(Size);
	compress2(Out.data(), &Size, Raw.data(), (uLong)Raw.size(), 9);
	Out.resize(Size);
	return Out;
}

Bytes RawRows(unsigned char FilterOfLastRow)
{
	Bytes Raw;
	Bytes Pixels = Ramp(W * H * 3);
	for(int y = 0; y < H; y++)
	{
		Raw.push_back(y == H - 1 ? FilterOfLastRow : 0);
		Raw.insert(Raw.end(), Pixels.begin() + y * W * 3, Pixels.begin() + (y + 1) * W * 3);
	}
	return Raw;
}

int Decode(const Bytes& File, SDecodedImage* pImage)
{
	return DecodePNGMemory(File.data(), File.size(), pImage);
}

// Layouts that the format allows and pnglite alone mishandles: all decode to
// the same pixels.
TEST(PngHardening, EveryWellFormedLayoutDecodesToTheSamePixels)
{
	const Bytes Expected = Ramp(W * H * 3);
	std::vector<SChunk> Base = Rgb5x3(); // IHDR, IDAT, IEND
	ASSERT_EQ(Base.size(), 3u);
	const Bytes Data = Base[1].m_Data;

	struct SCase
	{
		const char* m_pName;
		std::vector<SChunk> m_lChunks;
	};
	Bytes Padded = Data;
	Padded.insert(Padded.end(), {1, 2, 3}); // bytes after the end of the stream
	std::vector<SCase> lCases = {
		{"one data chunk", Base},
		{"data split in three, an empty chunk among them",
			{Base[0], {"IDAT", Bytes(Data.begin(), Data.begin() + 4)}, {"IDAT", {}},
				{"IDAT", Bytes(Data.begin() + 4, Data.begin() + 9)}, {"IDAT", Bytes(Data.begin() + 9, Data.end())},
				Base[2]}},
		{"ancillary chunks before and after the data",
			{Base[0], {"gAMA", {0, 0, 0xb1, 0x8f}}, Base[1], {"tEXt", {'I', 'D', 'A', 'T', 0, 'x'}}, Base[2]}},
		{"bytes after the end of the stream", {Base[0], {"IDAT", Padded}, Base[2]}},
	};
	for(const SCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pName);
		SDecodedImage Image;
		ASSERT_EQ(Decode(Assemble(Case.m_lChunks), &Image), Strativ::PNGLOAD_OK);
		EXPECT_EQ(Image.m_Width, W);
		EXPECT_EQ(Image.m_Height, H);
		EXPECT_EQ(Image.m_Bpp, 3);
		EXPECT_EQ(Bytes(Image.m_pPixels, Image.m_pPixels + W * H * 3), Expected);
		mem_free(Image.m_pPixels);
	}
}

// Damaged files, each with valid checksums where it has any (a checksum is
// no protection against a file made to hurt): refused before pnglite, with
// the result code the loaders turn into their log line.
TEST(PngHardening, DamagedFilesAreRefusedBeforeDecoding)
{
	std::vector<SChunk> Base = Rgb5x3();
	const Bytes Good = Assemble(Base);
	const Bytes Data = Base[1].m_Data;

	auto With = [&](int Index, const SChunk& Chunk) {
		std::vector<SChunk> l = Base;
		l[Index] = Chunk;
		return Assemble(l);
	};
	auto HeaderWith = [&](int Offset, unsigned char Value) {
		SChunk Header = Base[0];
		Header.m_Data[Offset] = Value;
		return With(0, Header);
	};
	Bytes PresetDictionary = Data;
	PresetDictionary[1] = 0xbb; // 0x78 0xbb: FDICT set, header check still valid
	Bytes BrokenStream = Data;
	BrokenStream[2] ^= 0xff;
	BrokenStream[3] ^= 0x5a;
	Bytes WrongChecksum = Good;
	WrongChecksum[Good.size() - 13] ^= 1; // last byte of the data chunk's CRC
	Bytes LengthPastEnd = Good;
	LengthPastEnd[33] = 0x7f; // data chunk length high byte
	const Bytes Rows = RawRows(0);

	struct SCase
	{
		const char* m_pName;
		Bytes m_File;
		int m_Result;
	};
	const int Open = Strativ::PNGLOAD_OPEN_FAILED, Format = Strativ::PNGLOAD_INVALID_FORMAT,
			  Damaged = Strativ::PNGLOAD_DECODE_FAILED;
	std::vector<SCase> lCases = {
		{"empty", {}, Open},
		{"signature only", Bytes(Good.begin(), Good.begin() + 8), Open},
		{"cut inside the header", Bytes(Good.begin(), Good.begin() + 30), Open},
		{"width 0", HeaderWith(3, 0), Format},
		{"width above the limit", HeaderWith(1, 0x40), Format},
		{"depth 16", HeaderWith(8, 16), Format},
		{"palette", HeaderWith(9, 3), Format},
		{"interlaced", HeaderWith(12, 1), Format},
		{"unknown compression", HeaderWith(10, 1), Open},
		{"preset dictionary stream", With(1, {"IDAT", PresetDictionary}), Damaged},
		{"damaged stream", With(1, {"IDAT", BrokenStream}), Damaged},
		{"stream one row short", With(1, {"IDAT", Deflate(Bytes(Rows.begin(), Rows.end() - 16))}), Damaged},
		{"stream one byte long", With(1, {"IDAT", Deflate([] { Bytes r = RawRows(0); r.push_back(0); return r; }())}),
			Damaged},
		{"row filter 5", With(1, {"IDAT", Deflate(RawRows(5))}), Damaged},
		{"no data chunk", Assemble({Base[0], Base[2]}), Damaged},
		{"no end chunk", Assemble({Base[0], Base[1]}), Damaged},
		{"second header", Assemble({Base[0], Base[0], Base[1], Base[2]}), Damaged},
		{"wrong data checksum", WrongChecksum, Damaged},
		{"chunk length past the end", LengthPastEnd, Damaged},
	};
	for(const SCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pName);
		SDecodedImage Image;
		Image.m_pPixels = (unsigned char*)1;
		EXPECT_EQ(Decode(Case.m_File, &Image), Case.m_Result);
		EXPECT_EQ(Image.m_pPixels, nullptr);
	}

	// Every filter type pnglite knows decodes.
	for(unsigned char Filter = 0; Filter <= 4; Filter++)
	{
		SDecodedImage Image;
		EXPECT_EQ(Decode(With(1, {"IDAT", Deflate(RawRows(Filter))}), &Image), Strativ::PNGLOAD_OK) << (int)Filter;
		mem_free(Image.m_pPixels);
	}
}

} // namespace
