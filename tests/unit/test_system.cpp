// Tests of the base system layer: logging, tracked memory, files, time,
// strings, threads, locks, directories, sockets and the message box.

#include <shared/base/system.h>

#include <gtest/gtest.h>
#include <support/scratch_dir.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Every line the capture sink receives is appended here; SetUp and the looping tests clear it, so
// a test's size checks count only the lines logged since that point.
std::vector<std::string> g_Lines;

// The capture sink: it keeps the formatted line as given, without the newline that the stdout and
// file sinks add.
void CaptureLogger(const char* pLine)
{
	g_Lines.push_back(pLine);
}

// Used inside death tests. Those run in a child process and match against its stderr, and lines
// kept in the child's g_Lines never reach the parent.
void StderrLogger(const char* pLine)
{
	fprintf(stderr, "%s\n", pLine);
}

// Every test sees the log lines through one capture sink, registered once.
class System : public ::testing::Test
{
protected:
	// The static flag lets the sink be registered at most once per process. A second registration
	// would run CaptureLogger twice for each message and break every "exactly one line" check.
	static void SetUpTestSuite()
	{
		static bool s_Registered = false;
		if(!s_Registered)
		{
			dbg_logger(CaptureLogger);
			s_Registered = true;
		}
	}

	void SetUp() override
	{
		// Lines logged by earlier tests, or by sinks they added, must not count against this one.
		g_Lines.clear();
		// If the scratch directory could not be made, the test stops here, before any path from
		// Path() is used.
		ASSERT_TRUE(m_Scratch.Ok());
	}

	// Joins a name onto this test's scratch directory; the file or directory itself is not
	// created.
	std::string Path(const char* pName) const { return m_Scratch.Path(pName); }

	// The message part of a captured line, after "[xxxxxxxx][sys]: ".
	static std::string Message(const std::string& Line, const char* pSys)
	{
		// A line is "[" plus 8 hex digits plus "]" (10 bytes) and then "[sys]: ". For example,
		// "[5f3a1b2c][mem]: x" with pSys "mem" gives a tag of 7 bytes, and the message starts at
		// 17.
		std::string Tag = std::string("[") + pSys + "]: ";
		// On a line that is too short or has the wrong tag, a marker string that contains the
		// whole line is returned instead of throwing, so the failing EXPECT_EQ prints the line.
		if(Line.size() < 10 || Line.compare(10, Tag.size(), Tag) != 0)
			return "<line without [" + std::string(pSys) + "]: " + Line + ">";
		return Line.substr(10 + Tag.size());
	}

	// Each fixture instance gets its own scratch directory, so files from one test do not show up
	// in another.
	CScratchDir m_Scratch{"strativ_system"};
};

// The timestamp field must be exactly eight characters, each a digit or a lowercase a–f. Uppercase
// hex fails.
bool IsLowerHex8(const std::string& s)
{
	return s.size() == 8 && std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}
} // namespace

// ---------------------------------------------------------------------------
// Logging

TEST_F(System, LogLineFormat)
{
	struct Case
	{
		const char* pSys;
		const char* pExpectedTail;
	};
	// The cases cover a plain subsystem name, an empty one (which still gives the brackets "[]")
	// and one with a slash, which is copied as written.
	const Case aCases[] = {
		{"demo", "[demo]: Started 7"},
		{"", "[]: Started 7"},
		{"filemanager/png", "[filemanager/png]: Started 7"},
	};
	for(const Case& c : aCases)
	{
		g_Lines.clear();
		// Before and After bracket the call, so the logged stamp, in whole seconds, must fall
		// between them even if a second ticks over during dbg_msg.
		unsigned Before = (unsigned)time(0);
		dbg_msg(c.pSys, "Started %d", 7);
		unsigned After = (unsigned)time(0);
		ASSERT_EQ(g_Lines.size(), 1u);
		const std::string& Line = g_Lines[0];
		ASSERT_GE(Line.size(), 10u);
		EXPECT_EQ(Line[0], '[');
		EXPECT_EQ(Line[9], ']');
		std::string Hex = Line.substr(1, 8);
		EXPECT_TRUE(IsLowerHex8(Hex)) << Line;
		// The 8 hex digits are read as an unsigned count of seconds, to compare with time(0).
		unsigned Stamp = (unsigned)strtoul(Hex.c_str(), nullptr, 16);
		EXPECT_GE(Stamp, Before);
		EXPECT_LE(Stamp, After);
		// Everything after the 10-byte stamp must match exactly, including the message formatted
		// from "Started %d".
		EXPECT_EQ(Line.substr(10), c.pExpectedTail);
	}
}

TEST_F(System, LongLinesAreCutAt4096Bytes)
{
	// "[xxxxxxxx][cut]: " takes 17 bytes, leaving 4078 for the message.
	struct Case
	{
		size_t MessageLen;
		size_t ExpectedLineLen;
	};
	// The header takes 17 bytes. A 4077-byte message gives 4094; 4078 gives 4095, the most that
	// fits a 4096-byte buffer with its NUL; 4079 and 10000 are both cut to 4095.
	const Case aCases[] = {{4077, 4094}, {4078, 4095}, {4079, 4095}, {10000, 4095}};
	for(const Case& c : aCases)
	{
		g_Lines.clear();
		std::string Msg(c.MessageLen, 'x');
		dbg_msg("cut", "%s", Msg.c_str());
		ASSERT_EQ(g_Lines.size(), 1u);
		EXPECT_EQ(g_Lines[0].size(), c.ExpectedLineLen) << c.MessageLen;
		// The kept message is the first ExpectedLineLen − 17 bytes, so the cut drops the end of
		// the message and keeps the start.
		EXPECT_EQ(Message(g_Lines[0], "cut"), std::string(c.ExpectedLineLen - 17, 'x'));
	}
}

TEST_F(System, StdoutSinkPrintsLineAndNewline)
{
	int aFds[2];
	// The pipe's write end becomes the child's stdout, and the parent reads everything the child
	// prints from the read end.
	ASSERT_EQ(pipe(aFds), 0);
	// Flushing before fork keeps anything still buffered in the parent from being copied into the
	// child and printed twice.
	fflush(stdout);
	pid_t Pid = fork();
	ASSERT_GE(Pid, 0);
	if(Pid == 0)
	{
		// The child owns its stdout; the parent's output stays untouched.
		dup2(aFds[1], 1);
		close(aFds[0]);
		close(aFds[1]);
		// Only the child adds these sinks. The capture sink inherited through fork writes to the
		// child's own copy of g_Lines.
		dbg_logger_stdout();
		dbg_logger_debugger();
		dbg_msg("demo", "Started");
		dbg_msg("demo", "second %s", "line");
		// _exit does not flush stdio buffers. The pipe can only hold both lines if the stdout sink
		// wrote each one out before this point.
		_exit(0);
	}
	// The parent has to close its write end. Otherwise read never sees end of file and the loop
	// below blocks after the child exits.
	close(aFds[1]);
	std::string Out;
	char aBuf[256];
	ssize_t n;
	while((n = read(aFds[0], aBuf, sizeof(aBuf))) > 0)
		Out.append(aBuf, (size_t)n);
	close(aFds[0]);
	int Status = 0;
	// The child is reaped and must have reached _exit(0). A crash in the sinks would show up here
	// as a different status.
	waitpid(Pid, &Status, 0);
	ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);

	// Two lines, each "[xxxxxxxx][demo]: ..." and a newline; the debugger sink adds nothing.
	ASSERT_EQ(Out.size(), 2 * 10 + std::string("[demo]: Started\n[demo]: second line\n").size()) << Out;
	EXPECT_TRUE(IsLowerHex8(Out.substr(1, 8)));
	EXPECT_EQ(Out.substr(10, 16), "[demo]: Started\n");
	// The second line starts at 10 + 16 = 26, so its text after the stamp starts at 36.
	EXPECT_EQ(Out.substr(36), "[demo]: second line\n");
}

namespace
{
// Helper sinks for the order and overflow tests. They only touch their own globals, so they do no
// harm once left registered.
std::string g_Order;
void OrderLoggerA(const char*) { g_Order += "A"; }
void OrderLoggerB(const char*) { g_Order += "B"; }
int g_CountCalls = 0;
void CountLogger(const char*) { g_CountCalls++; }
} // namespace

// These registrations stay for the rest of the process. Later tests also run A and B, which only
// append to g_Order.
TEST_F(System, SinksRunInRegistrationOrder)
{
	dbg_logger(OrderLoggerA);
	dbg_logger(OrderLoggerB);
	g_Order.clear();
	dbg_msg("x", "y");
	EXPECT_EQ(g_Order, "AB");
	// The capture sink was registered before A and B and still gets the line exactly once.
	EXPECT_EQ(g_Lines.size(), 1u);
}

// EXPECT_EXIT runs the block in a child process, so the 40 registrations never fill the parent's
// table. The exit status is how many times CountLogger ran for one message: at least one must have
// been kept, and no more than DBG_MAX_LOGGERS.
TEST_F(System, SinkTableNeverOverflows)
{
	// Registering far more than the table holds: the extra ones are dropped.
	EXPECT_EXIT(
		{
			for(int i = 0; i < 40; i++)
				dbg_logger(CountLogger);
			g_CountCalls = 0;
			dbg_msg("x", "y");
			exit(g_CountCalls);
		},
		[](int Status) { return WIFEXITED(Status) && WEXITSTATUS(Status) >= 1 && WEXITSTATUS(Status) <= DBG_MAX_LOGGERS; },
		"");
}

TEST_F(System, FileSink)
{
	// A path under directories that do not exist cannot be opened. The failure itself is logged
	// once under "dbg/logger", naming the path.
	std::string Missing = Path("no/such/dir/log.txt");
	dbg_logger_file(Missing.c_str());
	ASSERT_EQ(g_Lines.size(), 1u);
	EXPECT_EQ(Message(g_Lines[0], "dbg/logger"), "failed to open '" + Missing + "' for logging");

	std::string LogName = Path("log.txt");
	// The old content must be gone afterwards, so the file sink truncates the file instead of
	// appending to it.
	WriteWholeFile(LogName, "old content that must go\n");
	dbg_logger_file(LogName.c_str());
	dbg_msg("file", "one");
	dbg_msg("file", "two %d", 2);
	std::string Content = ReadWholeFile(LogName);
	// Expected size: 2 × 10 stamp bytes + 12 + 14 = 46. The second line's text starts at 10 + 12 +
	// 10 = 32.
	ASSERT_EQ(Content.size(), 2 * 10 + std::string("[file]: one\n[file]: two 2\n").size()) << Content;
	EXPECT_EQ(Content.substr(10, 12), "[file]: one\n");
	EXPECT_EQ(Content.substr(32), "[file]: two 2\n");
	// The failed-open message plus the two messages: the capture sink still sees every line next
	// to the file sink.
	EXPECT_EQ(g_Lines.size(), 3u);
}

TEST_F(System, AssertAndBreak)
{
	// Conditions that hold log nothing and return normally.
	dbg_assert(1 + 1 == 2, "holds");
	dbg_assert_imp("a.cpp", 1, 1, "holds");
	EXPECT_TRUE(g_Lines.empty());

	// A false condition logs "[assert]: file(line): message" through every sink and ends the
	// process. The regex matches that text on the child's stderr.
	EXPECT_DEATH(
		{
			dbg_logger(StderrLogger);
			dbg_assert_imp("loader.cpp", 42, 0, "bad header");
		},
		"\\[assert\\]: loader\\.cpp\\(42\\): bad header");
	// dbg_break must end the process with SIGABRT, not with a normal exit.
	EXPECT_EXIT(dbg_break(), ::testing::KilledBySignal(SIGABRT), "");
}

// ---------------------------------------------------------------------------
// Tracked memory

TEST_F(System, TrackedBlockStatisticsAndAlignment)
{
	// A copy of the counters taken before the test's own blocks, since other blocks may be live.
	// All later checks are differences from it.
	MEMSTATS Before = *mem_stats();
	// Arguments are the owner's file, its line, the size and the alignment. Here that means 100
	// bytes on a 16-byte boundary.
	void* p = mem_alloc_debug("owner.cpp", 12, 100, 16);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ((uintptr_t)p % 16, 0u);
	// Filling all 100 bytes must not touch the guard, which the later mem_check_imp of 1 confirms.
	memset(p, 0xAB, 100);
	EXPECT_EQ(mem_stats()->allocated, Before.allocated + 100);
	EXPECT_EQ(mem_stats()->active_allocations, Before.active_allocations + 1);
	EXPECT_EQ(mem_stats()->total_allocations, Before.total_allocations + 1);

	// A zero-byte request still returns a non-null block, and it is counted as an allocation.
	void* q = mem_alloc(0, 1);
	ASSERT_NE(q, nullptr);
	EXPECT_EQ(mem_check_imp(), 1);
	mem_free(q);
	mem_free(p);
	EXPECT_EQ(mem_stats()->allocated, Before.allocated);
	EXPECT_EQ(mem_stats()->active_allocations, Before.active_allocations);
	// total_allocations only counts up: two allocations happened, and freeing them leaves it at +2
	// while allocated and active go back.
	EXPECT_EQ(mem_stats()->total_allocations, Before.total_allocations + 2);

	MEMSTATS Now = *mem_stats();
	mem_free(nullptr);
	// Freeing null leaves every counter byte the same and logs nothing.
	EXPECT_EQ(memcmp(&Now, mem_stats(), sizeof(Now)), 0);
	EXPECT_TRUE(g_Lines.empty());
}

TEST_F(System, OverrunIsReportedByCheckAndFree)
{
	MEMSTATS Before = *mem_stats();
	char* pBlock = (char*)mem_alloc_debug("owner.cpp", 12, 10, 1);
	char* pOther = (char*)mem_alloc_debug("other.cpp", 3, 5, 1);
	EXPECT_EQ(mem_check_imp(), 1);

	// The block was asked for with alignment 1 and 10 bytes, so index 10 is the first byte after
	// it and lands in the guard.
	pBlock[10] = 0x55; // one byte past the end lands on the guard
	EXPECT_EQ(mem_check_imp(), 0);
	ASSERT_EQ(g_Lines.size(), 1u);
	// The check names the damaged block by the owner file and line given at allocation, and by its
	// size in bytes.
	EXPECT_EQ(Message(g_Lines[0], "mem"), "Memory check failed at owner.cpp(12): 10");

	char aExpected[64];
	// The expected text is built with the same %p format, since the pointer value differs from run
	// to run.
	snprintf(aExpected, sizeof(aExpected), "!! %p", (void*)pBlock);
	mem_free(pBlock);
	ASSERT_EQ(g_Lines.size(), 2u);
	EXPECT_EQ(Message(g_Lines[1], "mem"), aExpected);

	// The block was released all the same.
	EXPECT_EQ(mem_check_imp(), 1);
	mem_free(pOther);
	EXPECT_EQ(g_Lines.size(), 2u); // an intact block frees silently
	EXPECT_EQ(mem_stats()->allocated, Before.allocated);
	EXPECT_EQ(mem_stats()->active_allocations, Before.active_allocations);
}

TEST_F(System, DumpListsLiveBlocksNewestFirst)
{
	char aOldDir[4096];
	ASSERT_NE(getcwd(aOldDir, sizeof(aOldDir)), nullptr);
	// mem_debug_dump writes "memory.txt" relative to the working directory, so the test moves into
	// its scratch directory first.
	ASSERT_EQ(fs_chdir(m_Scratch.Dir().c_str()), 0);

	void* a = mem_alloc_debug("dump_a.cpp", 1, 11, 1);
	void* b = mem_alloc_debug("dump_b.cpp", 2, 22, 1);
	void* c = mem_alloc_debug("dump_c.cpp", 3, 33, 1);
	void* d = mem_alloc_debug("dump_d.cpp", 4, 44, 1);
	// Freeing from the middle and then the most recent block exercises both ways a block leaves
	// the list.
	mem_free(b); // from the middle
	mem_free(d); // the head
	mem_debug_dump();
	std::string Dump = ReadWholeFile("memory.txt");
	mem_free(a); // the tail
	mem_free(c);
	mem_debug_dump();
	std::string DumpAfter = ReadWholeFile("memory.txt");
	// The working directory is restored at once, before any check that could end the test early.
	EXPECT_EQ(fs_chdir(aOldDir), 0);

	// Only this test's blocks matter; others may be alive in the process.
	auto Ours = [](const std::string& Text) {
		std::string Result;
		std::istringstream In(Text);
		std::string Line;
		while(std::getline(In, Line))
			if(Line.compare(0, 5, "dump_") == 0)
				Result += Line + "\n";
		return Result;
	};
	// Only c and a are left, listed newest first as "file(line): size". After everything is freed
	// the second dump has none of them.
	EXPECT_EQ(Ours(Dump), "dump_c.cpp(3): 33\ndump_a.cpp(1): 11\n");
	EXPECT_EQ(Ours(DumpAfter), "");
}

TEST_F(System, AllocationFailureStopsWithALogLine)
{
	// The child registers the stderr sink, so the failure line reaches the output being matched.
	// 0xFFFFFFF0 is printed in decimal as 4294967280, after the owner's file and line.
	EXPECT_DEATH(
		{
			dbg_logger(StderrLogger);
			mem_alloc_debug("loader.cpp", 77, 0xFFFFFFF0u, 1);
		},
		"\\[mem\\]: .*loader\\.cpp\\(77\\).*4294967280");
}

TEST_F(System, MemoryHelpers)
{
	char aBuf[8] = "abcdefg";
	// The ranges overlap. Moving "abcd" one byte right turns "abcdefg" into "aabcdfg", which holds
	// only if the copy copes with overlap.
	mem_move(aBuf + 1, aBuf, 4);
	EXPECT_STREQ(aBuf, "aabcdfg");
	mem_copy(aBuf, "XY", 2);
	EXPECT_STREQ(aBuf, "XYbcdfg");
	// Zeroing from index 3 ends the C string there, leaving "XYb".
	mem_zero(aBuf + 3, 4);
	EXPECT_STREQ(aBuf, "XYb");
	EXPECT_EQ(mem_comp("abc", "abc", 3), 0);
	EXPECT_LT(mem_comp("abc", "abd", 3), 0);
	// Only the first n bytes are compared, so "ab" equals "ab" even though the third bytes differ.
	EXPECT_EQ(mem_comp("abc", "abd", 2), 0);

	unsigned aWords[2] = {0x11223344u, 0xAABBCCDDu};
	// Arguments are element size and count. The bytes are reversed inside each 4-byte word, and
	// the words keep their order.
	swap_endian(aWords, 4, 2);
	EXPECT_EQ(aWords[0], 0x44332211u);
	EXPECT_EQ(aWords[1], 0xDDCCBBAAu);
	unsigned short aShorts[1] = {0x1234};
	swap_endian(aShorts, 2, 1);
	EXPECT_EQ(aShorts[0], 0x3412);
}

// ---------------------------------------------------------------------------
// Files and time

TEST_F(System, FileHandles)
{
	std::string Name = Path("data.bin");
	IOHANDLE Out = io_open(Name.c_str(), IOFLAG_WRITE);
	ASSERT_NE(Out, nullptr);
	// io_write returns the number of bytes written, and io_close reports success as 1.
	EXPECT_EQ(io_write(Out, "0123456789", 10), 10u);
	EXPECT_EQ(io_flush(Out), 0);
	EXPECT_EQ(io_close(Out), 1);

	IOHANDLE In = io_open(Name.c_str(), IOFLAG_READ);
	ASSERT_NE(In, nullptr);
	char aBuf[16] = {0};
	// A successful seek returns 0, and io_tell then reports the new offset.
	EXPECT_EQ(io_seek(In, 5, IOSEEK_START), 0);
	EXPECT_EQ(io_tell(In), 5);
	// The length is measured at the end and the position goes back to the start.
	EXPECT_EQ(io_length(In), 10);
	EXPECT_EQ(io_tell(In), 0);
	EXPECT_EQ(io_read(In, aBuf, 4), 4u);
	EXPECT_STREQ(aBuf, "0123");
	// After reading 4 bytes the position is 4. Skipping 2 lands on offset 6, so the next byte read
	// is '6'.
	EXPECT_EQ(io_skip(In, 2), 2u);
	EXPECT_EQ(io_read(In, aBuf, 1), 1u);
	EXPECT_EQ(aBuf[0], '6');
	// Stepping back one byte from offset 7 rereads '6', which shows that IOSEEK_CUR is relative.
	EXPECT_EQ(io_seek(In, -1, IOSEEK_CUR), 0);
	EXPECT_EQ(io_read(In, aBuf, 1), 1u);
	EXPECT_EQ(aBuf[0], '6');
	// Two bytes before the end are "89". A read asking for 16 returns only the 2 that are there,
	// and at the end a read returns 0.
	EXPECT_EQ(io_seek(In, -2, IOSEEK_END), 0);
	EXPECT_EQ(io_read(In, aBuf, 16), 2u);
	EXPECT_EQ(std::string(aBuf, 2), "89");
	EXPECT_EQ(io_read(In, aBuf, 16), 0u);
	EXPECT_EQ(io_close(In), 1);

	// Writing truncates what was there.
	Out = io_open(Name.c_str(), IOFLAG_WRITE);
	ASSERT_NE(Out, nullptr);
	io_write(Out, "ab", 2);
	io_close(Out);
	EXPECT_EQ(ReadWholeFile(Name), "ab");

	EXPECT_EQ(io_open(Path("missing.bin").c_str(), IOFLAG_READ), nullptr);
	EXPECT_EQ(io_open(Path("no/dir/x.bin").c_str(), IOFLAG_WRITE), nullptr);
	// Opening with no mode, with the random flag alone, with read and write together, or with read
	// plus random each gives a null handle.
	for(int Flags : {0, (int)IOFLAG_RANDOM, IOFLAG_READ | IOFLAG_WRITE, IOFLAG_READ | IOFLAG_RANDOM})
		EXPECT_EQ(io_open(Name.c_str(), Flags), nullptr) << Flags;

	// A missing file's null handle is harmless everywhere.
	EXPECT_EQ(io_read(nullptr, aBuf, 4), 0u);
	EXPECT_EQ(io_write(nullptr, aBuf, 4), 0u);
	EXPECT_EQ(io_length(nullptr), -1);
	EXPECT_EQ(io_tell(nullptr), -1);
	EXPECT_NE(io_seek(nullptr, 0, IOSEEK_START), 0);
	EXPECT_EQ(io_close(nullptr), 1);

	// The standard handles are the C library's own stdin, stdout and stderr streams.
	EXPECT_EQ((void*)io_stdin(), (void*)stdin);
	EXPECT_EQ((void*)io_stdout(), (void*)stdout);
	EXPECT_EQ((void*)io_stderr(), (void*)stderr);
}

TEST_F(System, ClockAndTimestamps)
{
	// The clock counts microseconds: one million ticks per second.
	EXPECT_EQ(time_freq(), 1000000);
	int64 Now = time_get();
	int64 Wall = (int64)time(0);
	// Dividing time_get by its frequency lands within a second of time(0), so the counter starts
	// at the Unix epoch and not at some other origin.
	EXPECT_LE(std::llabs(Now / time_freq() - Wall), 1);
	EXPECT_LE(std::llabs(time_timestamp() - Wall), 1);

	int64 Start = time_get();
	thread_sleep(20);
	double Seconds = (double)(time_get() - Start) / (double)time_freq();
	// The lower bound allows for rounding just under the requested 20 ms. The upper bound is loose
	// so that a busy machine does not fail the test.
	EXPECT_GE(Seconds, 0.019);
	EXPECT_LT(Seconds, 10.0);

	std::string Name = Path("stamp.txt");
	WriteWholeFile(Name, "x");
	struct utimbuf Times;
	Times.actime = 1234567890;
	Times.modtime = 1234567890;
	// utime sets a fixed modification time, which file_timestamp must report. For a missing file
	// it reports 0.
	ASSERT_EQ(utime(Name.c_str(), &Times), 0);
	EXPECT_EQ(file_timestamp(Name.c_str()), (time_t)1234567890);
	EXPECT_EQ(file_timestamp(Path("missing").c_str()), (time_t)0);
}

// ---------------------------------------------------------------------------
// Strings

TEST_F(System, StrFormatAlwaysTerminates)
{
	struct Case
	{
		int Size;
		const char* pExpected;
	};
	// Size 1 leaves room only for the NUL, size 2 keeps "h", size 6 keeps "hello", and sizes 12
	// and 13 both keep all 11 characters of "hello 12345".
	const Case aCases[] = {{1, ""}, {2, "h"}, {6, "hello"}, {12, "hello 12345"}, {13, "hello 12345"}};
	for(const Case& c : aCases)
	{
		char aBuf[16];
		memset(aBuf, 'Z', sizeof(aBuf));
		str_format(aBuf, c.Size, "%s %d", "hello", 12345);
		EXPECT_STREQ(aBuf, c.pExpected) << c.Size;
		// aBuf[Size] is the first byte the call may not touch. It must still hold the 'Z' filler.
		EXPECT_EQ(aBuf[c.Size], 'Z') << c.Size; // nothing written past the buffer
	}
	EXPECT_EQ(str_length("four"), 4);
	EXPECT_EQ(str_length(""), 0);
}

TEST_F(System, StrCopyAndAppend)
{
	char aBuf[8];
	// The 8-byte buffer takes 7 characters and the NUL, so the copy stops at "0123456".
	str_copy(aBuf, "0123456789", sizeof(aBuf));
	EXPECT_STREQ(aBuf, "0123456");
	str_copy(aBuf, "ab", sizeof(aBuf));
	EXPECT_STREQ(aBuf, "ab");
	str_append(aBuf, "cd", sizeof(aBuf));
	EXPECT_STREQ(aBuf, "abcd");
	// Appending fills the buffer to 7 characters. Once it is full, a further append leaves it
	// unchanged.
	str_append(aBuf, "efghij", sizeof(aBuf));
	EXPECT_STREQ(aBuf, "abcdefg");
	str_append(aBuf, "x", sizeof(aBuf));
	EXPECT_STREQ(aBuf, "abcdefg");
}

TEST_F(System, StrCompareAndFind)
{
	// The case-insensitive compare orders "apple" before "BANANA", while the plain compare tells
	// "a" and "A" apart.
	EXPECT_EQ(str_comp_nocase("HeLLo", "hello"), 0);
	EXPECT_LT(str_comp_nocase("apple", "BANANA"), 0);
	EXPECT_NE(str_comp("a", "A"), 0);
	EXPECT_EQ(str_comp_num("abcX", "abcY", 3), 0);
	EXPECT_NE(str_comp_num("abcX", "abcY", 4), 0);

	const char* pHay = "Shader.GLSL file";
	// "GLSL" begins at index 7 of "Shader.GLSL file", and the result is a pointer into the
	// haystack.
	EXPECT_EQ(str_find(pHay, "GLSL"), pHay + 7);
	EXPECT_EQ(str_find(pHay, "glsl"), nullptr);
	EXPECT_EQ(str_find_nocase(pHay, "glsl"), pHay + 7);
	// An empty needle matches at the start, while an empty haystack matches nothing.
	EXPECT_EQ(str_find_nocase(pHay, ""), pHay);
	EXPECT_EQ(str_find_nocase(pHay, "files"), nullptr);
	EXPECT_EQ(str_find_nocase("", "a"), nullptr);
}

TEST_F(System, StrMisc)
{
	char aHex[16];
	// Each byte is written as two lowercase hex digits and a space. Three bytes need 9 characters
	// plus the NUL.
	str_hex(aHex, sizeof(aHex), "\x01\xAB\xff", 3);
	EXPECT_STREQ(aHex, "01 ab ff ");
	// A buffer of 7 holds two "xx " groups and the NUL. The third byte is left out whole, with no
	// half group.
	str_hex(aHex, 7, "\x01\xAB\xff", 3); // room for two bytes only
	EXPECT_STREQ(aHex, "01 ab ");

	EXPECT_TRUE(str_isspace(' ') && str_isspace('\t') && str_isspace('\n') && str_isspace('\r'));
	EXPECT_FALSE(str_isspace('x') || str_isspace(0));
	EXPECT_EQ(str_uppercase('q'), 'Q');
	EXPECT_EQ(str_uppercase('Q'), 'Q');
	EXPECT_EQ(str_uppercase('1'), '1');
	// Conversion stops at the first non-digit, so "-17x" gives -17.
	EXPECT_EQ(str_toint("-17x"), -17);
	EXPECT_FLOAT_EQ(str_tofloat("1.5"), 1.5f);

	// Strong sanitizing turns tab, 0x01, 0x7f and 0xc3 each into a space. So bytes below 32 and
	// from 127 up become spaces.
	char aStrong[] = "a\tb\x01\x7f\xc3z";
	str_sanitize_strong(aStrong);
	EXPECT_STREQ(aStrong, "a b   z");
	// The weak form keeps tab, newline, carriage return and bytes from 128 up, and only turns
	// other control bytes such as 0x01 and 0x1f into spaces.
	char aWeak[] = "a\tb\n\r\x01\x1f\xc3";
	str_sanitize(aWeak);
	EXPECT_STREQ(aWeak, "a\tb\n\r  \xc3");

	// The hash starts at 5381 and, for each byte, multiplies by 33 and adds the byte. 0xff adds
	// 255, so bytes count as unsigned.
	EXPECT_EQ(str_quickhash(""), 5381u);
	EXPECT_EQ(str_quickhash("a"), 5381u * 33u + 97u);
	EXPECT_EQ(str_quickhash("\xff"), 5381u * 33u + 255u);
}

TEST_F(System, Utf8)
{
	struct Case
	{
		int Code;
		const char* pBytes;
	};
	// One case for each encoded length: 1, 2, 3 and 4 bytes.
	const Case aCases[] = {{0x24, "\x24"}, {0xA2, "\xC2\xA2"}, {0x20AC, "\xE2\x82\xAC"}, {0x10348, "\xF0\x90\x8D\x88"}};
	for(const Case& c : aCases)
	{
		char aBuf[8] = {0};
		int n = str_utf8_encode(aBuf, c.Code);
		EXPECT_EQ(n, (int)strlen(c.pBytes));
		EXPECT_STREQ(aBuf, c.pBytes);
		const char* p = aBuf;
		EXPECT_EQ(str_utf8_decode(&p), c.Code);
		// Decoding moves the pointer past exactly the bytes that were encoded.
		EXPECT_EQ(p, aBuf + n);
	}
	char aBuf[8];
	// A surrogate and anything above 0x10FFFF are not encoded. The return of 0 means no bytes were
	// written.
	EXPECT_EQ(str_utf8_encode(aBuf, 0xD800), 0);
	EXPECT_EQ(str_utf8_encode(aBuf, 0x110000), 0);

	// Malformed input is skipped one byte at a time, never read past the NUL.
	const char* aBad[] = {"\xC3", "\xC0\x80", "\x80", "\xE2\x82", "\xFF"};
	for(const char* pBad : aBad)
	{
		const char* p = pBad;
		EXPECT_EQ(str_utf8_decode(&p), -1) << (unsigned char)pBad[0];
		EXPECT_EQ(p, pBad + 1);
	}
	// At the terminating NUL, decoding returns 0 and leaves the pointer on the NUL.
	const char* pEnd = "";
	EXPECT_EQ(str_utf8_decode(&pEnd), 0);
	EXPECT_EQ(*pEnd, 0);

	const char* pText = "a\xE2\x82\xAC"
						"b"; // a, euro sign, b
	// 0xE2 starts the euro sign's sequence, and 0x82 is a continuation byte inside it.
	EXPECT_TRUE(str_utf8_isstart(pText[1]));
	EXPECT_FALSE(str_utf8_isstart(pText[2]));
	// Moving forward steps over whole characters: 0→1 for "a", 1→4 for the three-byte euro sign,
	// 4→5 for "b". At the end (5) it stays put.
	EXPECT_EQ(str_utf8_forward(pText, 0), 1);
	EXPECT_EQ(str_utf8_forward(pText, 1), 4);
	EXPECT_EQ(str_utf8_forward(pText, 4), 5);
	EXPECT_EQ(str_utf8_forward(pText, 5), 5);
	// Moving back mirrors that: 5→4→1→0, and it stays at 0.
	EXPECT_EQ(str_utf8_rewind(pText, 5), 4);
	EXPECT_EQ(str_utf8_rewind(pText, 4), 1);
	EXPECT_EQ(str_utf8_rewind(pText, 1), 0);
	EXPECT_EQ(str_utf8_rewind(pText, 0), 0);
}

// ---------------------------------------------------------------------------
// Threads and locks

namespace
{
// Shared by both counting threads. Every change to m_Value happens while m_Lock is held.
struct SCounter
{
	LOCK m_Lock;
	int m_Value;
};

void CountUp(void* pUser)
{
	SCounter* pCounter = (SCounter*)pUser;
	// Two threads each add 10000. A total of exactly 20000 shows that no increment was lost to the
	// other thread.
	for(int i = 0; i < 10000; i++)
	{
		lock_wait(pCounter->m_Lock);
		pCounter->m_Value++;
		lock_release(pCounter->m_Lock);
		// Yielding now and then makes the two threads interleave instead of one finishing before
		// the other starts.
		if(i % 1000 == 0)
			thread_yield();
	}
}

struct STryResult
{
	LOCK m_Lock;
	int m_Result;
};

// lock_try returns 0 when it took the lock. In that case the lock is released at once, so later
// waits can still take it.
void TryFromOtherThread(void* pUser)
{
	STryResult* pTry = (STryResult*)pUser;
	pTry->m_Result = lock_try(pTry->m_Lock);
	if(pTry->m_Result == 0)
		lock_release(pTry->m_Lock);
}
} // namespace

TEST_F(System, ThreadsAndLocks)
{
	// Active allocations before the lock, because lock_create takes one tracked block and
	// lock_destroy gives it back.
	int ActiveBefore = mem_stats()->active_allocations;
	SCounter Counter = {lock_create(), 0};
	ASSERT_NE(Counter.m_Lock, nullptr);
	EXPECT_EQ(mem_stats()->active_allocations, ActiveBefore + 1); // the mutex is a tracked block

	void* pA = thread_create(CountUp, &Counter);
	void* pB = thread_create(CountUp, &Counter);
	ASSERT_NE(pA, nullptr);
	ASSERT_NE(pB, nullptr);
	// Counter is read right after, so the test relies on thread_destroy, like thread_wait, having
	// waited for pB to end.
	thread_wait(pA);
	thread_destroy(pB);
	EXPECT_EQ(Counter.m_Value, 20000);

	STryResult Try = {Counter.m_Lock, -1};
	// The lock is held here while the other thread tries it, so its attempt must fail. After the
	// release a new attempt succeeds.
	lock_wait(Counter.m_Lock);
	void* pT = thread_create(TryFromOtherThread, &Try);
	thread_wait(pT);
	EXPECT_NE(Try.m_Result, 0); // held here, so not acquired there
	lock_release(Counter.m_Lock);
	pT = thread_create(TryFromOtherThread, &Try);
	thread_wait(pT);
	EXPECT_EQ(Try.m_Result, 0);

	lock_destroy(Counter.m_Lock);
	EXPECT_EQ(mem_stats()->active_allocations, ActiveBefore);
	// A null thread function gives a null handle.
	EXPECT_EQ(thread_create(nullptr, nullptr), nullptr);
}

// ---------------------------------------------------------------------------
// Directories

namespace
{
// Directories get a trailing "/", so the sorted list tells them apart from files.
void CollectEntry(const char* pName, int IsDir, void* pUser)
{
	std::vector<std::string>* pEntries = (std::vector<std::string>*)pUser;
	pEntries->push_back(std::string(pName) + (IsDir ? "/" : ""));
}
} // namespace

TEST_F(System, Directories)
{
	std::string Sub = Path("sub");
	std::string File = Path("file.txt");
	WriteWholeFile(File, "x");
	EXPECT_EQ(fs_makedir(Sub.c_str()), 0);
	// Making a directory that already exists counts as success. A file of the same name, or a
	// missing parent, gives -1.
	EXPECT_EQ(fs_makedir(Sub.c_str()), 0);   // already there
	EXPECT_EQ(fs_makedir(File.c_str()), -1); // a file is in the way
	EXPECT_EQ(fs_makedir(Path("a/b").c_str()), -1);
	struct stat Sb;
	ASSERT_EQ(stat(Sub.c_str(), &Sb), 0);
	// umask can only be read by setting it, so it is set to 0 and then put back at once.
	mode_t Mask = umask(0);
	umask(Mask);
	// New directories are created with 0755, minus the bits in the process umask.
	EXPECT_EQ(Sb.st_mode & 0777, 0755u & ~(unsigned)Mask);
	EXPECT_EQ(fs_is_dir(Sub.c_str()), 1);
	EXPECT_EQ(fs_is_dir(File.c_str()), 0);
	EXPECT_EQ(fs_is_dir(Path("missing").c_str()), 0);

	std::vector<std::string> Entries;
	EXPECT_EQ(fs_listdir(m_Scratch.Dir().c_str(), CollectEntry, &Entries), 0);
	// Directory order is not fixed, so the entries are sorted before the list is compared. The
	// list includes "." and "..".
	std::sort(Entries.begin(), Entries.end());
	EXPECT_EQ(Entries, (std::vector<std::string>{"../", "./", "file.txt", "sub/"}));
	EXPECT_EQ(fs_listdir(Path("missing").c_str(), CollectEntry, &Entries), -1);

	char aOldDir[4096];
	ASSERT_NE(getcwd(aOldDir, sizeof(aOldDir)), nullptr);
	ASSERT_EQ(fs_chdir(Sub.c_str()), 0);
	char aNow[4096];
	ASSERT_NE(getcwd(aNow, sizeof(aNow)), nullptr);
	// The working directory must now end in "/sub".
	EXPECT_EQ(std::string(aNow).substr(std::string(aNow).size() - 4), "/sub");
	EXPECT_EQ(fs_chdir(aOldDir), 0);
	EXPECT_EQ(fs_chdir(Path("missing").c_str()), -1);
}

TEST_F(System, StoragePath)
{
	// HOME is saved before the test overwrites it. The test puts it back at the end only if it was
	// set before.
	const char* pOldHome = getenv("HOME");
	std::string OldHome = pOldHome ? pOldHome : "";

	setenv("HOME", "/Home/User", 1);
	char aPath[64];
	EXPECT_EQ(fs_storage_path("MyApp", aPath, sizeof(aPath)), 0);
	EXPECT_STREQ(aPath, "/Home/User/.myapp"); // only the part after HOME is lower-cased
	// "/Home/User/.myapp" needs 18 bytes with its NUL, so a 10-byte buffer is refused with -1.
	EXPECT_EQ(fs_storage_path("MyApp", aPath, 10), -1);
	unsetenv("HOME");
	// Without HOME there is nothing to build the path from, and the call fails.
	EXPECT_EQ(fs_storage_path("MyApp", aPath, sizeof(aPath)), -1);

	if(pOldHome)
		setenv("HOME", OldHome.c_str(), 1);
}

// ---------------------------------------------------------------------------
// Network

TEST_F(System, NetAddresses)
{
	struct Case
	{
		const char* pText;
		int Expected;
		const char* pFormatted;
	};
	// The cases: an address with no port parses with port 0; octets above 255, three parts, an
	// empty or out-of-range port, letters and trailing text are refused; so is an empty string.
	const Case aCases[] = {
		{"127.0.0.1", 0, "127.0.0.1:0"},
		{"10.1.2.3:8303", 0, "10.1.2.3:8303"},
		{"255.255.255.255:65535", 0, "255.255.255.255:65535"},
		{"256.0.0.1", -1, nullptr},
		{"1.2.3", -1, nullptr},
		{"1.2.3.4:", -1, nullptr},
		{"1.2.3.4:70000", -1, nullptr},
		{"a.b.c.d", -1, nullptr},
		{"1.2.3.4x", -1, nullptr},
		{"", -1, nullptr},
	};
	for(const Case& c : aCases)
	{
		NETADDR Addr;
		// Filling with 0x7f makes any field the parser leaves unset show up in the checks.
		memset(&Addr, 0x7f, sizeof(Addr));
		EXPECT_EQ(net_addr_from_str(&Addr, c.pText), c.Expected) << c.pText;
		if(c.Expected == 0)
		{
			EXPECT_EQ(Addr.type, (unsigned)NETTYPE_IPV4);
			char aBuf[32];
			EXPECT_EQ(net_addr_str(&Addr, aBuf, sizeof(aBuf)), 0);
			EXPECT_STREQ(aBuf, c.pFormatted);
		}
	}

	NETADDR A, B;
	net_addr_from_str(&A, "1.2.3.4:5");
	net_addr_from_str(&B, "1.2.3.4:5");
	EXPECT_EQ(net_addr_comp(&A, &B), 0);
	// Only the port differs here, and net_addr_comp still treats the addresses as different.
	B.port = 6;
	EXPECT_NE(net_addr_comp(&A, &B), 0);
	net_addr_from_str(&B, "1.2.3.5:5");
	EXPECT_NE(net_addr_comp(&A, &B), 0);

	NETADDR Local;
	EXPECT_EQ(net_host_lookup("localhost", &Local), 0);
	// "localhost" has to resolve to an address whose first byte is 127.
	EXPECT_EQ(Local.ip[0], 127);
}

namespace
{
// Port 0 makes the system pick a port, and getsockname reports which one. This reads it as IPv4
// and returns 0 if the call fails.
unsigned short BoundPort(NETSOCKET Sock)
{
	sockaddr_in Sa;
	socklen_t Len = sizeof(Sa);
	if(getsockname(Sock, (sockaddr*)&Sa, &Len) != 0)
		return 0;
	return ntohs(Sa.sin_port);
}
} // namespace

TEST_F(System, UdpLoopback)
{
	ASSERT_EQ(net_init(), 0);
	NETADDR Bind;
	net_addr_from_str(&Bind, "127.0.0.1:0");
	NETSOCKET A = net_udp_create(Bind);
	NETSOCKET B = net_udp_create(Bind);
	// Machines without loopback sockets skip the test rather than fail.
	if(A == NETSOCKET_INVALID || B == NETSOCKET_INVALID)
		GTEST_SKIP() << "no loopback sockets here";
	NETADDR To = Bind;
	To.port = BoundPort(B);

	NETSTATS Before;
	net_stats(&Before);
	char aBuf[16];
	NETADDR From;
	// With nothing queued, receiving returns 0 at once instead of waiting. A short read-wait then
	// reports 0, meaning nothing arrived.
	EXPECT_EQ(net_udp_recv(B, &From, aBuf, sizeof(aBuf)), 0); // nothing waiting
	EXPECT_EQ(net_socket_read_wait(B, 1000), 0);

	EXPECT_EQ(net_udp_send(A, &To, "ping", 4), 4);
	// The datagram must become readable within the wait, which then returns 1.
	EXPECT_EQ(net_socket_read_wait(B, 2000000), 1);
	EXPECT_EQ(net_udp_recv(B, &From, aBuf, sizeof(aBuf)), 4);
	EXPECT_EQ(std::string(aBuf, 4), "ping");
	// The sender's address comes back with A's chosen port on 127.x.
	EXPECT_EQ(From.port, BoundPort(A));
	EXPECT_EQ(From.ip[0], 127);

	NETSTATS After;
	net_stats(&After);
	// Each counter is compared as a difference from the snapshot, so traffic from other tests does
	// not matter. One 4-byte packet each way was counted.
	EXPECT_EQ(After.sent_packets - Before.sent_packets, 1);
	EXPECT_EQ(After.sent_bytes - Before.sent_bytes, 4);
	EXPECT_EQ(After.recv_packets - Before.recv_packets, 1);
	EXPECT_EQ(After.recv_bytes - Before.recv_bytes, 4);
	EXPECT_EQ(net_udp_close(A), 0);
	EXPECT_EQ(net_udp_close(B), 0);
}

TEST_F(System, TcpLoopback)
{
	NETADDR Bind;
	net_addr_from_str(&Bind, "127.0.0.1:0");
	NETSOCKET Listener = net_tcp_create(&Bind);
	if(Listener == NETSOCKET_INVALID)
		GTEST_SKIP() << "no loopback sockets here";
	ASSERT_EQ(net_tcp_listen(Listener, 4), 0);
	NETADDR To = Bind;
	To.port = BoundPort(Listener);

	// The client is also bound to port 0 first, so its own port is whatever the system picks.
	NETSOCKET Client = net_tcp_create(&Bind);
	ASSERT_NE(Client, NETSOCKET_INVALID);
	ASSERT_EQ(net_tcp_connect(Client, &To), 0);
	NETSOCKET Server = NETSOCKET_INVALID;
	NETADDR Peer;
	// accept fills in both the new connected socket and the peer's address.
	ASSERT_GE(net_tcp_accept(Listener, &Server, &Peer), 0);
	EXPECT_EQ(Peer.port, BoundPort(Client));

	EXPECT_EQ(net_tcp_send(Client, "hello", 5), 5);
	EXPECT_EQ(net_socket_read_wait(Server, 2000000), 1);
	char aBuf[16];
	EXPECT_EQ(net_tcp_recv(Server, aBuf, sizeof(aBuf)), 5);
	EXPECT_EQ(std::string(aBuf, 5), "hello");

	// A non-blocking read with nothing there fails and says it would block.
	EXPECT_EQ(net_tcp_set_non_blocking(Server), 0);
	// With no data and non-blocking mode, recv returns a negative value, and net_would_block
	// reports 1.
	EXPECT_LT(net_tcp_recv(Server, aBuf, sizeof(aBuf)), 0);
	EXPECT_EQ(net_would_block(), 1);
	// Blocking mode is restored so the next recv waits for the peer's close instead of failing at
	// once.
	EXPECT_EQ(net_tcp_set_blocking(Server), 0);

	EXPECT_EQ(net_tcp_close(Client), 0);
	// Once the client has closed, recv returns 0, which is an orderly end of stream.
	EXPECT_EQ(net_tcp_recv(Server, aBuf, sizeof(aBuf)), 0); // orderly close
	EXPECT_EQ(net_tcp_close(Server), 0);
	EXPECT_EQ(net_tcp_close(Listener), 0);
}

// ---------------------------------------------------------------------------
// Message box

TEST_F(System, MessageBoxPassesTextsAsPlainArguments)
{
	// A stand-in xmessage records its arguments, one per line.
	std::string Fake = Path("xmessage");
	WriteWholeFile(Fake, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"${0%/*}/args.txt\"\n");
	ASSERT_EQ(chmod(Fake.c_str(), 0755), 0);

	const char* pOldPath = getenv("PATH");
	std::string OldPath = pOldPath ? pOldPath : "";
	// The scratch directory goes first in PATH, so the script is found before any installed
	// program of that name.
	setenv("PATH", (m_Scratch.Dir() + ":" + OldPath).c_str(), 1);
	char aOldDir[4096];
	ASSERT_NE(getcwd(aOldDir, sizeof(aOldDir)), nullptr);
	// Working in the scratch directory means any file made by running the text as shell commands
	// would land where the checks look.
	ASSERT_EQ(fs_chdir(m_Scratch.Dir().c_str()), 0);

	// The title holds quotes, and the message holds shell quoting, a command separator and command
	// substitution.
	gui_messagebox("it's \"quoted\"", "'; touch pwned; echo '$(touch pwned2)");

	EXPECT_EQ(fs_chdir(aOldDir), 0);
	// PATH is put back right after the call so later tests find their usual programs.
	setenv("PATH", OldPath.c_str(), 1);

	// The script got exactly four arguments: two fixed options, then the title and the message,
	// each unchanged as a single argument.
	EXPECT_EQ(ReadWholeFile(Path("args.txt")), "-center\n-title\nit's \"quoted\"\n'; touch pwned; echo '$(touch pwned2)\n");
	// A timestamp of 0 means the file does not exist, so neither command in the message text ran.
	EXPECT_EQ(file_timestamp(Path("pwned").c_str()), 0);
	EXPECT_EQ(file_timestamp(Path("pwned2").c_str()), 0);
}
