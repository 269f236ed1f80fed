// The browser editor's pieces that need no server: reading the messages a
// page sends (what is taken, and how), the request checks, and the picture's
// reduction. Refusals end to end are in tests/e2e/test_e2e_editor_requests.py.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include <shared/editor/editor.h>
#include <shared/editor/editor_protocol.h>
#include <shared/editor/editor_server.h>

namespace
{

TEST(EditorProtocol, MessagesAreReadIntoCommands)
{
	CEditorCommand c;
	std::string Error;

	ASSERT_TRUE(EditorParseCommand(R"({"op":"set_key","track":"camera.eye","beat":16.5,"value":[1,-2,3.25],"interp":"bezier","in":[-0.5,[0,0,1]],"out":[0.5,[0,0,-1]],"drag":7})", &c, &Error)) << Error;
	EXPECT_EQ(c.m_Op, EDITOR_OP_SET_KEY);
	EXPECT_EQ(c.m_Track, "camera.eye");
	EXPECT_TRUE(c.m_bVector);
	EXPECT_TRUE(c.m_bInterpGiven);
	EXPECT_EQ(c.m_Key.m_Beat, 16.5f);
	EXPECT_EQ(c.m_Key.m_Value.y, -2.0f);
	EXPECT_EQ(c.m_Key.m_Interp, Strativ::TIMELINE_INTERP_BEZIER);
	EXPECT_EQ(c.m_Key.m_InBeats, -0.5f);
	EXPECT_EQ(c.m_Key.m_OutValue.z, -1.0f);
	EXPECT_EQ(c.m_Drag, 7);

	// No interpolation given: the show keeps the old key's.
	ASSERT_TRUE(EditorParseCommand(R"({"op":"set_key","track":"still.bleed","beat":4,"value":0.5})", &c, &Error));
	EXPECT_FALSE(c.m_bVector);
	EXPECT_FALSE(c.m_bInterpGiven);
	EXPECT_EQ(c.m_Key.m_Value.x, 0.5f);

	ASSERT_TRUE(EditorParseCommand(R"({"op":"move_keys","track":"still.bleed","beats":[32,34.5],"by_beats":-0.25})", &c, &Error));
	EXPECT_EQ(c.m_lBeats.size(), 2u);
	EXPECT_EQ(c.m_ByBeats, -0.25f);
	EXPECT_EQ(c.m_ByValue.x, 0.0f);
	EXPECT_FALSE(c.m_bByValueVector);

	ASSERT_TRUE(EditorParseCommand(R"({"op":"loop","from":8,"to":16})", &c, &Error));
	EXPECT_TRUE(c.m_bLoop);
	EXPECT_EQ(c.m_LoopTo, 16.0f);
	ASSERT_TRUE(EditorParseCommand(R"({"op":"loop"})", &c, &Error));
	EXPECT_FALSE(c.m_bLoop);

	// Limits: 2^31 is the edge.
	EXPECT_TRUE(EditorParseCommand(R"({"op":"seek","beat":2147483648})", &c, &Error));
	EXPECT_FALSE(EditorParseCommand(R"({"op":"seek","beat":2147483904})", &c, &Error));
	// A handle of the other kind than the value.
	EXPECT_FALSE(EditorParseCommand(R"({"op":"set_key","track":"a.b","beat":1,"value":1,"out":[1,[1,2,3]]})", &c, &Error));
	// Not UTF-8 in a name: refused, and the error message is still JSON.
	EXPECT_FALSE(EditorParseCommand("{\"op\":\"set_key\",\"track\":\"a.\xff\",\"beat\":1,\"value\":1}", &c, &Error));
	EXPECT_FALSE(EditorErrorMessage("bad \xff name").empty());
}

TEST(EditorServer, RequestChecks)
{
	const std::string Token = "0123456789abcdef0123456789abcdef";
	EXPECT_TRUE(CEditorServer::TokenMatches(Token.c_str(), Token));
	EXPECT_FALSE(CEditorServer::TokenMatches("0123456789abcdef0123456789abcdee", Token));
	EXPECT_FALSE(CEditorServer::TokenMatches("0123456789abcdef", Token));
	EXPECT_FALSE(CEditorServer::TokenMatches("", Token));
	EXPECT_FALSE(CEditorServer::TokenMatches(nullptr, Token));
	EXPECT_FALSE(CEditorServer::TokenMatches("", ""));

	EXPECT_TRUE(CEditorServer::HostAllowed("127.0.0.1:8080", 8080));
	EXPECT_TRUE(CEditorServer::HostAllowed("localhost:8080", 8080));
	EXPECT_FALSE(CEditorServer::HostAllowed("127.0.0.1:80800", 8080));
	EXPECT_FALSE(CEditorServer::HostAllowed("localhost.evil.example:8080", 8080));
	EXPECT_FALSE(CEditorServer::HostAllowed(nullptr, 8080));
	EXPECT_TRUE(CEditorServer::OriginAllowed("http://localhost:8080", 8080));
	EXPECT_FALSE(CEditorServer::OriginAllowed("http://localhost:8080/", 8080));
	EXPECT_FALSE(CEditorServer::OriginAllowed("null", 8080));

	std::string Cookie = CEditorServer::CookieName(8080) + "=" + Token;
	EXPECT_EQ(CEditorServer::RequestToken("a=1&token=abc", nullptr, 8080), "abc");
	EXPECT_EQ(CEditorServer::RequestToken(nullptr, Cookie.c_str(), 8080), Token);
	EXPECT_EQ(CEditorServer::RequestToken(nullptr, Cookie.c_str(), 8081), "");

	std::string a = CEditorServer::NewToken(), b = CEditorServer::NewToken();
	EXPECT_EQ(a.size(), 32u);
	EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
	EXPECT_NE(a, b);
}

// A frame read back bottom row first becomes a smaller picture from the top,
// each pixel the average of its box.
TEST(EditorPicture, ReductionAveragesBoxesAndTurnsRowsUpright)
{
	const int W = 8, H = 4;
	std::string Frame(16 + W * H * 4, '\0');
	memcpy(&Frame[0], "pict", 4);
	uint32_t aSize[2] = {W, H};
	memcpy(&Frame[4], aSize, 8);
	for(int Row = 0; Row < H; Row++) // Row 0 is the bottom
		for(int x = 0; x < W; x++)
		{
			unsigned char* p = (unsigned char*)&Frame[16 + (Row * W + x) * 4];
			p[0] = Row == 0 ? 200 : 0; // red along the bottom row
			p[1] = (unsigned char)(x < 4 ? 100 : 50);
			p[2] = (unsigned char)(x % 2 ? 255 : 0);
		}
	std::string Out = CShowEditor::ReducePicture(Frame, 4);
	ASSERT_EQ(Out.size(), 16u + 4 * 2 * 4);
	uint32_t aOut[2];
	memcpy(aOut, &Out[4], 8);
	EXPECT_EQ(aOut[0], 4u);
	EXPECT_EQ(aOut[1], 2u);
	const unsigned char* p = (const unsigned char*)&Out[16];
	EXPECT_EQ(p[0], 0); // top row: no red
	EXPECT_EQ(p[1], 100);
	EXPECT_EQ(p[2], 128); // (0 + 255) / 2, rounded
	EXPECT_EQ(p[3], 255);
	const unsigned char* q = p + (1 * 4 + 3) * 4; // bottom right
	EXPECT_EQ(q[0], 100);                         // half of the box was the red row
	EXPECT_EQ(q[1], 50);
	EXPECT_TRUE(CShowEditor::ReducePicture("junk", 4).empty());
}

} // namespace
