// The default show in capture mode, as the capture benchmarks run it: in a
// scratch directory of its own (with "frames/" and a link to the content),
// so that what the show writes lands there and nowhere else.
#ifndef BENCH_BENCH_SHOW_H
#define BENCH_BENCH_SHOW_H

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>
#include <string>

#include <shared/demosys.h>
#include <shared/productions.h>

namespace bench
{

// Makes the directory from pTemplate (ending in XXXXXX), enters it, opens
// the window in capture mode and starts vire. False when any step fails.
inline bool StartCapturedShow(const char* pTemplate, int Width, int Height, std::string* pDir)
{
	setenv("SDL_AUDIODRIVER", "dummy", 0);
	std::string Template = pTemplate;
	if(!mkdtemp(&Template[0]))
		return false;
	*pDir = Template;
	if(mkdir((*pDir + "/frames").c_str(), 0755) != 0)
		return false;
	if(symlink(BENCH_SOURCE_DIR "/content", (*pDir + "/content").c_str()) != 0)
		return false;
	if(chdir(pDir->c_str()) != 0)
		return false;
	// A busy X server now and then refuses the first connection.
	bool Ready = false;
	for(int Try = 0; Try < 10 && !Ready; Try++)
	{
		Ready = demo.Init(ivec2(Width, Height), false, true) == 0;
		if(!Ready)
		{
			SDL_Quit();
			SDL_Delay(300);
		}
	}
	if(!Ready)
		return false;
	vire_init();
	demo.Start();
	return true;
}

// Removes what StartCapturedShow made, and the named files the benchmark
// left in the directory.
inline void RemoveShowDir(const std::string& Dir, std::initializer_list<const char*> Files = {})
{
	if(Dir.empty() || chdir("/") != 0)
		return;
	remove((Dir + "/content").c_str());
	for(const char* pName : Files)
		remove((Dir + "/" + pName).c_str());
	rmdir((Dir + "/frames").c_str());
	rmdir(Dir.c_str());
}

} // namespace bench

#endif
