/*
 * The browser editor's server: HTTP and one WebSocket endpoint on
 * 127.0.0.1, through civetweb.
 *
 * The server's threads never touch the show: what arrives (a page connected
 * or gone, a message) goes into a queue that the frame loop takes once per
 * frame; what goes out is put into a bounded queue that one sender thread
 * writes to the pages, so that a slow or vanished page never holds up a
 * frame. A state, a timeline and a picture waiting to go out are replaced by
 * a newer one of their kind.
 *
 * Safety: every request must carry the run's token (in the query string, or
 * in the cookie the page is served with) and a Host naming this server by
 * 127.0.0.1 or localhost and its port; the WebSocket handshake must come
 * from this server's own origin. The page's files come from a table built
 * into the executable, looked up by their exact path.
 */
#ifndef SHARED_EDITOR_EDITOR_SERVER_H
#define SHARED_EDITOR_EDITOR_SERVER_H

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct mg_context;
struct mg_connection;

class CEditorServer
{
public:
	enum
	{
		TOKEN_LENGTH = 32,               // lowercase hexadecimal digits: 128 bits
		MAX_MESSAGE_SIZE = 1024 * 1024,  // bytes of one incoming message
		MAX_WAITING_IN = 1024,           // incoming messages the frame loop has not taken yet
		MAX_WAITING_IN_BYTES = 16 << 20, // and their bytes
		MAX_WAITING_OUT = 64,            // outgoing messages waiting for the sender
		STATE_INTERVAL_MS = 40,

		// What arrives, for the frame loop.
		IN_CONNECTED = 0, // a page connected: it needs the whole picture of the show
		IN_MESSAGE,       // a text message from a page
		IN_DISCONNECTED,

		// What goes out. The kinds up to OUT_LAST_LATEST keep only their
		// newest message per destination while waiting.
		OUT_STATE = 0,
		OUT_TIMELINE,
		OUT_SECTIONS,
		OUT_PICTURE, // binary
		OUT_LAST_LATEST = OUT_PICTURE,
		OUT_OTHER, // every one goes out
	};

	struct CIncoming
	{
		int m_Client; // 1, 2, ... in the order the pages connected
		int m_Kind;   // IN_*
		std::string m_Text;
	};

	CEditorServer();
	~CEditorServer();

	// Serves on 127.0.0.1:Port (0: a free port the system picks) with a new
	// token. False with the reason in *pError.
	bool Start(int Port, std::string* pError);
	void Stop();

	int Port() const { return m_Port.load(); }
	const std::string& Token() const { return m_Token; }
	std::string Url() const;

	// The frame loop's side. TakeIncoming swaps the waiting messages into
	// *pOut (emptied first).
	void TakeIncoming(std::vector<CIncoming>* pOut);
	// Client 0 sends to every page. Never waits for a page.
	void Send(int Client, int Kind, std::string Data, bool bBinary = false);
	// The show's clock once per frame. The sender sends a state message
	// when it is forced (a seek, a pause, an edit), and otherwise at most
	// every STATE_INTERVAL_MS; while the show plays and no frame has come
	// for that long (a slow frame), it carries the clock forward itself, so
	// that the pages hear of it at least 20 times a second. LoopFrom and
	// LoopTo in beats, both negative without a loop.
	void PublishState(double Seconds, bool bPaused, float LoopFrom, float LoopTo, bool bForce);
	// Turns a picture message's data into what is sent, on the sender's
	// thread (the reduction of a frame is done there, not in the frame).
	std::function<std::string(const std::string&)> m_PreparePicture;
	int NumClients() const { return m_NumClients.load(); }
	// Messages dropped because the sender fell behind (a slow page).
	int64_t NumDropped() const { return m_NumDropped.load(); }

	// The request checks, on their own so that they can be tested.
	// Constant-time comparison of a candidate with the token.
	static bool TokenMatches(const char* pCandidate, const std::string& Token);
	// The Host header: 127.0.0.1:PORT or localhost:PORT, nothing else.
	static bool HostAllowed(const char* pHost, int Port);
	// The Origin header of a WebSocket handshake: this server's own origin.
	static bool OriginAllowed(const char* pOrigin, int Port);
	// The token of a request: from the query's "token", or else from the
	// cookie the page was served with; empty when it has none.
	static std::string RequestToken(const char* pQuery, const char* pCookieHeader, int Port);
	static std::string CookieName(int Port);
	// 32 lowercase hexadecimal digits from the system's random source;
	// empty when it cannot be read.
	static std::string NewToken();

private:
	struct CClient
	{
		int m_Id;
		mg_connection* m_pConnection;
		std::string m_Partial; // a fragmented message being put together
		bool m_bPartialBinary;
		bool m_bRefused; // got an oversized message: closing
	};
	struct COutgoing
	{
		int m_Client;
		int m_Kind;
		bool m_bBinary;
		std::string m_Data;
	};

	static int BeginRequest(mg_connection* pConnection);
	static int WsConnect(const mg_connection* pConnection, void* pUser);
	static void WsReady(mg_connection* pConnection, void* pUser);
	static int WsData(mg_connection* pConnection, int Bits, char* pData, size_t Size, void* pUser);
	static void WsClose(const mg_connection* pConnection, void* pUser);
	static int LogMessage(const mg_connection* pConnection, const char* pMessage);

	int HandleRequest(mg_connection* pConnection);
	bool RequestAllowed(mg_connection* pConnection, bool bWebSocket, int* pStatus);
	void ServeFile(mg_connection* pConnection, const char* pPath, bool bSetCookie);
	void PushIncoming(int Client, int Kind, std::string Text);
	void SendTo(CClient* pClient, const std::string& Data, bool bBinary);
	void SenderLoop();
	void SendStateIfDue();
	static std::string StateMessage(double Seconds, bool bPaused, float LoopFrom, float LoopTo);

	mg_context* m_pContext;
	// Known once the server listens, and read by civetweb's threads, which
	// may take a request before then.
	std::atomic<int> m_Port;
	std::string m_Token;

	std::mutex m_InLock;
	std::vector<CIncoming> m_lIncoming;
	size_t m_InBytes;

	std::mutex m_OutLock;
	std::condition_variable m_OutWake;
	std::deque<COutgoing> m_lOutgoing;
	bool m_bStopping;
	std::thread m_Sender;

	// The clock as the frame loop last published it (under m_OutLock).
	struct CStateNote
	{
		double m_Seconds;
		bool m_bPaused;
		float m_LoopFrom, m_LoopTo;
		int64_t m_Tick; // time_get() when published
	};
	CStateNote m_State;
	bool m_bStatePublished;
	bool m_bStateForced;
	CStateNote m_LastSent; // the sender's own copy
	bool m_bSentAny;

	// The open pages. Their connections are written by the sender and read
	// by civetweb's threads; m_ClientsLock is held while either uses one, so
	// that a closing page waits for a write in progress.
	std::mutex m_ClientsLock;
	std::map<int, CClient*> m_Clients;
	int m_NextClient;
	std::atomic<int> m_NumClients;
	std::atomic<int64_t> m_NumDropped;
};

#endif
