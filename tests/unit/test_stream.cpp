/*
 * Unit tests for the stream library. They cover length-prefixed and NUL-terminated strings, line
 * splitting, memory readers and writers with typed values in native and big-endian order,
 * `Transfer`, file readers and writers, and the file-extension type registry. Readers are stacked:
 * a source, optionally a `CBlockReader` that refills from it, then a `CLineendConverter` that
 * drops carriage returns. `CChunkedSource` plays a source that delivers in pieces and counts its
 * calls, which shows how a chained reader asks its source for data. File tests work in a scratch
 * directory per fixture. Registry tests end with `CMime::Clear` so their registrations do not
 * reach later tests.
 */
#include <strativ/stream.h>

#include <gtest/gtest.h>
#include <support/scratch_dir.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Strativ;

namespace
{

// Copies the characters of the text into a byte vector, without a terminating NUL, for use as
// reader input.
std::vector<uint8> Bytes(const std::string& s)
{
	return std::vector<uint8>(s.begin(), s.end());
}

// Memory source that hands out at most m_Chunk bytes per Read and counts the
// calls, to see how chained readers ask their source.
class CChunkedSource : public CInputStream
{
public:
	// The source carries an empty type tag and keeps its own copy of the data; `Chunk` caps what a
	// single `Read` returns.
	CChunkedSource(const std::vector<uint8>& Data, int32 Chunk) : CInputStream(CMime()), m_Data(Data), m_Chunk(Chunk)
	{
	}
	bool IsReady() override { return true; }
	// The end is reported once the position reaches or passes the data size, so a `Seek` beyond
	// the data also counts as the end.
	bool EndOfStream() override { return m_Pos >= (int32)m_Data.size(); }
	int32 GetPosition() override { return m_Pos; }
	bool Seekable() override { return true; }
	void Seek(int32 Offset, intr Origin) override
	{
		// `ESeekSet` counts from 0, `ESeekCurrent` from the current position, and any other origin
		// from the data size.
		int32 Base = Origin == ESeekSet ? 0 : Origin == ESeekCurrent ? m_Pos
																	 : (int32)m_Data.size();
		m_Pos = Base + Offset;
	}
	int32 Read(void* pBuffer, int32 Size) override
	{
		// Every call is counted, including one that returns 0, so a test can see the empty read
		// that tells a chained reader the source is exhausted.
		m_Calls++;
		// The result is the smallest of the request, the chunk and the bytes left. For example, a
		// request of 16 with chunk 3 and 10 bytes left gives 3. A negative request or a position
		// past the end makes `n` non-positive and returns 0 without moving.
		int32 n = std::min(std::min(Size, m_Chunk), (int32)m_Data.size() - m_Pos);
		if(n <= 0)
			return 0;
		// A null destination only advances the position, matching the skip behaviour of the
		// library readers.
		if(pBuffer)
			memcpy(pBuffer, m_Data.data() + m_Pos, n);
		m_Pos += n;
		return n;
	}

	std::vector<uint8> m_Data;
	int32 m_Chunk;
	int32 m_Pos = 0;
	int m_Calls = 0;
};

// `ReadLine(nullptr)` returns text in a shared buffer, so each line is copied into a `std::string`
// before the next call overwrites it. A final line terminator leaves the stream at its end, so it
// adds no extra empty line.
std::vector<std::string> ReadAllLines(CInputStream& rStream)
{
	std::vector<std::string> Lines;
	while(!rStream.EndOfStream())
		Lines.push_back(rStream.ReadLine(nullptr));
	return Lines;
}

// ---------------------------------------------------------------------------
// Length-prefixed strings

struct PrefixedCase
{
	int m_Length;
	// The text is written with a two-byte prefix when set and a one-byte prefix otherwise.
	bool m_Wide; // p16 rather than p8
	// The expected count after clamping: at most 255 for the one-byte prefix and 65535 for the
	// two-byte one.
	int m_StoredLength;
};

class PrefixedString : public ::testing::TestWithParam<PrefixedCase>
{
};

TEST_P(PrefixedString, LengthIsClampedAndFullLengthReturned)
{
	const PrefixedCase& c = GetParam();
	std::string Text;
	// The text cycles through a to z, so a wrong cut point shows in the content, not only in the
	// length.
	for(int i = 0; i < c.m_Length; i++)
		Text += (char)('a' + i % 26);

	// Eight trailing `0xee` bytes act as a sentinel; the one right after prefix plus stored text
	// must survive the write.
	std::vector<uint8> Buffer(c.m_Length + 8, 0xee);
	CMemoryWriter Writer(Buffer.data());
	CString Str(Text.c_str());
	// The full input length comes back even when less is stored: 300 characters with the one-byte
	// prefix return 300 but store 255.
	int32 Returned = c.m_Wide ? Writer.Write_p16(Str) : Writer.Write_p8(Str);
	EXPECT_EQ(Returned, c.m_Length);

	int32 Prefix = c.m_Wide ? 2 : 1;
	EXPECT_EQ(Writer.GetSize(), Prefix + c.m_StoredLength);
	if(c.m_Wide)
	{
		// The two-byte prefix puts the high byte first; a length of 300 is stored as `0x01`,
		// `0x2c`.
		EXPECT_EQ(Buffer[0], c.m_StoredLength >> 8);
		EXPECT_EQ(Buffer[1], c.m_StoredLength & 0xff);
	}
	else
		EXPECT_EQ(Buffer[0], c.m_StoredLength);
	EXPECT_EQ(Buffer[Prefix + c.m_StoredLength], 0xee) << "nothing written past the stored text";

	// The reader is limited to the written size, so reaching the end afterwards proves the read
	// consumes exactly the prefix plus the stored bytes.
	CMemoryReader Reader(Buffer.data(), Writer.GetSize());
	CString Back = c.m_Wide ? Reader.Read_p16() : Reader.Read_p8();
	EXPECT_EQ(Back.Len(), c.m_StoredLength);
	EXPECT_EQ(std::string(Back.GetData()), Text.substr(0, c.m_StoredLength));
	EXPECT_TRUE(Reader.EndOfStream());
}

// The lengths straddle each limit: 255/256 for the one-byte prefix and 65535/70000 for the
// two-byte one.
INSTANTIATE_TEST_SUITE_P(Cases, PrefixedString,
	::testing::Values(PrefixedCase{0, false, 0}, PrefixedCase{1, false, 1}, PrefixedCase{255, false, 255},
		PrefixedCase{256, false, 255}, PrefixedCase{300, false, 255}, PrefixedCase{0, true, 0},
		PrefixedCase{300, true, 300}, PrefixedCase{65535, true, 65535}, PrefixedCase{70000, true, 65535}));

TEST(PrefixedString, P16IsBigEndian)
{
	uint8 aBuffer[8] = {};
	CMemoryWriter Writer(aBuffer);
	Writer.Write_p16(CString("ab"));
	const uint8 aExpected[] = {0x00, 0x02, 'a', 'b'};
	EXPECT_EQ(Writer.GetSize(), 4);
	EXPECT_EQ(memcmp(aBuffer, aExpected, 4), 0);
}

// The prefix promises 5 bytes but only 2 follow. The read returns what is there instead of
// failing, and an empty reader yields an empty string.
TEST(PrefixedString, TruncatedDataGivesWhatIsThere)
{
	const uint8 aData[] = {5, 'a', 'b'};
	CMemoryReader Reader(aData, sizeof(aData));
	CString s = Reader.Read_p8();
	EXPECT_EQ(s.Len(), 2);
	EXPECT_STREQ(s.GetData(), "ab");
	CMemoryReader Empty(aData, 0);
	EXPECT_EQ(Empty.Read_p16().Len(), 0);
}

// ---------------------------------------------------------------------------
// Lines

struct LineCase
{
	const char* m_pName;
	std::string m_Data;
	// When set, the memory reader is wrapped in a `CLineendConverter` before lines are read.
	bool m_Convert;
	std::vector<std::string> m_Lines;
};

class ReadLine : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(ReadLine, SplitsAtLineFeedAndCarriageReturn)
{
	const LineCase& c = GetParam();
	std::vector<uint8> Data = Bytes(c.m_Data);
	CMemoryReader Reader(Data.data(), (int32)Data.size());
	CLineendConverter Converter(Reader);
	// Both objects live for the whole test; the base reference selects which one is read.
	CInputStream& rStream = c.m_Convert ? (CInputStream&)Converter : (CInputStream&)Reader;
	EXPECT_EQ(ReadAllLines(rStream), c.m_Lines);
	// After the last line, `ReadLine` returns empty text rather than a null pointer.
	EXPECT_STREQ(rStream.ReadLine(nullptr), "") << "at the end the text is empty";
}

// Without conversion, both CR and LF end a line, so CRLF yields an extra empty line. With
// conversion every CR is dropped, so "a\rb" becomes one line "ab". The converter does not report
// its end until a read finds nothing, so "\r\r\r" still yields one empty line.
INSTANTIATE_TEST_SUITE_P(Cases, ReadLine,
	::testing::Values(LineCase{"CrLfPlain", "a\r\nb", false, {"a", "", "b"}},
		LineCase{"CrLfConverted", "a\r\nb", true, {"a", "b"}},
		LineCase{"LfOnly", "one\ntwo\n", false, {"one", "two"}},
		LineCase{"LoneCrEndsLine", "a\rb", false, {"a", "b"}},
		LineCase{"LoneCrDropped", "a\rb", true, {"ab"}},
		LineCase{"CrLfTrailingConverted", "x\r\n\r\ny\r\n", true, {"x", "", "y"}},
		LineCase{"EmptyLines", "\n\n", false, {"", ""}},
		LineCase{"OnlyCarriageReturnsConverted", "\r\r\r", true, {""}}),
	[](const ::testing::TestParamInfo<LineCase>& Info) { return std::string(Info.param.m_pName); });

TEST(ReadLineBounded, LongLineIsCutAndTheRestConsumed)
{
	struct
	{
		int m_LineLength;
		int m_DstSize;
		bool m_Cut;
	} aCases[] = {{0, 4, false}, {3, 4, false}, {4, 4, true}, {10, 4, true}, {1, 1, true}, {5, 0, true}};
	for(const auto& c : aCases)
	{
		std::string Line(c.m_LineLength, 'x');
		std::string Data = Line + "\r\nnext\n";
		std::vector<uint8> Bytes(Data.begin(), Data.end());
		CMemoryReader Source(Bytes.data(), (int32)Bytes.size());
		CLineendConverter Reader(Source);

		// Four guard bytes of '#' past the given size catch any write beyond it.
		std::vector<int8> Dst(c.m_DstSize + 4, '#');
		// `Cut` starts at the opposite of the expected value, so the check proves that `ReadLine`
		// sets it in both directions.
		bool Cut = !c.m_Cut;
		int8* pResult = Reader.ReadLine(Dst.data(), c.m_DstSize, &Cut);
		EXPECT_EQ(pResult, Dst.data());
		EXPECT_EQ(Cut, c.m_Cut) << c.m_LineLength << " in " << c.m_DstSize;
		if(c.m_DstSize > 0)
		{
			// At most size - 1 characters are kept; a 10-byte line read into 4 keeps "xxx".
			size_t Kept = std::min<size_t>(c.m_LineLength, c.m_DstSize - 1);
			EXPECT_EQ(std::string(Dst.data()), Line.substr(0, Kept));
		}
		EXPECT_EQ(Dst[c.m_DstSize], '#') << "nothing written past the given size";
		// Reading "next" here shows that the rest of a cut line, including its CRLF, was consumed.
		EXPECT_STREQ(Reader.ReadLine(nullptr), "next");
	}
}

TEST(ReadLineBounded, SharedBufferHoldsAtMost4091Bytes)
{
	std::string Data = std::string(5000, 'q') + "\nafter\n";
	std::vector<uint8> Bytes(Data.begin(), Data.end());
	CMemoryReader Reader(Bytes.data(), (int32)Bytes.size());
	int8* pLine = Reader.ReadLine(nullptr);
	// A 5000-byte line read through the shared buffer keeps 4091 bytes and discards the rest, so
	// the following line is still found intact.
	EXPECT_EQ(std::string(pLine), std::string(4091, 'q'));
	EXPECT_STREQ(Reader.ReadLine(nullptr), "after");

	bool Cut = true;
	CMemoryReader Again(Bytes.data(), (int32)Bytes.size());
	Again.ReadLine(nullptr, 10, &Cut);
	EXPECT_TRUE(Cut) << "a null destination uses the shared buffer and its size";
}

TEST(ReadSz, StopsAtNulOrEndAndRespectsTheBound)
{
	const uint8 aData[] = {'a', 'b', 0, 'c', 'd', 'e', 'f', 0, 'g'};
	CMemoryReader Reader(aData, sizeof(aData));
	int8 aDst[16];
	// The NUL is consumed with the text, so the next read starts at 'c'.
	Reader.Read_sz(aDst);
	EXPECT_STREQ(aDst, "ab");
	int8 aSmall[3];
	// Three bytes hold two characters plus the terminator, so "cdef" is cut to "cd" and the call
	// reports false. The following read gives "g", so the rest of the cut text was consumed up to
	// its NUL.
	EXPECT_FALSE(Reader.Read_sz(aSmall, sizeof(aSmall)));
	EXPECT_STREQ(aSmall, "cd");
	Reader.Read_sz(aDst);
	EXPECT_STREQ(aDst, "g") << "the end of the stream terminates the text";
}

// ---------------------------------------------------------------------------
// Memory reader and typed reads

TEST(MemoryReader, ReadsClampToTheRemainingBytes)
{
	const uint8 aData[] = {1, 2, 3, 4, 5, 6, 7};
	CMemoryReader Reader(aData, sizeof(aData));
	struct
	{
		int32 m_Ask;
		bool m_Skip;
		int32 m_Got;
		bool m_End;
	} aSteps[] = {{0, false, 0, false}, {-3, false, 0, false}, {3, false, 3, false}, {2, true, 2, false},
		{5, false, 2, true}, {4, false, 0, true}};
	int32 Pos = 0;
	for(const auto& s : aSteps)
	{
		uint8 aDst[8] = {};
		// A null destination skips bytes; they still count towards the position.
		EXPECT_EQ(Reader.Read(s.m_Skip ? nullptr : aDst, s.m_Ask), s.m_Got);
		if(!s.m_Skip)
		{
			for(int i = 0; i < s.m_Got; i++)
				EXPECT_EQ(aDst[i], aData[Pos + i]);
		}
		Pos += s.m_Got;
		EXPECT_EQ(Reader.EndOfStream(), s.m_End);
	}
	EXPECT_EQ(Reader.GetSize(), 7);
	// A reader over a null pointer is not ready, even with a non-zero size.
	EXPECT_FALSE(CMemoryReader(nullptr, 5).IsReady());
}

TEST(MemoryReader, TypedReadsPastTheEndFillWithZero)
{
	const uint8 aData[] = {0x34, 0x12, 0xab};
	CMemoryReader Reader(aData, sizeof(aData));
	// The native-order result 0x1234 from bytes `0x34`, `0x12` holds on a little-endian host.
	EXPECT_EQ(Reader.ReadNE<uint16>(), 0x1234);
	// Only `0xab` remains, so the missing byte is filled with zero; in big-endian order the
	// present byte is the high one, giving `0xab00`.
	EXPECT_EQ(Reader.ReadBE<uint16>(), 0xab00);
	EXPECT_EQ(Reader.ReadNE<int>(), 0);

	CMemoryReader Short(aData, 2);
	// Two bytes read as a 4-byte value leave the upper two bytes zero.
	EXPECT_EQ(Short.ReadNE<uint32>(), 0x00001234u);
}

TEST(TypedValues, RoundTripInBothByteOrders)
{
	uint8 aBuffer[64];
	CMemoryWriter Writer(aBuffer);
	Writer.WriteNE<int>(-123456);
	Writer.WriteNE<float>(3.25f);
	Writer.WriteNE<char>('z');
	Writer.WriteNE<unsigned short>(0xbeef);
	Writer.WriteBE<unsigned short>(0x1234);
	Writer.WriteBE<unsigned char>(0x56);
	// The values are packed with no padding, so the total is 14 bytes.
	EXPECT_EQ(Writer.GetSize(), 4 + 4 + 1 + 2 + 2 + 1);
	// Offset 11 is the first byte of the big-endian short, after 4 + 4 + 1 + 2 bytes.
	EXPECT_EQ(aBuffer[11], 0x12) << "big-endian high byte first";
	EXPECT_EQ(aBuffer[9], 0xef) << "native order is little-endian here";

	CMemoryReader Reader(aBuffer, Writer.GetSize());
	EXPECT_EQ(Reader.ReadNE<int>(), -123456);
	EXPECT_EQ(Reader.ReadNE<float>(), 3.25f);
	EXPECT_EQ(Reader.ReadNE<char>(), 'z');
	EXPECT_EQ(Reader.ReadNE<unsigned short>(), 0xbeef);
	EXPECT_EQ(Reader.ReadBE<unsigned short>(), 0x1234);
	EXPECT_EQ(Reader.ReadBE<unsigned char>(), 0x56);
	EXPECT_TRUE(Reader.EndOfStream());
}

// ---------------------------------------------------------------------------
// Block reader and line-end converter

TEST(BlockReader, RefillsUntilTheSourceRunsDry)
{
	std::vector<uint8> Data = Bytes("0123456789");
	CChunkedSource Source(Data, 100);
	CBlockReader Reader(Source, 4);
	EXPECT_FALSE(Reader.EndOfStream());
	uint8 aDst[16] = {};
	EXPECT_EQ(Reader.Read(aDst, 16), 10);
	EXPECT_EQ(std::string(aDst, aDst + 10), "0123456789");
	EXPECT_TRUE(Reader.EndOfStream());
	// With a 4-byte buffer, 10 bytes take fills of 4, 4 and 2, then one empty fill that marks the
	// end.
	EXPECT_EQ(Source.m_Calls, 4) << "three fills of 4, 4 and 2 bytes and one empty one";
	EXPECT_EQ(Reader.Read(aDst, 1), 0);
}

TEST(BlockReader, SmallReadsAndSkipsAcrossBufferBoundaries)
{
	std::vector<uint8> Data;
	for(int i = 0; i < 100; i++)
		Data.push_back((uint8)i);
	// The source delivers less than asked, which must not look like the end.
	CChunkedSource Source(Data, 3);
	// The block size 7 is not a multiple of the chunk size 3, so fills straddle both boundaries.
	CBlockReader Reader(Source, 7);
	// Read 1, skip 1, read 2, skip 1, ... read 5, skip 1, read 1, ...
	std::vector<uint8> Got;
	// `Step` cycles 1, 2, 3, 4, 5, 1, and each read is followed by a one-byte skip. The loop stops
	// on a short read or a failed skip.
	for(int32 Step = 1;; Step = Step % 5 + 1)
	{
		uint8 aDst[5];
		int32 n = Reader.Read(aDst, Step);
		Got.insert(Got.end(), aDst, aDst + n);
		if(n < Step || Reader.Read(nullptr, 1) < 1)
			break;
	}
	EXPECT_TRUE(Reader.EndOfStream());
	std::vector<uint8> Expected;
	// The expected bytes are built the same way: take `Step` bytes, then drop one.
	for(size_t i = 0, Step = 1; i < Data.size(); Step = Step % 5 + 1)
	{
		for(size_t k = 0; k < Step && i < Data.size(); k++)
			Expected.push_back(Data[i++]);
		i++;
	}
	EXPECT_EQ(Got, Expected);
}

TEST(BlockReader, PositionAndSeekAccountForBufferedBytes)
{
	std::vector<uint8> Data = Bytes("abcdefghijklmnop");
	CChunkedSource Source(Data, 100);
	CBlockReader Reader(Source, 8);
	EXPECT_EQ(Reader.ReadNE<char>(), 'a');
	// After one 8-byte fill and one consumed byte, the position is 1, not the source's 8, so
	// buffered but unread bytes are not counted.
	EXPECT_EQ(Reader.GetPosition(), 1);
	Reader.Seek(2, CInputStream::ESeekCurrent);
	EXPECT_EQ(Reader.GetPosition(), 3);
	EXPECT_EQ(Reader.ReadNE<char>(), 'd');
	// An absolute seek lands on offset 10 wherever the buffer stood, so the next byte is 'k'.
	Reader.Seek(10, CInputStream::ESeekSet);
	EXPECT_EQ(Reader.ReadNE<char>(), 'k');
}

TEST(LineendConverter, NeverDeliversCarriageReturnsWhateverTheReadSize)
{
	std::string Text = "ab\r\ncd\r\r\n\re\rf\r\n";
	// CRLF, CR CR LF and lone CRs all lose every carriage return; only the line feeds remain.
	std::string Stripped = "ab\ncd\nef\n";
	for(int32 Ask = 1; Ask <= 20; Ask++)
	{
		CChunkedSource Source(Bytes(Text), 1000);
		CLineendConverter Converter(Source);
		std::string Out;
		for(;;)
		{
			char aDst[20];
			int32 n = Converter.Read(aDst, Ask);
			Out.append(aDst, n);
			// A short read is taken as the end of the data.
			if(n < Ask)
				break;
		}
		EXPECT_EQ(Out, Stripped) << "ask " << Ask;
		EXPECT_TRUE(Converter.EndOfStream());
	}

	CChunkedSource Source(Bytes("\r\r\rab\rcd"), 1000);
	CLineendConverter Converter(Source);
	// Of "\r\r\rab\rcd", skipping 3 passes 'a', 'b' and 'c', because dropped carriage returns do
	// not count.
	EXPECT_EQ(Converter.Read(nullptr, 3), 3) << "skipping counts kept bytes only";
	EXPECT_EQ(Converter.ReadNE<char>(), 'd');
}

TEST(LineendConverter, ShortReadOfTheSourceEndsTheRead)
{
	// The converter takes a short read as the end of the source, which is
	// what every stream here does; a block reader in between restores full
	// reads for sources that deliver in pieces.
	CChunkedSource Source(Bytes("ab\r\ncd"), 2);
	CLineendConverter Direct(Source);
	char aDst[8];
	// The first source read returns only "ab", which the converter treats as the end.
	EXPECT_EQ(Direct.Read(aDst, 6), 2);

	CChunkedSource Again(Bytes("ab\r\ncd"), 2);
	CBlockReader Block(Again, 3);
	CLineendConverter Buffered(Block);
	// The block reader refills until its 3-byte buffer is full, so the converter sees full reads
	// and gets all 6 bytes, less the CR.
	EXPECT_EQ(Buffered.Read(aDst, 6), 5);
	EXPECT_EQ(std::string(aDst, 5), "ab\ncd");
}

TEST(Transfer, CopiesInChunksAndStopsAtTheEnd)
{
	// The byte pattern `i * 7` changes every byte, so a misplaced or repeated chunk shows in the
	// comparison.
	std::vector<uint8> Data(40000);
	for(size_t i = 0; i < Data.size(); i++)
		Data[i] = (uint8)(i * 7);
	struct
	{
		int32 m_Count;
		int32 m_Expected;
	} aCases[] = {{0, 40000}, {-1, 40000}, {20000, 20000}, {16384, 16384}, {50000, 40000}, {1, 1}};
	for(const auto& c : aCases)
	{
		CMemoryReader Reader(Data.data(), (int32)Data.size());
		// Sixteen spare bytes leave room in case the copy overruns the count.
		std::vector<uint8> Out(Data.size() + 16);
		CMemoryWriter Writer(Out.data());
		EXPECT_EQ(Reader.Transfer(Writer, c.m_Count, 100), c.m_Expected) << c.m_Count;
		EXPECT_EQ(Writer.GetSize(), c.m_Expected);
		EXPECT_EQ(memcmp(Out.data(), Data.data(), c.m_Expected), 0);
	}
}

// ---------------------------------------------------------------------------
// File streams

class FileStreams : public ::testing::Test
{
protected:
	CScratchDir m_Scratch{"stream_test"};
	// `m_Path` is declared after `m_Scratch`, so it is initialised after the directory object it
	// is built from.
	std::string m_Path = m_Scratch.Path("stream.dat");
};

TEST_F(FileStreams, WriteThenReadBack)
{
	{
		CFileWriter Writer(m_Path.c_str(), CFileWriter::EBinary);
		ASSERT_TRUE(Writer.IsReady());
		Writer.WriteNE<int>(0x01020304);
		Writer.Write_p8(CString("name"));
		// The file is opened in binary mode, so CRLF is stored as written.
		Writer.Write("line one\r\nline two\n", 19);
		// 4 bytes of int, 1 + 4 bytes of prefixed name and 19 bytes of text make 28; the appended
		// "tail" brings the file to 32.
		EXPECT_EQ(Writer.GetSize(), 4 + 5 + 19);
		EXPECT_TRUE(Writer.Flush());
	}
	{
		// Append mode adds after the 28 bytes; the earlier writer's scope closed the file first.
		CFileWriter Appender(m_Path.c_str(), CFileWriter::EBinaryAppend);
		Appender.Write("tail", 4);
	}

	CFileReader Reader(m_Path.c_str());
	ASSERT_TRUE(Reader.IsReady());
	EXPECT_EQ(Reader.GetSize(), 32);
	EXPECT_TRUE(Reader.Seekable());
	EXPECT_EQ(Reader.ReadNE<int>(), 0x01020304);
	EXPECT_STREQ(Reader.Read_p8().GetData(), "name");
	EXPECT_STREQ(Reader.ReadLine(nullptr), "line one");
	// A plain file reader ends a line at CR and again at LF, so CRLF yields an empty second line.
	// The position is then 4 + 5 + 10 = 19.
	EXPECT_STREQ(Reader.ReadLine(nullptr), "");
	EXPECT_EQ(Reader.GetPosition(), 19);
	// Skipping 9 bytes passes "line two\n", so the next line is "tail".
	EXPECT_EQ(Reader.Read(nullptr, 9), 9) << "a null destination skips";
	EXPECT_EQ(Reader.Read(nullptr, 0), 0);
	EXPECT_STREQ(Reader.ReadLine(nullptr), "tail");
	EXPECT_TRUE(Reader.EndOfStream());

	Reader.Seek(-4, CInputStream::ESeekEnd);
	EXPECT_EQ(Reader.ReadNE<char>(), 't');
	// From the 't' at offset 28 the read moves to 29; skipping one more passes 'a' and lands on
	// 'i'.
	Reader.Seek(1, CInputStream::ESeekCurrent);
	EXPECT_EQ(Reader.ReadNE<char>(), 'i');
	Reader.Seek(0, CInputStream::ESeekSet);

	// The clone starts at position 0, as the original was sought to 0 before cloning; the caller
	// deletes it.
	CInputStream* pClone = Reader.Clone();
	ASSERT_NE(pClone, nullptr);
	EXPECT_TRUE(pClone->IsReady());
	EXPECT_EQ(pClone->GetPosition(), 0);
	EXPECT_EQ(pClone->ReadNE<int>(), 0x01020304);
	delete pClone;

	// `Close` succeeds once and reports false on a second call; afterwards the reader is not
	// ready, is at its end and reads nothing.
	EXPECT_TRUE(Reader.Close());
	EXPECT_FALSE(Reader.Close());
	EXPECT_FALSE(Reader.IsReady());
	EXPECT_TRUE(Reader.EndOfStream());
	EXPECT_EQ(Reader.Read(nullptr, 4), 0);
}

TEST_F(FileStreams, BlockReaderOverFile)
{
	std::string Text;
	// 300 lines of different lengths ending in CRLF cross the 64-byte block boundaries at various
	// offsets.
	for(int i = 0; i < 300; i++)
		Text += "line " + std::to_string(i) + "\r\n";
	{
		CFileWriter Writer(m_Path.c_str(), CFileWriter::EText);
		Writer.Write(Text.data(), (int32)Text.size());
	}
	CFileReader File(m_Path.c_str());
	CBlockReader Block(File, 64);
	CLineendConverter Lines(Block);
	std::vector<std::string> Got = ReadAllLines(Lines);
	ASSERT_EQ(Got.size(), 300u);
	EXPECT_EQ(Got[0], "line 0");
	EXPECT_EQ(Got[299], "line 299");
}

TEST_F(FileStreams, MissingFileIsNotReady)
{
	CFileReader Reader((m_Path + ".missing").c_str());
	EXPECT_FALSE(Reader.IsReady());
	// `Open` on an existing reader object also reports failure, and the reader stays at its end
	// with empty lines.
	EXPECT_FALSE(Reader.Open("/nonexistent-dir/x"));
	EXPECT_TRUE(Reader.EndOfStream());
	EXPECT_EQ(Reader.Read(nullptr, 3), 0);
	EXPECT_STREQ(Reader.ReadLine(nullptr), "");

	// A writer that failed to open writes nothing and cannot be closed.
	CFileWriter Writer("/nonexistent-dir/x.bin");
	EXPECT_FALSE(Writer.IsReady());
	EXPECT_EQ(Writer.Write("x", 1), 0);
	EXPECT_FALSE(Writer.Close());
}

TEST_F(FileStreams, DirectoryIsNotAReadableFile)
{
	// A directory opens with fopen but never delivers a byte; readers that
	// loop until the end of the stream would spin on it.
	CFileReader Reader("/tmp");
	// Opening a directory leaves the reader not ready.
	EXPECT_FALSE(Reader.IsReady());
	EXPECT_TRUE(Reader.EndOfStream());
	EXPECT_STREQ(Reader.ReadLine(nullptr), "");
}

TEST_F(FileStreams, InvalidWriterModeThrows)
{
	CFileWriter Writer;
	try
	{
		// Mode 4 lies outside the modes used elsewhere here; `Open` throws a C string and leaves
		// the writer not ready.
		Writer.Open(m_Path.c_str(), 4);
		FAIL() << "no exception";
	}
	catch(const char* pText)
	{
		EXPECT_STREQ(pText, "(CFileWriter::Open): Invalid mode");
	}
	EXPECT_FALSE(Writer.IsReady());
}

TEST_F(FileStreams, InvalidSeekOriginStops)
{
	{
		CFileWriter Writer(m_Path.c_str());
		Writer.Write("abc", 3);
	}
	CFileReader Reader(m_Path.c_str());
	// An unknown origin ends the process. `EXPECT_DEATH` runs the call in a child process, and the
	// empty pattern accepts any output.
	EXPECT_DEATH(Reader.Seek(0, 3), "");
}

TEST_F(FileStreams, WrappedHandleIsBorrowed)
{
	FILE* pFile = fopen(m_Path.c_str(), "wb+");
	ASSERT_NE(pFile, nullptr);
	{
		CFileWriter Writer((void*)pFile);
		EXPECT_EQ(Writer.Write("hello\n", 6), 6);
	}
	// The writer left the shared handle at its end, so it is rewound before reading.
	rewind(pFile);
	{
		CFileReader Reader((void*)pFile);
		// A reader built on a wrapped handle reports its size as -1.
		EXPECT_EQ(Reader.GetSize(), -1);
		EXPECT_STREQ(Reader.ReadLine(nullptr), "hello");
		EXPECT_STREQ(Reader.ReadLine(nullptr), "");
		EXPECT_TRUE(Reader.EndOfStream());
	}
	// Neither wrapper closed the handle at destruction; the caller still owns it and closes it.
	EXPECT_EQ(fputc('x', pFile), 'x') << "the handle is still open";
	fclose(pFile);
	EXPECT_TRUE(g_Stdout.IsReady());
}

// ---------------------------------------------------------------------------
// Type tags

TEST(Mime, ExtensionRegistry)
{
	// Registering an extension again succeeds, and the later type replaces the earlier one, as
	// "shader.glsl" shows.
	EXPECT_TRUE(CMime::AddFileExt("png", "image/png"));
	EXPECT_TRUE(CMime::AddFileExt("glsl", "text/old"));
	EXPECT_TRUE(CMime::AddFileExt("glsl", "text/glsl"));
	struct
	{
		const char* m_pFilename;
		const char* m_pExpected;
	} aCases[] = {{"a.b.png", "image/png"}, {"title.png", "image/png"}, {"noext", ""}, {"a.jpg", ""},
		{"a.PNG", ""}, {"png", ""}, {"shader.glsl", "text/glsl"}, {"dir.png/file", ""}};
	for(const auto& c : aCases)
	{
		CMime m = CMime::MimeFromFileExt(c.m_pFilename);
		EXPECT_STREQ(m.m_Name.GetData(), c.m_pExpected) << c.m_pFilename;
		// An unknown extension gives an empty name whose hash equals that of the empty string.
		EXPECT_EQ(m.m_Hash, StringGetHash(c.m_pExpected));
		EXPECT_EQ(m == CMime(c.m_pExpected), true);
	}
	EXPECT_EQ(CMime::MimeFromFileExt("x"), CMime::ms_NullMime);
	EXPECT_NE(CMime("image/png"), CMime("image/gif"));
	// `Clear` empties the registry list, so any later lookup yields the empty type.
	CMime::Clear();
	EXPECT_EQ(CMime::ms_pFirstFileExt, nullptr);
	EXPECT_EQ(CMime::MimeFromFileExt("a.png"), CMime());
}

TEST(Mime, FileStreamsTakeTheTypeOfTheirExtension)
{
	CScratchDir Scratch("mime_test");
	std::string Path = Scratch.Path("mime.tst");
	// The extension is registered before either file is opened, so writer and reader both take the
	// type from ".tst".
	CMime::AddFileExt("tst", "test/type");
	{
		CFileWriter Writer(Path.c_str());
		EXPECT_EQ(Writer.GetMime(), CMime("test/type"));
	}
	CFileReader Reader(Path.c_str());
	EXPECT_EQ(Reader.GetMime(), CMime("test/type"));
	// `SetMime` replaces the type taken from the extension; the empty type has hash 0.
	Reader.SetMime(CMime());
	EXPECT_EQ(Reader.GetMime().m_Hash, 0);
	CMime::Clear();
}

} // namespace
