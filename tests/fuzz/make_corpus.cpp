// Writes the seed corpora of the fuzz targets: small valid files of every
// kind the readers take, each exercising a different feature of its format.
// The binary forms the engine writes for itself (model cache, compact scene
// form) are made by the engine's own writers.
//
//   make_corpus OUTPUT_DIR     (normally tests/fuzz/corpus; run.sh corpus)
#include <shared/base/system.h>
#include <strativ/lwscene.h>
#include <strativ/model.h>
#include <strativ/stream.h>
#include <strativ/timeline.h>

#include <support/lwo_builder.h>
#include <support/png_write.h>
#include <support/wavpack_track.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

std::string g_Root;

// Writes one seed to OUTPUT_DIR/<reader>/<name>, the layout the regression table and the fuzz
// targets expect. The reader directory is created on every call and an existing one is accepted,
// since mkdir's failure is ignored. Any open or short-write failure ends the whole program with
// status 1, so a partial corpus never passes as complete.
void Put(const char* pReader, const char* pName, const void* pData, size_t Size)
{
	std::string Dir = g_Root + "/" + pReader;
	mkdir(Dir.c_str(), 0755);
	std::string Path = Dir + "/" + pName;
	FILE* pFile = fopen(Path.c_str(), "wb");
	if(!pFile || fwrite(pData, 1, Size, pFile) != Size)
	{
		fprintf(stderr, "cannot write %s\n", Path.c_str());
		exit(1);
	}
	fclose(pFile);
}

void Put(const char* pReader, const char* pName, const std::string& Text)
{
	Put(pReader, pName, Text.data(), Text.size());
}

void Put(const char* pReader, const char* pName, const Bytes& Data)
{
	Put(pReader, pName, Data.data(), Data.size());
}

std::string ReadAll(const std::string& Path)
{
	return ReadWholeFile(Path);
}

// ---------------------------------------------------------------------------
// LightWave objects

Bytes LwoTriangleAndQuad()
{
	// A second surface with a colour, a transparency and a texture block, so the surface reader
	// goes past a bare name.
	LwoData Surf;
	Surf.S0("Red").S0("");
	Surf.Sub("COLR", LwoData().F32(1.0f).F32(0.0f).F32(0.0f).VX(0));
	Surf.Sub("TRAN", LwoData().F32(0.25f).VX(0));
	LwoData Blok;
	Blok.Sub("IMAP", LwoData().S0("\x80"));
	Blok.Sub("VMAP", LwoData().S0("UVs"));
	Surf.Sub("BLOK", Blok);

	// A UV map with an entry for each of the five points, and below it a second map of the same
	// name with a single entry, so both kinds of vertex map reach the reader.
	LwoData VMap;
	VMap.Id("TXUV").U16(2).S0("UVs");
	for(int i = 0; i < 5; i++)
		VMap.VX(i).F32(i * 0.25f).F32(1.0f - i * 0.125f);
	LwoData VMad;
	VMad.Id("TXUV").U16(2).S0("UVs");
	VMad.VX(0).VX(1).F32(0.5f).F32(0.5f);

	LwoData c;
	c.Chunk("TAGS", LwoTags({"Default", "Red"}));
	c.Chunk("LAYR", LwoData().U16(0).U16(0).F32(0).F32(0).F32(0).S0("Layer"));
	// Five points, and faces of three, four and three corners. The tags assign the surfaces by
	// index into the TAGS list, so that both SURF chunks below are used.
	c.Chunk("PNTS", LwoPoints({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}, {2, 2, 2}}));
	c.Chunk("BBOX", LwoData().F32(0).F32(0).F32(0).F32(2).F32(2).F32(2));
	c.Chunk("VMAP", VMap);
	c.Chunk("POLS", LwoFaces({{0, 1, 2}, {0, 2, 3, 4}, {4, 3, 1}}));
	c.Chunk("PTAG", LwoSurfaceTags({{0, 1}, {1, 0}, {2, 1}}));
	c.Chunk("VMAD", VMad);
	c.Chunk("SURF", LwoSurface("Default"));
	c.Chunk("SURF", Surf);
	return LwoForm(c);
}

Bytes LwoTwoLayersLongIndices()
{
	LwoData Faces;
	Faces.Id("FACE");
	Faces.U16(3).VX(0, true).VX(1, true).VX(2, true);
	Faces.U16(0x8003).VX(2).VX(1).VX(0); // flag bits above the count
	Faces.U16(1).VX(0);                  // a one-corner polygon
	// No LAYR chunk, and a second PNTS followed by its own POLS whose indices restart at 0, so
	// indices are relative to the latest point list.
	LwoData c;
	c.Chunk("TAGS", LwoTags({"Odd"}));
	c.Chunk("PNTS", LwoPoints({{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}));
	c.Chunk("POLS", Faces);
	// A curve-type polygon chunk, next to the face chunks.
	c.Chunk("POLS", LwoData().Id("CURV").U16(2).VX(0).VX(1));
	c.Chunk("PNTS", LwoPoints({{5, 5, 5}, {6, 5, 5}, {5, 6, 5}}));
	c.Chunk("POLS", LwoFaces({{0, 1, 2}}));
	c.Chunk("VMAP", LwoData().Id("MORF").U16(3).S0("Morph").VX(0).F32(1).F32(1).F32(1));
	c.Chunk("SURF", LwoSurface("Odd"));
	c.Chunk("CLIP", LwoData().U32(1).Sub("STIL", LwoData().S0("images/a.png")));
	return LwoForm(c);
}

void MakeLWObjects()
{
	Put("lwobject", "triangle_quad.lwo", LwoTriangleAndQuad());
	Put("lwobject", "two_layers.lwo", LwoTwoLayersLongIndices());
	// The smallest object: points and one face, with no tags, layer or surfaces.
	LwoData c;
	c.Chunk("PNTS", LwoPoints({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
	c.Chunk("POLS", LwoFaces({{0, 1, 2}}));
	Put("lwobject", "bare_triangle.lwo", LwoForm(c));
}

// ---------------------------------------------------------------------------
// Envelopes, scenes and motions

std::string Key(float Value, float Time, int Span, const std::vector<float>& Params = {})
{
	// Builds one "Key" line: value, time and span, then six parameters. Missing parameters are 0
	// and any past the sixth are dropped, e.g. Key(2, 1, 0) gives "  Key 2 1 0 0 0 0 0 0 0".
	char aLine[256];
	float p[6] = {0, 0, 0, 0, 0, 0};
	for(size_t i = 0; i < Params.size() && i < 6; i++)
		p[i] = Params[i];
	snprintf(aLine, sizeof(aLine), "  Key %g %g %d %g %g %g %g %g %g\n", Value, Time, Span, p[0], p[1], p[2], p[3],
		p[4], p[5]);
	return aLine;
}

std::string Envelope(const std::vector<std::string>& Keys, int Pre = 1, int Post = 1)
{
	// Example: Envelope({Key(0, 0, 0), Key(1, 1, 0)}) gives "{ Envelope", "  2", the two key
	// lines, "  Behaviors 1 1" and "}", each ending in a newline.
	std::string s = "{ Envelope\n  " + std::to_string(Keys.size()) + "\n";
	for(const std::string& k : Keys)
		s += k;
	return s + "  Behaviors " + std::to_string(Pre) + " " + std::to_string(Post) + "\n}\n";
}

std::string Const(float v)
{
	// One key at time 0, so the channel holds the same value at every time.
	return Envelope({Key(v, 0, 0)});
}

std::string Channels(const std::vector<std::string>& Envelopes)
{
	// Numbers the channels 0 to n-1 in the order given, each followed by its envelope text.
	std::string s = "NumChannels " + std::to_string(Envelopes.size()) + "\n";
	for(size_t i = 0; i < Envelopes.size(); i++)
		s += "Channel " + std::to_string(i) + "\n" + Envelopes[i];
	return s;
}

std::vector<std::string> Animated()
{
	// Nine channel envelopes with varied spans, tension-style parameters and behaviour pairs,
	// shared by the scene's first object and both motion seeds.
	return {
		Envelope({Key(0, 0, 0, {0.5f, -0.5f, 0.25f}), Key(2, 1, 0), Key(-1, 2.5f, 0, {-0.3f, 0.2f, 0})}, 2, 3),
		Envelope({Key(1, 0, 1, {0, 0, 0, 0.5f, 1}), Key(3, 2, 1, {0, 0, 0, -1, 0.5f})}, 4, 4),
		Envelope({Key(0, 0, 3), Key(5, 1, 3), Key(2, 3, 4)}, 5, 5),
		Envelope({Key(0, 0, 5, {-0.1f, 0, 0.3f, 0.5f}), Key(1.5f, 1, 5, {-0.3f, -0.2f, 0.2f, 0.1f}), Key(0, 2, 2)}, 0, 2),
		Const(0.3f),
		Envelope({Key(0, 1, 0), Key(1, 1.5f, 0)}, 3, 1),
		Const(1),
		Envelope({Key(1, 0, 3), Key(2, 4, 3)}),
		Const(1),
	};
}

// Seeds for the envelope reader alone: some differ in one span from Animated, and it adds an
// envelope with no keys and one with CR LF line ends.
const std::vector<std::string> g_EnvelopeSeeds = {
	Envelope({Key(0, 0, 0), Key(1, 1, 0)}),
	Envelope({Key(0, 0, 0, {0.5f, -0.5f, 0.25f}), Key(2, 1, 0), Key(-1, 2.5f, 0, {-0.3f, 0.2f, 0})}, 2, 3),
	Envelope({Key(1, 0, 1, {0, 0, 0, 0.5f, 1}), Key(3, 2, 2, {0, 0, 0, -1, 0.5f})}, 4, 4),
	Envelope({Key(0, 0, 3), Key(5, 1, 3), Key(2, 3, 4)}, 5, 5),
	Envelope({Key(0, 0, 5, {-0.1f, 0, 0.3f, 0.5f}), Key(1.5f, 1, 5, {-0.3f, -0.2f, 0.2f, 0.1f}), Key(0, 2, 5)}, 0, 2),
	Envelope({Key(7, 0.5f, 0)}, 3, 1),
	"{ Envelope\n  0\n  Behaviors 1 1\n}\n",
	"{ Envelope\r\n  1\r\n  Key 1 0 0 0 0 0 0 0 0\r\n  Behaviors 2 2\r\n}\r\n",
};

std::string SceneText()
{
	// The first object is parented to the null 10000001. The second null declares four channels
	// but gives only one. The second camera reuses the name "Camera", takes its zoom from an
	// envelope and is parented to the object. One plugin block is a master channel and one is
	// unknown. The bone has no motion.
	std::string s = "LWSC\n3\n\nFirstFrame 1\nLastFrame 60\nFramesPerSecond 30\n";
	s += "\nLoadObjectLayer 1 10000000 Objects/ship.lwo\nChangeObject 0\nShowObject 6 2\nObjectMotion\n" +
		Channels(Animated()) + "ParentItem 10000001\nShadowOptions 7\n";
	s += "\nAddNullObject 10000001 Null\nShowObject 6 2\nObjectMotion\n" +
		Channels({Const(0), Const(1), Const(5), Const(0.5f), Const(0), Const(0), Const(1), Const(1), Const(1)});
	s += "\nAddNullObject 10000002 Null\nObjectMotion\nNumChannels 4\nChannel 0\n" + Const(1);
	s += "\nAddLight 20000000\nLightName Sun\nShowLight 0 7\nLightMotion\n" +
		Channels({Const(1), Const(2), Const(3), Const(0), Const(0), Const(0), Const(1), Const(1), Const(1)}) +
		"LightColor 1 1 1\nZoomFactor 3.2\n";
	s += "\nAddCamera 30000000\nCameraName Camera\nShowCamera 1 2\nCameraMotion\n" +
		Channels({Const(0), Const(2), Const(-10), Const(0), Const(0.1f), Const(0)}) +
		"TargetItem 10000001\nHController 1\nPController 1\nBController 1\nZoomFactor 3.2\nApertureHeight 0.015\n";
	s += "\nAddCamera 30000001\nCameraName Camera\nCameraMotion\n" +
		Channels({Const(1), Const(1), Const(1), Envelope({Key(0, 0, 0), Key(3.14f, 2, 0)}), Const(0), Const(0)}) +
		"ZoomFactor (envelope)\n" + Const(2) + "ParentItem 10000000\n";
	s += "\nPlugin MasterHandler 1 LW_MasterChannel\nMCVersion 1\nMCFlags 0\nChannelName \"Fade\"\nChannelValue 0\n" +
		Envelope({Key(0, 0, 3), Key(1, 2, 3)});
	s += "EndPlugin\n\nPlugin MasterHandler 2 SomethingElse\nData 1\nEndPlugin\n";
	s += "\nAddBone\nBoneName Bone\n";
	return s;
}

void MakeScenes()
{
	Put("lwscene", "items.lws", SceneText());
	// Puts a CR before every LF, giving the same scene with CR LF line ends for the converter the
	// scene reader runs behind.
	std::string Crlf;
	for(char c : SceneText())
	{
		if(c == '\n')
			Crlf += '\r';
		Crlf += c;
	}
	Put("lwscene", "items_crlf.lws", Crlf);
	// The second camera targets the first by its item number.
	Put("lwscene", "two_cameras.lws",
		"LWSC\n3\n\nAddCamera 30000000\nCameraName Front\nCameraMotion\n" +
			Channels({Const(0), Const(0), Const(-5), Const(0), Const(0), Const(0)}) +
			"\nAddCamera 30000001\nCameraName FrontLeft\nCameraMotion\n" +
			Channels({Const(-5), Const(0), Const(0), Const(1.57f), Const(0), Const(0)}) + "TargetItem 30000000\n");

	// Eight seeds, written as envelope0.txt to envelope7.txt.
	for(size_t i = 0; i < g_EnvelopeSeeds.size(); i++)
	{
		char aName[32];
		snprintf(aName, sizeof(aName), "envelope%zu.txt", i);
		Put("envelope", aName, g_EnvelopeSeeds[i]);
	}

	std::vector<std::string> Nine = Animated();
	// The first six of the nine envelopes, for a motion file with fewer channels.
	std::vector<std::string> Six(Nine.begin(), Nine.begin() + 6);
	Put("motion", "nine_channels.mot", "LWMO\n3\n\n" + Channels(Nine));
	Put("motion", "six_channels.mot", "LWMO\n3\n\n" + Channels(Six));

	// The compact binary form of each scene, written by the engine.
	const char* apScenes[] = {"items.lws", "two_cameras.lws"};
	for(const char* pScene : apScenes)
	{
		// Reads back the text just written above, so these scenes must be put before this loop
		// runs. A scene that fails to load ends the program.
		std::string Text = ReadAll(g_Root + "/lwscene/" + pScene);
		Strativ::CMemoryReader Reader(Text.data(), (int32)Text.size());
		Strativ::CScene Scene;
		if(!Scene.Load(Reader))
			exit(1);
		// The writer has no bound, so a fixed 1 MiB buffer holds the written scene, and only
		// GetSize() bytes of it are kept.
		std::vector<uint8_t> Buffer(1 << 20);
		Strativ::CMemoryWriter Writer(Buffer.data());
		Scene.WritePyrel(Writer);
		std::string Name = std::string(pScene) + ".pyrel";
		Put("pyrel", Name.c_str(), Buffer.data(), (size_t)Writer.GetSize());
	}
	// A scene that was never loaded, written into 64 bytes, for the smallest compact form.
	Strativ::CScene Empty;
	std::vector<uint8_t> Buffer(64);
	Strativ::CMemoryWriter Writer(Buffer.data());
	Empty.WritePyrel(Writer);
	Put("pyrel", "empty.pyrel", Buffer.data(), (size_t)Writer.GetSize());
}

// ---------------------------------------------------------------------------
// Container text, material files, OBJ, model cache

void MakeTexts()
{
	Put("container", "values.txt",
		"// settings\n"
		"name \"Some text\" ident 12 -3 4.5 -0.25 . (1 2) (1 2 3) (0.5 -1 2.25 1)\n"
		"group {\n"
		"\tinner 1 {\n"
		"\t\tdeep \"x y\"\n"
		"\t}\n"
		"\tcolor (1 0 0 1)\n"
		"}\n"
		"{\n"
		"}\n"
		"after 1.\n");
	Put("container", "written.txt",
		"{\n\tmaterial {\n\t\tcolor (1.000000 1.000000 1.000000 1.000000) \n\t}\n}\n");
	Put("container", "material.txt",
		"material {\n"
		"\tcolor (0.5 0 0 1)\n"
		"\tshader \"content/v/shaders/tst_shader.glsl\"\n"
		"\ttexture0 \"content/shared/title.png\"\n"
		"\tcubetexture1 \"content/cube/\"\n"
		"}\n");

	Put("obj", "quad.obj",
		"# quad\n"
		"o quad\n"
		"v 0 0 0\n"
		"v 1 0 0\n"
		"v 1 1 0\n"
		"v 0 1 0\n"
		"vt 0.5 0.25\n"
		"vn 0 0 1\n"
		"g group\n"
		"usemtl red\n"
		"s 1\n"
		"f 1/1/1 2/1/1 3/1/1\n"
		"f 1// 2// 3// 4//\n"
		"f 1 2 3\n");
	Put("obj", "octagon.obj",
		"v 1 0 0\r\nv 0.7 0.7 0\r\nv 0 1 0\r\nv -0.7 0.7 0\r\nv -1 0 0\r\nv -0.7 -0.7 0\r\n"
		"v 0 -1 0\r\nv 0.7 -0.7 0\r\nf 1/1 2/2 3/3 4/4 5/5 6/6 7/7 8/8\r\n");

	// Model caches written by the engine from the object seeds.
	const char* apObjects[] = {"triangle_quad.lwo", "bare_triangle.lwo"};
	for(const char* pObject : apObjects)
	{
		// Converts the object seeds, so MakeLWObjects must run before this. A failed read ends the
		// program, and the meshes are freed after each write.
		Strativ::CModel Model;
		std::string Source = g_Root + "/lwobject/" + pObject;
		if(!Model.Read(Source.c_str()))
			exit(1);
		std::string Dir = g_Root + "/modelcache";
		mkdir(Dir.c_str(), 0755);
		std::string Name = Dir + "/" + pObject + ".bin";
		Model.WriteBinNE(Name.c_str());
		Model.m_lpMeshs.delete_all();
	}
	Strativ::CModel Empty;
	// A model with no meshes, for the empty cache form.
	Empty.WriteBinNE((g_Root + "/modelcache/empty.bin").c_str());
}

// ---------------------------------------------------------------------------
// PNG textures and material files

std::vector<unsigned char> Ramp(size_t Bytes)
{
	std::vector<unsigned char> Pixels(Bytes);
	// A byte pattern that is the same on every run: i*37+11 kept to its low byte, e.g. 11, 48, 85,
	// and 14 at i = 7.
	for(size_t i = 0; i < Bytes; i++)
		Pixels[i] = (unsigned char)(i * 37 + 11);
	return Pixels;
}

void MakeImages()
{
	// Pixel bytes are width × height × channels × bytes per channel, e.g. 5×3×3 = 45 for RGB and
	// 2×2×3×2 = 24 for 16-bit RGB.
	Put("png", "grey_3x2.png", testpng::Encode(3, 2, testpng::GREY, 8, Ramp(6)));
	Put("png", "rgb_5x3.png", testpng::Encode(5, 3, testpng::RGB, 8, Ramp(45)));
	Put("png", "rgba_4x4.png", testpng::Encode(4, 4, testpng::RGBA, 8, Ramp(64)));
	// Kinds the loader refuses.
	Put("png", "palette_2x2.png", testpng::Encode(2, 2, testpng::PALETTE, 8, Ramp(4)));
	Put("png", "interlaced_4x4.png", testpng::Encode(4, 4, testpng::RGBA, 8, Ramp(64), true));
	Put("png", "rgb16_2x2.png", testpng::Encode(2, 2, testpng::RGB, 16, Ramp(24)));
	Put("png", "grey_alpha_2x2.png", testpng::Encode(2, 2, testpng::GREY_ALPHA, 8, Ramp(8)));

	// Image data spread over three chunks with ancillary chunks around them.
	std::vector<unsigned char> Whole = testpng::Encode(6, 2, testpng::RGB, 8, Ramp(36));
	// The offsets follow the PNG layout with the data chunk right after the header chunk. The
	// 8-byte signature comes first, then the header chunk's length and type, so its 13 data bytes
	// sit at 16 to 28. With its checksum it ends at 32, the next chunk's length is at 33 to 36 and
	// its data starts at 41.
	std::vector<unsigned char> Header(Whole.begin() + 16, Whole.begin() + 29);
	size_t DataLength = ((size_t)Whole[33] << 24) | (Whole[34] << 16) | (Whole[35] << 8) | Whole[36];
	std::vector<unsigned char> Data(Whole.begin() + 41, Whole.begin() + 41 + DataLength);
	std::vector<unsigned char> Split = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
	testpng::PutChunk(Split, "IHDR", Header);
	testpng::PutChunk(Split, "gAMA", {0, 0, 0xb1, 0x8f});
	// The last chunk takes the remainder, e.g. 20 bytes split as 6, 6 and 8.
	size_t Third = Data.size() / 3;
	testpng::PutChunk(Split, "IDAT", std::vector<unsigned char>(Data.begin(), Data.begin() + Third));
	testpng::PutChunk(Split, "IDAT", std::vector<unsigned char>(Data.begin() + Third, Data.begin() + 2 * Third));
	testpng::PutChunk(Split, "IDAT", std::vector<unsigned char>(Data.begin() + 2 * Third, Data.end()));
	testpng::PutChunk(Split, "tEXt", {'T', 'i', 't', 'l', 'e', 0, 'x'});
	testpng::PutChunk(Split, "IEND", {});
	Put("png", "split_data_rgb_6x2.png", Split);

	// Recipes for the synthesising pass: width, height, kind, recipe byte,
	// then raw rows (filter byte first).
	Bytes Recipe = {3, 1, 1, 0x80 | 0x40 | (2 << 3) | 6};
	for(int Row = 0; Row < 2; Row++)
	{
		Recipe.push_back((unsigned char)(Row + 1)); // filters 1 (sub) and 2 (up)
		for(int i = 0; i < 12; i++)
			Recipe.push_back((unsigned char)(i * 13 + Row));
	}
	Put("png", "recipe_filters.bin", Recipe);

	Put("material", "colour_only.mat", "material {\n\tcolor (0.5 0 0 1)\n}\n");
	Put("material", "full.mat",
		"// a material\n"
		"material {\n"
		"\tcolor (0.25 0.5 0.75 1)\n"
		"\tshader \"content/v/shaders/tst_shader.glsl\"\n"
		"\ttexture0 \"content/shared/title.png\"\n"
		"\ttexture2 \"content/shared/greets.png\"\n"
		"\tcubetexture2 \"content/cube/\"\n"
		"\tcubetexture7 \"content/cube/\"\n"
		"}\n");
	Put("material", "written_default.mat",
		"{\n\tmaterial {\n\t\tcolor (1.000000 1.000000 1.000000 1.000000) \n\t}\n}\n");
	Put("material", "no_material_scope.mat", "surface {\n\tcolor (1 0 0 1)\n}\n");
}

// ---------------------------------------------------------------------------
// Shader files

void MakeShaders()
{
	// Shared lines before the first marker, then one section per stage.
	Put("shader", "sections.glsl",
		"uniform float time;\n"
		"#vertexshader\n"
		"void main() { gl_Position = ftransform(); }\n"
		"#fragmentshader\n"
		"void main() { gl_FragColor = vec4(time); }\n");
	// CR LF line ends, a marker with trailing space, an upper-case marker, a marker repeated and
	// no newline at the end.
	Put("shader", "crlf_no_final_newline.glsl",
		"varying vec2 uv;\r\n#vertexshader\r\nvoid main() {}\r\n#fragmentshader \r\n#FRAGMENTSHADER\r\n"
		"#fragmentshader\r\nvoid main() {}");
	Put("shader", "no_markers.glsl", "void main()\n{\n}\n\n");
	// One line past the line limit.
	Put("shader", "long_line.glsl", "#fragmentshader\n//" + std::string(4100, 'x') + "\nvoid main() {}\n");
}

// ---------------------------------------------------------------------------
// Music

void MakeMusic()
{
	// Three encodings of the music format: default settings, 128-sample blocks at 22050 Hz, and a
	// single channel holding a constant.
	std::vector<int32_t> Samples = track::CounterTrack(600);
	Put("music", "counter.wv", track::Encode(Samples));
	track::SFormat Blocks;
	Blocks.m_BlockSamples = 128;
	Blocks.m_Rate = 22050;
	Put("music", "blocks.wv", track::Encode(track::CounterTrack(400), Blocks));
	track::SFormat Mono;
	Mono.m_Channels = 1;
	Put("music", "mono.wv", track::Encode(std::vector<int32_t>(200, 7), Mono));
}

// ---------------------------------------------------------------------------
// Timeline files (run.sh adds the shipped content/*/timeline.txt files too)

void MakeTimelines()
{
	// By hand: every interpolation, handles, vectors, comments, loose spacing,
	// keys out of order and two at one beat.
	Put("timeline", "hand.txt",
		"// the show's timeline\n"
		"timeline {\n"
		"\tbpm 103\n"
		"\ttrack \"camera.eye\" {\n"
		"\t\tkey 16 (-8.0 10.0 4.0) ease2\n"
		"\t\tkey 32 (-8.0 10.0 -4.0) ease4\n"
		"\t\tkey 48 (-3 8 5) bezier -2 (0.0 0.0 0.0) 4 (1.5 -0.25 0.0)\n"
		"\t\tkey 64 (15.0 12.0 10.0) step\n"
		"\t}\n"
		"\ttrack \"still.bleed\" {\n"
		"\t\tkey 34 1.2 step\n"
		"\t\tkey 32 0.0 linear // out of order\n"
		"\t\tkey 36 0.5 smooth\n"
		"\t\tkey 38 0.25 ramp\n"
		"\t\tkey 40 1.0 ramp4 0 0.0 0.5 0.1\n"
		"\t\tkey 40 1.0 bezier -0.5 0.0 0.5 0.1\n"
		"\t\tkey 44 -0.0 linear\n"
		"\t}\n"
		"\n"
		"  track \"window.opening\" {\n"
		"    key 0 0.0 step\n"
		"    key 16 1.0 step\n"
		"  }\n"
		"\ttrack \"empty.track\" {\n"
		"\t}\n"
		"}\n"
		"// the end\n");

	// Generated: many tracks and keys of every kind, written by the engine.
	Strativ::CTimeline Large;
	// A fixed-seed generator, so large.txt comes out the same on every run; each call yields 16
	// bits.
	unsigned Seed = 21;
	auto Next = [&Seed]() {
		Seed = Seed * 1103515245u + 12345u;
		return (Seed >> 8) & 0xffff;
	};
	for(int t = 0; t < 48; t++)
	{
		char aName[64];
		snprintf(aName, sizeof(aName), "group%d.track_%d", t % 7, t);
		// Tracks 0, 5, 10 and so on up to 45 are vector tracks, ten in all, and the names spread
		// over seven groups.
		Strativ::CTimelineTrack* pTrack = Large.AddTrack(aName, t % 5 == 0);
		float Beat = (float)(Next() % 16);
		for(int k = 0; k < 30; k++)
		{
			// Next() lies in 0 to 65535, so v lies in -128 to just under 128.
			const float v = (float)((int)Next() - 32768) / 256.0f;
			Strativ::CTimelineKey Key(Beat, vec3(v, v * 0.5f, -v), (int)(Next() % Strativ::NUM_TIMELINE_INTERPS));
			// Bezier keys and every seventh key (k = 0, 7, 14, 21 and 28) get in and out handles.
			if(Key.m_Interp == Strativ::TIMELINE_INTERP_BEZIER || k % 7 == 0)
			{
				Key.m_InBeats = -(float)(Next() % 8) / 4.0f;
				Key.m_InValue = vec3(v / 3.0f, 0.0f, 0.1f);
				Key.m_OutBeats = (float)(Next() % 8) / 4.0f;
				Key.m_OutValue = vec3(-v / 7.0f, 0.3f, 0.0f);
			}
			pTrack->m_lKeys.push_back(Key);
			// Each step is at least 0.25 and at most 4.1875 beats, so the keys of a track have
			// strictly increasing beats.
			Beat += 0.25f + (float)(Next() % 64) / 16.0f;
		}
	}
	// Written by the engine's own writer, so the seed is text in the form the reader round-trips.
	Put("timeline", "large.txt", Large.Write());
}

} // namespace

int main(int argc, char** argv)
{
	if(argc != 2)
	{
		fprintf(stderr, "usage: make_corpus OUTPUT_DIR\n");
		return 2;
	}
	g_Root = argv[1];
	// Only the last path part is created, and an existing directory is accepted.
	mkdir(g_Root.c_str(), 0755);
	// Objects come before texts because the model caches are converted from the written object
	// files.
	MakeLWObjects();
	MakeScenes();
	MakeTexts();
	MakeTimelines();
	MakeShaders();
	MakeImages();
	MakeMusic();
	return 0;
}
