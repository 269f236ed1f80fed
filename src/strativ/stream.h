// Byte streams: the abstract input and output interfaces every reader and
// writer of the engine goes through, their file, memory and chained
// implementations, typed reads and writes on top of them, the MIME type tag
// that every stream carries, and the bounded readers that the file readers
// take damaged data apart with.
//
// Sections, in this order (tests in tests/unit/test_stream.cpp unless named):
//   CMime                  the type tag (Mime)
//   CInputStream           reads, typed values, lines, transfer (TypedValues,
//                          PrefixedString, ReadLine, ReadLineBounded, ReadSz,
//                          Transfer)
//   COutputStream          writes and typed values (TypedValues)
//   CFileReader/Writer     (FileStreams)
//   CMemoryReader/Writer   (MemoryReader, TypedValues)
//   Chained streams        CBlockReader, CLineendConverter, CCountingReader
//                          (BlockReader, LineendConverter)
//   Bounded readers        through the file readers that use them and the
//                          fuzz regressions (tests/unit/test_fuzz_regressions.cpp)
//   Standard streams       g_Stdout, g_Stdin
#ifndef STRATIV_STREAM_H
#define STRATIV_STREAM_H

#include <shared/base/system.h>
#include <strativ/string.h>
#include <strativ/vmath.h>

#include <cstring>

namespace Strativ
{

// ---------------------------------------------------------------------------
// Type tag of a stream: a name and its hash, so tags compare quickly. The
// null type has an empty name and hash 0.
//
// A registry of file extensions maps file names to types. The records point
// at the caller's texts (nothing is copied), so register string literals or
// texts that live until exit.
class CMime
{
public:
	struct CMimeFileExt
	{
		const int8* m_pFileExt; // without the dot
		const int8* m_pMimeTag;
		CMimeFileExt* m_pNext;
	};

	CString m_Name;
	int32 m_Hash;

	static CMime ms_NullMime;
	static CMimeFileExt* ms_pFirstFileExt;

	CMime();
	// A null name gives the null type.
	CMime(const int8* pName);
	CMime(const CMime& Other);
	CMime& operator=(const CMime& Other);

	bool operator==(const CMime& Other) const;
	bool operator!=(const CMime& Other) const { return !(*this == Other); }

	// Registers an extension; the newest registration of an extension wins.
	static bool AddFileExt(const int8* pFileExt, const int8* pMimeTag);
	// The type registered for the text after the last '.' of the name (case
	// sensitive); the null type when there is no dot or no registration.
	static CMime MimeFromFileExt(const int8* pFilename);
	// Forgets every registration.
	static void Clear();
};

class COutputStream;

// ---------------------------------------------------------------------------
class CInputStream
{
public:
	enum
	{
		ESeekSet = 0,
		ESeekCurrent = 1,
		ESeekEnd = 2,
	};

	enum
	{
		// Size of the shared buffer that ReadLine(nullptr) fills: at most
		// LINE_BUFFER_SIZE - 1 bytes of text and the NUL.
		LINE_BUFFER_SIZE = 4092,
		// Chunk size of Transfer.
		TRANSFER_CHUNK_SIZE = 16384,
	};

	explicit CInputStream(const CMime& Mime);
	virtual ~CInputStream();

	virtual bool IsReady() = 0;
	virtual bool EndOfStream() = 0;
	// -1 when the stream has no known size.
	virtual int32 GetSize();
	// -1 when the stream has no position.
	virtual int32 GetPosition();
	virtual bool Seekable();
	virtual void Seek(int32 _Offset, intr _Origin);
	virtual bool Clonable();
	// A new stream over the same data, owned by the caller; null when the
	// stream cannot be cloned.
	virtual CInputStream* Clone();
	// Returns the number of bytes delivered. A null _pBuffer skips _Size
	// bytes where the implementation allows it.
	virtual int32 Read(void* _pBuffer, int32 _Size) = 0;

	const CMime& GetMime() const { return m_Mime; }
	void SetMime(const CMime& Mime) { m_Mime = Mime; }

	// sizeof(T) bytes in host order. Bytes the stream cannot deliver any more
	// read as zero.
	template <typename T>
	T ReadNE()
	{
		uint8 aBytes[sizeof(T)];
		std::memset(aBytes, 0, sizeof(aBytes));
		Read(aBytes, (int32)sizeof(T));
		T Value;
		std::memcpy(&Value, aBytes, sizeof(T));
		return Value;
	}

	// sizeof(T) bytes taken as big-endian. Missing bytes read as zero.
	template <typename T>
	T ReadBE()
	{
		return ByteSwapBEtoCPU(ReadNE<T>());
	}

	// A length byte, then that many bytes of text. A stream that ends early
	// gives the bytes that were there.
	CString Read_p8();
	// A big-endian 16-bit length, then that many bytes of text.
	CString Read_p16();
	// Single bytes up to and including the first NUL. Stops (and terminates
	// the text) at the end of the stream. pDst must hold the longest text.
	void Read_sz(int8* pDst);
	// As above, but never writes more than DstSize bytes (DstSize >= 1): a
	// longer text is cut and the rest of it, up to its NUL, is consumed.
	// Returns false when the text was cut.
	bool Read_sz(int8* pDst, int32 DstSize);

	// Reads one line and returns the buffer holding it. The line ends at a
	// line feed or a carriage return, which is consumed and not kept, so a
	// CR LF pair yields the line and then an empty line unless the stream
	// strips carriage returns (CLineendConverter). At the end of the stream
	// the text is empty; test EndOfStream() to stop.
	//
	// With a null pDst the line goes to a shared static buffer of
	// LINE_BUFFER_SIZE bytes (not thread-safe; the next call overwrites it).
	// A non-null pDst must hold LINE_BUFFER_SIZE bytes: at most
	// LINE_BUFFER_SIZE - 1 bytes of text are stored. A longer line is cut
	// and the rest of it is consumed, so the next call starts at the next
	// line.
	int8* ReadLine(int8* pDst);

	// Bounded line reader: as ReadLine(pDst), but stores at most DstSize - 1
	// bytes of text and the NUL in pDst. When the line is longer, the rest
	// of it is consumed (the next call starts at the next line) and *pCut,
	// when given, becomes true; otherwise *pCut becomes false. A null pDst
	// selects the shared static buffer (DstSize is then LINE_BUFFER_SIZE).
	// A DstSize below 1 stores nothing and only consumes the line. Returns
	// the buffer.
	int8* ReadLine(int8* pDst, int32 DstSize, bool* pCut = nullptr);

	// Copies bytes to rOutput in chunks of TRANSFER_CHUNK_SIZE (BufferSize
	// does not change the chunk size). Count < 1 copies until the end of the
	// stream; otherwise at most Count bytes, stopping early after a short
	// read. Returns the number of bytes read.
	int32 Transfer(COutputStream& rOutput, int32 Count = 0, int32 BufferSize = TRANSFER_CHUNK_SIZE);

protected:
	CMime m_Mime;
};

// ---------------------------------------------------------------------------
class COutputStream
{
public:
	explicit COutputStream(const CMime& Mime);
	virtual ~COutputStream();

	virtual bool IsReady() = 0;
	virtual bool Flush();
	virtual int32 GetSize();
	// Returns the number of bytes written.
	virtual int32 Write(const void* _pBuffer, int32 _Size) = 0;

	const CMime& GetMime() const { return m_Mime; }
	void SetMime(const CMime& Mime) { m_Mime = Mime; }

	// sizeof(T) bytes in host order; returns the bytes written.
	template <typename T>
	int32 WriteNE(const T& Value)
	{
		return Write(&Value, (int32)sizeof(T));
	}

	// sizeof(T) bytes in big-endian order; returns the bytes written.
	template <typename T>
	int32 WriteBE(const T& Value)
	{
		const T Swapped = ByteSwapCPUtoBE(Value);
		return WriteNE(Swapped);
	}

	// One length byte (the length clamped to 255), then that many bytes of
	// the text, no terminator. Returns the full length of Str.
	int32 Write_p8(const CString& Str);
	// A big-endian 16-bit length (clamped to 65535), then that many bytes.
	// Returns the full length of Str.
	int32 Write_p16(const CString& Str);

protected:
	CMime m_Mime;
};

// ---------------------------------------------------------------------------
// Reads a file through the C library's buffered files.
class CFileReader : public CInputStream
{
public:
	// Opens the file when a name is given.
	explicit CFileReader(const int8* pFilename = nullptr);
	// Reads from an already open stdio handle (FILE*). The handle is
	// borrowed: Close() detaches it without closing it. Its size is not
	// measured: GetSize() is -1 and the end is where reading stops.
	explicit CFileReader(void* pHandle);
	~CFileReader() override;

	// Opens for binary reading (closing any open file first) and measures
	// the size. False when the file cannot be opened.
	bool Open(const int8* pFilename);
	// False when no file is open.
	bool Close();

	bool IsReady() override;
	bool EndOfStream() override;
	int32 GetSize() override;
	int32 GetPosition() override;
	bool Seekable() override;
	// _Origin is ESeekSet, ESeekCurrent or ESeekEnd; anything else is a
	// programming error and stops the program.
	void Seek(int32 _Offset, intr _Origin) override;
	bool Clonable() override;
	// A new reader opened on the same file name, at position 0.
	CInputStream* Clone() override;
	// _Size < 1 reads nothing; a null _pBuffer skips _Size bytes forward and
	// returns _Size.
	int32 Read(void* _pBuffer, int32 _Size) override;

	const CString& GetFilename() const { return m_Filename; }

protected:
	int32 m_FileSize;    // -1 for a wrapped handle of unknown size
	void* m_pFileHandle; // FILE*
	CString m_Filename;
	bool m_bOwnsHandle;
};

// ---------------------------------------------------------------------------
// Writes a file through the C library's buffered files.
class CFileWriter : public COutputStream
{
public:
	enum
	{
		EBinary = 0,       // "wb"
		EText = 1,         // "wt"
		EBinaryAppend = 2, // "ab"
		ETextAppend = 3,   // "at"
	};

	// Opens the file when a name is given. An invalid Mode throws the
	// character string "(CFileWriter::Open): Invalid mode".
	explicit CFileWriter(const int8* pFilename = nullptr, int32 Mode = EBinary);
	// Writes to an already open stdio handle (FILE*). The handle is borrowed:
	// Close() flushes and detaches it without closing it.
	explicit CFileWriter(void* pHandle);
	~CFileWriter() override;

	// Closes any open file, then opens pFilename in the given mode. False
	// when the file cannot be opened; throws on an invalid mode.
	bool Open(const int8* pFilename, int32 Mode = EBinary);
	// False when no file is open.
	bool Close();

	bool IsReady() override;
	bool Flush() override;
	// The current file offset.
	int32 GetSize() override;
	int32 Write(const void* _pBuffer, int32 _Size) override;

protected:
	void* m_pFileHandle; // FILE*
	bool m_bOwnsHandle;
};

// ---------------------------------------------------------------------------
// Reads a block of memory the caller owns.
class CMemoryReader : public CInputStream
{
public:
	explicit CMemoryReader(const void* pAddress = nullptr, int32 Size = 0);

	// Starts over on another block, at position 0.
	void Set(const void* pAddress, int32 Size);

	bool IsReady() override;
	bool EndOfStream() override;
	int32 GetSize() override;
	// Delivers at most the bytes that remain and returns that count (a null
	// _pBuffer skips them).
	int32 Read(void* _pBuffer, int32 _Size) override;

protected:
	uint8* m_pAddress;
	int32 m_Pos;
	int32 m_Size;
};

// ---------------------------------------------------------------------------
// Writes into memory the caller owns. There is no bound: the caller provides
// enough room for everything written.
class CMemoryWriter : public COutputStream
{
public:
	explicit CMemoryWriter(void* pAddress = nullptr);

	// Starts over at another address, count 0.
	void Set(void* pAddress);

	bool IsReady() override;
	// The number of bytes written so far.
	int32 GetSize() override;
	int32 Write(const void* _pBuffer, int32 _Size) override;

protected:
	uint8* m_pAddress; // the next byte to write
	int32 m_Written;
};

// ---------------------------------------------------------------------------
// Wraps another input stream and forwards to it. The source is not owned and
// must outlive the wrapper. Chained streams cannot be cloned.
class CChainedInputStream : public CInputStream
{
public:
	explicit CChainedInputStream(CInputStream& rSource);

	bool IsReady() override;
	bool EndOfStream() override;
	int32 GetSize() override;
	int32 GetPosition() override;
	bool Seekable() override;
	void Seek(int32 _Offset, intr _Origin) override;
	bool Clonable() override;
	CInputStream* Clone() override;
	int32 Read(void* _pBuffer, int32 _Size) override;

protected:
	CInputStream& m_rSource;
};

// ---------------------------------------------------------------------------
// Reads the source in blocks of BufferSize bytes, so many small reads cost
// few reads of the source. GetPosition and Seek account for the bytes held
// in the buffer (a seek drops them).
class CBlockReader : public CChainedInputStream
{
public:
	CBlockReader(CInputStream& rSource, int32 BufferSize);
	~CBlockReader() override;

	// The source is at its end and the buffer is empty.
	bool EndOfStream() override;
	int32 GetPosition() override;
	void Seek(int32 _Offset, intr _Origin) override;
	// Refills from the source as often as needed; returns fewer than _Size
	// bytes only when the source runs dry.
	int32 Read(void* _pBuffer, int32 _Size) override;

protected:
	uint8* m_pBuffer;
	int32 m_BufferSize;
	int32 m_Pos;
	int32 m_BufferLeft;
};

// ---------------------------------------------------------------------------
// Drops every carriage return of the source, so CR LF becomes LF and a lone
// CR disappears. Size and position are those of the source. A read that the
// source answers with fewer bytes than asked is taken as the source's end
// (true of every stream here; put a CBlockReader in between for a source
// that delivers in pieces).
class CLineendConverter : public CChainedInputStream
{
public:
	explicit CLineendConverter(CInputStream& rSource);

	int32 Read(void* _pBuffer, int32 _Size) override;
};

// ---------------------------------------------------------------------------
// Counts the bytes it passes on, so that a reader can tell how much of the
// source is left even when the source itself has no position: the position
// is where the source stood at the start plus the bytes read since. Size is
// the source's. It cannot seek.
class CCountingReader : public CChainedInputStream
{
public:
	explicit CCountingReader(CInputStream& rSource);

	int32 GetPosition() override;
	bool Seekable() override;
	void Seek(int32 _Offset, intr _Origin) override;
	int32 Read(void* _pBuffer, int32 _Size) override;

protected:
	int32 m_Start;
	int32 m_Consumed;
};

// ---------------------------------------------------------------------------
// Bounded readers. Files come from disk and may be damaged or cut short: a
// field that does not fit in what is left is refused instead of read past
// the end, and a count is never trusted beyond the bytes that could hold it,
// so a corrupt file fails cleanly instead of asking for gigabytes.

// Big-endian fields from the bytes [m_p, m_pEnd) in memory.
class CBoundedReader
{
public:
	const uint8* m_p;
	const uint8* m_pEnd;

	CBoundedReader(const uint8* p, const uint8* pEnd) : m_p(p), m_pEnd(pEnd) {}

	bool Has(long n) const { return m_pEnd - m_p >= n; }

	// sizeof(T) bytes taken as big-endian (as CInputStream::ReadBE).
	template <typename T>
	bool ReadBE(T& rValue)
	{
		if(!Has((long)sizeof(T)))
			return false;
		T Value;
		std::memcpy(&Value, m_p, sizeof(T));
		rValue = ByteSwapBEtoCPU(Value);
		m_p += sizeof(T);
		return true;
	}

	// A NUL-terminated text padded to an even length (IFF's S0). The text
	// must end inside the span; the pad byte may be missing at the very end.
	bool ReadS0(const int8*& rpString);
};

// Host-order values from a stream, checked against the bytes the stream
// still holds (GetSize() - GetPosition(); put a CCountingReader in front of
// a source without a position). A stream that cannot tell is read as far as
// it delivers, and counts from it are held to MaxUnknownCount.
class CBoundedStreamReader
{
public:
	enum
	{
		DEFAULT_MAX_UNKNOWN_COUNT = 1 << 20,
	};

	explicit CBoundedStreamReader(CInputStream& rStream, int32 MaxUnknownCount = DEFAULT_MAX_UNKNOWN_COUNT) : m_rStream(rStream), m_MaxUnknownCount(MaxUnknownCount)
	{
	}

	// Bytes the stream still holds, or -1 when it cannot tell.
	int64 BytesLeft();
	// Whether Count records of at least MinBytesEach bytes each can be in
	// what is left (never for a negative count).
	bool PlausibleCount(int32 Count, int32 MinBytesEach);
	// Exactly Size bytes, or false; a null pData skips them.
	bool ReadBytes(void* pData, int32 Size);
	bool SkipBytes(int32 Size) { return ReadBytes(nullptr, Size); }

	// sizeof(T) bytes in host order.
	template <typename T>
	bool ReadNE(T& rValue)
	{
		return ReadBytes(&rValue, (int32)sizeof(T));
	}

	// sizeof(T) bytes taken as big-endian.
	template <typename T>
	bool ReadBE(T& rValue)
	{
		T Value;
		if(!ReadNE(Value))
			return false;
		rValue = ByteSwapBEtoCPU(Value);
		return true;
	}

private:
	CInputStream& m_rStream;
	int32 m_MaxUnknownCount;
};

// ---------------------------------------------------------------------------
// The process's standard output and standard input as output streams (the
// handles are borrowed and stay open for the rest of the process).
extern CFileWriter g_Stdout;
extern CFileWriter g_Stdin;

} // namespace Strativ

#endif
