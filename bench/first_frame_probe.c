/*
 * Preloaded (LD_PRELOAD) into the show by scripts/run-bench.sh to time its
 * start-up from outside: every log line the show flushes to standard output
 * is followed on standard error by "@@STAMP <wall clock seconds> log", and
 * once the first frame has been presented (the first buffer swap returns) a
 * last "@@STAMP <seconds> frame" is written and the process ends at once.
 *
 * Built by the script with the system C compiler; it is no part of the show.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void stamp(const char* what)
{
	struct timespec ts;
	char line[96];
	int len;
	clock_gettime(CLOCK_REALTIME, &ts);
	len = snprintf(line, sizeof(line), "@@STAMP %lld.%06ld %s\n", (long long)ts.tv_sec, ts.tv_nsec / 1000, what);
	if(len > 0)
	{
		ssize_t unused = write(2, line, (size_t)len);
		(void)unused;
	}
}

int fflush(FILE* stream)
{
	static int (*real)(FILE*);
	int result;
	if(!real)
		real = (int (*)(FILE*))dlsym(RTLD_NEXT, "fflush");
	result = real(stream);
	if(stream == stdout)
		stamp("log");
	return result;
}

void SDL_GL_SwapBuffers(void)
{
	static void (*real)(void);
	if(!real)
		real = (void (*)(void))dlsym(RTLD_NEXT, "SDL_GL_SwapBuffers");
	real();
	stamp("frame");
	_exit(0);
}
