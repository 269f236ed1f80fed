// Small helpers shared by the benchmarks: a GL window, the clocks, and the
// summary lines that scripts/run-bench.sh collects into its table.
#ifndef BENCH_BENCH_COMMON_H
#define BENCH_BENCH_COMMON_H

#include <SDL/SDL.h>
#include <GL/glew.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

namespace bench
{

// Monotonic wall clock in milliseconds.
inline double NowMs()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000.0 + ts.tv_nsec / 1.0e6;
}

// CPU time of the whole process in milliseconds, worker threads included
// (Mesa's rasterizer threads among them).
inline double ProcessCpuMs()
{
	timespec ts;
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
	return ts.tv_sec * 1000.0 + ts.tv_nsec / 1.0e6;
}

// The content tree is read relative to the working directory.
inline bool EnterSourceDir()
{
	return chdir(BENCH_SOURCE_DIR) == 0;
}

// One double-buffered GL window for the whole process; false without a
// display. A busy X server now and then refuses the first connection.
inline bool OpenGLWindow(int Width, int Height)
{
	static int s_State = 0; // 0 untried, 1 open, -1 failed
	if(s_State != 0)
		return s_State > 0;
	s_State = -1;
	bool Started = false;
	for(int Try = 0; Try < 10 && !Started; Try++)
	{
		Started = SDL_Init(SDL_INIT_VIDEO) == 0;
		if(!Started)
			SDL_Delay(200);
	}
	if(!Started)
		return false;
	SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
	SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
	if(!SDL_SetVideoMode(Width, Height, 0, SDL_OPENGL))
		return false;
	if(glewInit() != GLEW_OK)
		return false;
	glViewport(0, 0, Width, Height);
	s_State = 1;
	return true;
}

// A line of the form "RESULT key value" for the table of run-bench.sh.
inline void Result(const char* pKey, const char* pFormat, ...)
{
	va_list Args;
	va_start(Args, pFormat);
	printf("RESULT %s ", pKey);
	vprintf(pFormat, Args);
	printf("\n");
	va_end(Args);
	fflush(stdout);
}

} // namespace bench

#endif
