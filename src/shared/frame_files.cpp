// The PNG frames of capture mode (frame_files.h): the TGA file of a frame and
// the converter that turns it into a PNG file while the next one is drawn.
#include "frame_files.h"

#include <GL/glew.h>
#include <errno.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>

extern char** environ;

CFrameFiles::CFrameFiles()
: m_ConverterPid(0), m_CaptureFailed(false), m_ConvertFailed(false)
{
}

CFrameFiles::~CFrameFiles()
{
	WaitForConverter();
}

// Waits for the running converter. False when the shell could not run
// "convert" (exit status 126 or 127).
bool CFrameFiles::WaitForConverter()
{
	if(m_ConverterPid <= 0)
		return true;
	int Status = 0;
	pid_t Got;
	while((Got = waitpid(m_ConverterPid, &Status, 0)) < 0 && errno == EINTR)
	{
	}
	m_ConverterPid = 0;
	return !(Got > 0 && WIFEXITED(Status) && (WEXITSTATUS(Status) == 126 || WEXITSTATUS(Status) == 127));
}

// Starts "convert frames/N.tga -auto-orient frames/N.png; rm frames/N.tga" through the
// shell without waiting for it. The shell removes the TGA file itself, so it
// goes even when this process is killed first. False when no shell starts.
bool CFrameFiles::StartConverter(int Frame)
{
	char aCommand[256];
	// The TGA file's rows run bottom to top, as GL reads them. This
	// ImageMagick keeps that only as an orientation tag, which PNG cannot
	// carry, so without -auto-orient every captured frame came out upside down.
	str_format(aCommand, sizeof(aCommand),
		"convert frames/%05d.tga -auto-orient frames/%05d.png; s=$?; rm frames/%05d.tga; exit $s",
		Frame, Frame, Frame);
	char aShell[] = "/bin/sh", aOption[] = "-c";
	char* apArgs[] = {aShell, aOption, aCommand, nullptr};
	pid_t Pid;
	if(posix_spawn(&Pid, aShell, nullptr, nullptr, apArgs, environ) != 0)
		return false;
	m_ConverterPid = Pid;
	return true;
}

void CFrameFiles::Save(int Frame, int Width, int Height, int64 Size)
{
	unsigned char* pPixels = (unsigned char*)mem_alloc_debug(__FILE__, __LINE__, (unsigned)Size, 1);
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glReadPixels(0, 0, Width, Height, GL_BGR, GL_UNSIGNED_BYTE, pPixels);

	char aTga[256], aPng[256];
	str_format(aTga, sizeof(aTga), "frames/%05d.tga", Frame);
	str_format(aPng, sizeof(aPng), "frames/%05d.png", Frame);

	IOHANDLE File = io_open(aTga, IOFLAG_WRITE);
	if(!File)
	{
		if(!m_CaptureFailed)
			dbg_msg("demo", "cannot write '%s': the directory 'frames' must exist in the working directory; frames are not saved", aTga);
		m_CaptureFailed = true;
		mem_free(pPixels);
		return;
	}

	unsigned char aHeader[18] = {0};
	aHeader[2] = 2; // uncompressed true-colour
	aHeader[12] = Width & 0xff;
	aHeader[13] = (Width >> 8) & 0xff;
	aHeader[14] = Height & 0xff;
	aHeader[15] = (Height >> 8) & 0xff;
	aHeader[16] = 24;
	io_write(File, aHeader, sizeof(aHeader));
	io_write(File, pPixels, (unsigned)Size);
	io_close(File);

	mem_free(pPixels);

	// One converter at a time: the one of the frame before must be done.
	if(!WaitForConverter() && !m_ConvertFailed)
	{
		dbg_msg("demo", "cannot run 'convert' to turn the TGA frames into PNG files");
		m_ConvertFailed = true;
	}
	if(!StartConverter(Frame))
	{
		if(!m_ConvertFailed)
			dbg_msg("demo", "cannot run 'convert' to turn '%s' into '%s'", aTga, aPng);
		m_ConvertFailed = true;
		remove(aTga);
	}
}
