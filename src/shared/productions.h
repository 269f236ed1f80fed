/*
 * The productions the executable carries. Each is a pair of functions: the
 * init function runs once after the runtime is up (GL context, audio device)
 * and before the clock starts; the update function draws one frame and runs
 * once per frame until the show ends. The return values are not examined by
 * the start-up code.
 *
 * To add a production: write its two functions (in a directory of its own
 * under src/), declare them here and give it a row in gs_aProductions; the
 * command line then accepts its name.
 */
#ifndef SHARED_PRODUCTIONS_H
#define SHARED_PRODUCTIONS_H

// "kelvo": the curve-bundle study.
int kelvo_init();
int kelvo_update();

// "vire": the default, complete show.
int vire_init();
int vire_update();

// "tesk": the teapot.
int t_init();
int t_update();

struct CProduction
{
	const char* m_pName; // the command-line word that selects it
	int (*m_pfnInit)();
	int (*m_pfnUpdate)();
};

// The first row is the one that runs when the command line names none.
static const CProduction gs_aProductions[] = {
	{"vire", vire_init, vire_update},
	{"kelvo", kelvo_init, kelvo_update},
	{"tesk", t_init, t_update},
};

static const int gs_NumProductions = sizeof(gs_aProductions) / sizeof(gs_aProductions[0]);

#endif
