// The editor's messages (see editor_protocol.h): a page's JSON read into a
// checked command, and the show's messages built as JSON. Tests:
// EditorProtocol in tests/unit/test_editor_protocol.cpp, and the bad messages of
// tests/e2e/test_e2e_editor_requests.py.
#include "editor_protocol.h"

#include <math.h>

#include <nlohmann/json.hpp>

using nlohmann::json;
using Strativ::CTimeline;
using Strativ::CTimelineKey;
using Strativ::CTimelineTrack;

// The names are indexed by the EDITOR_OP_ values, so their order must match the enum in
// editor_protocol.h; ReadCommand turns a message's "op" string into the index of the matching
// name.
static const char* const gs_apOpNames[NUM_EDITOR_OPS] = {
	"play", "pause", "seek", "loop", "set_key", "delete_key", "move_keys", "undo", "redo", "set_order"};

// m_Op starts at -1 so that ReadCommand can tell no name matched; the other fields start at zero
// or false, so a command carries only what its op's reader sets.
CEditorCommand::CEditorCommand()
: m_Op(-1), m_Beat(0), m_bLoop(false), m_LoopFrom(0), m_LoopTo(0), m_bVector(false), m_bInterpGiven(false),
  m_ByBeats(0), m_ByValue(0, 0, 0), m_bByValueVector(false), m_Drag(0)
{
}

bool EditorNumberInRange(double Value)
{
	// fabs bounds both signs: 3e9 and -3e9 fail, -2147483648.0 passes, and NaN and the infinities
	// fail on isfinite.
	return std::isfinite(Value) && fabs(Value) <= 2147483648.0;
}

namespace
{
// What a field failed, thrown inside the reader and turned into the error.
struct CBadField
{
	std::string m_Message;
};

// Throwing lets every reader below stop at the first bad field; EditorParseCommand catches
// CBadField and copies its text into *pError.
[[noreturn]] void Bad(const std::string& Message) { throw CBadField{Message}; }

// Returns a reference into Message, so it is valid only while Message lives.
const json& Field(const json& Message, const char* pName)
{
	auto Found = Message.find(pName);
	if(Found == Message.end())
		Bad(std::string("\"") + pName + "\" is missing");
	return *Found;
}

float Number(const json& Value, const char* pName)
{
	if(!Value.is_number())
		Bad(std::string("\"") + pName + "\" must be a number");
	// get<double> takes integers and fractions alike, and the range is checked on the double
	// before narrowing, so 1e40 is refused rather than becoming an infinite float.
	double d = Value.get<double>();
	if(!EditorNumberInRange(d))
		Bad(std::string("\"") + pName + "\" is beyond +-2^31");
	// A float keeps about seven significant digits, so a large value may round, e.g. 16777217
	// becomes 16777216.
	return (float)d;
}

float NumberField(const json& Message, const char* pName) { return Number(Field(Message, pName), pName); }

float OptionalNumber(const json& Message, const char* pName, float Default)
{
	auto Found = Message.find(pName);
	// Only absence yields Default; a field that is present but of the wrong type or range is still
	// refused.
	return Found == Message.end() ? Default : Number(*Found, pName);
}

// A number or [x,y,z]; *pVector tells which it was.
vec3 Value(const json& Value, const char* pName, bool* pVector)
{
	// A scalar x comes back as (x, 0, 0), so scalar and vector values share one vec3.
	if(Value.is_array())
	{
		// Arrays of any other length, the empty one included, are refused; each element is checked
		// by Number under the same field name.
		if(Value.size() != 3)
			Bad(std::string("\"") + pName + "\" must be a number or [x,y,z]");
		*pVector = true;
		return vec3(Number(Value[0], pName), Number(Value[1], pName), Number(Value[2], pName));
	}
	*pVector = false;
	float x = Number(Value, pName);
	return vec3(x, 0, 0);
}

std::string TrackName(const json& Message)
{
	const json& Name = Field(Message, "track");
	if(!Name.is_string())
		Bad("\"track\" must be a string");
	std::string Text = Name.get<std::string>();
	if(!CTimeline::ValidTrackName(Text.c_str()))
		Bad("track name '" + Text + "' is not letters, digits and _ joined by dots");
	return Text;
}

// A bezier handle: [beats, value] with the value a number or [x,y,z].
void Handle(const json& Message, const char* pName, bool bVector, float* pBeats, vec3* pValue)
{
	// An absent handle leaves *pBeats and *pValue as they were, which for set_key are the freshly
	// constructed key's.
	auto Found = Message.find(pName);
	if(Found == Message.end())
		return;
	if(!Found->is_array() || Found->size() != 2)
		Bad(std::string("\"") + pName + "\" must be [beats, value]");
	*pBeats = Number((*Found)[0], pName);
	bool bHandleVector = false;
	*pValue = Value((*Found)[1], pName, &bHandleVector);
	// A [beats, [x,y,z]] handle on a scalar key is refused, and the reverse too, so given handles
	// always match the key's kind.
	if(bHandleVector != bVector)
		Bad(std::string("\"") + pName + "\" must have a value of the key's kind");
}

void ReadSetKey(const json& Message, CEditorCommand* pCommand)
{
	pCommand->m_Track = TrackName(Message);
	CTimelineKey& Key = pCommand->m_Key;
	// The beat goes both into the key and into m_Beat.
	Key.m_Beat = pCommand->m_Beat = NumberField(Message, "beat");
	Key.m_Value = Value(Field(Message, "value"), "value", &pCommand->m_bVector);
	Key.m_Interp = Strativ::TIMELINE_INTERP_LINEAR;
	auto Interp = Message.find("interp");
	if(Interp != Message.end())
	{
		if(!Interp->is_string())
			Bad("\"interp\" must be a string");
		std::string Name = Interp->get<std::string>();
		Key.m_Interp = Strativ::TimelineInterpFromName(Name.c_str());
		if(Key.m_Interp < 0)
			Bad("unknown interpolation '" + Name + "'");
		pCommand->m_bInterpGiven = true;
	}
	// The handles are read after "value" because their kind is checked against m_bVector, which
	// Value has just set.
	Handle(Message, "in", pCommand->m_bVector, &Key.m_InBeats, &Key.m_InValue);
	Handle(Message, "out", pCommand->m_bVector, &Key.m_OutBeats, &Key.m_OutValue);
}

void ReadMoveKeys(const json& Message, CEditorCommand* pCommand)
{
	pCommand->m_Track = TrackName(Message);
	const json& Beats = Field(Message, "beats");
	if(!Beats.is_array())
		Bad("\"beats\" must be a list of numbers");
	// The count is checked before any element is read, so a long list is refused before anything
	// is pushed.
	if(Beats.size() > CTimeline::MAX_KEYS_PER_TRACK)
		Bad("\"beats\" lists more keys than a track holds");
	for(const json& Beat : Beats)
		pCommand->m_lBeats.push_back(Number(Beat, "beats"));
	// A missing by_beats reads as 0; a missing by_value leaves m_ByValue at (0,0,0) and
	// m_bByValueVector false, as the constructor set them.
	pCommand->m_ByBeats = OptionalNumber(Message, "by_beats", 0.0f);
	auto ByValue = Message.find("by_value");
	if(ByValue != Message.end())
		pCommand->m_ByValue = Value(*ByValue, "by_value", &pCommand->m_bByValueVector);
}

void ReadSetOrder(const json& Message, CEditorCommand* pCommand)
{
	const json& Names = Field(Message, "tracks");
	// Here only the count and the string type are checked; the names do not go through
	// ValidTrackName as "track" does.
	if(!Names.is_array() || Names.size() > CTimeline::MAX_TRACKS)
		Bad("\"tracks\" must be a list of track names");
	for(const json& Name : Names)
	{
		if(!Name.is_string())
			Bad("\"tracks\" must be a list of track names");
		pCommand->m_lNames.push_back(Name.get<std::string>());
	}
}

void ReadCommand(const json& Message, CEditorCommand* pCommand)
{
	if(!Message.is_object())
		Bad("a message must be a JSON object");
	const json& Op = Field(Message, "op");
	if(!Op.is_string())
		Bad("\"op\" must be a string");
	std::string Name = Op.get<std::string>();
	// When no name matches, m_Op stays at the constructor's -1 and the check below refuses the
	// message.
	for(int i = 0; i < NUM_EDITOR_OPS; i++)
		if(Name == gs_apOpNames[i])
			pCommand->m_Op = i;
	if(pCommand->m_Op < 0)
		Bad("unknown op '" + Name + "'");

	auto Drag = Message.find("drag");
	if(Drag != Message.end())
	{
		// is_number_integer refuses 1.5 and "3"; 0 stays free to mean no drag, so 2147483647 is
		// taken and 0 or 2147483648 refused, whatever the op.
		if(!Drag->is_number_integer() || Drag->get<int64_t>() <= 0 || Drag->get<int64_t>() > 0x7fffffff)
			Bad("\"drag\" must be a whole number from 1 to 2^31-1");
		pCommand->m_Drag = Drag->get<int64_t>();
	}

	switch(pCommand->m_Op)
	{
	case EDITOR_OP_SEEK:
		pCommand->m_Beat = NumberField(Message, "beat");
		break;
	case EDITOR_OP_LOOP:
		// Either bound present means a span, and then both are required; neither present leaves
		// m_bLoop false, which clears the loop.
		if(Message.contains("from") || Message.contains("to"))
		{
			pCommand->m_bLoop = true;
			pCommand->m_LoopFrom = NumberField(Message, "from");
			pCommand->m_LoopTo = NumberField(Message, "to");
			// From 4 to 4 is refused, as is from -1; both values are already finite.
			if(pCommand->m_LoopFrom < 0 || !(pCommand->m_LoopTo > pCommand->m_LoopFrom))
				Bad("a loop needs 0 <= from < to");
		}
		break;
	case EDITOR_OP_SET_KEY:
		ReadSetKey(Message, pCommand);
		break;
	case EDITOR_OP_DELETE_KEY:
		pCommand->m_Track = TrackName(Message);
		pCommand->m_Beat = NumberField(Message, "beat");
		break;
	case EDITOR_OP_MOVE_KEYS:
		ReadMoveKeys(Message, pCommand);
		break;
	case EDITOR_OP_SET_ORDER:
		ReadSetOrder(Message, pCommand);
		break;
	// play, pause, undo and redo carry nothing beyond "op" and "drag".
	default:
		break;
	}
}

json VectorJson(vec3 v) { return json::array({v.x, v.y, v.z}); }

// A scalar track sends only x, the inverse of Value, which reads a scalar into x.
json ValueJson(vec3 v, bool bVector) { return bVector ? VectorJson(v) : json(v.x); }

json KeyJson(const CTimelineKey& Key, bool bVector)
{
	json Out = {
		{"beat", Key.m_Beat},
		{"value", ValueJson(Key.m_Value, bVector)},
		{"interp", Strativ::TimelineInterpName(Key.m_Interp)},
	};
	// In and out are written together, only when the key has handles.
	if(Key.HasHandles())
	{
		Out["in"] = json::array({Key.m_InBeats, ValueJson(Key.m_InValue, bVector)});
		Out["out"] = json::array({Key.m_OutBeats, ValueJson(Key.m_OutValue, bVector)});
	}
	return Out;
}
} // namespace

bool EditorParseCommand(const std::string& Text, CEditorCommand* pCommand, std::string* pError)
{
	*pCommand = CEditorCommand();
	// With exceptions off, bad JSON yields a discarded value instead of throwing.
	json Message = json::parse(Text, nullptr, false);
	if(Message.is_discarded())
	{
		*pError = "malformed JSON";
		return false;
	}
	try
	{
		ReadCommand(Message, pCommand);
	}
	catch(const CBadField& Failure)
	{
		*pError = Failure.m_Message;
		return false;
	}
	catch(const json::exception& Failure)
	{
		*pError = std::string("bad message: ") + Failure.what();
		return false;
	}
	return true;
}

std::string EditorErrorMessage(const std::string& Message)
{
	// Replaced, not refused: a message quoting bad input may not be UTF-8.
	return json({{"op", "error"}, {"message", Message}}).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string EditorTimelineMessage(const CTimeline& Timeline, uint64_t Revision, const std::string& FileName,
	const std::string& LastError, bool bCanUndo, bool bCanRedo)
{
	// Tracks and their keys go out in the timeline's own order.
	json Tracks = json::array();
	for(const CTimelineTrack& Track : Timeline.m_lTracks)
	{
		json Keys = json::array();
		for(const CTimelineKey& Key : Track.m_lKeys)
			Keys.push_back(KeyJson(Key, Track.m_bVector));
		Tracks.push_back({
			{"name", Track.m_Name},
			{"group", Track.Group()},
			{"vector", Track.m_bVector},
			{"default", ValueJson(Track.m_Default, Track.m_bVector)},
			{"keys", std::move(Keys)},
		});
	}
	json Out = {
		{"op", "timeline"},
		{"revision", Revision},
		{"bpm", Timeline.m_Bpm},
		{"file", FileName},
		{"error", LastError},
		{"can_undo", bCanUndo},
		{"can_redo", bCanRedo},
		{"tracks", std::move(Tracks)},
	};
	// The replace handler swaps invalid UTF-8 in names, the file name or the error text rather
	// than making dump throw.
	return Out.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string EditorSectionsMessage(const CTimeline& Timeline)
{
	json Sections = json::array();
	float Bps = Timeline.BeatsPerSecond();
	for(const CTimelineTrack& Track : Timeline.m_lTracks)
	{
		float Start, End;
		// Only window tracks for which Window reports a span are listed; Start and End go unused,
		// since a section's bounds are its first and last keys' beats.
		if(Track.Group() != "window" || !Track.Window(Bps, &Start, &End))
			continue;
		// "window.intro" gives "intro"; with no dot, find returns npos and npos + 1 wraps to 0,
		// keeping the whole name.
		std::string Name = Track.m_Name.substr(Track.m_Name.find('.') + 1);
		Sections.push_back({{"name", Name}, {"from", Track.m_lKeys.front().m_Beat}, {"to", Track.m_lKeys.back().m_Beat}});
	}
	return json({{"op", "sections"}, {"sections", std::move(Sections)}}).dump();
}

std::string EditorWaveformMessage(const unsigned char* pData, unsigned Size, unsigned Frequency, int BucketsPerSecond)
{
	json Peaks = json::array();
	if(pData && Frequency > 0 && BucketsPerSecond > 0)
	{
		// Four bytes a frame, two 16-bit channels; one to three trailing bytes are ignored.
		unsigned Frames = Size / 4;
		// At 44100 Hz and 100 buckets a second, each bucket spans 441 frames; a rate below
		// BucketsPerSecond divides to 0 and is raised to 1.
		unsigned PerBucket = Frequency / BucketsPerSecond;
		if(PerBucket == 0)
			PerBucket = 1;
		for(unsigned First = 0; First < Frames; First += PerBucket)
		{
			int Peak = 0;
			// The last bucket may hold fewer frames than PerBucket.
			unsigned Last = First + PerBucket < Frames ? First + PerBucket : Frames;
			for(unsigned f = First; f < Last; f++)
				for(int c = 0; c < 2; c++)
				{
					const unsigned char* p = pData + (size_t)f * 4 + c * 2;
					// Each sample is assembled little-endian and cast through int16_t for its
					// sign; -32768 gives Abs 32768 and so a peak of 1.0.
					int Sample = (int16_t)(uint16_t)(p[0] | (p[1] << 8));
					int Abs = Sample < 0 ? -Sample : Sample;
					if(Abs > Peak)
						Peak = Abs;
				}
			// Three digits are all a drawing needs.
			Peaks.push_back(round(Peak / 32768.0 * 1000.0) / 1000.0);
		}
	}
	// With no data or a zero rate, the peaks stay empty but the message is still built.
	return json({{"op", "waveform"}, {"buckets_per_second", BucketsPerSecond}, {"peaks", std::move(Peaks)}}).dump();
}

std::string EditorHelloMessage(const char* pProduction, float Bpm, float SecondsLength)
{
	return json({{"op", "hello"}, {"production", pProduction}, {"bpm", Bpm}, {"seconds", SecondsLength}}).dump();
}
