// A real OpenGL context for tests: an SDL 1.2 window (under Xvfb in CI) with
// GLEW initialised, created once per test process and kept until exit.
#ifndef TESTS_SUPPORT_GL_CONTEXT_H
#define TESTS_SUPPORT_GL_CONTEXT_H

#include <GL/glew.h>

#include <vector>

// Creates the window and context on the first call; later calls return the
// same result and ignore the size. False (with a message on stderr) when no
// display or no GL context can be had.
bool TestGLContext(int Width = 256, int Height = 256);

// Size of the window the context draws to.
int TestGLWidth();
int TestGLHeight();

// Reads an RGBA rectangle of the current read buffer; GL window coordinates
// (origin bottom left). Rows are tightly packed.
std::vector<unsigned char> TestReadPixels(int x, int y, int w, int h);

// One pixel as 0xRRGGBBAA.
unsigned TestReadPixel(int x, int y);

// Drains and returns every pending GL error (GL_NO_ERROR when none).
GLenum TestGLError();

// Fails the current test (and returns from the calling function) when there
// is no GL context: the tests always run under a display, so a missing one
// is a broken set-up, not a reason to pass quietly.
#define REQUIRE_GL_CONTEXT()                                 \
	do                                                       \
	{                                                        \
		if(!TestGLContext())                                 \
			FAIL() << "no OpenGL context (is DISPLAY set?)"; \
	} while(0)

#endif
