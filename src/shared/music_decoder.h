// The music's decoding: a WavPack file unpacked whole into interleaved signed
// 16-bit little-endian stereo, the form the audio callback hands out. Any
// fault is said in a log line and gives no track; the runtime then plays
// without music, the clock following the wall clock.
//
// A class of its own because the decoder's reader callbacks, its limits and
// its piecewise unpacking have nothing to do with playing the track; the
// runtime (CDemoBase::LoadSound in shared/demosys.cpp) calls it once.
// Tests: tests/unit/test_runtime.cpp (Music), tests/unit/test_reader_hardening.cpp
// (MusicHardening), the fuzz target tests/fuzz/fuzz_music.cpp and its kept
// inputs in tests/unit/test_fuzz_regressions.cpp.
#ifndef SHARED_MUSIC_DECODER_H
#define SHARED_MUSIC_DECODER_H

#include <shared/base/system.h>

class CMusicDecoder
{
public:
	// The decoded track: 4 bytes per stereo frame, allocated with mem_alloc.
	struct CTrack
	{
		unsigned char* m_pData;
		unsigned m_Size; // in bytes
		unsigned m_Frequency;
	};

	// Decodes the open file File, named pName in log lines. False (after
	// the log lines) when it gives no playable track.
	static bool Decode(IOHANDLE File, const char* pName, CTrack* pTrack);
};

#endif
