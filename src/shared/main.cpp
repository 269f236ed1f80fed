#include <stdio.h>
#include <stdlib.h>

#include <shared/base/system.h>
#include <shared/demosys.h>
#include <shared/productions.h>

enum
{
	MODE_KELVO = 1,
	MODE_VIRE = 2,
	MODE_TESK = 3,
};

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

	int mode = MODE_VIRE;
	ivec2 ScreenRes(854, 480);
	bool fullscreen = false;
	bool capturemode = false;

	// Words are taken left to right; a later one overrides an earlier one.
	for(int i = 1; i < argc; i++)
	{
		const char* pWord = argv[i];
		bool HasValue = i + 1 < argc;
		if(str_comp_nocase(pWord, "kelvo") == 0)
			mode = MODE_KELVO;
		else if(str_comp_nocase(pWord, "vire") == 0)
			mode = MODE_VIRE;
		else if(str_comp_nocase(pWord, "tesk") == 0)
			mode = MODE_TESK;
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

	demo.m_Overlay.SetProductionName(mode == MODE_KELVO ? "kelvo" : mode == MODE_TESK ? "tesk" : "vire");
	if(demo.Init(ScreenRes, fullscreen, capturemode) != 0)
		return 1;

	switch(mode)
	{
	case MODE_KELVO: kelvo_init(); break;
	case MODE_TESK: t_init(); break;
	default: vire_init(); break;
	}

	demo.Start();
	dbg_msg("demo", "Started");

	// Escape is tested before every frame, so holding it ends the show
	// before another frame is drawn.
	while(!demo.KeyDown(CDemoBase::KEY_ESCAPE))
	{
		switch(mode)
		{
		case MODE_KELVO: kelvo_update(); break;
		case MODE_TESK: t_update(); break;
		default: vire_update(); break;
		}
		demo.Refresh();
	}
	return 0;
}
