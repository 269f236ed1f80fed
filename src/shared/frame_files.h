// The PNG frames of capture mode without a video output: each frame is
// written as frames/NNNNN.tga and the external "convert" turns it into
// frames/NNNNN.png.
//
// The converter runs while the next frame is drawn: the external program
// takes far longer than drawing most frames, and waiting for it made capture
// several times slower than it needs to be. Frames are still converted one
// after another, in order (a frame's picture is complete once the next one's
// appears), and the process waits for the last one before it ends.
//
// A class of its own because it is a child process and two log-once flags,
// nothing of the show's clock, keys or window. The runtime
// (shared/demosys.cpp) owns one. Tests: tests/e2e/test_e2e_runtime.cpp
// (EndToEnd.Capture...), tests/e2e/test_e2e_productions.cpp; speed:
// bench/bench_capture.cpp.
#ifndef SHARED_FRAME_FILES_H
#define SHARED_FRAME_FILES_H

#include <shared/base/system.h>

#include <sys/types.h>

class CFrameFiles
{
public:
	CFrameFiles();
	~CFrameFiles(); // waits for the last converter

	// Reads back the frame (Size bytes of BGR) and saves frame number Frame.
	// Failures are logged once each and lose only the frames.
	void Save(int Frame, int Width, int Height, int64 Size);

private:
	bool WaitForConverter();
	bool StartConverter(int Frame);

	pid_t m_ConverterPid; // the converter still running, 0 for none
	bool m_CaptureFailed; // a frame file could not be created (logged once)
	bool m_ConvertFailed; // the converter could not be started (logged once)
};

#endif
