/*
 * Base system layer: a thin set of free functions over libc and POSIX that the
 * rest of the program uses instead of calling the platform directly.
 *
 * Logging with pluggable sinks, assertions, a tracked heap allocator that
 * detects overruns, file handles, a microsecond clock, file time stamps,
 * string helpers, threads, locks, directories and IPv4 sockets.
 *
 * Everything reports failure through return values and never throws.
 */
#ifndef SHARED_BASE_SYSTEM_H
#define SHARED_BASE_SYSTEM_H

#include <stdarg.h>
#include <stddef.h>
#include <time.h>

/* Scalar type names used throughout the engine; defined here, once, so that
   both the base layer and the engine headers see the same types. */
typedef char int8;
typedef unsigned char uint8;
typedef unsigned short uint16;
typedef int int32;
typedef unsigned int uint32;
typedef long long int64;
typedef int intr;
typedef float fp32;
typedef double fp64;

#if defined(__GNUC__) || defined(__clang__)
#define SYS_PRINTF_FORMAT(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define SYS_PRINTF_FORMAT(fmt_index, first_arg)
#endif

// ---------------------------------------------------------------------------
// Logging and assertions

/* A sink receives one finished log line, without a trailing newline. */
typedef void (*DBG_LOGGER)(const char* line);

enum
{
	DBG_MAX_LOGGERS = 16, /* size of the sink table */
	DBG_LINE_SIZE = 4096  /* one log line including its NUL */
};

/* Appends a sink to the table (at most DBG_MAX_LOGGERS; extra ones are dropped). */
void dbg_logger(DBG_LOGGER logger);
/* Sink that prints the line to standard output and flushes. */
void dbg_logger_stdout();
/* Sink for an attached debugger; on this platform it discards the line. */
void dbg_logger_debugger();
/* Sink that writes every line to a file (truncated on open). */
void dbg_logger_file(const char* filename);

/* Formats "[%08x][%s]: " (Unix time, system) plus the message and hands the
   line to every sink. Lines are cut to DBG_LINE_SIZE - 1 bytes. */
void dbg_msg(const char* sys, const char* fmt, ...) SYS_PRINTF_FORMAT(2, 3);

/* When test is 0: logs "%s(%d): %s" under "assert" and stops the process. */
void dbg_assert_imp(const char* filename, int line, int test, const char* msg);
#define dbg_assert(test, msg) dbg_assert_imp(__FILE__, __LINE__, (test) ? 1 : 0, (msg))

/* Ends the process at once, abnormally (a debugger halts here). */
[[noreturn]] void dbg_break();

// ---------------------------------------------------------------------------
// Memory

struct MEMSTATS
{
	int allocated;          /* bytes currently held */
	int active_allocations; /* live blocks */
	int total_allocations;  /* blocks ever handed out */
};

/* Tracked allocation; the caller's source file and line are recorded.
   `alignment` is accepted and ignored (the heap's alignment holds).
   Never returns null: when the heap cannot serve the request the failure is
   logged under "mem" and the process stops. */
void* mem_alloc_debug(const char* filename, int line, unsigned size, unsigned alignment);
#define mem_alloc(size, alignment) mem_alloc_debug(__FILE__, __LINE__, (size), (alignment))
/* Releases a tracked block (null is ignored); an overrun is logged "!! %p". */
void mem_free(void* block);

void mem_copy(void* dest, const void* source, unsigned size);
void mem_move(void* dest, const void* source, unsigned size);
void mem_zero(void* block, unsigned size);
int mem_comp(const void* a, const void* b, int size);

/* Walks the live blocks; 0 (and a log line) at the first broken guard, else 1. */
int mem_check_imp();
#define mem_check() dbg_assert_imp(__FILE__, __LINE__, mem_check_imp(), "Memory check failed")
/* Writes "file(line): size" for every live block, newest first, to "memory.txt". */
void mem_debug_dump();
MEMSTATS* mem_stats();

// ---------------------------------------------------------------------------
// Files

typedef struct IOINTERNAL* IOHANDLE;

enum
{
	IOFLAG_READ = 1,
	IOFLAG_WRITE = 2,
	IOFLAG_RANDOM = 4,

	IOSEEK_START = 0,
	IOSEEK_CUR = 1,
	IOSEEK_END = 2
};

/* IOFLAG_READ or IOFLAG_WRITE (binary, write truncates); anything else or a
   failure gives null. The other io_ functions accept a null handle and then
   do nothing (returning 0, or -1 where a position is expected). */
IOHANDLE io_open(const char* filename, int flags);
unsigned io_read(IOHANDLE io, void* buffer, unsigned size);
unsigned io_skip(IOHANDLE io, int size);
int io_seek(IOHANDLE io, int offset, int origin);
long io_tell(IOHANDLE io);
/* Length of the file; afterwards the position is at the start of the file. */
long io_length(IOHANDLE io);
unsigned io_write(IOHANDLE io, const void* buffer, unsigned size);
int io_close(IOHANDLE io);
int io_flush(IOHANDLE io);
IOHANDLE io_stdin();
IOHANDLE io_stdout();
IOHANDLE io_stderr();

// ---------------------------------------------------------------------------
// Time

/* Wall-clock time in microseconds. */
int64 time_get();
/* Ticks per second of time_get (1000000). */
int64 time_freq();
/* Seconds since 1970. */
int64 time_timestamp();
/* Modification time of a file in seconds, 0 when it cannot be examined. */
time_t file_timestamp(const char* filename);

// ---------------------------------------------------------------------------
// Threads and locks

/* Starts a thread running threadfunc(user); null on failure. A thread must be
   joined exactly once, by thread_wait or thread_destroy. */
void* thread_create(void (*threadfunc)(void*), void* user);
void thread_wait(void* thread);
void thread_destroy(void* thread);
void thread_yield();
void thread_sleep(int milliseconds);

typedef void* LOCK;

/* A mutex in a tracked block; null when it cannot be set up. */
LOCK lock_create();
void lock_destroy(LOCK lock);
/* 0 when the lock was acquired, non-zero when it is held elsewhere. */
int lock_try(LOCK lock);
void lock_wait(LOCK lock);
void lock_release(LOCK lock);

// ---------------------------------------------------------------------------
// Directories

/* Receives one directory entry: its name and whether it is a directory. */
typedef void (*FS_LISTDIR_CALLBACK)(const char* name, int is_dir, void* user);

/* Calls back once per entry ("." and ".." included); 0, or -1 when the
   directory cannot be opened. */
int fs_listdir(const char* dir, FS_LISTDIR_CALLBACK cb, void* user);
/* "$HOME/.appname" with the application name lower-cased; 0, or -1 when HOME
   is not set or the result does not fit. */
int fs_storage_path(const char* appname, char* path, int max);
/* Creates a directory (mode 0755); 0 on success or when it already exists, else -1. */
int fs_makedir(const char* path);
/* 1 when path names a directory, else 0. */
int fs_is_dir(const char* path);
/* 0 on success, else -1. */
int fs_chdir(const char* path);

// ---------------------------------------------------------------------------
// Network (IPv4)

enum
{
	NETTYPE_INVALID = 0,
	NETTYPE_IPV4 = 1
};

struct NETADDR
{
	unsigned int type;
	unsigned char ip[4];
	unsigned short port;
};

typedef int NETSOCKET;
enum
{
	NETSOCKET_INVALID = -1
};

struct NETSTATS
{
	int64 sent_packets;
	int64 sent_bytes;
	int64 recv_packets;
	int64 recv_bytes;
};

/* 0 on success. */
int net_init();
/* Resolves a host name to an IPv4 address (port 0); 0 on success. */
int net_host_lookup(const char* hostname, NETADDR* addr);
/* Parses "a.b.c.d" or "a.b.c.d:port"; 0 on success, -1 on a malformed text. */
int net_addr_from_str(NETADDR* addr, const char* string);
/* Writes "%d.%d.%d.%d:%d"; 0 on success. */
int net_addr_str(const NETADDR* addr, char* string, int max_length);
/* 0 when both addresses (type, ip, port) are equal. */
int net_addr_comp(const NETADDR* a, const NETADDR* b);

NETSOCKET net_udp_create(NETADDR bindaddr);
/* Bytes sent, or -1. */
int net_udp_send(NETSOCKET sock, const NETADDR* addr, const void* data, int size);
/* Bytes received (0 when nothing is waiting on a non-blocking socket), or -1. */
int net_udp_recv(NETSOCKET sock, NETADDR* addr, void* data, int maxsize);
int net_udp_close(NETSOCKET sock);

NETSOCKET net_tcp_create(const NETADDR* bindaddr);
int net_tcp_set_non_blocking(NETSOCKET sock);
int net_tcp_set_blocking(NETSOCKET sock);
int net_tcp_listen(NETSOCKET sock, int backlog);
/* The accepted socket, or a negative value. */
int net_tcp_accept(NETSOCKET sock, NETSOCKET* new_sock, NETADDR* addr);
int net_tcp_connect(NETSOCKET sock, const NETADDR* addr);
int net_tcp_connect_non_blocking(NETSOCKET sock, const NETADDR* addr);
int net_tcp_send(NETSOCKET sock, const void* data, int size);
int net_tcp_recv(NETSOCKET sock, void* data, int maxsize);
int net_tcp_close(NETSOCKET sock);

int net_errno();
/* 1 when the last socket call failed only because it would block. */
int net_would_block();
/* Waits up to `microseconds` for data: 1 readable, 0 timed out, -1 error. */
int net_socket_read_wait(NETSOCKET sock, int microseconds);
void net_stats(NETSTATS* stats);

// ---------------------------------------------------------------------------
// Strings and miscellany

int str_length(const char* str);
/* vsnprintf into the buffer; the last byte of the buffer is always NUL. */
void str_format(char* buffer, int buffer_size, const char* format, ...) SYS_PRINTF_FORMAT(3, 4);
/* Appends src to the text in dst (of dst_size bytes); always terminated. */
void str_append(char* dst, const char* src, int dst_size);
/* Copies at most dst_size - 1 bytes; always terminated. */
void str_copy(char* dst, const char* src, int dst_size);
/* Every byte outside printable ASCII (32..126) becomes a space. */
void str_sanitize_strong(char* str);
/* Control bytes (below 32) other than tab, LF and CR become a space. */
void str_sanitize(char* str);
int str_comp(const char* a, const char* b);
int str_comp_nocase(const char* a, const char* b);
/* Compares at most num bytes. */
int str_comp_num(const char* a, const char* b, int num);
/* First occurrence of needle in haystack, or null. */
const char* str_find(const char* haystack, const char* needle);
const char* str_find_nocase(const char* haystack, const char* needle);
/* Writes two lower-case hex digits and a space per byte, as many as fit. */
void str_hex(char* dst, int dst_size, const void* data, int data_size);
/* 1 for space, tab, line feed and carriage return. */
int str_isspace(char c);
char str_uppercase(char c);
int str_toint(const char* str);
float str_tofloat(const char* str);
/* 1 when the byte starts a UTF-8 sequence (is not a continuation byte). */
int str_utf8_isstart(char c);
/* Index of the start of the character before `cursor` (0 at the start). */
int str_utf8_rewind(const char* str, int cursor);
/* Index of the start of the character after `cursor` (stays at the NUL). */
int str_utf8_forward(const char* str, int cursor);
/* Encodes a code point into 1 to 4 bytes at ptr; the count, 0 when invalid. */
int str_utf8_encode(char* ptr, int chr);
/* Decodes the character at *ptr and advances past it. Returns the code point,
   0 at the terminating NUL (not advanced), or -1 for a malformed sequence
   (advanced by one byte). */
int str_utf8_decode(const char** ptr);
/* djb2: hash = 5381, then hash * 33 + byte for each byte. */
unsigned str_quickhash(const char* str);

/* Reverses the byte order of `num` elements of `elem_size` bytes in place. */
void swap_endian(void* data, unsigned elem_size, unsigned num);

/* Shows a message window through the external "xmessage" program and waits
   for it to close. */
void gui_messagebox(const char* title, const char* message);

#endif
