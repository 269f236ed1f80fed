// The raw video output of capture mode. With DEMO_VIDEO_OUT naming a file (in
// practice a pipe read by an encoder), every captured frame goes there as raw
// rgb24, rows top to bottom, instead of into a TGA file and a converter.
// Starting a converter per frame cost several times the drawing; an encoder
// reading one stream costs a fraction of it and works while the next frame is
// drawn.
//
// A class of its own because it is only a file descriptor, a row buffer and
// their failures: nothing of the show's clock, keys or window. The runtime
// (shared/demosys.cpp) owns one. Tests: tests/e2e/test_e2e_video.cpp
// (VideoRender, VideoOutput); speed: bench/bench_video.cpp.
#ifndef SHARED_VIDEO_OUTPUT_H
#define SHARED_VIDEO_OUTPUT_H

#include <shared/base/system.h>
#include <strativ/vmath.h>

class CVideoOutput
{
public:
	CVideoOutput();

	// The file DEMO_VIDEO_OUT names, or null when frames go to PNG files.
	static const char* Path();
	// Whether a video output is asked for while the window has no pixels
	// (said in a log line): its frames would have no bytes.
	static bool RefusesSize(ivec2 Res);

	// Reads back the frame and writes it to pPath, opening it on the first
	// frame. A failure ends the show with a log line and status 1.
	void WriteFrame(const char* pPath, int Frame, int Width, int Height, int64 Size);
	// Ends the stream; the next frame opens it again.
	void Close();

private:
	void Open(const char* pPath, int Frame);

	int m_Fd;               // the open video output, -1 before the first frame
	unsigned char* m_pRows; // one frame, reused from frame to frame
	int64 m_RowsSize;
};

#endif
