// PNG decoding for textures, without GL: the file is checked completely by
// the engine before pnglite sees it, because pnglite trusts what it reads
// (chunk lengths, the zlib stream, its own error paths) and is not ours to
// fix.
#ifndef STRATIV_PNGDECODE_H
#define STRATIV_PNGDECODE_H

#include <shared/base/system.h>

#include <stddef.h>

namespace Strativ
{

enum
{
	// Largest side accepted, so that the pixel buffer (at most 1 GiB) and
	// every size computed from it stay far inside 32 bits.
	PNG_MAX_SIDE = 16384,
};

enum
{
	PNGLOAD_OK = 0,
	PNGLOAD_OPEN_FAILED,    // missing file, not a PNG, damaged header
	PNGLOAD_INVALID_FORMAT, // a PNG of a kind the engine does not take
	PNGLOAD_DECODE_FAILED,  // damaged image data
};

struct SDecodedImage
{
	unsigned char* m_pPixels; // mem_alloc_debug block, the caller frees it
	int m_Width;
	int m_Height;
	int m_Bpp; // 1 grey, 3 RGB, 4 RGBA
};

// Opens and decodes one PNG file into 8-bit grey, RGB or RGBA pixels, rows
// in file order. Everything else (palette, grey with alpha, other depths,
// interlaced) is PNGLOAD_INVALID_FORMAT. Nothing is logged; the callers
// report the result.
int DecodePNG(const char* pFilename, SDecodedImage* pImage);

// The same on a file already in memory.
int DecodePNGMemory(const unsigned char* pData, size_t Size, SDecodedImage* pImage);

} // namespace Strativ

#endif
