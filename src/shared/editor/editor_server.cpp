// The editor's server (CEditorServer, see editor_server.h): civetweb's HTTP
// and WebSocket handlers, the checks every request passes, the queue into
// the frame loop and the one sender thread.
//
// Sections (tests: tests/e2e/test_e2e_editor_requests.py refuses each bad
// request for real; RequestChecks in tests/unit/test_editor_protocol.cpp; the
// threads under ThreadSanitizer in tests/long/tsan_editor.sh):
//   Requests              token, Host, the page's files by exact name
//   WebSocket             the Origin check, whole messages, the size bound
//   Sending               the bounded queue, newest state and picture only
#include "editor_server.h"

#include <civetweb.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

#include <shared/base/system.h>
#include <shared/demosys.h>

#include <editor_page_files.h>

// civetweb's feature bit for WebSocket support (MG_FEATURES_WEBSOCKET).
static const unsigned WEBSOCKET_FEATURE = 16;

static const char* StatusText(int Status)
{
	switch(Status)
	{
	case 200: return "OK";
	case 400: return "Bad Request";
	case 403: return "Forbidden";
	case 404: return "Not Found";
	case 405: return "Method Not Allowed";
	default: return "Error";
	}
}

// The head of every answer, written out whole (civetweb's header functions
// do not answer a refused WebSocket handshake): nothing cached, nothing
// sniffed, no referrer carrying the token anywhere, and the page may load
// only its own files and talk only to this server. No CORS headers: no other
// site may read an answer.
static void SendHead(mg_connection* pConnection, int Port, int Status, const char* pType, size_t Length,
	const std::string& Cookie)
{
	std::string Head;
	char aLine[512];
	str_format(aLine, sizeof(aLine), "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n", Status,
		StatusText(Status), pType, (int)Length);
	Head += aLine;
	Head += "Connection: close\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
			"Referrer-Policy: no-referrer\r\nX-Frame-Options: DENY\r\n";
	str_format(aLine, sizeof(aLine),
		"Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
		"connect-src ws://127.0.0.1:%d ws://localhost:%d; frame-ancestors 'none'; base-uri 'none'\r\n",
		Port, Port);
	Head += aLine;
	if(!Cookie.empty())
		Head += "Set-Cookie: " + Cookie + "\r\n";
	Head += "\r\n";
	mg_write(pConnection, Head.data(), Head.size());
}

static void SendPlain(mg_connection* pConnection, int Port, int Status, const char* pText)
{
	SendHead(pConnection, Port, Status, "text/plain; charset=utf-8", strlen(pText), std::string());
	mg_write(pConnection, pText, strlen(pText));
}

CEditorServer::CEditorServer()
: m_pContext(nullptr), m_Port(0), m_InBytes(0), m_bStopping(false), m_bStatePublished(false),
  m_bStateForced(false), m_bSentAny(false), m_NextClient(1), m_NumClients(0), m_NumDropped(0)
{
	memset(&m_State, 0, sizeof(m_State));
	memset(&m_LastSent, 0, sizeof(m_LastSent));
}

CEditorServer::~CEditorServer() { Stop(); }

std::string CEditorServer::NewToken()
{
	unsigned char aBytes[TOKEN_LENGTH / 2];
	size_t Got = 0;
	while(Got < sizeof(aBytes))
	{
		ssize_t n = getrandom(aBytes + Got, sizeof(aBytes) - Got, 0);
		if(n < 0 && errno == EINTR)
			continue;
		if(n <= 0)
			break;
		Got += (size_t)n;
	}
	if(Got < sizeof(aBytes))
	{
		// A kernel without getrandom: the same source through its device.
		int Fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
		Got = 0;
		while(Fd >= 0 && Got < sizeof(aBytes))
		{
			ssize_t n = read(Fd, aBytes + Got, sizeof(aBytes) - Got);
			if(n < 0 && errno == EINTR)
				continue;
			if(n <= 0)
				break;
			Got += (size_t)n;
		}
		if(Fd >= 0)
			close(Fd);
		if(Got < sizeof(aBytes))
			return std::string();
	}
	static const char s_aDigits[] = "0123456789abcdef";
	std::string Token;
	for(unsigned char Byte : aBytes)
	{
		Token += s_aDigits[Byte >> 4];
		Token += s_aDigits[Byte & 15];
	}
	return Token;
}

bool CEditorServer::TokenMatches(const char* pCandidate, const std::string& Token)
{
	if(!pCandidate || Token.empty())
		return false;
	// Every byte of the token is looked at whatever the candidate holds, so
	// that the time taken tells nothing of how much of it was right.
	size_t Length = strlen(pCandidate);
	unsigned Difference = Length == Token.size() ? 0 : 1;
	for(size_t i = 0; i < Token.size(); i++)
	{
		unsigned char c = i < Length ? (unsigned char)pCandidate[i] : 0;
		Difference |= c ^ (unsigned char)Token[i];
	}
	return Difference == 0;
}

bool CEditorServer::HostAllowed(const char* pHost, int Port)
{
	if(!pHost)
		return false;
	char aIp[64], aName[64];
	str_format(aIp, sizeof(aIp), "127.0.0.1:%d", Port);
	str_format(aName, sizeof(aName), "localhost:%d", Port);
	return strcmp(pHost, aIp) == 0 || strcmp(pHost, aName) == 0;
}

bool CEditorServer::OriginAllowed(const char* pOrigin, int Port)
{
	if(!pOrigin)
		return false;
	char aIp[64], aName[64];
	str_format(aIp, sizeof(aIp), "http://127.0.0.1:%d", Port);
	str_format(aName, sizeof(aName), "http://localhost:%d", Port);
	return strcmp(pOrigin, aIp) == 0 || strcmp(pOrigin, aName) == 0;
}

std::string CEditorServer::CookieName(int Port)
{
	// Cookies do not tell ports apart: two shows at once each have their own.
	char aName[64];
	str_format(aName, sizeof(aName), "strativ_edit_%d", Port);
	return aName;
}

std::string CEditorServer::RequestToken(const char* pQuery, const char* pCookieHeader, int Port)
{
	char aValue[128];
	if(pQuery && mg_get_var(pQuery, strlen(pQuery), "token", aValue, sizeof(aValue)) >= 0)
		return aValue;
	if(pCookieHeader && mg_get_cookie(pCookieHeader, CookieName(Port).c_str(), aValue, sizeof(aValue)) >= 0)
		return aValue;
	return std::string();
}

std::string CEditorServer::Url() const
{
	char aUrl[128];
	str_format(aUrl, sizeof(aUrl), "http://127.0.0.1:%d/?token=%s", m_Port.load(), m_Token.c_str());
	return aUrl;
}

bool CEditorServer::Start(int Port, std::string* pError)
{
	if(!(mg_check_feature(WEBSOCKET_FEATURE) & WEBSOCKET_FEATURE))
	{
		*pError = "this civetweb library was built without WebSocket support";
		return false;
	}
	m_Token = NewToken();
	if(m_Token.empty())
	{
		*pError = "cannot read the system's random source for a token";
		return false;
	}
	mg_init_library(0);

	char aPorts[64];
	str_format(aPorts, sizeof(aPorts), "127.0.0.1:%d", Port);
	// Idle pages are kept by pings; a page that answers nothing, or does not
	// take what is written to it, is dropped after a few seconds.
	const char* apOptions[] = {
		"listening_ports", aPorts,
		"num_threads", "8",
		"request_timeout_ms", "4000",
		"websocket_timeout_ms", "4000",
		"enable_websocket_ping_pong", "yes",
		"enable_keep_alive", "no",
		"max_request_size", "16384",
		nullptr};
	mg_callbacks Callbacks;
	memset(&Callbacks, 0, sizeof(Callbacks));
	Callbacks.begin_request = BeginRequest;
	Callbacks.log_message = LogMessage;
	m_pContext = mg_start(&Callbacks, this, apOptions);
	if(!m_pContext)
	{
		*pError = std::string("cannot listen on ") + aPorts;
		return false;
	}
	mg_server_port aServerPorts[4];
	int NumPorts = mg_get_server_ports(m_pContext, 4, aServerPorts);
	m_Port = NumPorts > 0 ? aServerPorts[0].port : 0;
	if(m_Port <= 0)
	{
		Stop();
		*pError = "the server has no port";
		return false;
	}
	mg_set_websocket_handler(m_pContext, "/ws", WsConnect, WsReady, WsData, WsClose, this);

	m_bStopping = false;
	m_Sender = std::thread([this]() { SenderLoop(); });
	// Named like civetweb's own threads, for top and the benchmark.
	pthread_setname_np(m_Sender.native_handle(), "editor-sender");
	return true;
}

void CEditorServer::Stop()
{
	{
		std::lock_guard<std::mutex> Lock(m_OutLock);
		m_bStopping = true;
	}
	m_OutWake.notify_all();
	if(m_Sender.joinable())
		m_Sender.join();
	if(m_pContext)
		mg_stop(m_pContext);
	m_pContext = nullptr;
}

int CEditorServer::LogMessage(const mg_connection*, const char* pMessage)
{
	dbg_msg("editor", "server: %s", pMessage);
	return 1;
}

// ---------------------------------------------------------------------------
// Requests

int CEditorServer::BeginRequest(mg_connection* pConnection)
{
	CEditorServer* pThis = (CEditorServer*)mg_get_user_data(mg_get_context(pConnection));
	return pThis->HandleRequest(pConnection);
}

bool CEditorServer::RequestAllowed(mg_connection* pConnection, bool bWebSocket, int* pStatus)
{
	const mg_request_info* pInfo = mg_get_request_info(pConnection);
	// A page on another site that reached this port through a name of its
	// own (DNS rebinding) sends that name.
	if(!HostAllowed(mg_get_header(pConnection, "Host"), m_Port))
	{
		*pStatus = 403;
		return false;
	}
	std::string Token = RequestToken(pInfo->query_string, mg_get_header(pConnection, "Cookie"), m_Port);
	if(!TokenMatches(Token.c_str(), m_Token))
	{
		*pStatus = 403;
		return false;
	}
	// Browsers let any page open a WebSocket anywhere; only the Origin tells
	// whose page it is.
	if(bWebSocket && !OriginAllowed(mg_get_header(pConnection, "Origin"), m_Port))
	{
		*pStatus = 403;
		return false;
	}
	return true;
}

int CEditorServer::HandleRequest(mg_connection* pConnection)
{
	const mg_request_info* pInfo = mg_get_request_info(pConnection);
	const char* pPath = pInfo->local_uri ? pInfo->local_uri : "";
	bool bWebSocket = strcmp(pPath, "/ws") == 0;
	int Status = 0;
	if(!RequestAllowed(pConnection, bWebSocket, &Status))
	{
		SendPlain(pConnection, m_Port, Status, "Forbidden\n");
		return Status;
	}
	if(bWebSocket)
	{
		const char* pUpgrade = mg_get_header(pConnection, "Upgrade");
		if(pUpgrade && str_comp_nocase(pUpgrade, "websocket") == 0)
			return 0; // on to the WebSocket handler
		SendPlain(pConnection, m_Port, 400, "Bad Request\n");
		return 400;
	}
	if(strcmp(pInfo->request_method, "GET") != 0 && strcmp(pInfo->request_method, "HEAD") != 0)
	{
		SendPlain(pConnection, m_Port, 405, "Method Not Allowed\n");
		return 405;
	}
	bool bPage = strcmp(pPath, "/") == 0;
	ServeFile(pConnection, bPage ? "/index.html" : pPath, bPage);
	return 200;
}

void CEditorServer::ServeFile(mg_connection* pConnection, const char* pPath, bool bSetCookie)
{
	const EditorPage::CFile* pFile = nullptr;
	for(int i = 0; i < EditorPage::gs_NumFiles; i++)
		if(strcmp(pPath, EditorPage::gs_aFiles[i].m_pPath) == 0)
			pFile = &EditorPage::gs_aFiles[i];
	if(!pFile)
	{
		SendPlain(pConnection, m_Port, 404, "Not Found\n");
		return;
	}
	std::string Cookie;
	if(bSetCookie)
	{
		// The page's modules import each other by plain relative paths; the
		// cookie carries the token to those requests. Strict: no other site's
		// request ever carries it.
		Cookie = CookieName(m_Port) + "=" + m_Token + "; Path=/; SameSite=Strict; HttpOnly";
	}
	SendHead(pConnection, m_Port, 200, pFile->m_pType, pFile->m_Size, Cookie);
	if(strcmp(mg_get_request_info(pConnection)->request_method, "HEAD") != 0)
		mg_write(pConnection, pFile->m_pData, pFile->m_Size);
}

// ---------------------------------------------------------------------------
// WebSocket

int CEditorServer::WsConnect(const mg_connection* pConnection, void* pUser)
{
	// Checked before the handshake already; checked again here, so that no
	// way round the first check opens a socket.
	CEditorServer* pThis = (CEditorServer*)pUser;
	int Status = 0;
	return pThis->RequestAllowed((mg_connection*)pConnection, true, &Status) ? 0 : 1;
}

void CEditorServer::WsReady(mg_connection* pConnection, void* pUser)
{
	CEditorServer* pThis = (CEditorServer*)pUser;
	CClient* pClient = new CClient();
	pClient->m_pConnection = pConnection;
	pClient->m_bPartialBinary = false;
	pClient->m_bRefused = false;
	{
		std::lock_guard<std::mutex> Lock(pThis->m_ClientsLock);
		pClient->m_Id = pThis->m_NextClient++;
		pThis->m_Clients[pClient->m_Id] = pClient;
		pThis->m_NumClients.store((int)pThis->m_Clients.size());
	}
	mg_set_user_connection_data(pConnection, pClient);
	pThis->PushIncoming(pClient->m_Id, IN_CONNECTED, std::string());
}

int CEditorServer::WsData(mg_connection* pConnection, int Bits, char* pData, size_t Size, void* pUser)
{
	CEditorServer* pThis = (CEditorServer*)pUser;
	CClient* pClient = (CClient*)mg_get_user_connection_data(pConnection);
	if(!pClient || pClient->m_bRefused)
		return 0;
	int Opcode = Bits & 0x0f;
	bool bFinal = (Bits & 0x80) != 0;
	if(Opcode == MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE)
		return 0;
	if(Opcode == MG_WEBSOCKET_OPCODE_PING || Opcode == MG_WEBSOCKET_OPCODE_PONG)
		return 1;
	if(Opcode == MG_WEBSOCKET_OPCODE_TEXT || Opcode == MG_WEBSOCKET_OPCODE_BINARY)
	{
		pClient->m_Partial.clear();
		pClient->m_bPartialBinary = Opcode == MG_WEBSOCKET_OPCODE_BINARY;
	}
	else if(Opcode != MG_WEBSOCKET_OPCODE_CONTINUATION)
		return 1;
	if(pClient->m_Partial.size() + Size > MAX_MESSAGE_SIZE)
	{
		// Refused whole, and the page is dropped: what follows of an
		// oversized message cannot be told from new messages.
		pClient->m_Partial.clear();
		pClient->m_Partial.shrink_to_fit();
		dbg_msg("editor", "page %d sent a message over %d bytes: refused, closing its connection", pClient->m_Id,
			(int)MAX_MESSAGE_SIZE);
		std::string Error = "{\"op\":\"error\",\"message\":\"message over 1 MB refused\"}";
		// The sender reads the mark under the same lock.
		std::lock_guard<std::mutex> Lock(pThis->m_ClientsLock);
		pClient->m_bRefused = true;
		mg_websocket_write(pConnection, MG_WEBSOCKET_OPCODE_TEXT, Error.data(), Error.size());
		static const char s_aTooBig[2] = {(char)(1009 >> 8), (char)(1009 & 0xff)};
		mg_websocket_write(pConnection, MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE, s_aTooBig, sizeof(s_aTooBig));
		return 0;
	}
	pClient->m_Partial.append(pData, Size);
	if(!bFinal)
		return 1;
	if(pClient->m_bPartialBinary)
	{
		std::string Error = "{\"op\":\"error\",\"message\":\"binary messages are not taken; send JSON text\"}";
		pThis->Send(pClient->m_Id, OUT_OTHER, Error);
	}
	else
		pThis->PushIncoming(pClient->m_Id, IN_MESSAGE, std::move(pClient->m_Partial));
	pClient->m_Partial = std::string();
	return 1;
}

void CEditorServer::WsClose(const mg_connection* pConnection, void* pUser)
{
	CEditorServer* pThis = (CEditorServer*)pUser;
	CClient* pClient = (CClient*)mg_get_user_connection_data(pConnection);
	if(!pClient)
		return;
	int Id = pClient->m_Id;
	{
		// Waits for a write to this page in progress.
		std::lock_guard<std::mutex> Lock(pThis->m_ClientsLock);
		pThis->m_Clients.erase(Id);
		pThis->m_NumClients.store((int)pThis->m_Clients.size());
	}
	mg_set_user_connection_data(pConnection, nullptr);
	delete pClient;
	pThis->PushIncoming(Id, IN_DISCONNECTED, std::string());
}

void CEditorServer::PushIncoming(int Client, int Kind, std::string Text)
{
	bool bRefused = false;
	{
		std::lock_guard<std::mutex> Lock(m_InLock);
		// Arrivals of pages always get in; messages only while the frame
		// loop keeps up with them.
		if(Kind == IN_MESSAGE && (m_lIncoming.size() >= MAX_WAITING_IN || m_InBytes + Text.size() > MAX_WAITING_IN_BYTES))
			bRefused = true;
		else
		{
			m_InBytes += Text.size();
			m_lIncoming.push_back(CIncoming{Client, Kind, std::move(Text)});
		}
	}
	if(bRefused)
		Send(Client, OUT_OTHER, "{\"op\":\"error\",\"message\":\"too many messages waiting; this one was dropped\"}");
}

void CEditorServer::TakeIncoming(std::vector<CIncoming>* pOut)
{
	pOut->clear();
	std::lock_guard<std::mutex> Lock(m_InLock);
	pOut->swap(m_lIncoming);
	m_InBytes = 0;
}

// ---------------------------------------------------------------------------
// Sending

void CEditorServer::Send(int Client, int Kind, std::string Data, bool bBinary)
{
	{
		std::lock_guard<std::mutex> Lock(m_OutLock);
		bool bReplaced = false;
		if(Kind <= OUT_LAST_LATEST)
			for(COutgoing& Waiting : m_lOutgoing)
				if(Waiting.m_Kind == Kind && Waiting.m_Client == Client)
				{
					Waiting.m_Data = std::move(Data);
					Waiting.m_bBinary = bBinary;
					bReplaced = true;
					break;
				}
		if(!bReplaced)
		{
			if(m_lOutgoing.size() >= MAX_WAITING_OUT)
			{
				m_NumDropped++;
				return;
			}
			m_lOutgoing.push_back(COutgoing{Client, Kind, bBinary, std::move(Data)});
		}
	}
	m_OutWake.notify_one();
}

void CEditorServer::SendTo(CClient* pClient, const std::string& Data, bool bBinary)
{
	if(pClient->m_bRefused)
		return;
	int Opcode = bBinary ? MG_WEBSOCKET_OPCODE_BINARY : MG_WEBSOCKET_OPCODE_TEXT;
	mg_websocket_write(pClient->m_pConnection, Opcode, Data.data(), Data.size());
}

void CEditorServer::PublishState(double Seconds, bool bPaused, float LoopFrom, float LoopTo, bool bForce)
{
	{
		std::lock_guard<std::mutex> Lock(m_OutLock);
		m_State.m_Seconds = Seconds;
		m_State.m_bPaused = bPaused;
		m_State.m_LoopFrom = LoopFrom;
		m_State.m_LoopTo = LoopTo;
		m_State.m_Tick = time_get();
		m_bStatePublished = true;
		m_bStateForced = m_bStateForced || bForce;
		if(!bForce)
			return;
	}
	m_OutWake.notify_one();
}

std::string CEditorServer::StateMessage(double Seconds, bool bPaused, float LoopFrom, float LoopTo)
{
	char aText[256];
	if(LoopFrom >= 0 && LoopTo > LoopFrom)
		str_format(aText, sizeof(aText), "{\"op\":\"state\",\"beat\":%.6f,\"seconds\":%.6f,\"paused\":%s,\"loop\":[%.6g,%.6g]}",
			Seconds * (double)audio_bps, Seconds, bPaused ? "true" : "false", LoopFrom, LoopTo);
	else
		str_format(aText, sizeof(aText), "{\"op\":\"state\",\"beat\":%.6f,\"seconds\":%.6f,\"paused\":%s,\"loop\":null}",
			Seconds * (double)audio_bps, Seconds, bPaused ? "true" : "false");
	return aText;
}

// Under m_OutLock.
void CEditorServer::SendStateIfDue()
{
	int64_t Now = time_get();
	int64_t Interval = time_freq() * STATE_INTERVAL_MS / 1000;
	bool bDue = m_bStatePublished && (m_bStateForced || !m_bSentAny || Now - m_LastSent.m_Tick >= Interval);
	CStateNote Note = m_State;
	// A standing show is told once.
	if(bDue && !m_bStateForced && m_bSentAny && Note.m_bPaused && m_LastSent.m_bPaused &&
		Note.m_Seconds == m_LastSent.m_Seconds && Note.m_LoopFrom == m_LastSent.m_LoopFrom &&
		Note.m_LoopTo == m_LastSent.m_LoopTo)
		bDue = false;
	if(!bDue && m_bSentAny && !m_LastSent.m_bPaused && Now - m_LastSent.m_Tick >= Interval + Interval / 4)
	{
		// No frame for a while: the clock runs on as the show's does.
		Note = m_State;
		Note.m_Seconds += (double)(Now - m_State.m_Tick) / (double)time_freq();
		bDue = !m_State.m_bPaused;
	}
	if(!bDue)
		return;
	m_bStatePublished = false;
	m_bStateForced = false;
	m_bSentAny = true;
	Note.m_Tick = Now;
	m_LastSent = Note;
	if(m_NumClients.load() == 0)
		return;
	m_lOutgoing.push_front(COutgoing{0, OUT_STATE, false,
		StateMessage(Note.m_Seconds, Note.m_bPaused, Note.m_LoopFrom, Note.m_LoopTo)});
}

void CEditorServer::SenderLoop()
{
	for(;;)
	{
		COutgoing Message;
		{
			std::unique_lock<std::mutex> Lock(m_OutLock);
			for(;;)
			{
				if(m_bStopping)
					return;
				SendStateIfDue();
				if(!m_lOutgoing.empty())
					break;
				m_OutWake.wait_for(Lock, std::chrono::milliseconds(STATE_INTERVAL_MS / 2));
			}
			Message = std::move(m_lOutgoing.front());
			m_lOutgoing.pop_front();
		}
		if(Message.m_Kind == OUT_PICTURE && m_PreparePicture)
			Message.m_Data = m_PreparePicture(Message.m_Data);
		std::lock_guard<std::mutex> Lock(m_ClientsLock);
		if(Message.m_Client == 0)
		{
			for(auto& Entry : m_Clients)
				SendTo(Entry.second, Message.m_Data, Message.m_bBinary);
		}
		else
		{
			auto Found = m_Clients.find(Message.m_Client);
			if(Found != m_Clients.end())
				SendTo(Found->second, Message.m_Data, Message.m_bBinary);
		}
	}
}
