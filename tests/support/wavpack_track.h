// Small WavPack tracks for the runtime's tests, made with the WavPack
// library's encoder. Header-only: included only by the tests that need it.
#ifndef TESTS_SUPPORT_WAVPACK_TRACK_H
#define TESTS_SUPPORT_WAVPACK_TRACK_H

#include <wavpack/wavpack.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace track
{

// A stereo track whose every sample frame is different and non-zero, so a
// block of it shows exactly where in the track it came from and can never be
// mistaken for silence. Frame i holds left = i % 30000 + 1, right = i / 30000 + 1.
inline std::vector<int32_t> CounterTrack(int frames)
{
	std::vector<int32_t> s(frames * 2);
	for(int i = 0; i < frames; i++)
	{
		s[i * 2] = i % 30000 + 1;
		s[i * 2 + 1] = i / 30000 + 1;
	}
	return s;
}

// Frame index of the 4-byte little-endian stereo frame at p, or -1 when the
// bytes are not a counter-track frame.
inline long CounterFrameAt(const unsigned char* p)
{
	int l = (int16_t)(p[0] | (p[1] << 8));
	int r = (int16_t)(p[2] | (p[3] << 8));
	if(l < 1 || l > 30000 || r < 1)
		return -1;
	return (long)(r - 1) * 30000 + (l - 1);
}

struct SFormat
{
	int m_Channels = 2;
	int m_Bits = 16;
	int m_Rate = 44100;
	bool m_Float = false;
	int m_BlockSamples = 0; // 0: the encoder's choice
};

inline int AppendBlock(void* id, void* data, int32_t bcount)
{
	static_cast<std::string*>(id)->append(static_cast<const char*>(data), bcount);
	return 1;
}

// Encodes interleaved samples (right-aligned ints, or float bit patterns).
inline std::string Encode(const std::vector<int32_t>& samples, const SFormat& f = SFormat())
{
	std::string out;
	WavpackContext* wpc = WavpackOpenFileOutput(AppendBlock, &out, nullptr);
	WavpackConfig cfg;
	memset(&cfg, 0, sizeof(cfg));
	cfg.num_channels = f.m_Channels;
	cfg.channel_mask = f.m_Channels == 1 ? 4 : 3;
	cfg.sample_rate = f.m_Rate;
	cfg.bits_per_sample = f.m_Bits;
	cfg.bytes_per_sample = (f.m_Bits + 7) / 8;
	if(f.m_Float)
		cfg.float_norm_exp = 127;
	cfg.block_samples = f.m_BlockSamples;
	int64_t frames = (int64_t)samples.size() / f.m_Channels;
	std::vector<int32_t> buf(samples);
	if(!WavpackSetConfiguration64(wpc, &cfg, frames, nullptr) || !WavpackPackInit(wpc) ||
		!WavpackPackSamples(wpc, buf.data(), (uint32_t)frames) || !WavpackFlushSamples(wpc))
		out.clear();
	WavpackCloseFile(wpc);
	return out;
}

inline bool WriteFile(const std::string& path, const std::string& data)
{
	FILE* f = fopen(path.c_str(), "wb");
	if(!f)
		return false;
	bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
	return fclose(f) == 0 && ok;
}

} // namespace track

#endif
