// The raw video output of capture mode (video_output.h): opening the file or
// pipe, writing whole frames top row first, and ending the show on failure.
#include "video_output.h"

#include <GL/glew.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char* const VIDEO_OUT_VARIABLE = "DEMO_VIDEO_OUT";

CVideoOutput::CVideoOutput()
: m_Fd(-1), m_pRows(nullptr), m_RowsSize(0)
{
}

const char* CVideoOutput::Path()
{
	const char* pPath = getenv(VIDEO_OUT_VARIABLE);
	return pPath && pPath[0] ? pPath : nullptr;
}

// A window without pixels would give frames of no bytes: the encoder would
// wait for ever while the show went on saving nothing.
bool CVideoOutput::RefusesSize(ivec2 Res)
{
	const char* pPath = Path();
	if(!pPath || (Res.x >= 1 && Res.y >= 1))
		return false;
	dbg_msg("demo", "the video output '%s' needs a width and height of at least 1 pixel, not %d x %d (-w N -h N); not starting",
		pPath, Res.x, Res.y);
	return true;
}

// A video that cannot be written is not worth drawing on for: the render
// would end with a broken file and no word of why. So the show stops here
// with a non-zero status, and the script that made the pipe sees it.
[[noreturn]] static void VideoOutputFailed(const char* pWhat, const char* pPath, int Frame, int Error)
{
	if(Error == EPIPE)
		dbg_msg("demo", "cannot write frame %d to the video output '%s': the program reading it has stopped; ending the show", Frame, pPath);
	else
		dbg_msg("demo", "cannot %s the video output '%s' (frame %d): %s; ending the show", pWhat, pPath, Frame, strerror(Error));
	exit(1);
}

void CVideoOutput::Open(const char* pPath, int Frame)
{
	// An encoder that dies closes the pipe; the write must then fail with
	// EPIPE and be reported, not kill the show without a word.
	signal(SIGPIPE, SIG_IGN);
	// Opening a pipe waits here until its reader has opened it too.
	int Fd;
	while((Fd = open(pPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) < 0 && errno == EINTR)
	{
	}
	if(Fd < 0)
		VideoOutputFailed("open", pPath, Frame, errno);
	m_Fd = Fd;
	dbg_msg("demo", "writing frames as raw rgb24 video to '%s'", pPath);
}

static void WriteAll(int Fd, const unsigned char* pData, int64 Size, const char* pPath, int Frame)
{
	while(Size > 0)
	{
		ssize_t Written = write(Fd, pData, (size_t)Size);
		if(Written < 0 && errno == EINTR)
			continue;
		if(Written <= 0)
			VideoOutputFailed("write to", pPath, Frame, Written < 0 ? errno : ENOSPC);
		pData += Written;
		Size -= Written;
	}
}

// GL reads rows bottom to top; raw video runs top to bottom.
static void FlipRows(unsigned char* pPixels, int RowBytes, int Height)
{
	unsigned char aSwap[4096];
	for(int Top = 0, Bottom = Height - 1; Top < Bottom; Top++, Bottom--)
	{
		unsigned char* pTop = pPixels + (int64)Top * RowBytes;
		unsigned char* pBottom = pPixels + (int64)Bottom * RowBytes;
		for(int Done = 0; Done < RowBytes; Done += (int)sizeof(aSwap))
		{
			int Part = Min(RowBytes - Done, (int)sizeof(aSwap));
			memcpy(aSwap, pTop + Done, Part);
			memcpy(pTop + Done, pBottom + Done, Part);
			memcpy(pBottom + Done, aSwap, Part);
		}
	}
}

void CVideoOutput::WriteFrame(const char* pPath, int Frame, int Width, int Height, int64 Size)
{
	if(m_Fd < 0)
		Open(pPath, Frame);
	if(Size != m_RowsSize)
	{
		mem_free(m_pRows);
		m_pRows = (unsigned char*)mem_alloc_debug(__FILE__, __LINE__, (unsigned)Size, 1);
		m_RowsSize = Size;
	}
	// The same read-back as the TGA capture, in RGB order rather than BGR.
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glReadPixels(0, 0, Width, Height, GL_RGB, GL_UNSIGNED_BYTE, m_pRows);
	FlipRows(m_pRows, Width * 3, Height);
	WriteAll(m_Fd, m_pRows, Size, pPath, Frame);
}

void CVideoOutput::Close()
{
	if(m_Fd >= 0)
		close(m_Fd);
	m_Fd = -1;
}
