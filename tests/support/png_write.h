// Writes small PNG files for tests, in any colour type, depth and interlace
// flag, so that loaders can be fed exactly the kind of file a test needs
// (including kinds that image tools rarely produce, and truncated ones).
#ifndef TESTS_SUPPORT_PNG_WRITE_H
#define TESTS_SUPPORT_PNG_WRITE_H

#include <zlib.h>

#include <stdio.h>

#include <string>
#include <vector>

namespace testpng
{

enum
{
	GREY = 0,
	RGB = 2,
	PALETTE = 3,
	GREY_ALPHA = 4,
	RGBA = 6,
};

inline int Channels(int ColorType)
{
	switch(ColorType)
	{
	case RGB: return 3;
	case GREY_ALPHA: return 2;
	case RGBA: return 4;
	default: return 1;
	}
}

// Bytes of one row of packed samples (without the filter byte).
inline size_t RowBytes(int Width, int ColorType, int Depth)
{
	return ((size_t)Width * Channels(ColorType) * Depth + 7) / 8;
}

inline void PutU32(std::vector<unsigned char>& Out, unsigned v)
{
	Out.push_back((unsigned char)(v >> 24));
	Out.push_back((unsigned char)(v >> 16));
	Out.push_back((unsigned char)(v >> 8));
	Out.push_back((unsigned char)v);
}

inline void PutChunk(std::vector<unsigned char>& Out, const char* pType, const std::vector<unsigned char>& Data)
{
	PutU32(Out, (unsigned)Data.size());
	size_t Start = Out.size();
	Out.insert(Out.end(), pType, pType + 4);
	Out.insert(Out.end(), Data.begin(), Data.end());
	unsigned Crc = (unsigned)crc32(0L, Out.data() + Start, (uInt)(Out.size() - Start));
	PutU32(Out, Crc);
}

// A whole PNG file. Pixels holds Height rows of RowBytes() bytes each (the
// samples exactly as the file stores them, big-endian for 16 bits); every row
// is written with filter type 0. A palette file gets a grey ramp palette.
inline std::vector<unsigned char> Encode(int Width, int Height, int ColorType, int Depth,
	const std::vector<unsigned char>& Pixels, bool Interlaced = false)
{
	std::vector<unsigned char> Out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

	std::vector<unsigned char> Header;
	PutU32(Header, (unsigned)Width);
	PutU32(Header, (unsigned)Height);
	Header.push_back((unsigned char)Depth);
	Header.push_back((unsigned char)ColorType);
	Header.push_back(0);
	Header.push_back(0);
	Header.push_back(Interlaced ? 1 : 0);
	PutChunk(Out, "IHDR", Header);

	if(ColorType == PALETTE)
	{
		std::vector<unsigned char> Palette;
		for(int i = 0; i < 256; i++)
		{
			Palette.push_back((unsigned char)i);
			Palette.push_back((unsigned char)i);
			Palette.push_back((unsigned char)i);
		}
		PutChunk(Out, "PLTE", Palette);
	}

	size_t Row = RowBytes(Width, ColorType, Depth);
	std::vector<unsigned char> Raw;
	for(int y = 0; y < Height; y++)
	{
		Raw.push_back(0);
		size_t Offset = (size_t)y * Row;
		for(size_t i = 0; i < Row; i++)
			Raw.push_back(Offset + i < Pixels.size() ? Pixels[Offset + i] : 0);
	}
	uLongf Size = compressBound((uLong)Raw.size());
	std::vector<unsigned char> Compressed(Size);
	compress2(Compressed.data(), &Size, Raw.data(), (uLong)Raw.size(), 9);
	Compressed.resize(Size);
	PutChunk(Out, "IDAT", Compressed);
	PutChunk(Out, "IEND", std::vector<unsigned char>());
	return Out;
}

inline bool WriteFile(const std::string& Path, const std::vector<unsigned char>& Bytes)
{
	FILE* f = fopen(Path.c_str(), "wb");
	if(!f)
		return false;
	size_t Written = Bytes.empty() ? 0 : fwrite(Bytes.data(), 1, Bytes.size(), f);
	fclose(f);
	return Written == Bytes.size();
}

inline bool Write(const std::string& Path, int Width, int Height, int ColorType, int Depth,
	const std::vector<unsigned char>& Pixels, bool Interlaced = false)
{
	return WriteFile(Path, Encode(Width, Height, ColorType, Depth, Pixels, Interlaced));
}

// A solid 8-bit RGBA image.
inline bool WriteSolidRGBA(const std::string& Path, int Width, int Height,
	unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
	std::vector<unsigned char> Pixels;
	for(int i = 0; i < Width * Height; i++)
	{
		Pixels.push_back(r);
		Pixels.push_back(g);
		Pixels.push_back(b);
		Pixels.push_back(a);
	}
	return Write(Path, Width, Height, RGBA, 8, Pixels);
}

} // namespace testpng

#endif
