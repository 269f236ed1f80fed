// The music's decoding (music_decoder.h): the decoder's reader over an open
// file, the checks of a track's format and the piecewise unpacking.
#include "music_decoder.h"

#include <stdio.h>
#include <string.h>
#include <wavpack/wavpack.h>

#include <climits>

// The decoder's view of the music file, which it passes back as the id.
static IOHANDLE File(void* pId) { return (IOHANDLE)pId; }
static int32_t ReaderRead(void* pId, void* pData, int32_t Count)
{
	if(Count <= 0)
		return 0;
	return (int32_t)io_read(File(pId), pData, (unsigned)Count);
}
static uint32_t ReaderGetPos(void* pId) { return (uint32_t)io_tell(File(pId)); }
static int ReaderSetPosAbs(void* pId, uint32_t Pos) { return io_seek(File(pId), (int)Pos, IOSEEK_START); }
static int ReaderSetPosRel(void* pId, int32_t Delta, int Mode) { return io_seek(File(pId), Delta, Mode); }
// The decoder only ever pushes back the byte it has just read.
static int ReaderPushBack(void* pId, int c) { return io_seek(File(pId), -1, IOSEEK_CUR) == 0 ? c : EOF; }
static uint32_t ReaderGetLength(void* pId)
{
	long Pos = io_tell(File(pId));
	long Length = io_length(File(pId)); // leaves the position at the start
	io_seek(File(pId), (int)Pos, IOSEEK_START);
	return (uint32_t)Length;
}
static int ReaderCanSeek(void*) { return 1; }

// Why a track cannot be played as it stands, or null when it can. The
// decoded track and its 32-bit unpacking buffer are sized in 32-bit byte
// counts: 8 bytes per stereo frame must stay in range.
static const char* UnplayableReason(int NumChannels, int Bits, bool Float, int64 NumFrames, unsigned Rate)
{
	const int64 MaxFrames = (INT_MAX - 64) / 8;
	if(NumChannels != 2 || Bits != 16 || Float)
		return "is not 16-bit stereo";
	if(NumFrames < 0)
		return "does not state its length";
	if(NumFrames > MaxFrames)
		return "is too long";
	if(Rate == 0)
		return "has no sample rate";
	return nullptr;
}

// Unpacks up to Frames stereo frames into 16-bit little-endian samples.
// The frame count is only what the header claims: a few hundred damaged
// bytes can promise hundreds of millions of frames. So the track is unpacked
// a piece at a time and the buffer grows with what really decodes, never
// past the claimed length. Returns the buffer; *pGot receives the frames.
static unsigned char* DecodeFrames(WavpackContext* pContext, unsigned Frames, unsigned* pGot)
{
	const unsigned PieceFrames = 65536;
	int32_t* pUnpacked = (int32_t*)mem_alloc_debug(__FILE__, __LINE__, PieceFrames * 2 * 4, 4);
	unsigned Capacity = Frames < PieceFrames ? Frames : PieceFrames;
	unsigned char* pData = (unsigned char*)mem_alloc_debug(__FILE__, __LINE__, Capacity * 2 * 2 + 4, 4);
	unsigned Got = 0;
	while(Got < Frames)
	{
		unsigned Want = Frames - Got < PieceFrames ? Frames - Got : PieceFrames;
		uint32_t Piece = WavpackUnpackSamples(pContext, pUnpacked, Want);
		if(Piece == 0)
			break;
		if(Piece > Want)
			Piece = Want;
		if(Got + Piece > Capacity)
		{
			unsigned NewCapacity = Capacity > Frames / 2 ? Frames : Capacity * 2;
			if(NewCapacity < Got + Piece)
				NewCapacity = Got + Piece;
			unsigned char* pGrown = (unsigned char*)mem_alloc_debug(__FILE__, __LINE__, NewCapacity * 2 * 2 + 4, 4);
			memcpy(pGrown, pData, Got * 2 * 2);
			mem_free(pData);
			pData = pGrown;
			Capacity = NewCapacity;
		}
		for(unsigned i = 0; i < Piece * 2; i++)
		{
			// Little-endian 16-bit, the low half of each sample.
			unsigned Sample = (unsigned)pUnpacked[i];
			pData[(Got * 2 + i) * 2] = Sample & 0xff;
			pData[(Got * 2 + i) * 2 + 1] = (Sample >> 8) & 0xff;
		}
		Got += Piece;
	}
	mem_free(pUnpacked);
	*pGot = Got;
	return pData;
}

// Opens the decoder on the open music file, or logs and returns null. The
// decoder keeps a pointer to the reader and calls through it while it
// unpacks, so the reader must outlive the context: it is static.
static WavpackContext* OpenDecoder(IOHANDLE File, const char* pName)
{
	static WavpackStreamReader Reader;
	memset(&Reader, 0, sizeof(Reader));
	Reader.read_bytes = ReaderRead;
	Reader.get_pos = ReaderGetPos;
	Reader.set_pos_abs = ReaderSetPosAbs;
	Reader.set_pos_rel = ReaderSetPosRel;
	Reader.push_back_byte = ReaderPushBack;
	Reader.get_length = ReaderGetLength;
	Reader.can_seek = ReaderCanSeek;

	char aError[100] = {0};
	WavpackContext* pContext = WavpackOpenFileInputEx(&Reader, File, nullptr, aError, 0, 0);
	if(!pContext)
	{
		dbg_msg("demo", "failed to load music, lol");
		// The decoder's reasons end in an exclamation mark.
		int Len = (int)strlen(aError);
		while(Len > 0 && (aError[Len - 1] == '!' || aError[Len - 1] == '.'))
			aError[--Len] = 0;
		dbg_msg("demo", "music '%s' cannot be read: %s; playing without music", pName,
			aError[0] ? aError : "not a WavPack file");
	}
	return pContext;
}

bool CMusicDecoder::Decode(IOHANDLE File, const char* pName, CTrack* pTrack)
{
	WavpackContext* pContext = OpenDecoder(File, pName);
	if(!pContext)
		return false;

	int64 NumFrames = WavpackGetNumSamples64(pContext);
	unsigned Rate = WavpackGetSampleRate(pContext);
	int NumChannels = WavpackGetNumChannels(pContext);
	int Bits = WavpackGetBitsPerSample(pContext);
	bool Float = (WavpackGetMode(pContext) & MODE_FLOAT) != 0;

	if(const char* pWhy = UnplayableReason(NumChannels, Bits, Float, NumFrames, Rate))
	{
		dbg_msg("demo", "music '%s' %s (%d channels, %d bits%s, %lld frames at %u Hz): playing without music",
			pName, pWhy, NumChannels, Bits, Float ? " float" : "", NumFrames, Rate);
		WavpackCloseFile(pContext);
		return false;
	}

	unsigned Frames = (unsigned)NumFrames;
	unsigned Got = 0;
	pTrack->m_Frequency = Rate;
	pTrack->m_pData = DecodeFrames(pContext, Frames, &Got);
	pTrack->m_Size = Got * 4;
	if(Got < Frames)
		dbg_msg("demo", "music '%s': only %u of %u frames could be decoded", pName, Got, Frames);
	WavpackCloseFile(pContext);
	return true;
}
