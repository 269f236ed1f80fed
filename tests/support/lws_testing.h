// Helpers for the LightWave scene tests: log capture, scene and envelope text
// builders and in-memory streams.
#ifndef TESTS_SUPPORT_LWS_TESTING_H
#define TESTS_SUPPORT_LWS_TESTING_H

#include <shared/base/system.h>
#include <strativ/lwscene.h>
#include <strativ/stream.h>

#include <support/log_lines.h>

#include <string>
#include <vector>

namespace lws_testing
{

// Collects the log lines written while it lives (through the shared sink).
struct LogCapture
{
	LogCapture() { testlog::Start(); }
	size_t Count(const std::string& Needle) const { return (size_t)testlog::Count(Needle); }
	const std::vector<std::string>& Lines() const { return testlog::Lines(); }
};

// One key line: "Key value time span p0 .. p5".
inline std::string KeyLine(float Value, float Time, int Span = 0, const std::vector<float>& Params = {})
{
	std::string s = "  Key " + std::to_string(Value) + " " + std::to_string(Time) + " " + std::to_string(Span);
	for(int i = 0; i < 6; i++)
		s += " " + std::to_string(i < (int)Params.size() ? Params[i] : 0.0f);
	return s + "\n";
}

// A "{ Envelope ... }" block with the given key lines.
inline std::string EnvelopeBlock(const std::vector<std::string>& Keys, int Pre = 1, int Post = 1)
{
	std::string s = "{ Envelope\n  " + std::to_string(Keys.size()) + "\n";
	for(const std::string& Key : Keys)
		s += Key;
	s += "  Behaviors " + std::to_string(Pre) + " " + std::to_string(Post) + "\n}\n";
	return s;
}

inline std::string ConstEnvelope(float Value)
{
	return EnvelopeBlock({KeyLine(Value, 0.0f)});
}

// The motion part of an item: "<Kind>Motion", the channel count and one
// envelope per channel.
inline std::string MotionBlock(const char* pKind, const std::vector<std::string>& Channels)
{
	std::string s = std::string(pKind) + "Motion\nNumChannels " + std::to_string(Channels.size()) + "\n";
	for(size_t i = 0; i < Channels.size(); i++)
		s += "Channel " + std::to_string(i) + "\n" + Channels[i];
	return s;
}

// Constant channels: position, heading/pitch/bank, scale (9 or 6 of them).
inline std::vector<std::string> ConstChannels(float px, float py, float pz, float h = 0, float p = 0, float b = 0,
	float sx = 1, float sy = 1, float sz = 1, int Count = 9)
{
	std::vector<float> v = {px, py, pz, h, p, b, sx, sy, sz};
	std::vector<std::string> Channels;
	for(int i = 0; i < Count; i++)
		Channels.push_back(ConstEnvelope(v[i]));
	return Channels;
}

inline std::string SceneHeader()
{
	return "LWSC\n3\n\nFirstFrame 1\nLastFrame 60\nFramesPerSecond 30\n";
}

// A null object with constant channels, optionally parented.
inline std::string NullObject(const std::string& Id, const std::string& Name, float px, float py, float pz,
	const std::string& Parent = "", float h = 0, float p = 0, float b = 0, float s = 1)
{
	std::string Text = "\nAddNullObject " + Id + " " + Name + "\nChangeObject 0\nShowObject 6 2\n" +
		MotionBlock("Object", ConstChannels(px, py, pz, h, p, b, s, s, s));
	if(!Parent.empty())
		Text += "ParentItem " + Parent + "\n";
	return Text;
}

inline std::string Camera(const std::string& Id, const std::string& Name, float px, float py, float pz,
	const std::string& Extra = "", float h = 0, float p = 0, float b = 0)
{
	return "\nAddCamera " + Id + "\nCameraName " + Name + "\nShowCamera 1 2\n" +
		MotionBlock("Camera", ConstChannels(px, py, pz, h, p, b, 1, 1, 1, 6)) + Extra;
}

// Loads a scene from text held in memory.
inline bool LoadScene(Strativ::CScene& rScene, const std::string& Text)
{
	Strativ::CMemoryReader Reader(Text.data(), (int32)Text.size());
	return rScene.Load(Reader);
}

} // namespace lws_testing

#endif
