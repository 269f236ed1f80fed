// The base system layer (shared/base/system.h): logging, tracked memory,
// files, time, threads, directories, sockets and string helpers over libc
// and POSIX, at the bottom of everything else in src/.
//
// Sections, in this order (tests in tests/unit/test_system.cpp, suite System):
//   Logging and assertions   line format, sinks, the file sink, asserts
//                            (LogLineFormat, LongLinesAreCutAt4096Bytes,
//                            ...Sink..., FileSink, AssertAndBreak)
//   Memory                   tracked blocks, overruns, the live-block dump,
//                            failed allocations (TrackedBlock...,
//                            OverrunIs..., DumpLists..., AllocationFailure...,
//                            MemoryHelpers)
//   Files                    (FileHandles)
//   Time                     (ClockAndTimestamps)
//   Threads and locks        (ThreadsAndLocks)
//   Directories              (Directories, StoragePath)
//   Network                  (NetAddresses, UdpLoopback, TcpLoopback)
//   Strings and miscellany   (StrFormatAlwaysTerminates, StrCopyAndAppend,
//                            StrCompareAndFind, StrMisc, Utf8,
//                            MessageBoxPassesTextsAsPlainArguments)
#include <shared/base/system.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <new>

extern char** environ;

// ---------------------------------------------------------------------------
// Logging and assertions

static DBG_LOGGER loggers[DBG_MAX_LOGGERS];
// Number of filled slots in loggers; dbg_msg calls slots 0 to num_loggers - 1 in the order they
// were added.
static int num_loggers = 0;
// File behind the file sink; 0 until dbg_logger_file first opens one, and logger_file writes only
// here.
static IOHANDLE logfile = 0;

// Adds a sink to the table; a null sink is ignored, and a duplicate is not detected, so adding one
// twice prints each line twice.
void dbg_logger(DBG_LOGGER logger)
{
	if(!logger)
		return;
	if(num_loggers >= DBG_MAX_LOGGERS)
	{
		// The table is full; the sinks already registered still get this line.
		dbg_msg("dbg/logger", "too many loggers, sink not added");
		return;
	}
	loggers[num_loggers++] = logger;
}

// puts adds the newline, and the flush after each line makes it appear at once even when stdout is
// a pipe and so block-buffered.
static void logger_stdout(const char* line)
{
	puts(line);
	fflush(stdout);
}

static void logger_debugger(const char* line)
{
	// No debugger output channel on this platform.
	(void)line;
}

// Flushing after every line keeps the file current, so the assert line survives when dbg_break
// aborts right after it.
static void logger_file(const char* line)
{
	io_write(logfile, line, (unsigned)strlen(line));
	io_write(logfile, "\n", 1);
	io_flush(logfile);
}

void dbg_logger_stdout() { dbg_logger(logger_stdout); }
void dbg_logger_debugger() { dbg_logger(logger_debugger); }

// When the open fails, any previous file and sink stay as they were; only a successful open
// replaces the file.
void dbg_logger_file(const char* filename)
{
	IOHANDLE handle = io_open(filename, IOFLAG_WRITE);
	if(!handle)
	{
		dbg_msg("dbg/logger", "failed to open '%s' for logging", filename ? filename : "(null)");
		return;
	}
	// One file sink per process: a second call replaces the file, not the sink.
	bool registered = logfile != 0;
	if(logfile)
		io_close(logfile);
	logfile = handle;
	if(!registered)
		dbg_logger(logger_file);
}

// Builds "[time in 8 hex digits][sys]: message" and hands the finished line to every sink; at time
// 42 with sys "demo", "%.2fms" and 1.0 the line reads "[0000002a][demo]: 1.00ms".
void dbg_msg(const char* sys, const char* fmt, ...)
{
	char str[DBG_LINE_SIZE];
	str_format(str, sizeof(str), "[%08x][%s]: ", (unsigned)time(0), sys ? sys : "");
	int len = (int)strlen(str);

	if(fmt)
	{
		va_list args;
		va_start(args, fmt);
		// vsnprintf cuts a long message at the end of the buffer and terminates it.
		vsnprintf(str + len, sizeof(str) - len, fmt, args);
		va_end(args);
	}
	// Terminates the line also on the path where fmt is null.
	str[sizeof(str) - 1] = 0;

	for(int i = 0; i < num_loggers; i++)
		loggers[i](str);
}

// A zero test logs "file(line): msg" to every sink and then aborts the process; a nonzero test
// does nothing.
void dbg_assert_imp(const char* filename, int line, int test, const char* msg)
{
	if(!test)
	{
		dbg_msg("assert", "%s(%d): %s", filename, line, msg);
		dbg_break();
	}
}

void dbg_break()
{
	abort();
}

// ---------------------------------------------------------------------------
// Memory

namespace
{
// Sits in front of every tracked block: [header][size bytes][guard int]; for size 10 the malloc is
// 32 + 10 + 4 = 46 bytes and the guard sits at offset 42.
struct MEMHEADER
{
	const char* filename;
	int line;
	int size;
	// Live blocks form a doubly linked list with the newest at first, so unlinking on free needs
	// no search.
	MEMHEADER* prev;
	MEMHEADER* next;
};

struct MEMTAIL
{
	int guard;
};

// A 32-byte header keeps the block at an offset that preserves malloc's own alignment, which
// stands in for the ignored alignment argument.
static_assert(sizeof(MEMHEADER) == 32, "the block must start 32 bytes into the allocation");

const int MEM_GUARD_VAL = (int)0xbaadc0de;

MEMHEADER* first = 0;
// allocated is the sum of live block sizes and active_allocations the live count;
// total_allocations only ever grows.
MEMSTATS memory_stats = {0, 0, 0};

// The tail follows the block's bytes directly and so may be unaligned; it is
// only ever touched through memcpy.
int read_guard(const MEMHEADER* header)
{
	int guard;
	memcpy(&guard, (const char*)(header + 1) + header->size, sizeof(guard));
	return guard;
}
} // namespace

// A size too large for the int field, or a failed malloc, logs the place and size and aborts
// through dbg_break, so past that check header is never null.
void* mem_alloc_debug(const char* filename, int line, unsigned size, unsigned alignment)
{
	(void)alignment;
	MEMHEADER* header = 0;
	// The header's size field is an int: refuse what it cannot record.
	if(size <= (unsigned)(INT_MAX - (int)sizeof(MEMHEADER) - (int)sizeof(MEMTAIL)))
		header = (MEMHEADER*)malloc((size_t)size + sizeof(MEMHEADER) + sizeof(MEMTAIL));
	if(!header)
	{
		dbg_msg("mem", "out of memory: %s(%d): %u bytes", filename ? filename : "(null)", line, size);
		dbg_break();
	}

	header->filename = filename;
	header->line = line;
	header->size = (int)size;
	header->prev = 0;
	header->next = first;
	if(first)
		first->prev = header;
	first = header;

	int guard = MEM_GUARD_VAL;
	memcpy((char*)(header + 1) + size, &guard, sizeof(guard));

	memory_stats.allocated += (int)size;
	memory_stats.active_allocations++;
	memory_stats.total_allocations++;
	return header + 1;
}

// A bad guard is only logged with the pointer; the block is still unlinked and freed. The pointer
// must come from mem_alloc_debug, since the header is read just before it.
void mem_free(void* p)
{
	if(!p)
		return;
	MEMHEADER* header = (MEMHEADER*)p - 1;
	if(read_guard(header) != MEM_GUARD_VAL)
		dbg_msg("mem", "!! %p", p);

	memory_stats.allocated -= header->size;
	memory_stats.active_allocations--;

	if(header->prev)
		header->prev->next = header->next;
	else
		first = header->next;
	if(header->next)
		header->next->prev = header->prev;

	free(header);
}

void mem_copy(void* dest, const void* source, unsigned size)
{
	if(size)
		memcpy(dest, source, size);
}

void mem_move(void* dest, const void* source, unsigned size)
{
	if(size)
		memmove(dest, source, size);
}

void mem_zero(void* block, unsigned size)
{
	if(size)
		memset(block, 0, size);
}

// A zero or negative size compares as equal and returns 0.
int mem_comp(const void* a, const void* b, int size)
{
	if(size <= 0)
		return 0;
	return memcmp(a, b, (size_t)size);
}

// Returns 0 at the first block whose guard was overwritten, logging where it was allocated; an
// empty list returns 1.
int mem_check_imp()
{
	for(MEMHEADER* header = first; header; header = header->next)
	{
		if(read_guard(header) != MEM_GUARD_VAL)
		{
			dbg_msg("mem", "Memory check failed at %s(%d): %d", header->filename, header->line, header->size);
			return 0;
		}
	}
	return 1;
}

// Overwrites memory.txt in the working directory with one "file(line): size" line per live block,
// newest first.
void mem_debug_dump()
{
	IOHANDLE f = io_open("memory.txt", IOFLAG_WRITE);
	if(!f)
	{
		dbg_msg("mem", "failed to open 'memory.txt' for writing");
		return;
	}
	char buf[1024];
	for(MEMHEADER* header = first; header; header = header->next)
	{
		str_format(buf, sizeof(buf), "%s(%d): %d\n", header->filename, header->line, header->size);
		io_write(f, buf, (unsigned)strlen(buf));
	}
	io_close(f);
}

MEMSTATS* mem_stats()
{
	return &memory_stats;
}

// ---------------------------------------------------------------------------
// Files

IOHANDLE io_open(const char* filename, int flags)
{
	if(!filename)
		return 0;
	// Only exactly IOFLAG_READ or IOFLAG_WRITE is accepted; any combined flag returns 0. Both open
	// in binary mode, and write truncates.
	if(flags == IOFLAG_READ)
		return (IOHANDLE)fopen(filename, "rb");
	if(flags == IOFLAG_WRITE)
		return (IOHANDLE)fopen(filename, "wb");
	return 0;
}

// Returns the number of bytes read, which is less than size at end of file or on error.
unsigned io_read(IOHANDLE io, void* buffer, unsigned size)
{
	if(!io || !size)
		return 0;
	return (unsigned)fread(buffer, 1, size, (FILE*)io);
}

// Returns the requested size whatever fseek reports.
unsigned io_skip(IOHANDLE io, int size)
{
	if(!io)
		return 0;
	fseek((FILE*)io, size, SEEK_CUR);
	return (unsigned)size;
}

int io_seek(IOHANDLE io, int offset, int origin)
{
	if(!io)
		return -1;
	int real_origin;
	switch(origin)
	{
	case IOSEEK_START: real_origin = SEEK_SET; break;
	case IOSEEK_CUR: real_origin = SEEK_CUR; break;
	case IOSEEK_END: real_origin = SEEK_END; break;
	default: return -1;
	}
	return fseek((FILE*)io, offset, real_origin);
}

long io_tell(IOHANDLE io)
{
	if(!io)
		return -1;
	return ftell((FILE*)io);
}

// Leaves the position at the start of the file, whatever it was before the call.
long io_length(IOHANDLE io)
{
	if(!io)
		return -1;
	io_seek(io, 0, IOSEEK_END);
	long length = io_tell(io);
	io_seek(io, 0, IOSEEK_START);
	return length;
}

unsigned io_write(IOHANDLE io, const void* buffer, unsigned size)
{
	if(!io || !size)
		return 0;
	return (unsigned)fwrite(buffer, 1, size, (FILE*)io);
}

int io_close(IOHANDLE io)
{
	if(io)
		fclose((FILE*)io);
	return 1;
}

int io_flush(IOHANDLE io)
{
	if(io)
		fflush((FILE*)io);
	return 0;
}

IOHANDLE io_stdin() { return (IOHANDLE)stdin; }
IOHANDLE io_stdout() { return (IOHANDLE)stdout; }
IOHANDLE io_stderr() { return (IOHANDLE)stderr; }

// ---------------------------------------------------------------------------
// Time

int64 time_get()
{
	struct timeval val;
	gettimeofday(&val, 0);
	return (int64)val.tv_sec * 1000000 + (int64)val.tv_usec;
}

int64 time_freq()
{
	return 1000000;
}

int64 time_timestamp()
{
	return (int64)time(0);
}

// Modification time in seconds, or 0 when the path is null or stat fails.
time_t file_timestamp(const char* filename)
{
	struct stat sb;
	if(!filename || stat(filename, &sb) != 0)
		return 0;
	return sb.st_mtime;
}

// ---------------------------------------------------------------------------
// Threads and locks

namespace
{
struct THREAD_START
{
	void (*func)(void*);
	void* user;
};

// The start record is copied and deleted before func runs, so it is freed however long the thread
// lives.
void* thread_trampoline(void* arg)
{
	THREAD_START start = *(THREAD_START*)arg;
	delete(THREAD_START*)arg;
	start.func(start.user);
	return 0;
}
} // namespace

static_assert(sizeof(pthread_t) <= sizeof(void*), "a thread id must fit the handle");

void* thread_create(void (*threadfunc)(void*), void* user)
{
	if(!threadfunc)
		return 0;
	THREAD_START* start = new(std::nothrow) THREAD_START;
	if(!start)
		return 0;
	start->func = threadfunc;
	start->user = user;
	pthread_t id;
	if(pthread_create(&id, 0, thread_trampoline, start) != 0)
	{
		// The trampoline never runs here, so the record is deleted on this path.
		delete start;
		return 0;
	}
	// The pthread_t itself becomes the handle, which the static_assert above allows.
	return (void*)id;
}

void thread_wait(void* thread)
{
	if(thread)
		pthread_join((pthread_t)thread, 0);
}

// Joins, so it blocks until the thread has returned.
void thread_destroy(void* thread)
{
	thread_wait(thread);
}

void thread_yield()
{
	sched_yield();
}

void thread_sleep(int milliseconds)
{
	if(milliseconds <= 0)
		return;
	struct timespec ts;
	ts.tv_sec = milliseconds / 1000;
	ts.tv_nsec = (long)(milliseconds % 1000) * 1000000L;
	// On an interrupt nanosleep writes the time left into ts, so the loop sleeps only the
	// remainder; 2500 ms becomes 2 s plus 500000000 ns.
	while(nanosleep(&ts, &ts) != 0 && errno == EINTR)
	{
	}
}

LOCK lock_create()
{
	pthread_mutex_t* lock = (pthread_mutex_t*)mem_alloc(sizeof(pthread_mutex_t), 1);
	if(pthread_mutex_init(lock, 0) != 0)
	{
		mem_free(lock);
		return 0;
	}
	return (LOCK)lock;
}

void lock_destroy(LOCK lock)
{
	if(!lock)
		return;
	pthread_mutex_destroy((pthread_mutex_t*)lock);
	mem_free(lock);
}

// Returns 0 when the lock was taken and nonzero when another thread holds it.
int lock_try(LOCK lock)
{
	return pthread_mutex_trylock((pthread_mutex_t*)lock);
}

void lock_wait(LOCK lock)
{
	pthread_mutex_lock((pthread_mutex_t*)lock);
}

void lock_release(LOCK lock)
{
	pthread_mutex_unlock((pthread_mutex_t*)lock);
}

// ---------------------------------------------------------------------------
// Directories

int fs_listdir(const char* dir, FS_LISTDIR_CALLBACK cb, void* user)
{
	if(!dir || !cb)
		return -1;
	DIR* d = opendir(dir);
	if(!d)
		return -1;
	while(struct dirent* entry = readdir(d))
	{
		int is_dir;
		if(entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK)
		{
			// The file system did not say (or it is a link): ask stat.
			char path[4096];
			str_format(path, sizeof(path), "%s/%s", dir, entry->d_name);
			// stat follows links, so a link to a directory is reported as a directory; a path cut
			// at 4096 bytes fails stat and counts as a file.
			is_dir = fs_is_dir(path);
		}
		else
			is_dir = entry->d_type == DT_DIR;
		cb(entry->d_name, is_dir, user);
	}
	closedir(d);
	return 0;
}

// Builds "$HOME/.appname" and lowercases only the part after HOME, so HOME "/home/U" with "Kelvo"
// gives "/home/U/.kelvo". A result that does not fit leaves an empty string and returns -1.
int fs_storage_path(const char* appname, char* path, int max)
{
	const char* home = getenv("HOME");
	if(!home || !appname || !path || max <= 0)
		return -1;
	int needed = snprintf(path, (size_t)max, "%s/.%s", home, appname);
	if(needed < 0 || needed >= max)
	{
		path[0] = 0;
		return -1;
	}
	for(char* c = path + strlen(home); *c; c++)
		if(*c >= 'A' && *c <= 'Z')
			*c = (char)(*c - 'A' + 'a');
	return 0;
}

int fs_makedir(const char* path)
{
	if(!path)
		return -1;
	if(mkdir(path, 0755) == 0)
		return 0;
	// An existing directory counts as success; an existing file of the same name gives -1.
	if(errno == EEXIST && fs_is_dir(path))
		return 0;
	return -1;
}

int fs_is_dir(const char* path)
{
	struct stat sb;
	if(!path || stat(path, &sb) != 0)
		return 0;
	return S_ISDIR(sb.st_mode) ? 1 : 0;
}

int fs_chdir(const char* path)
{
	if(!path || chdir(path) != 0)
		return -1;
	return 0;
}

// ---------------------------------------------------------------------------
// Network

namespace
{
// Atomic so sends and receives on several threads count without a lock.
std::atomic<int64> stat_sent_packets(0);
std::atomic<int64> stat_sent_bytes(0);
std::atomic<int64> stat_recv_packets(0);
std::atomic<int64> stat_recv_bytes(0);

void netaddr_to_sockaddr(const NETADDR* src, struct sockaddr_in* dest)
{
	memset(dest, 0, sizeof(*dest));
	dest->sin_family = AF_INET;
	dest->sin_port = htons(src->port);
	// The four address bytes are already in network order and are copied as they stand; the type
	// field is not consulted.
	memcpy(&dest->sin_addr.s_addr, src->ip, 4);
}

void sockaddr_to_netaddr(const struct sockaddr_in* src, NETADDR* dest)
{
	dest->type = NETTYPE_IPV4;
	dest->port = ntohs(src->sin_port);
	memcpy(dest->ip, &src->sin_addr.s_addr, 4);
}

void count_sent(int bytes)
{
	if(bytes > 0)
	{
		stat_sent_packets++;
		stat_sent_bytes += bytes;
	}
}

void count_recv(int bytes)
{
	if(bytes > 0)
	{
		stat_recv_packets++;
		stat_recv_bytes += bytes;
	}
}

// Parses decimal digits into [0, max]; advances *str. False when none or too large.
bool parse_number(const char** str, int max, int* out)
{
	const char* p = *str;
	int value = 0;
	int digits = 0;
	while(*p >= '0' && *p <= '9')
	{
		value = value * 10 + (*p - '0');
		if(value > max)
			return false;
		p++;
		digits++;
	}
	if(!digits)
		return false;
	*out = value;
	*str = p;
	return true;
}
} // namespace

int net_init()
{
	// Writing to a socket whose peer has gone must not kill the process.
	signal(SIGPIPE, SIG_IGN);
	return 0;
}

int net_host_lookup(const char* hostname, NETADDR* addr)
{
	if(!hostname || !addr)
		return -1;
	struct addrinfo hints;
	memset(&hints, 0, sizeof(hints));
	hints.ai_family = AF_INET;
	struct addrinfo* result = 0;
	if(getaddrinfo(hostname, 0, &hints, &result) != 0 || !result)
		return -1;
	sockaddr_to_netaddr((struct sockaddr_in*)result->ai_addr, addr);
	addr->port = 0;
	freeaddrinfo(result);
	return 0;
}

// Accepts exactly "a.b.c.d" with an optional ":port" and nothing after; without a port the port
// stays 0 from the memset, and addr is untouched on any failure.
int net_addr_from_str(NETADDR* addr, const char* string)
{
	if(!addr || !string)
		return -1;
	NETADDR result;
	memset(&result, 0, sizeof(result));
	const char* p = string;
	for(int i = 0; i < 4; i++)
	{
		int value;
		if(!parse_number(&p, 255, &value))
			return -1;
		result.ip[i] = (unsigned char)value;
		if(i < 3)
		{
			if(*p != '.')
				return -1;
			p++;
		}
	}
	if(*p == ':')
	{
		p++;
		int port;
		if(!parse_number(&p, 65535, &port))
			return -1;
		result.port = (unsigned short)port;
	}
	if(*p != 0)
		return -1;
	result.type = NETTYPE_IPV4;
	*addr = result;
	return 0;
}

int net_addr_str(const NETADDR* addr, char* string, int max_length)
{
	if(!addr || !string || max_length <= 0)
		return -1;
	// Always prints the port, so an address without one reads "a.b.c.d:0".
	str_format(string, max_length, "%d.%d.%d.%d:%d", addr->ip[0], addr->ip[1], addr->ip[2], addr->ip[3], addr->port);
	return 0;
}

// Orders by type, then address bytes, then port; returns 0 only when all three match.
int net_addr_comp(const NETADDR* a, const NETADDR* b)
{
	if(a->type != b->type)
		return a->type < b->type ? -1 : 1;
	int c = memcmp(a->ip, b->ip, sizeof(a->ip));
	if(c != 0)
		return c;
	if(a->port != b->port)
		return a->port < b->port ? -1 : 1;
	return 0;
}

static NETSOCKET net_create_bound(int type, const NETADDR* bindaddr)
{
	int sock = socket(AF_INET, type, 0);
	if(sock < 0)
		return NETSOCKET_INVALID;
	if(type == SOCK_STREAM)
	{
		int reuse = 1;
		// Lets a listening port be bound again soon after a previous socket on it closed.
		setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
	}
	struct sockaddr_in addr;
	netaddr_to_sockaddr(bindaddr, &addr);
	if(bind(sock, (struct sockaddr*)&addr, sizeof(addr)) != 0)
	{
		close(sock);
		return NETSOCKET_INVALID;
	}
	return sock;
}

NETSOCKET net_udp_create(NETADDR bindaddr)
{
	NETSOCKET sock = net_create_bound(SOCK_DGRAM, &bindaddr);
	if(sock == NETSOCKET_INVALID)
		return sock;
	// Datagram sockets never block: recv answers 0 when nothing is waiting.
	int flags = fcntl(sock, F_GETFL, 0);
	fcntl(sock, F_SETFL, flags | O_NONBLOCK);
	int broadcast = 1;
	// Lets the socket send to broadcast addresses.
	setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &broadcast, sizeof(broadcast));
	return sock;
}

int net_udp_send(NETSOCKET sock, const NETADDR* addr, const void* data, int size)
{
	if(!addr || size < 0)
		return -1;
	struct sockaddr_in sa;
	netaddr_to_sockaddr(addr, &sa);
	int sent = (int)sendto(sock, data, (size_t)size, 0, (struct sockaddr*)&sa, sizeof(sa));
	count_sent(sent);
	return sent;
}

int net_udp_recv(NETSOCKET sock, NETADDR* addr, void* data, int maxsize)
{
	if(maxsize < 0)
		return -1;
	struct sockaddr_in from;
	socklen_t fromlen = sizeof(from);
	int bytes = (int)recvfrom(sock, data, (size_t)maxsize, 0, (struct sockaddr*)&from, &fromlen);
	if(bytes < 0)
		return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
	if(addr)
		sockaddr_to_netaddr(&from, addr);
	count_recv(bytes);
	return bytes;
}

int net_udp_close(NETSOCKET sock)
{
	return close(sock);
}

NETSOCKET net_tcp_create(const NETADDR* bindaddr)
{
	if(!bindaddr)
		return NETSOCKET_INVALID;
	return net_create_bound(SOCK_STREAM, bindaddr);
}

int net_tcp_set_non_blocking(NETSOCKET sock)
{
	int flags = fcntl(sock, F_GETFL, 0);
	if(flags < 0)
		return -1;
	return fcntl(sock, F_SETFL, flags | O_NONBLOCK);
}

int net_tcp_set_blocking(NETSOCKET sock)
{
	int flags = fcntl(sock, F_GETFL, 0);
	if(flags < 0)
		return -1;
	return fcntl(sock, F_SETFL, flags & ~O_NONBLOCK);
}

int net_tcp_listen(NETSOCKET sock, int backlog)
{
	return listen(sock, backlog);
}

int net_tcp_accept(NETSOCKET sock, NETSOCKET* new_sock, NETADDR* addr)
{
	struct sockaddr_in from;
	socklen_t fromlen = sizeof(from);
	int s = accept(sock, (struct sockaddr*)&from, &fromlen);
	if(s < 0)
		return s;
	if(new_sock)
		*new_sock = s;
	if(addr)
		sockaddr_to_netaddr(&from, addr);
	return s;
}

int net_tcp_connect(NETSOCKET sock, const NETADDR* addr)
{
	if(!addr)
		return -1;
	struct sockaddr_in sa;
	netaddr_to_sockaddr(addr, &sa);
	return connect(sock, (struct sockaddr*)&sa, sizeof(sa));
}

// The socket goes back to blocking right after connect, while a connection still in progress goes
// on in the background; errno is saved around the fcntl so the caller can still read connect's
// result through net_errno.
int net_tcp_connect_non_blocking(NETSOCKET sock, const NETADDR* addr)
{
	net_tcp_set_non_blocking(sock);
	int res = net_tcp_connect(sock, addr);
	int saved = errno;
	net_tcp_set_blocking(sock);
	errno = saved;
	return res;
}

int net_tcp_send(NETSOCKET sock, const void* data, int size)
{
	if(size < 0)
		return -1;
	// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE even when net_init was not called.
	int sent = (int)send(sock, data, (size_t)size, MSG_NOSIGNAL);
	count_sent(sent);
	return sent;
}

int net_tcp_recv(NETSOCKET sock, void* data, int maxsize)
{
	if(maxsize < 0)
		return -1;
	int bytes = (int)recv(sock, data, (size_t)maxsize, 0);
	count_recv(bytes);
	return bytes;
}

int net_tcp_close(NETSOCKET sock)
{
	return close(sock);
}

int net_errno()
{
	return errno;
}

int net_would_block()
{
	return (errno == EWOULDBLOCK || errno == EAGAIN) ? 1 : 0;
}

// Returns 1 when sock is readable, 0 on timeout and -1 on error; a negative wait blocks without
// limit, and 1500000 µs splits into 1 s and 500000 µs. The FD_SETSIZE check keeps FD_SET inside
// the fixed-size set.
int net_socket_read_wait(NETSOCKET sock, int microseconds)
{
	if(sock < 0 || sock >= FD_SETSIZE)
		return -1;
	struct timeval tv;
	tv.tv_sec = microseconds / 1000000;
	tv.tv_usec = microseconds % 1000000;
	fd_set readfds;
	FD_ZERO(&readfds);
	FD_SET(sock, &readfds);
	int res = select(sock + 1, &readfds, 0, 0, microseconds < 0 ? 0 : &tv);
	if(res < 0)
		return -1;
	return (res > 0 && FD_ISSET(sock, &readfds)) ? 1 : 0;
}

void net_stats(NETSTATS* stats)
{
	if(!stats)
		return;
	// Each counter is loaded on its own, so the four values need not come from one instant.
	stats->sent_packets = stat_sent_packets.load();
	stats->sent_bytes = stat_sent_bytes.load();
	stats->recv_packets = stat_recv_packets.load();
	stats->recv_bytes = stat_recv_bytes.load();
}

// ---------------------------------------------------------------------------
// Strings and miscellany

int str_length(const char* str)
{
	return (int)strlen(str);
}

// A null buffer or non-positive size writes nothing; otherwise the result is always terminated,
// cut to buffer_size - 1 characters.
void str_format(char* buffer, int buffer_size, const char* format, ...)
{
	if(!buffer || buffer_size <= 0)
		return;
	va_list args;
	va_start(args, format);
	vsnprintf(buffer, (size_t)buffer_size, format, args);
	va_end(args);
	buffer[buffer_size - 1] = 0;
}

void str_append(char* dst, const char* src, int dst_size)
{
	if(!dst || !src || dst_size <= 0)
		return;
	// strnlen keeps an unterminated dst from being read past dst_size. With "abc" in 6 bytes and
	// src "defg", only "de" fits, giving "abcde".
	int len = (int)strnlen(dst, (size_t)dst_size);
	int i = 0;
	while(len + i < dst_size - 1 && src[i])
	{
		dst[len + i] = src[i];
		i++;
	}
	if(len + i < dst_size)
		dst[len + i] = 0;
	dst[dst_size - 1] = 0;
}

void str_copy(char* dst, const char* src, int dst_size)
{
	if(!dst || dst_size <= 0)
		return;
	if(!src)
	{
		dst[0] = 0;
		return;
	}
	// strncpy fills the rest of the first dst_size - 1 bytes with zeros when src is shorter.
	strncpy(dst, src, (size_t)dst_size - 1);
	dst[dst_size - 1] = 0;
}

// Turns every control byte and every byte above 126 into a space, so UTF-8 sequences become spaces
// too.
void str_sanitize_strong(char* str)
{
	for(unsigned char* p = (unsigned char*)str; *p; p++)
		if(*p < 32 || *p > 126)
			*p = ' ';
}

// Keeps tab, newline, carriage return and all bytes from 32 up, including UTF-8.
void str_sanitize(char* str)
{
	for(unsigned char* p = (unsigned char*)str; *p; p++)
		if(*p < 32 && *p != '\t' && *p != '\n' && *p != '\r')
			*p = ' ';
}

int str_comp(const char* a, const char* b)
{
	return strcmp(a, b);
}

int str_comp_nocase(const char* a, const char* b)
{
	return strcasecmp(a, b);
}

int str_comp_num(const char* a, const char* b, int num)
{
	if(num <= 0)
		return 0;
	return strncmp(a, b, (size_t)num);
}

static char ascii_lower(char c)
{
	return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

const char* str_find(const char* haystack, const char* needle)
{
	return strstr(haystack, needle);
}

// ASCII-only case folding; an empty needle matches at the start of haystack, and 0 comes back once
// haystack reaches its end without a match.
const char* str_find_nocase(const char* haystack, const char* needle)
{
	for(;; haystack++)
	{
		const char* a = haystack;
		const char* b = needle;
		while(*a && *b && ascii_lower(*a) == ascii_lower(*b))
		{
			a++;
			b++;
		}
		if(!*b)
			return haystack;
		if(!*haystack)
			return 0;
	}
}

void str_hex(char* dst, int dst_size, const void* data, int data_size)
{
	static const char hex[] = "0123456789abcdef";
	if(!dst || dst_size <= 0)
		return;
	const unsigned char* bytes = (const unsigned char*)data;
	int pos = 0;
	// Each byte takes three characters, "xx ", and the loop stops while room for the terminator
	// remains; two bytes in a 7-byte buffer fill positions 0 to 5 and put the NUL at 6.
	for(int i = 0; i < data_size && pos + 3 < dst_size; i++)
	{
		dst[pos++] = hex[bytes[i] >> 4];
		dst[pos++] = hex[bytes[i] & 0xf];
		dst[pos++] = ' ';
	}
	dst[pos] = 0;
}

int str_isspace(char c)
{
	return (c == ' ' || c == '\t' || c == '\n' || c == '\r') ? 1 : 0;
}

char str_uppercase(char c)
{
	return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
}

int str_toint(const char* str)
{
	return atoi(str);
}

float str_tofloat(const char* str)
{
	return (float)atof(str);
}

// Continuation bytes have the form 10xxxxxx; every other byte, ASCII included, starts a character.
int str_utf8_isstart(char c)
{
	return ((unsigned char)c & 0xC0) != 0x80 ? 1 : 0;
}

// Steps back to the start of the previous character, stopping at 0.
int str_utf8_rewind(const char* str, int cursor)
{
	while(cursor > 0)
	{
		cursor--;
		if(str_utf8_isstart(str[cursor]))
			break;
	}
	return cursor;
}

// Steps past the current character to the next start byte or the NUL; at the NUL it stays put.
int str_utf8_forward(const char* str, int cursor)
{
	if(!str[cursor])
		return cursor;
	cursor++;
	while(str[cursor] && !str_utf8_isstart(str[cursor]))
		cursor++;
	return cursor;
}

// Writes 1 to 4 bytes and returns the count, or 0 for negative values, surrogates and values past
// 0x10FFFF; 0xE9 becomes 0xC3 0xA9. ptr needs room for 4 bytes.
int str_utf8_encode(char* ptr, int chr)
{
	unsigned char* p = (unsigned char*)ptr;
	if(chr < 0 || chr > 0x10FFFF || (chr >= 0xD800 && chr <= 0xDFFF))
		return 0;
	if(chr < 0x80)
	{
		p[0] = (unsigned char)chr;
		return 1;
	}
	if(chr < 0x800)
	{
		p[0] = (unsigned char)(0xC0 | (chr >> 6));
		p[1] = (unsigned char)(0x80 | (chr & 0x3F));
		return 2;
	}
	if(chr < 0x10000)
	{
		p[0] = (unsigned char)(0xE0 | (chr >> 12));
		p[1] = (unsigned char)(0x80 | ((chr >> 6) & 0x3F));
		p[2] = (unsigned char)(0x80 | (chr & 0x3F));
		return 3;
	}
	p[0] = (unsigned char)(0xF0 | (chr >> 18));
	p[1] = (unsigned char)(0x80 | ((chr >> 12) & 0x3F));
	p[2] = (unsigned char)(0x80 | ((chr >> 6) & 0x3F));
	p[3] = (unsigned char)(0x80 | (chr & 0x3F));
	return 4;
}

// Returns the code point and moves ptr past it; returns 0 at the NUL without moving, and -1 after
// moving one byte for a bad lead, a missing continuation, an overlong form, a surrogate or a value
// past 0x10FFFF.
int str_utf8_decode(const char** ptr)
{
	const unsigned char* p = (const unsigned char*)*ptr;
	unsigned char c = p[0];
	if(c == 0)
		return 0;
	int extra;
	int chr;
	int min;
	if(c < 0x80)
	{
		*ptr += 1;
		return c;
	}
	else if((c & 0xE0) == 0xC0)
	{
		extra = 1;
		chr = c & 0x1F;
		min = 0x80;
	}
	else if((c & 0xF0) == 0xE0)
	{
		extra = 2;
		chr = c & 0x0F;
		min = 0x800;
	}
	else if((c & 0xF8) == 0xF0)
	{
		extra = 3;
		chr = c & 0x07;
		min = 0x10000;
	}
	else
	{
		*ptr += 1;
		return -1;
	}
	for(int i = 1; i <= extra; i++)
	{
		// A missing continuation byte (including the NUL) ends the sequence early.
		if((p[i] & 0xC0) != 0x80)
		{
			*ptr += 1;
			return -1;
		}
		chr = (chr << 6) | (p[i] & 0x3F);
	}
	// The min check rejects overlong forms: C0 80 decodes to 0, below 0x80.
	if(chr < min || chr > 0x10FFFF || (chr >= 0xD800 && chr <= 0xDFFF))
	{
		*ptr += 1;
		return -1;
	}
	*ptr += 1 + extra;
	return chr;
}

// Starts at 5381 and multiplies by 33 per byte with unsigned wraparound; "a" gives 5381 * 33 + 97
// = 177670.
unsigned str_quickhash(const char* str)
{
	unsigned hash = 5381;
	for(; *str; str++)
		hash = hash * 33 + (unsigned char)*str;
	return hash;
}

// Reverses the bytes of each of num elements in place; an odd size leaves the middle byte, and
// sizes 0 and 1 change nothing.
void swap_endian(void* data, unsigned elem_size, unsigned num)
{
	unsigned char* p = (unsigned char*)data;
	for(unsigned n = 0; n < num; n++, p += elem_size)
	{
		for(unsigned i = 0; i < elem_size / 2; i++)
		{
			unsigned char t = p[i];
			p[i] = p[elem_size - 1 - i];
			p[elem_size - 1 - i] = t;
		}
	}
}

void gui_messagebox(const char* title, const char* message)
{
	// The texts go to xmessage as separate arguments, never through a shell,
	// so quotes or other shell syntax in them stay plain text.
	char prog[] = "xmessage";
	char center[] = "-center";
	char titleopt[] = "-title";
	char empty[] = "";
	char* argv[] = {prog, center, titleopt, title ? (char*)title : empty, message ? (char*)message : empty, 0};
	pid_t pid;
	// posix_spawnp looks up xmessage on PATH; the argument strings live in local arrays because
	// the call takes non-const pointers.
	if(posix_spawnp(&pid, prog, 0, 0, argv, environ) != 0)
	{
		dbg_msg("gui", "failed to run xmessage");
		return;
	}
	int status;
	// Blocks until the window is closed, retrying the wait after signals.
	while(waitpid(pid, &status, 0) < 0 && errno == EINTR)
	{
	}
}
