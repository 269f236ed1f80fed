#include "gl_context.h"

#include <SDL/SDL.h>

#include <stdio.h>
#include <stdlib.h>

namespace
{
int gs_State = 0; // 0 untried, 1 ready, -1 failed
int gs_Width = 0;
int gs_Height = 0;
} // namespace

bool TestGLContext(int Width, int Height)
{
	if(gs_State != 0)
		return gs_State > 0;
	gs_State = -1;

	// Mesa replays shaders from its disk cache without their info logs, so a
	// warning seen once would vanish on the next run; tests need every log.
	setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);

	// Without a reachable X server SDL quietly falls back to a text-console
	// driver that has no OpenGL; insist on X11 so a refused connection is
	// retried below instead of ending in a useless window.
	setenv("SDL_VIDEODRIVER", "x11", 0);

	// A busy X server now and then refuses a connection; try a few times
	// before giving up.
	bool Started = false;
	for(int Try = 0; Try < 10 && !Started; Try++)
	{
		if(SDL_Init(SDL_INIT_VIDEO) == 0)
			Started = true;
		else
		{
			fprintf(stderr, "gl_context: SDL_Init failed: %s\n", SDL_GetError());
			SDL_Delay(200);
		}
	}
	if(!Started)
		return false;
	SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
	SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
	if(!SDL_SetVideoMode(Width, Height, 0, SDL_OPENGL))
	{
		fprintf(stderr, "gl_context: SDL_SetVideoMode failed: %s\n", SDL_GetError());
		SDL_Quit();
		return false;
	}
	GLenum Result = glewInit();
	if(Result != GLEW_OK)
	{
		fprintf(stderr, "gl_context: glewInit failed: %s\n", (const char*)glewGetErrorString(Result));
		SDL_Quit();
		return false;
	}
	glViewport(0, 0, Width, Height);
	gs_Width = Width;
	gs_Height = Height;
	gs_State = 1;
	return true;
}

int TestGLWidth()
{
	return gs_Width;
}

int TestGLHeight()
{
	return gs_Height;
}

std::vector<unsigned char> TestReadPixels(int x, int y, int w, int h)
{
	std::vector<unsigned char> Pixels((size_t)w * h * 4);
	GLint OldAlignment = 4;
	glGetIntegerv(GL_PACK_ALIGNMENT, &OldAlignment);
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, Pixels.data());
	glPixelStorei(GL_PACK_ALIGNMENT, OldAlignment);
	return Pixels;
}

unsigned TestReadPixel(int x, int y)
{
	std::vector<unsigned char> p = TestReadPixels(x, y, 1, 1);
	return ((unsigned)p[0] << 24) | ((unsigned)p[1] << 16) | ((unsigned)p[2] << 8) | p[3];
}

GLenum TestGLError()
{
	GLenum First = GL_NO_ERROR;
	for(int i = 0; i < 32; i++)
	{
		GLenum e = glGetError();
		if(e == GL_NO_ERROR)
			break;
		if(First == GL_NO_ERROR)
			First = e;
	}
	return First;
}
