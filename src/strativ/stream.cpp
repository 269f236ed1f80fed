// Byte streams (strativ/stream.h): the MIME type tags, the typed and line
// reads every input stream offers, and the file, memory and chained streams.
//
// Sections, in this order (tests in tests/unit/test_stream.cpp unless named):
//   CMime                 tags and the extension registry (Mime)
//   CInputStream          typed values, prefixed strings, lines, transfer
//                         (TypedValues, PrefixedString, ReadLine,
//                         ReadLineBounded, ReadSz, Transfer)
//   COutputStream         typed values and texts (TypedValues)
//   CFileReader           (FileStreams)
//   CFileWriter           (FileStreams)
//   CMemoryReader         (MemoryReader)
//   CMemoryWriter         (TypedValues; tests/unit/test_container.cpp writes through it)
//   CChainedInputStream   the base of the three below
//   CBlockReader          (BlockReader, FileStreams.BlockReaderOverFile)
//   CLineendConverter     (LineendConverter; scenes with CR LF in
//                         tests/unit/test_filekinds.cpp)
//   CCountingReader       the bytes left of a source without a position
//   Bounded readers       fields that must fit in what is left: through the
//                         readers that use them (tests/unit/test_lwobject.cpp,
//                         tests/unit/test_modelcache.cpp, tests/unit/test_pyrel.cpp) and
//                         the fuzz regressions (tests/unit/test_fuzz_regressions.cpp)
//   Standard streams      g_Stdout and g_Stdin
#include <strativ/stream.h>

#include <shared/base/system.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace Strativ
{

// ---------------------------------------------------------------------------
// CMime

CMime CMime::ms_NullMime;
CMime::CMimeFileExt* CMime::ms_pFirstFileExt = nullptr;

// A string whose buffer was never set (a static read before its own
// initialisation) counts as the empty text.
static const int8* SafeText(const CString& Str)
{
	return Str.GetData() ? Str.GetData() : "";
}

CMime::CMime() : m_Hash(0)
{
}

CMime::CMime(const int8* pName) : m_Name(pName), m_Hash(pName ? StringGetHash(pName) : 0)
{
}

CMime::CMime(const CMime& Other) : m_Name(Other.m_Name), m_Hash(Other.m_Hash)
{
}

CMime& CMime::operator=(const CMime& Other)
{
	if(this != &Other)
	{
		m_Name = Other.m_Name;
		m_Hash = Other.m_Hash;
	}
	return *this;
}

bool CMime::operator==(const CMime& Other) const
{
	// Hashes are compared first as a quick reject; equal hashes still need equal names, since
	// different names can share a hash. Through SafeText, two default tags with no name compare
	// equal.
	return m_Hash == Other.m_Hash && StringCompare(SafeText(m_Name), SafeText(Other.m_Name)) == 0;
}

bool CMime::AddFileExt(const int8* pFileExt, const int8* pMimeTag)
{
	if(!pFileExt || !pMimeTag)
		return false;
	// Records go on the front, and MimeFromFileExt returns the first match from the front, so
	// registering the same extension twice makes the later tag win.
	CMimeFileExt* pRecord = new CMimeFileExt;
	pRecord->m_pFileExt = pFileExt;
	pRecord->m_pMimeTag = pMimeTag;
	pRecord->m_pNext = ms_pFirstFileExt;
	ms_pFirstFileExt = pRecord;
	return true;
}

CMime CMime::MimeFromFileExt(const int8* pFilename)
{
	if(!pFilename)
		return CMime();
	// strrchr takes the last dot, so "scene.tar.gz" looks up "gz"; a null name or a name without a
	// dot gives the default, empty tag.
	const int8* pDot = std::strrchr(pFilename, '.');
	if(!pDot)
		return CMime();
	const int8* pExt = pDot + 1;
	for(CMimeFileExt* pRecord = ms_pFirstFileExt; pRecord; pRecord = pRecord->m_pNext)
		if(StringCompare(pRecord->m_pFileExt, pExt) == 0)
			return CMime(pRecord->m_pMimeTag);
	return CMime();
}

void CMime::Clear()
{
	// Each record is unlinked before it is deleted, so the head only ever points at live records;
	// on an empty registry the loop does nothing.
	while(ms_pFirstFileExt)
	{
		CMimeFileExt* pNext = ms_pFirstFileExt->m_pNext;
		delete ms_pFirstFileExt;
		ms_pFirstFileExt = pNext;
	}
}

// Releases the extension registry at exit.
class CMimeCleaner
{
public:
	~CMimeCleaner() { CMime::Clear(); }
};
// A global whose destructor runs during static destruction and frees every record AddFileExt
// allocated.
CMimeCleaner g_MimeCleaner;

// ---------------------------------------------------------------------------
// CInputStream

CInputStream::CInputStream(const CMime& Mime) : m_Mime(Mime)
{
}

CInputStream::~CInputStream()
{
}

int32 CInputStream::GetSize()
{
	// -1 means the size is unknown; CBoundedStreamReader::BytesLeft treats a negative size or
	// position as no known bound.
	return -1;
}

int32 CInputStream::GetPosition()
{
	return -1;
}

bool CInputStream::Seekable()
{
	return false;
}

void CInputStream::Seek(int32 _Offset, intr _Origin)
{
	(void)_Offset;
	(void)_Origin;
}

bool CInputStream::Clonable()
{
	return false;
}

CInputStream* CInputStream::Clone()
{
	return nullptr;
}

CString CInputStream::Read_p8()
{
	// The length is one byte, at most 255, so the 256-byte buffer always holds it; a short or
	// failed read keeps only what arrived, and a negative count becomes 0.
	int32 Len = ReadBE<uint8>();
	int8 aText[256];
	int32 Got = Read(aText, Len);
	CString Result;
	Result.CopyData(aText, Got > 0 ? Got : 0);
	return Result;
}

CString CInputStream::Read_p16()
{
	int32 Len = ReadBE<uint16>();
	// A zero length still allocates one byte so that data() points at real storage.
	std::vector<int8> Text(Len > 0 ? Len : 1);
	int32 Got = Read(Text.data(), Len);
	CString Result;
	Result.CopyData(Text.data(), Got > 0 ? Got : 0);
	return Result;
}

void CInputStream::Read_sz(int8* pDst)
{
	int32 Len = 0;
	for(;;)
	{
		int8 c;
		if(Read(&c, 1) < 1)
		{
			pDst[Len] = 0;
			return;
		}
		pDst[Len++] = c;
		if(c == 0)
			return;
	}
}

bool CInputStream::Read_sz(int8* pDst, int32 DstSize)
{
	int32 Len = 0;
	bool Cut = false;
	for(;;)
	{
		int8 c;
		// Reading goes on to the terminator even once the buffer is full, so the stream ends just
		// past the field: DstSize 4 on "hello\0" stores "hel", consumes all six bytes and returns
		// false.
		if(Read(&c, 1) < 1 || c == 0)
			break;
		if(Len < DstSize - 1)
			pDst[Len++] = c;
		else
			Cut = true;
	}
	// A DstSize of 0 or less writes nothing, not even the terminator.
	if(DstSize >= 1)
		pDst[Len] = 0;
	return !Cut;
}

// Shared by every ReadLine call given a null destination, so each such call overwrites the text
// the previous one returned.
static int8 gs_aLineBuffer[CInputStream::LINE_BUFFER_SIZE];

int8* CInputStream::ReadLine(int8* pDst)
{
	// The destination must hold LINE_BUFFER_SIZE bytes.
	return ReadLine(pDst, LINE_BUFFER_SIZE, nullptr);
}

int8* CInputStream::ReadLine(int8* pDst, int32 DstSize, bool* pCut)
{
	if(!pDst)
	{
		pDst = gs_aLineBuffer;
		DstSize = LINE_BUFFER_SIZE;
	}

	int32 Len = 0;
	bool Cut = false;
	while(!EndOfStream())
	{
		int8 c;
		// A stream that claims more data but delivers none would otherwise
		// keep this loop spinning.
		if(Read(&c, 1) < 1)
			break;
		// A line ends at either CR or LF and that byte is consumed, so CR LF gives the text and
		// then an empty line on the next call: "a\r\nb" reads as "a", "", "b".
		if(c == 10 || c == 13)
			break;
		// Bytes past DstSize - 1 are still consumed and dropped, so the next call starts on the
		// next line; pCut reports the loss.
		if(Len < DstSize - 1)
			pDst[Len++] = c;
		else
			Cut = true;
	}
	if(DstSize >= 1)
		pDst[Len] = 0;
	if(pCut)
		*pCut = Cut;
	return pDst;
}

int32 CInputStream::Transfer(COutputStream& rOutput, int32 Count, int32 BufferSize)
{
	(void)BufferSize;
	// BufferSize plays no part; the copy always goes through this TRANSFER_CHUNK_SIZE stack
	// buffer.
	uint8 aBuffer[TRANSFER_CHUNK_SIZE];
	int32 Total = 0;

	// With no count given, copying runs until the source ends; a short read is taken as the end
	// too.
	if(Count < 1)
	{
		while(!EndOfStream())
		{
			int32 Got = Read(aBuffer, TRANSFER_CHUNK_SIZE);
			if(Got > 0)
			{
				rOutput.Write(aBuffer, Got);
				Total += Got;
			}
			if(Got < TRANSFER_CHUNK_SIZE)
				break;
		}
		return Total;
	}

	int32 Remaining = Count;
	while(Remaining > 0)
	{
		int32 Chunk = Remaining < TRANSFER_CHUNK_SIZE ? Remaining : TRANSFER_CHUNK_SIZE;
		int32 Got = Read(aBuffer, Chunk);
		if(Got > 0)
		{
			rOutput.Write(aBuffer, Got);
			Total += Got;
			Remaining -= Got;
		}
		// A short read stops the copy, so the result can fall below Count: asking for 10000 from a
		// source with 3000 left returns 3000.
		if(Got < Chunk)
			break;
	}
	return Total;
}

// ---------------------------------------------------------------------------
// COutputStream

COutputStream::COutputStream(const CMime& Mime) : m_Mime(Mime)
{
}

COutputStream::~COutputStream()
{
}

bool COutputStream::Flush()
{
	return true;
}

int32 COutputStream::GetSize()
{
	return -1;
}

int32 COutputStream::Write_p8(const CString& Str)
{
	// A string with no buffer is written as the empty string, a single zero length byte.
	int32 Len = Str.GetData() ? Str.Len() : 0;
	int32 Stored = clamp(Len, 0, 255);
	WriteBE<uint8>((uint8)Stored);
	if(Stored > 0)
		Write(Str.GetData(), Stored);
	// The full length is returned, not the stored one: a 300-character string stores 255 bytes and
	// returns 300, so the caller can tell it was cut.
	return Len;
}

int32 COutputStream::Write_p16(const CString& Str)
{
	int32 Len = Str.GetData() ? Str.Len() : 0;
	// As in Write_p8, but with a two-byte big-endian length, so text is cut at 65535 bytes.
	int32 Stored = clamp(Len, 0, 65535);
	WriteBE<uint16>((uint16)Stored);
	if(Stored > 0)
		Write(Str.GetData(), Stored);
	return Len;
}

// ---------------------------------------------------------------------------
// CFileReader

static FILE* AsFile(void* pHandle)
{
	return static_cast<FILE*>(pHandle);
}

CFileReader::CFileReader(const int8* pFilename) : CInputStream(CMime()), m_FileSize(0), m_pFileHandle(nullptr), m_bOwnsHandle(false)
{
	if(pFilename)
		Open(pFilename);
}

// A borrowed handle: the size -1 marks it as unknown, so EndOfStream falls back to feof and
// ferror, and m_bOwnsHandle false keeps Close from closing it.
CFileReader::CFileReader(void* pHandle) : CInputStream(CMime()), m_FileSize(-1), m_pFileHandle(pHandle), m_bOwnsHandle(false)
{
}

CFileReader::~CFileReader()
{
	Close();
}

bool CFileReader::Open(const int8* pFilename)
{
	// Closing first means that reopening releases the previous file; a failed Open leaves the
	// reader closed.
	Close();
	if(!pFilename)
		return false;
	FILE* pFile = std::fopen(pFilename, "rb");
	if(!pFile)
		return false;
	// fopen happily opens a directory, whose reads then fail for ever while
	// its reported size is huge: readers would spin on it.
	struct stat Info;
	if(fstat(fileno(pFile), &Info) != 0 || S_ISDIR(Info.st_mode))
	{
		std::fclose(pFile);
		return false;
	}

	m_pFileHandle = pFile;
	m_bOwnsHandle = true;
	m_Filename = pFilename;

	// The size is measured once here; EndOfStream later compares the current position against it.
	std::fseek(pFile, 0, SEEK_END);
	long Size = std::ftell(pFile);
	std::fseek(pFile, 0, SEEK_SET);
	// Sizes beyond the 32-bit range are not expected; keep the count sane.
	m_FileSize = Size < 0 ? 0 : (Size > INT_MAX ? INT_MAX : (int32)Size);

	// The tag comes from the extension registry, so an extension must be registered before the
	// file is opened to get a non-empty tag.
	m_Mime = CMime::MimeFromFileExt(pFilename);
	return true;
}

bool CFileReader::Close()
{
	if(!m_pFileHandle)
		return false;
	if(m_bOwnsHandle)
		std::fclose(AsFile(m_pFileHandle));
	m_pFileHandle = nullptr;
	m_bOwnsHandle = false;
	m_FileSize = 0;
	return true;
}

bool CFileReader::IsReady()
{
	return m_pFileHandle != nullptr;
}

bool CFileReader::EndOfStream()
{
	if(!m_pFileHandle)
		return true;
	FILE* pFile = AsFile(m_pFileHandle);
	if(m_FileSize < 0)
		return std::feof(pFile) || std::ferror(pFile);
	// A read error ends the stream too; nothing more will come.
	return std::ferror(pFile) || std::ftell(pFile) >= m_FileSize;
}

int32 CFileReader::GetSize()
{
	return m_FileSize;
}

int32 CFileReader::GetPosition()
{
	if(!m_pFileHandle)
		return -1;
	long Pos = std::ftell(AsFile(m_pFileHandle));
	// Positions above INT_MAX are reported as INT_MAX.
	return Pos > INT_MAX ? INT_MAX : (int32)Pos;
}

bool CFileReader::Seekable()
{
	return true;
}

void CFileReader::Seek(int32 _Offset, intr _Origin)
{
	if(!m_pFileHandle)
		return;
	int Whence;
	switch(_Origin)
	{
	case ESeekSet: Whence = SEEK_SET; break;
	case ESeekCurrent: Whence = SEEK_CUR; break;
	case ESeekEnd: Whence = SEEK_END; break;
	default:
		dbg_msg("stream", "CFileReader::Seek: invalid origin %d", (int)_Origin);
		dbg_break();
	}
	std::fseek(AsFile(m_pFileHandle), _Offset, Whence);
}

bool CFileReader::Clonable()
{
	return true;
}

CInputStream* CFileReader::Clone()
{
	// The copy opens the same file again with its own handle, so it starts at position 0 whatever
	// this reader's position is.
	return new CFileReader(m_Filename.GetData() ? m_Filename.GetData() : "");
}

int32 CFileReader::Read(void* _pBuffer, int32 _Size)
{
	if(_Size < 1 || !m_pFileHandle)
		return 0;
	FILE* pFile = AsFile(m_pFileHandle);
	if(!_pBuffer)
	{
		// A null buffer means skip, and a seek forward is tried first.
		if(std::fseek(pFile, _Size, SEEK_CUR) == 0)
			return _Size;
		// Not seekable (a pipe): read the bytes and drop them.
		uint8 aScratch[4096];
		int32 Skipped = 0;
		while(Skipped < _Size)
		{
			int32 Want = _Size - Skipped < (int32)sizeof(aScratch) ? _Size - Skipped : (int32)sizeof(aScratch);
			int32 Got = (int32)std::fread(aScratch, 1, Want, pFile);
			Skipped += Got;
			if(Got < Want)
				break;
		}
		return Skipped;
	}
	return (int32)std::fread(_pBuffer, 1, _Size, pFile);
}

// ---------------------------------------------------------------------------
// CFileWriter

CFileWriter::CFileWriter(const int8* pFilename, int32 Mode) : COutputStream(CMime()), m_pFileHandle(nullptr), m_bOwnsHandle(false)
{
	if(pFilename)
		Open(pFilename, Mode);
}

CFileWriter::CFileWriter(void* pHandle) : COutputStream(CMime()), m_pFileHandle(pHandle), m_bOwnsHandle(false)
{
}

CFileWriter::~CFileWriter()
{
	Close();
}

bool CFileWriter::Open(const int8* pFilename, int32 Mode)
{
	const char* pMode;
	switch(Mode)
	{
	case EBinary: pMode = "wb"; break;
	case EText: pMode = "wt"; break;
	case EBinaryAppend: pMode = "ab"; break;
	case ETextAppend: pMode = "at"; break;
	// An unknown mode throws before Close is reached, so a file that is already open stays open.
	default: throw "(CFileWriter::Open): Invalid mode";
	}

	Close();
	if(!pFilename)
		return false;
	FILE* pFile = std::fopen(pFilename, pMode);
	if(!pFile)
		return false;
	m_pFileHandle = pFile;
	m_bOwnsHandle = true;
	m_Mime = CMime::MimeFromFileExt(pFilename);
	return true;
}

bool CFileWriter::Close()
{
	if(!m_pFileHandle)
		return false;
	if(m_bOwnsHandle)
		std::fclose(AsFile(m_pFileHandle));
	m_pFileHandle = nullptr;
	m_bOwnsHandle = false;
	return true;
}

bool CFileWriter::IsReady()
{
	return m_pFileHandle != nullptr;
}

bool CFileWriter::Flush()
{
	if(m_pFileHandle)
		std::fflush(AsFile(m_pFileHandle));
	return true;
}

int32 CFileWriter::GetSize()
{
	if(!m_pFileHandle)
		return -1;
	// The write position serves as the size, which in a freshly created file is the number of
	// bytes written so far.
	long Pos = std::ftell(AsFile(m_pFileHandle));
	return Pos > INT_MAX ? INT_MAX : (int32)Pos;
}

int32 CFileWriter::Write(const void* _pBuffer, int32 _Size)
{
	if(!m_pFileHandle || !_pBuffer || _Size < 1)
		return 0;
	return (int32)std::fwrite(_pBuffer, 1, _Size, AsFile(m_pFileHandle));
}

// ---------------------------------------------------------------------------
// CMemoryReader

CMemoryReader::CMemoryReader(const void* pAddress, int32 Size) : CInputStream(CMime()), m_pAddress(nullptr), m_Pos(0), m_Size(0)
{
	Set(pAddress, Size);
}

void CMemoryReader::Set(const void* pAddress, int32 Size)
{
	// The reader never writes through the pointer.
	m_pAddress = static_cast<uint8*>(const_cast<void*>(pAddress));
	m_Pos = 0;
	// A negative size is treated as empty.
	m_Size = Size > 0 ? Size : 0;
}

bool CMemoryReader::IsReady()
{
	return m_pAddress != nullptr;
}

bool CMemoryReader::EndOfStream()
{
	return m_Pos >= m_Size;
}

int32 CMemoryReader::GetSize()
{
	return m_Size;
}

int32 CMemoryReader::Read(void* _pBuffer, int32 _Size)
{
	if(!m_pAddress || _Size < 1)
		return 0;
	int32 Left = m_Size - m_Pos;
	int32 Count = _Size < Left ? _Size : Left;
	if(Count <= 0)
		return 0;
	// A null buffer skips: the position moves by Count without copying anything.
	if(_pBuffer)
		std::memcpy(_pBuffer, m_pAddress + m_Pos, Count);
	m_Pos += Count;
	return Count;
}

// ---------------------------------------------------------------------------
// CMemoryWriter

CMemoryWriter::CMemoryWriter(void* pAddress) : COutputStream(CMime()), m_pAddress(nullptr), m_Written(0)
{
	Set(pAddress);
}

void CMemoryWriter::Set(void* pAddress)
{
	// Each write advances m_pAddress and no capacity is kept, so the caller's buffer must have
	// room for every byte written after Set.
	m_pAddress = static_cast<uint8*>(pAddress);
	m_Written = 0;
}

bool CMemoryWriter::IsReady()
{
	return m_pAddress != nullptr;
}

int32 CMemoryWriter::GetSize()
{
	return m_Written;
}

int32 CMemoryWriter::Write(const void* _pBuffer, int32 _Size)
{
	if(!m_pAddress || !_pBuffer || _Size < 1)
		return 0;
	std::memcpy(m_pAddress, _pBuffer, _Size);
	m_pAddress += _Size;
	m_Written += _Size;
	return _Size;
}

// ---------------------------------------------------------------------------
// CChainedInputStream

CChainedInputStream::CChainedInputStream(CInputStream& rSource) : CInputStream(CMime()), m_rSource(rSource)
{
}

bool CChainedInputStream::IsReady()
{
	// Every query and read is forwarded to the source; subclasses override only what they change.
	return m_rSource.IsReady();
}

bool CChainedInputStream::EndOfStream()
{
	return m_rSource.EndOfStream();
}

int32 CChainedInputStream::GetSize()
{
	return m_rSource.GetSize();
}

int32 CChainedInputStream::GetPosition()
{
	return m_rSource.GetPosition();
}

bool CChainedInputStream::Seekable()
{
	return m_rSource.Seekable();
}

void CChainedInputStream::Seek(int32 _Offset, intr _Origin)
{
	m_rSource.Seek(_Offset, _Origin);
}

bool CChainedInputStream::Clonable()
{
	// A chained stream holds a reference to its source, so it offers no clone.
	return false;
}

CInputStream* CChainedInputStream::Clone()
{
	return nullptr;
}

int32 CChainedInputStream::Read(void* _pBuffer, int32 _Size)
{
	return m_rSource.Read(_pBuffer, _Size);
}

// ---------------------------------------------------------------------------
// CBlockReader

CBlockReader::CBlockReader(CInputStream& rSource, int32 BufferSize) : CChainedInputStream(rSource), m_pBuffer(nullptr), m_BufferSize(BufferSize > 0 ? BufferSize : 1), m_Pos(0),
																	  m_BufferLeft(0)
{
	// The initialiser raised a BufferSize below 1 to 1, so the array is never empty.
	m_pBuffer = new uint8[m_BufferSize];
}

CBlockReader::~CBlockReader()
{
	SafeArrayDelete(m_pBuffer);
}

bool CBlockReader::EndOfStream()
{
	// The stream ends only once the buffer is drained and the source has nothing more.
	return m_BufferLeft == 0 && m_rSource.EndOfStream();
}

int32 CBlockReader::GetPosition()
{
	// The source is ahead by the bytes still waiting in the buffer.
	int32 SourcePos = m_rSource.GetPosition();
	if(SourcePos < 0)
		return SourcePos;
	// Example: a 4096-byte buffer filled from position 0 with 1000 bytes taken leaves the source
	// at 4096 and m_BufferLeft at 3096, so the position is 1000.
	return SourcePos - m_BufferLeft;
}

void CBlockReader::Seek(int32 _Offset, intr _Origin)
{
	// A source that cannot seek ignores the request; keep the buffered
	// bytes then, or they would be lost.
	if(!m_rSource.Seekable())
		return;
	// Relative seeks are measured from the source, which runs ahead by the buffered bytes;
	// subtracting them makes the offset count from what the caller has actually read.
	if(_Origin == ESeekCurrent)
		_Offset -= m_BufferLeft;
	// The buffered bytes no longer follow the new position, so they are dropped.
	m_Pos = 0;
	m_BufferLeft = 0;
	m_rSource.Seek(_Offset, _Origin);
}

int32 CBlockReader::Read(void* _pBuffer, int32 _Size)
{
	if(_Size < 1)
		return 0;
	uint8* pDst = static_cast<uint8*>(_pBuffer);
	int32 Remaining = _Size;
	int32 Delivered = 0;
	while(Remaining > 0)
	{
		if(m_BufferLeft == 0)
		{
			m_Pos = 0;
			// A refill asks for a whole buffer; a negative result counts as nothing.
			int32 Got = m_rSource.Read(m_pBuffer, m_BufferSize);
			m_BufferLeft = clamp(Got, 0, m_BufferSize);
			// With the source exhausted, the bytes delivered so far are returned, which may be
			// fewer than _Size.
			if(m_BufferLeft == 0)
				return Delivered;
		}
		int32 Take = m_BufferLeft < Remaining ? m_BufferLeft : Remaining;
		// A null destination skips through the buffered bytes without copying them.
		if(pDst)
		{
			std::memcpy(pDst, m_pBuffer + m_Pos, Take);
			pDst += Take;
		}
		m_Pos += Take;
		m_BufferLeft -= Take;
		Remaining -= Take;
		Delivered += Take;
	}
	// The loop only ends here once every requested byte was delivered, so _Size equals Delivered.
	return _Size;
}

// ---------------------------------------------------------------------------
// CLineendConverter

CLineendConverter::CLineendConverter(CInputStream& rSource) : CChainedInputStream(rSource)
{
}

int32 CLineendConverter::Read(void* _pBuffer, int32 _Size)
{
	if(_Size < 1)
		return 0;

	if(!_pBuffer)
	{
		// Skipping: the carriage returns still must not count, so read
		// through a scratch buffer.
		int8 aScratch[256];
		int32 Total = 0;
		while(Total < _Size)
		{
			int32 Want = _Size - Total < (int32)sizeof(aScratch) ? _Size - Total : (int32)sizeof(aScratch);
			// Calls Read again with a real buffer, so skipped bytes are counted only after
			// carriage returns are removed.
			int32 Got = Read(aScratch, Want);
			Total += Got;
			if(Got < Want)
				break;
		}
		return Total;
	}

	uint8* pOut = static_cast<uint8*>(_pBuffer);
	int32 Kept = 0;
	int32 Wanted = _Size;
	bool Exhausted = false;
	while(!Exhausted && Wanted > 0)
	{
		// Reads straight into the caller's buffer just after the bytes already kept, then compacts
		// that piece in place.
		int32 Got = m_rSource.Read(pOut + Kept, Wanted);
		if(Got < Wanted)
			Exhausted = true;
		Got = clamp(Got, 0, Wanted);

		uint8* pChunk = pOut + Kept;
		int32 n = 0;
		for(int32 i = 0; i < Got; i++)
			if(pChunk[i] != 13)
				pChunk[n++] = pChunk[i];
		Kept += n;
		// Only kept bytes reduce the demand, so removed carriage returns are made up on the next
		// pass: asking for 10 and getting 10 with 2 CRs keeps 8 and then reads 2 more.
		Wanted -= n;
	}
	return Kept;
}

// ---------------------------------------------------------------------------
// CCountingReader

CCountingReader::CCountingReader(CInputStream& rSource) : CChainedInputStream(rSource), m_Start(0), m_Consumed(0)
{
	int32 Pos = rSource.GetPosition();
	// A source without a position (-1) counts from 0, so GetPosition then gives the number of
	// bytes read through this reader.
	m_Start = Pos > 0 ? Pos : 0;
}

int32 CCountingReader::GetPosition()
{
	return m_Start + m_Consumed;
}

bool CCountingReader::Seekable()
{
	// Seeking is refused because the count could no longer follow the source.
	return false;
}

void CCountingReader::Seek(int32, intr)
{
}

int32 CCountingReader::Read(void* _pBuffer, int32 _Size)
{
	int32 Got = m_rSource.Read(_pBuffer, _Size);
	// Negative results from the source are not counted.
	if(Got > 0)
		m_Consumed += Got;
	return Got;
}

// ---------------------------------------------------------------------------
// Bounded readers

bool CBoundedReader::ReadS0(const int8*& rpString)
{
	// The string must end inside the buffer; with no terminator before m_pEnd nothing is consumed
	// and false is returned.
	const uint8* pNul = (const uint8*)std::memchr(m_p, 0, m_pEnd - m_p);
	if(!pNul)
		return false;
	rpString = (const int8*)m_p;
	long Length = pNul - m_p + 1;
	// Length includes the terminator and is rounded up to even: "ab\0" is 3 bytes with a step of
	// 4, and "abc\0" is 4 bytes with a step of 4.
	long Step = Length + (Length & 1);
	// A step that reaches or passes the end, as when the padding byte would lie past the last
	// byte, stops the cursor at m_pEnd.
	m_p = Step < m_pEnd - m_p ? m_p + Step : m_pEnd;
	return true;
}

int64 CBoundedStreamReader::BytesLeft()
{
	int32 Size = m_rStream.GetSize();
	int32 Pos = m_rStream.GetPosition();
	if(Size < 0 || Pos < 0)
		return -1;
	// -1 means no known bound; a position past the size leaves 0.
	return Size > Pos ? (int64)Size - Pos : 0;
}

bool CBoundedStreamReader::PlausibleCount(int32 Count, int32 MinBytesEach)
{
	if(Count < 0)
		return false;
	int64 Left = BytesLeft();
	// With no known bound, the count is only checked against m_MaxUnknownCount.
	if(Left < 0)
		return Count <= m_MaxUnknownCount;
	// The product is taken in 64 bits so a large count cannot wrap: 1000 items of at least 12
	// bytes each need 12000 bytes left.
	return (int64)Count * MinBytesEach <= Left;
}

bool CBoundedStreamReader::ReadBytes(void* pData, int32 Size)
{
	if(Size < 0)
		return false;
	int64 Left = BytesLeft();
	// A read longer than what is known to be left fails before the stream is touched; a zero-size
	// read succeeds without reading.
	if(Left >= 0 && Size > Left)
		return false;
	return Size == 0 || m_rStream.Read(pData, Size) == Size;
}

// ---------------------------------------------------------------------------
// Standard streams

CFileWriter g_Stdout(static_cast<void*>(stdout));
CFileWriter g_Stdin(static_cast<void*>(stdin));

} // namespace Strativ
