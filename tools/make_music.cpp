// Synthesizes the show's music track and encodes it as WavPack.
//
//   make_music OUTPUT.wv
//
// A small piece in A minor at 103 BPM, 44.1 kHz 16-bit stereo, about 74 s:
//   measures  0-3   intro: pads and a soft arpeggio under the title
//   measures  4-7   kick, hats and bass come in (first sphere section)
//   measures  8-19  the accent pattern (beats 0, 1.5, 2, 2.75) that the sphere
//                   field pulses on, snare on beats 1 and 3
//   measures 15,19,23  build-ups (snare roll, rising noise) into 16, 20, 24
//   measures 20-27  full band with a lead line
//   measures 28-29  closing: pads and arpeggio only
//   measure  30     the ending: a last chord hit that rings out
// Everything is computed from fixed formulas and a fixed noise seed, so every
// run writes the same file.
#include <wavpack/wavpack.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace
{

const int SAMPLE_RATE = 44100;
const double BPM = 103.0;
const double BEAT = 60.0 / BPM;
const double MEASURE = 4.0 * BEAT;
const double LENGTH_SECONDS = 74.0;
const double PI = 3.14159265358979323846;

double BeatTime(double Measure, double Beat) { return (Measure * 4.0 + Beat) * BEAT; }
double MidiToHz(double Note) { return 440.0 * std::pow(2.0, (Note - 69.0) / 12.0); }

// Deterministic white noise in [-1, 1].
class CNoise
{
public:
	explicit CNoise(uint32_t Seed) : m_State(Seed) {}
	double Next()
	{
		m_State = m_State * 1664525u + 1013904223u;
		return (double)(m_State >> 8) / (double)(1u << 23) - 1.0;
	}

private:
	uint32_t m_State;
};

// A stereo mix buffer with a dry bus and an echo send.
struct CMix
{
	std::vector<float> m_Left, m_Right, m_SendLeft, m_SendRight;
	explicit CMix(size_t Frames)
	: m_Left(Frames), m_Right(Frames), m_SendLeft(Frames), m_SendRight(Frames) {}
	size_t Frames() const { return m_Left.size(); }

	void Add(size_t i, double l, double r, double Send = 0.0)
	{
		if(i >= Frames())
			return;
		m_Left[i] += (float)l;
		m_Right[i] += (float)r;
		m_SendLeft[i] += (float)(l * Send);
		m_SendRight[i] += (float)(r * Send);
	}
};

size_t ToFrame(double Seconds) { return (size_t)std::max(0.0, std::floor(Seconds * SAMPLE_RATE)); }

// One-pole low-pass filter.
struct COnePole
{
	double m_Z = 0.0;
	double Process(double x, double Cutoff)
	{
		double a = 1.0 - std::exp(-2.0 * PI * Cutoff / SAMPLE_RATE);
		m_Z += a * (x - m_Z);
		return m_Z;
	}
};

double Saw(double Phase) { return 2.0 * (Phase - std::floor(Phase)) - 1.0; }

void Kick(CMix& Mix, double Start, double Amp)
{
	double Phase = 0.0;
	size_t s = ToFrame(Start);
	for(size_t n = 0; n < ToFrame(0.45); n++)
	{
		double t = (double)n / SAMPLE_RATE;
		double Freq = 46.0 + 120.0 * std::exp(-t * 28.0);
		Phase += 2.0 * PI * Freq / SAMPLE_RATE;
		double v = std::sin(Phase) * std::exp(-t * 6.5) * Amp;
		v += (n < 40 ? (1.0 - n / 40.0) * 0.3 * Amp : 0.0);
		Mix.Add(s + n, v, v);
	}
}

void Snare(CMix& Mix, CNoise& Noise, double Start, double Amp)
{
	size_t s = ToFrame(Start);
	COnePole Body;
	for(size_t n = 0; n < ToFrame(0.28); n++)
	{
		double t = (double)n / SAMPLE_RATE;
		double Crack = Noise.Next();
		double Tone = std::sin(2.0 * PI * 190.0 * t) * std::exp(-t * 30.0);
		double v = (Body.Process(Crack, 6000.0) * 0.7 * std::exp(-t * 16.0) + Tone * 0.5) * Amp;
		Mix.Add(s + n, v * 0.95, v, 0.15);
	}
}

void Hat(CMix& Mix, CNoise& Noise, double Start, double Amp, bool Open, double Pan)
{
	size_t s = ToFrame(Start);
	double Prev = 0.0;
	double Decay = Open ? 11.0 : 70.0;
	for(size_t n = 0; n < ToFrame(Open ? 0.4 : 0.08); n++)
	{
		double t = (double)n / SAMPLE_RATE;
		double x = Noise.Next();
		double v = (x - Prev) * 0.5 * std::exp(-t * Decay) * Amp;
		Prev = x;
		Mix.Add(s + n, v * (1.0 - Pan), v * (1.0 + Pan));
	}
}

void Crash(CMix& Mix, CNoise& Noise, double Start, double Amp)
{
	size_t s = ToFrame(Start);
	double Prev = 0.0;
	for(size_t n = 0; n < ToFrame(2.6); n++)
	{
		double t = (double)n / SAMPLE_RATE;
		double x = Noise.Next();
		double v = (x - Prev) * 0.5 * std::exp(-t * 2.2) * Amp;
		Prev = x;
		Mix.Add(s + n, v * 1.1, v * 0.9, 0.3);
	}
}

// Noise through a rising band: the build-up's swell over Length seconds.
void Riser(CMix& Mix, CNoise& Noise, double Start, double Length, double Amp)
{
	size_t s = ToFrame(Start);
	COnePole Low, High;
	for(size_t n = 0; n < ToFrame(Length); n++)
	{
		double u = (double)n / (Length * SAMPLE_RATE);
		double Cutoff = 300.0 + 7000.0 * u * u;
		double x = Noise.Next();
		double Band = Low.Process(x, Cutoff) - High.Process(x, Cutoff * 0.35);
		double v = Band * Amp * u * u * 2.0;
		double Pan = std::sin(u * 14.0) * 0.4;
		Mix.Add(s + n, v * (1.0 - Pan), v * (1.0 + Pan), 0.2);
	}
}

void Bass(CMix& Mix, double Start, double Length, double Note, double Amp)
{
	size_t s = ToFrame(Start);
	double Freq = MidiToHz(Note);
	COnePole Filter;
	for(size_t n = 0; n < ToFrame(Length); n++)
	{
		double t = (double)n / SAMPLE_RATE;
		double Env = std::min(1.0, t * 200.0) * std::exp(-t * 2.0) * std::min(1.0, (Length - t) * 60.0);
		double Raw = Saw(Freq * t) * 0.6 + std::sin(2.0 * PI * Freq * t) * 0.8;
		double v = Filter.Process(Raw, 250.0 + 1400.0 * std::exp(-t * 12.0)) * Env * Amp;
		Mix.Add(s + n, v, v);
	}
}

// Detuned saws per note, low-passed, with a slow attack: the chord bed.
void Pad(CMix& Mix, double Start, double Length, const std::vector<double>& Notes, double Amp, double Brightness)
{
	size_t s = ToFrame(Start);
	COnePole FilterL, FilterR, FilterL2, FilterR2;
	const double Attack = 0.35, Release = 0.6;
	for(size_t n = 0; n < ToFrame(Length + Release); n++)
	{
		double t = (double)n / SAMPLE_RATE;
		double Env = std::min(1.0, t / Attack);
		if(t > Length)
			Env *= std::max(0.0, 1.0 - (t - Length) / Release);
		double l = 0.0, r = 0.0;
		for(double Note : Notes)
		{
			double f = MidiToHz(Note);
			l += Saw(f * 0.997 * t + 0.1) + Saw(f * 1.004 * t + 0.7);
			r += Saw(f * 1.003 * t + 0.4) + Saw(f * 0.995 * t + 0.2);
		}
		double Cutoff = 500.0 + 1500.0 * Brightness;
		l = FilterL2.Process(FilterL.Process(l, Cutoff), Cutoff);
		r = FilterR2.Process(FilterR.Process(r, Cutoff), Cutoff);
		double Scale = Amp * Env / (double)Notes.size();
		Mix.Add(s + n, l * Scale, r * Scale, 0.25);
	}
}

// A short plucked square-ish note, for the arpeggio and the lead.
void Pluck(CMix& Mix, double Start, double Note, double Amp, double Pan, double Decay, double Send)
{
	size_t s = ToFrame(Start);
	double f = MidiToHz(Note);
	COnePole Filter;
	for(size_t n = 0; n < ToFrame(std::min(1.5, 6.0 / Decay)); n++)
	{
		double t = (double)n / SAMPLE_RATE;
		double Phase = f * t - std::floor(f * t);
		double Raw = (Phase < 0.35 ? 1.0 : -1.0) * 0.5 + Saw(f * 2.001 * t) * 0.2;
		double v = Filter.Process(Raw, 900.0 + 5000.0 * std::exp(-t * 9.0)) * std::exp(-t * Decay) * Amp;
		v *= std::min(1.0, t * 400.0);
		Mix.Add(s + n, v * (1.0 - Pan), v * (1.0 + Pan), Send);
	}
}

// A chord hit on an accent.
void Stab(CMix& Mix, double Start, const std::vector<double>& Notes, double Amp)
{
	size_t s = ToFrame(Start);
	COnePole Filter;
	for(size_t n = 0; n < ToFrame(0.5); n++)
	{
		double t = (double)n / SAMPLE_RATE;
		double v = 0.0;
		for(double Note : Notes)
			v += Saw(MidiToHz(Note + 12.0) * t) + Saw(MidiToHz(Note + 12.0) * 1.006 * t);
		v = Filter.Process(v, 1200.0 + 5000.0 * std::exp(-t * 14.0)) * std::exp(-t * 9.0) * Amp / (double)Notes.size();
		Mix.Add(s + n, v * 0.8, v, 0.35);
	}
}

// The progression, one chord a measure: Am, F, C, G.
const double CHORDS[4][3] = {{57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62}};
const double ROOTS[4] = {33, 29, 36, 31};

std::vector<double> Chord(int Measure)
{
	const double* c = CHORDS[Measure % 4];
	return {c[0], c[1], c[2]};
}

// The lead line over measures 20-27: two-measure phrases of eighth notes
// (a note number, or 0 for a rest).
const double LEAD[2][16] = {
	{76, 0, 74, 72, 0, 69, 72, 74, 72, 0, 69, 67, 69, 0, 0, 0},
	{76, 0, 79, 76, 0, 74, 72, 74, 76, 0, 74, 72, 71, 0, 67, 0},
};

bool InAccentSection(int m) { return m >= 8 && m < 20; }
bool IsBuildUp(int m) { return m == 15 || m == 19 || m == 23; }

void Compose(CMix& Mix)
{
	CNoise Noise(0x5eed1234u);
	const double AccentBeats[4] = {0.0, 1.5, 2.0, 2.75};

	for(int m = 0; m < 30; m++)
	{
		double Start = BeatTime(m, 0);
		bool Drums = m >= 4 && m < 28;
		bool Full = m >= 20 && m < 28;

		// Chord bed everywhere; brighter as the piece goes on.
		double Brightness = m < 4 ? 0.2 + 0.1 * m : (m < 28 ? 0.6 + 0.02 * (m - 4) : 0.5);
		Pad(Mix, Start, MEASURE, Chord(m), m < 4 ? 0.16 : 0.12, Brightness);

		// Sixteenth-note arpeggio, soft in the intro and closing.
		if(m < 4 || m >= 12)
		{
			const double* c = CHORDS[m % 4];
			const int Order[8] = {0, 1, 2, 1, 0, 2, 1, 2};
			for(int i = 0; i < 16; i++)
			{
				double Note = c[Order[i % 8]] + 12.0 + ((i / 8) == 1 ? 12.0 : 0.0);
				double Amp = (m < 4 || m >= 28) ? 0.07 : 0.06;
				Pluck(Mix, Start + i * BEAT / 4.0, Note, Amp, (i % 2) ? 0.5 : -0.5, 10.0, 0.4);
			}
		}

		if(Drums)
		{
			double RootNote = ROOTS[m % 4];
			if(InAccentSection(m))
			{
				for(double b : AccentBeats)
				{
					Kick(Mix, Start + b * BEAT, 0.85);
					Stab(Mix, Start + b * BEAT, Chord(m), 0.12);
					Bass(Mix, Start + b * BEAT, BEAT * 0.45, RootNote + 12.0, 0.35);
				}
			}
			else
			{
				for(int b = 0; b < 4; b++)
				{
					Kick(Mix, Start + b * BEAT, 0.8);
					Bass(Mix, Start + (b + 0.5) * BEAT, BEAT * 0.45, RootNote + (b == 3 ? 24.0 : 12.0), 0.3);
				}
			}
			if(m >= 8)
			{
				Snare(Mix, Noise, Start + 1.0 * BEAT, 0.8);
				if(!IsBuildUp(m))
					Snare(Mix, Noise, Start + 3.0 * BEAT, 0.8);
			}
			for(int i = 0; i < (m >= 8 ? 16 : 8); i++)
			{
				double Step = m >= 8 ? BEAT / 4.0 : BEAT / 2.0;
				bool Off = (m >= 8) ? (i % 4 == 2) : (i % 2 == 1);
				Hat(Mix, Noise, Start + i * Step, Off ? 0.35 : 0.18, Off && m >= 20 && i == 14, (i % 2) ? 0.3 : -0.3);
			}
		}

		if(IsBuildUp(m))
		{
			// Snare roll speeding up over the last two beats, and a rising swell.
			double RollStart = Start + 2.0 * BEAT;
			for(int i = 0; i < 12; i++)
			{
				double Position = 2.0 * BEAT * (1.0 - std::pow(1.0 - i / 12.0, 1.4));
				Snare(Mix, Noise, RollStart + Position, 0.3 + 0.04 * i);
			}
			Riser(Mix, Noise, Start, MEASURE, 0.5);
		}
		if(m == 4 || m == 8 || m == 16 || m == 20 || m == 24)
			Crash(Mix, Noise, Start, m == 4 ? 0.35 : 0.5);

		if(Full)
		{
			const double* Phrase = LEAD[(m / 2) % 2];
			int Half = m % 2;
			for(int i = 0; i < 8; i++)
			{
				double Note = Phrase[Half * 8 + i];
				if(Note > 0.0)
					Pluck(Mix, Start + i * BEAT / 2.0, Note, 0.13, 0.1, 4.0, 0.35);
			}
		}
	}

	// The ending: one last hit on the downbeat of measure 30 that rings out.
	double End = BeatTime(30, 0);
	Kick(Mix, End, 1.0);
	Crash(Mix, Noise, End, 0.6);
	Stab(Mix, End, Chord(0), 0.2);
	Pad(Mix, End, LENGTH_SECONDS - End - 1.5, {45, 57, 60, 64}, 0.2, 0.4);
	Bass(Mix, End, 3.0, ROOTS[0] + 12.0, 0.4);
}

// A feedback echo of three quarters of a beat on the send bus, crossed between
// the channels.
void ApplyEcho(CMix& Mix)
{
	size_t Delay = ToFrame(BEAT * 0.75);
	for(size_t i = Delay; i < Mix.Frames(); i++)
	{
		Mix.m_SendLeft[i] += 0.45f * Mix.m_SendRight[i - Delay];
		Mix.m_SendRight[i] += 0.45f * Mix.m_SendLeft[i - Delay];
	}
	for(size_t i = Delay; i < Mix.Frames(); i++)
	{
		Mix.m_Left[i] += 0.5f * Mix.m_SendLeft[i - Delay];
		Mix.m_Right[i] += 0.5f * Mix.m_SendRight[i - Delay];
	}
}

int32_t ToSample(double v)
{
	double Shaped = std::tanh(v * 1.1) * 0.85;
	double s = std::round(Shaped * 32767.0);
	return (int32_t)std::max(-32768.0, std::min(32767.0, s));
}

void FadeTail(CMix& Mix)
{
	size_t FadeStart = ToFrame(LENGTH_SECONDS - 2.0);
	for(size_t i = FadeStart; i < Mix.Frames(); i++)
	{
		float g = 1.0f - (float)(i - FadeStart) / (float)(Mix.Frames() - FadeStart);
		Mix.m_Left[i] *= g;
		Mix.m_Right[i] *= g;
	}
}

int WriteBlock(void* pFile, void* pData, int32_t Size)
{
	return fwrite(pData, 1, (size_t)Size, (FILE*)pFile) == (size_t)Size;
}

bool Encode(const CMix& Mix, const char* pPath)
{
	FILE* pFile = fopen(pPath, "wb");
	if(!pFile)
	{
		fprintf(stderr, "make_music: cannot create '%s'\n", pPath);
		return false;
	}
	WavpackContext* pContext = WavpackOpenFileOutput(WriteBlock, pFile, nullptr);
	WavpackConfig Config = {};
	Config.bytes_per_sample = 2;
	Config.bits_per_sample = 16;
	Config.channel_mask = 3;
	Config.num_channels = 2;
	Config.sample_rate = SAMPLE_RATE;
	bool Ok = pContext && WavpackSetConfiguration64(pContext, &Config, (int64_t)Mix.Frames(), nullptr) &&
		WavpackPackInit(pContext);

	const size_t Chunk = 4096;
	std::vector<int32_t> Interleaved(Chunk * 2);
	for(size_t Pos = 0; Ok && Pos < Mix.Frames(); Pos += Chunk)
	{
		size_t Count = std::min(Chunk, Mix.Frames() - Pos);
		for(size_t i = 0; i < Count; i++)
		{
			Interleaved[i * 2] = ToSample(Mix.m_Left[Pos + i]);
			Interleaved[i * 2 + 1] = ToSample(Mix.m_Right[Pos + i]);
		}
		Ok = WavpackPackSamples(pContext, Interleaved.data(), (uint32_t)Count);
	}
	Ok = Ok && WavpackFlushSamples(pContext);
	if(!Ok)
		fprintf(stderr, "make_music: encoding failed: %s\n", pContext ? WavpackGetErrorMessage(pContext) : "no context");
	if(pContext)
		WavpackCloseFile(pContext);
	Ok = (fclose(pFile) == 0) && Ok;
	if(!Ok)
		remove(pPath);
	return Ok;
}

} // namespace

int main(int argc, char** argv)
{
	if(argc != 2)
	{
		fprintf(stderr, "usage: make_music OUTPUT.wv\n");
		return 2;
	}
	CMix Mix(ToFrame(LENGTH_SECONDS));
	Compose(Mix);
	ApplyEcho(Mix);
	FadeTail(Mix);
	if(!Encode(Mix, argv[1]))
		return 1;
	printf("make_music: wrote %s (%.1f s, %d Hz, 16-bit stereo, %.0f BPM)\n", argv[1], LENGTH_SECONDS, SAMPLE_RATE, BPM);
	return 0;
}
