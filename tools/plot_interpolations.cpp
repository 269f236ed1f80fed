// Draws the timeline's interpolations with the engine's own evaluator, one
// panel per curve, as binary PPM pictures 01.ppm, 02.ppm, ... with their
// labels in labels.txt, one a line; the script plot_interpolations.sh beside
// this file labels and tiles them into docs/interpolations.png.
//
// Every panel shows a track over 6 beats: a key at beat 1 (value 0, the
// interpolation drawn) and a key at beat 5 (value 1), so the curve holds
// its first value before the first key and its last after the last. The
// bezier panels show the keys' handles too.
//
//   plot_interpolations OUTPUT_DIR
#include <strativ/timeline.h>

#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace Strativ;

namespace
{

const int WIDTH = 300;
const int HEIGHT = 210;
const int MARGIN_X = 16;
const float BEATS = 6.0f;
const float VALUE_LOW = -0.35f, VALUE_HIGH = 1.35f;
const float BPS = CTimeline::DEFAULT_BPM / 60.0f;

struct SColor
{
	float r, g, b;
};

class CPicture
{
public:
	CPicture() : m_aPixels(WIDTH * HEIGHT, SColor{1.0f, 1.0f, 1.0f}) {}

	static float X(float Beat) { return MARGIN_X + Beat / BEATS * (WIDTH - 2 * MARGIN_X); }
	static float Y(float Value)
	{
		return (HEIGHT - 1) - (Value - VALUE_LOW) / (VALUE_HIGH - VALUE_LOW) * (HEIGHT - 1);
	}

	// Covers the pixel by Amount with Color (a pixel keeps its strongest cover).
	void Blend(int x, int y, SColor Color, float Amount)
	{
		if(x < 0 || y < 0 || x >= WIDTH || y >= HEIGHT || Amount <= 0.0f)
			return;
		SColor& P = m_aPixels[y * WIDTH + x];
		Amount = std::min(Amount, 1.0f);
		P.r = std::min(P.r, 1.0f - Amount * (1.0f - Color.r));
		P.g = std::min(P.g, 1.0f - Amount * (1.0f - Color.g));
		P.b = std::min(P.b, 1.0f - Amount * (1.0f - Color.b));
	}

	// An antialiased line Width pixels wide, in pixel coordinates.
	void Line(float x0, float y0, float x1, float y1, float Width, SColor Color)
	{
		const float Half = 0.5f * Width;
		const int Left = (int)floorf(std::min(x0, x1) - Half - 1), Right = (int)ceilf(std::max(x0, x1) + Half + 1);
		const int Top = (int)floorf(std::min(y0, y1) - Half - 1), Bottom = (int)ceilf(std::max(y0, y1) + Half + 1);
		const float dx = x1 - x0, dy = y1 - y0, Length2 = dx * dx + dy * dy;
		for(int y = Top; y <= Bottom; y++)
			for(int x = Left; x <= Right; x++)
			{
				const float px = x + 0.5f, py = y + 0.5f;
				float t = Length2 > 0.0f ? ((px - x0) * dx + (py - y0) * dy) / Length2 : 0.0f;
				t = std::max(0.0f, std::min(1.0f, t));
				const float ex = px - (x0 + t * dx), ey = py - (y0 + t * dy);
				Blend(x, y, Color, Half + 0.5f - sqrtf(ex * ex + ey * ey));
			}
	}

	void Dot(float x, float y, float Radius, SColor Color) { Line(x, y, x, y, 2.0f * Radius, Color); }

	bool Write(const std::string& Path) const
	{
		FILE* pFile = fopen(Path.c_str(), "wb");
		if(!pFile)
			return false;
		fprintf(pFile, "P6\n%d %d\n255\n", WIDTH, HEIGHT);
		for(const SColor& P : m_aPixels)
		{
			const unsigned char aRgb[3] = {(unsigned char)lrintf(P.r * 255.0f), (unsigned char)lrintf(P.g * 255.0f),
				(unsigned char)lrintf(P.b * 255.0f)};
			fwrite(aRgb, 1, 3, pFile);
		}
		return fclose(pFile) == 0;
	}

private:
	std::vector<SColor> m_aPixels;
};

const SColor GRID = {0.86f, 0.86f, 0.86f};
const SColor AXIS = {0.65f, 0.65f, 0.65f};
const SColor CURVE = {0.05f, 0.28f, 0.62f};
const SColor KEY = {0.80f, 0.18f, 0.10f};
const SColor HANDLE = {0.95f, 0.55f, 0.10f};

void DrawGrid(CPicture* pPicture)
{
	for(int Beat = 0; Beat <= (int)BEATS; Beat++)
		pPicture->Line(CPicture::X((float)Beat), 0, CPicture::X((float)Beat), HEIGHT, 1.0f, GRID);
	for(float Value : {0.5f})
		pPicture->Line(0, CPicture::Y(Value), WIDTH, CPicture::Y(Value), 1.0f, GRID);
	for(float Value : {0.0f, 1.0f})
		pPicture->Line(0, CPicture::Y(Value), WIDTH, CPicture::Y(Value), 1.0f, AXIS);
}

// The track drawn as the show evaluates it: in seconds, a thousand points.
void DrawTrack(CPicture* pPicture, const CTimelineTrack& Track)
{
	const int NUM_POINTS = 1200;
	float PrevX = 0.0f, PrevY = 0.0f;
	for(int i = 0; i <= NUM_POINTS; i++)
	{
		const float Beat = BEATS * i / NUM_POINTS;
		const float x = CPicture::X(Beat), y = CPicture::Y(Track.Evaluate(Beat / BPS, BPS).x);
		if(i > 0)
			pPicture->Line(PrevX, PrevY, x, y, 2.6f, CURVE);
		PrevX = x;
		PrevY = y;
	}
	for(const CTimelineKey& Key : Track.m_lKeys)
	{
		const float x = CPicture::X(Key.m_Beat), y = CPicture::Y(Key.m_Value.x);
		if(Key.HasHandles())
		{
			const float InX = CPicture::X(Key.m_Beat + Key.m_InBeats), InY = CPicture::Y(Key.m_Value.x + Key.m_InValue.x);
			const float OutX = CPicture::X(Key.m_Beat + Key.m_OutBeats);
			const float OutY = CPicture::Y(Key.m_Value.x + Key.m_OutValue.x);
			pPicture->Line(InX, InY, x, y, 1.2f, HANDLE);
			pPicture->Line(x, y, OutX, OutY, 1.2f, HANDLE);
			pPicture->Dot(InX, InY, 3.0f, HANDLE);
			pPicture->Dot(OutX, OutY, 3.0f, HANDLE);
		}
		pPicture->Dot(x, y, 4.5f, KEY);
	}
}

CTimelineTrack TwoKeys(int Interp)
{
	CTimelineTrack Track;
	Track.m_Name = "plot";
	Track.m_lKeys = {CTimelineKey(1.0f, 0.0f, Interp), CTimelineKey(5.0f, 1.0f, TIMELINE_INTERP_LINEAR)};
	return Track;
}

} // namespace

int main(int argc, char** argv)
{
	if(argc != 2)
	{
		fprintf(stderr, "usage: plot_interpolations OUTPUT_DIR\n");
		return 2;
	}
	const std::string Dir = argv[1];
	mkdir(Dir.c_str(), 0755);

	struct SPanel
	{
		std::string m_Name;
		CTimelineTrack m_Track;
	};
	std::vector<SPanel> lPanels;
	auto Add = [&](const std::string& Label, const CTimelineTrack& Track) { lPanels.push_back(SPanel{Label, Track}); };
	for(int Interp = 0; Interp < TIMELINE_INTERP_BEZIER; Interp++)
		Add(TimelineInterpName(Interp), TwoKeys(Interp));

	// Flat handles a third of the span long: an ease in and out.
	CTimelineTrack Flat = TwoKeys(TIMELINE_INTERP_BEZIER);
	Flat.m_lKeys[0].m_OutBeats = 1.333f;
	Flat.m_lKeys[1].m_InBeats = -1.333f;
	Add("bezier (flat handles)", Flat);
	// Handles that lean and overshoot: the out handle late and already at the
	// last value, the in handle above it, so the curve overshoots and settles.
	CTimelineTrack Overshoot = TwoKeys(TIMELINE_INTERP_BEZIER);
	Overshoot.m_lKeys[0].m_OutBeats = 2.5f;
	Overshoot.m_lKeys[0].m_OutValue.x = 1.0f;
	Overshoot.m_lKeys[1].m_InBeats = -0.75f;
	Overshoot.m_lKeys[1].m_InValue.x = 0.3f;
	Add("bezier (overshoot)", Overshoot);

	FILE* pLabels = fopen((Dir + "/labels.txt").c_str(), "w");
	if(!pLabels)
	{
		fprintf(stderr, "plot_interpolations: cannot write %s/labels.txt\n", Dir.c_str());
		return 1;
	}
	for(size_t p = 0; p < lPanels.size(); p++)
	{
		CPicture Picture;
		DrawGrid(&Picture);
		DrawTrack(&Picture, lPanels[p].m_Track);
		char aName[32];
		snprintf(aName, sizeof(aName), "/%02d.ppm", (int)p + 1);
		if(!Picture.Write(Dir + aName))
		{
			fprintf(stderr, "plot_interpolations: cannot write %s%s\n", Dir.c_str(), aName);
			fclose(pLabels);
			return 1;
		}
		fprintf(pLabels, "%s\n", lPanels[p].m_Name.c_str());
	}
	return fclose(pLabels) == 0 ? 0 : 1;
}
