// PNG decoding for textures. pnglite does the decoding, but only after the
// whole file has passed the checks below: pnglite follows chunk lengths
// without looking, takes its own error path on a zlib stream that fails
// (printing a null message for one that wants a preset dictionary, which
// crashes), mishandles empty or scattered data chunks and chunks after the
// data, and leaves the rest of its buffer unset when the stream is short.
// So the engine checks the signature, every chunk against the file size, the
// header fields and checksums, then inflates the image data once without
// keeping it, to know that it is one complete zlib stream of exactly the
// size the header promises with a valid filter byte on every row. pnglite
// then gets a cleaned copy: the header, all image data in one chunk, the end.
#include <strativ/pngdecode.h>

#include <pnglite.h>
#include <zlib.h>

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <vector>

namespace Strativ
{

namespace
{

const unsigned char gs_aSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Largest file taken; keeps every offset and length inside pnglite's 32-bit
// counters (a stored, uncompressed image of the largest size stays below).
const size_t PNG_MAX_FILE_SIZE = (size_t)INT_MAX;

inline unsigned GetU32(const unsigned char* p)
{
	return ((unsigned)p[0] << 24) | ((unsigned)p[1] << 16) | ((unsigned)p[2] << 8) | (unsigned)p[3];
}

inline void PutU32(unsigned char* p, unsigned v)
{
	p[0] = (unsigned char)(v >> 24);
	p[1] = (unsigned char)(v >> 16);
	p[2] = (unsigned char)(v >> 8);
	p[3] = (unsigned char)v;
}

inline bool IsType(const unsigned char* p, const char* pType)
{
	return memcmp(p, pType, 4) == 0;
}

unsigned ChunkCrc(const unsigned char* pTypeAndData, size_t Length)
{
	uLong Crc = crc32(0L, Z_NULL, 0);
	// zlib takes lengths as uInt; a chunk is at most 2^31 - 1 bytes.
	return (unsigned)crc32(Crc, pTypeAndData, (uInt)(4 + Length));
}

// Inflates the image data without keeping it. True when it is one complete
// zlib stream producing exactly Expected bytes whose every row starts with a
// filter type 0..4; *pUsed is the length of the stream (bytes after its end
// are not part of it). The output is given out in pieces that end exactly at
// Expected, so the stream meets the same end of buffer as in pnglite.
bool CheckImageData(const unsigned char* pData, size_t Size, size_t Expected, size_t RowBytes, size_t* pUsed)
{
	z_stream Stream;
	memset(&Stream, 0, sizeof(Stream));
	if(inflateInit(&Stream) != Z_OK)
		return false;

	static unsigned char s_aScratch[65536];
	size_t Produced = 0;
	size_t NextFilter = 0;
	bool Ok = true;
	int Result = Z_OK;
	Stream.next_in = (Bytef*)pData;
	Stream.avail_in = (uInt)Size;
	while(Ok)
	{
		size_t Room = Expected - Produced;
		if(Room > sizeof(s_aScratch))
			Room = sizeof(s_aScratch);
		Stream.next_out = s_aScratch;
		Stream.avail_out = (uInt)Room;
		Result = inflate(&Stream, Z_SYNC_FLUSH);
		size_t Got = Room - Stream.avail_out;
		for(; NextFilter < Produced + Got; NextFilter += RowBytes)
		{
			if(s_aScratch[NextFilter - Produced] > 4)
				Ok = false;
		}
		Produced += Got;
		if(Result == Z_STREAM_END)
			break;
		// No progress left (input used up or output full) or a damaged stream.
		if(Result != Z_OK || (Got == 0 && Room > 0))
			Ok = false;
		if(Room == 0 && Result == Z_OK)
			Ok = false; // more output than the header allows
	}
	*pUsed = Size - Stream.avail_in;
	inflateEnd(&Stream);
	return Ok && Result == Z_STREAM_END && Produced == Expected;
}

struct SMemoryCursor
{
	const unsigned char* m_pData;
	size_t m_Size;
	size_t m_Pos;
};

// pnglite's read callback: Numel elements of Size bytes; a null Output skips.
unsigned ReadFromMemory(void* pOutput, size_t Size, size_t Numel, void* pUser)
{
	SMemoryCursor* pCursor = (SMemoryCursor*)pUser;
	if(Size == 0)
		return 0;
	size_t Left = (pCursor->m_Size - pCursor->m_Pos) / Size;
	size_t Count = Numel < Left ? Numel : Left;
	if(pOutput)
		memcpy(pOutput, pCursor->m_pData + pCursor->m_Pos, Count * Size);
	pCursor->m_Pos += Count * Size;
	return (unsigned)Count;
}

} // namespace

int DecodePNGMemory(const unsigned char* pData, size_t Size, SDecodedImage* pImage)
{
	pImage->m_pPixels = 0;
	pImage->m_Width = 0;
	pImage->m_Height = 0;
	pImage->m_Bpp = 0;

	// Signature, then the header chunk: length 13, "IHDR", 13 bytes, CRC.
	if(Size < 8 + 25 || Size > PNG_MAX_FILE_SIZE || memcmp(pData, gs_aSignature, 8) != 0)
		return PNGLOAD_OPEN_FAILED;
	const unsigned char* pHeader = pData + 8;
	if(GetU32(pHeader) != 13 || !IsType(pHeader + 4, "IHDR") || ChunkCrc(pHeader + 4, 13) != GetU32(pHeader + 21))
		return PNGLOAD_OPEN_FAILED;

	unsigned Width = GetU32(pHeader + 8);
	unsigned Height = GetU32(pHeader + 12);
	unsigned Depth = pHeader[16];
	unsigned ColorType = pHeader[17];
	unsigned Compression = pHeader[18];
	unsigned Filter = pHeader[19];
	unsigned Interlace = pHeader[20];
	int Bpp = ColorType == PNG_GREYSCALE ? 1 : ColorType == PNG_TRUECOLOR ? 3
		: ColorType == PNG_TRUECOLOR_ALPHA                                ? 4
																		  : 0;
	if(Depth != 8 || Bpp == 0 || Interlace != 0 || Width < 1 || Height < 1 || Width > PNG_MAX_SIDE ||
		Height > PNG_MAX_SIDE)
		return PNGLOAD_INVALID_FORMAT;
	if(Compression != 0 || Filter != 0)
		return PNGLOAD_OPEN_FAILED;

	// Every chunk up to the end chunk must lie inside the file; the image
	// data chunks are collected in order and their checksums checked.
	std::vector<unsigned char> Idat;
	size_t Pos = 8 + 25;
	bool SawEnd = false;
	while(!SawEnd)
	{
		if(Size - Pos < 12)
			return PNGLOAD_DECODE_FAILED;
		size_t Length = GetU32(pData + Pos);
		if(Length > Size - Pos - 12)
			return PNGLOAD_DECODE_FAILED;
		const unsigned char* pType = pData + Pos + 4;
		if(IsType(pType, "IDAT"))
		{
			if(ChunkCrc(pType, Length) != GetU32(pType + 4 + Length))
				return PNGLOAD_DECODE_FAILED;
			Idat.insert(Idat.end(), pType + 4, pType + 4 + Length);
		}
		else if(IsType(pType, "IHDR"))
			return PNGLOAD_DECODE_FAILED;
		else if(IsType(pType, "IEND"))
			SawEnd = true;
		Pos += 12 + Length;
	}

	size_t RowBytes = (size_t)Width * Bpp + 1;
	size_t Expected = RowBytes * Height;
	size_t Used = 0;
	if(Idat.empty() || !CheckImageData(Idat.data(), Idat.size(), Expected, RowBytes, &Used))
		return PNGLOAD_DECODE_FAILED;

	// The copy pnglite reads: signature, header, one data chunk, end chunk.
	std::vector<unsigned char> Clean;
	Clean.reserve(8 + 25 + 12 + Used + 12);
	Clean.insert(Clean.end(), pData, pData + 8 + 25);
	unsigned char aField[4];
	PutU32(aField, (unsigned)Used);
	Clean.insert(Clean.end(), aField, aField + 4);
	size_t TypePos = Clean.size();
	Clean.insert(Clean.end(), {'I', 'D', 'A', 'T'});
	Clean.insert(Clean.end(), Idat.begin(), Idat.begin() + Used);
	PutU32(aField, ChunkCrc(&Clean[TypePos], Used));
	Clean.insert(Clean.end(), aField, aField + 4);
	static const unsigned char s_aEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
	Clean.insert(Clean.end(), s_aEnd, s_aEnd + 12);
	std::vector<unsigned char>().swap(Idat);

	// pnglite allocates through the functions png_init gives it; with
	// none set it would call a null pointer.
	png_init(0, 0);
	SMemoryCursor Cursor = {Clean.data(), Clean.size(), 0};
	png_t Png;
	memset(&Png, 0, sizeof(Png));
	if(png_open_read(&Png, ReadFromMemory, &Cursor) != PNG_NO_ERROR || Png.width != Width || Png.height != Height ||
		Png.bpp != Bpp)
		return PNGLOAD_DECODE_FAILED;

	unsigned char* pPixels =
		(unsigned char*)mem_alloc_debug(__FILE__, __LINE__, (unsigned)((size_t)Width * Height * Bpp), 1);
	int Result = png_get_data(&Png, pPixels);
	if(Result != PNG_NO_ERROR)
	{
		mem_free(pPixels);
		return PNGLOAD_DECODE_FAILED;
	}

	pImage->m_pPixels = pPixels;
	pImage->m_Width = (int)Width;
	pImage->m_Height = (int)Height;
	pImage->m_Bpp = Bpp;
	return PNGLOAD_OK;
}

int DecodePNG(const char* pFilename, SDecodedImage* pImage)
{
	pImage->m_pPixels = 0;
	pImage->m_Width = 0;
	pImage->m_Height = 0;
	pImage->m_Bpp = 0;

	// The file is read whole and closed at once, so a refused file keeps no
	// descriptor (a broken file is retried by the hot reload every quarter
	// of a second).
	FILE* pFile = fopen(pFilename, "rb");
	if(!pFile)
		return PNGLOAD_OPEN_FAILED;
	std::vector<unsigned char> Data;
	bool ReadOk = fseek(pFile, 0, SEEK_END) == 0;
	long Length = ReadOk ? ftell(pFile) : -1;
	if(Length < 0 || (unsigned long)Length > PNG_MAX_FILE_SIZE || fseek(pFile, 0, SEEK_SET) != 0)
		ReadOk = false;
	else
	{
		Data.resize((size_t)Length);
		ReadOk = Length == 0 || fread(Data.data(), 1, (size_t)Length, pFile) == (size_t)Length;
	}
	fclose(pFile);
	if(!ReadOk)
		return PNGLOAD_OPEN_FAILED;
	return DecodePNGMemory(Data.data(), Data.size(), pImage);
}

} // namespace Strativ
