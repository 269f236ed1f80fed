/*
 * Start-up. How a frame flows: the production's update function reads the
 * show time from `demo` (derived from how much music the audio callback has
 * handed out), computes its effects' parameters and calls
 * demo.RenderEffect for each, which runs the effect's Render when its time
 * window holds the show time; the effects draw through OpenGL and the
 * device `gl`. demo.Refresh then captures the frame (capture mode), polls
 * events, swaps buffers, lets the subsystems run (hot reload), applies the
 * rehearsal keys and recomputes the show time for the next frame.
 */
#include <stdio.h>
#include <stdlib.h>

#include <memory>

#include <shared/base/system.h>
#include <shared/demosys.h>
#include <shared/editor/editor.h>
#include <shared/productions.h>

// The production a command-line word names, or null.
static const CProduction* FindProduction(const char* pWord)
{
	for(int i = 0; i < gs_NumProductions; i++)
		if(str_comp_nocase(pWord, gs_aProductions[i].m_pName) == 0)
			return &gs_aProductions[i];
	return nullptr;
}

static void PrintUsage()
{
	puts("  -w N     Resolution width");
	puts("  -h N     Resolution height");
	puts("  -f       Fullscreen");
	puts("  -win     Windowed");
	puts("");
}

int main(int argc, char** argv)
{
	dbg_logger_stdout();
	dbg_logger_debugger();

	const CProduction* pProduction = &gs_aProductions[0];
	ivec2 ScreenRes(854, 480);
	bool fullscreen = false;
	bool capturemode = false;
	bool edit = false;

	// Words are taken left to right; a later one overrides an earlier one.
	for(int i = 1; i < argc; i++)
	{
		const char* pWord = argv[i];
		bool HasValue = i + 1 < argc;
		if(const CProduction* pNamed = FindProduction(pWord))
			pProduction = pNamed;
		else if(str_comp_nocase(pWord, "-w") == 0)
		{
			if(!HasValue)
			{
				puts("-w needs value");
				return -1;
			}
			ScreenRes.x = atoi(argv[++i]);
		}
		else if(str_comp_nocase(pWord, "-h") == 0 && HasValue)
			ScreenRes.y = atoi(argv[++i]);
		else if(str_comp_nocase(pWord, "-f") == 0)
			fullscreen = true;
		else if(str_comp_nocase(pWord, "-win") == 0)
			fullscreen = false;
		else if(str_comp_nocase(pWord, "-capture") == 0)
			capturemode = true;
		else if(str_comp_nocase(pWord, "-edit") == 0)
			edit = true; // serve the browser editor
		else if(str_comp_nocase(pWord, "-invertmouse") == 0)
		{
			if(!HasValue)
			{
				puts("-invertmouse needs value");
				return -1;
			}
			demo.m_bInvertMouse = atoi(argv[++i]) != 0;
		}
		else if(str_comp_nocase(pWord, "--help") == 0 || str_comp_nocase(pWord, "-h") == 0 ||
			str_comp_nocase(pWord, "/?") == 0)
		{
			PrintUsage();
			return -1;
		}
		else
		{
			printf("unrecognized option '%s'\n", pWord);
			puts("");
			PrintUsage();
			return -1;
		}
	}

	demo.m_Overlay.SetProductionName(pProduction->m_pName);
	if(demo.Init(ScreenRes, fullscreen, capturemode) != 0)
		return 1;

	pProduction->m_pfnInit();

	// After the production's init, which sets up its timeline.
	std::unique_ptr<CShowEditor> pEditor;
	if(edit)
	{
		pEditor.reset(new CShowEditor());
		if(pEditor->Start(&demo, pProduction->m_pName))
			g_pShowEditor = pEditor.get();
	}

	demo.Start();
	dbg_msg("demo", "Started");

	// Escape is tested before every frame, so holding it ends the show
	// before another frame is drawn.
	while(!demo.KeyDown(CDemoBase::KEY_ESCAPE))
	{
		pProduction->m_pfnUpdate();
		if(g_pShowEditor)
			g_pShowEditor->FrameDrawn(&demo);
		demo.Refresh();
	}
	g_pShowEditor = nullptr;
	return 0;
}
