/*
 * Stand-ins for the productions' entry points, so that the runtime links and
 * runs before a production is built into it. A production's own definitions
 * replace these only when the linker sees them first: from a static library
 * it takes the first member that defines a missing symbol, and this file
 * sorts before src/t and src/v. Remove this file once all three productions
 * exist. Each stand-in says so in the log when it runs.
 */
#include <shared/base/system.h>
#include <shared/productions.h>

__attribute__((weak)) int kelvo_init()
{
	dbg_msg("demo", "production 'kelvo' is not built into this executable: nothing to draw");
	return 0;
}
__attribute__((weak)) int kelvo_update() { return 0; }

__attribute__((weak)) int vire_init()
{
	dbg_msg("demo", "production 'vire' is not built into this executable: nothing to draw");
	return 0;
}
__attribute__((weak)) int vire_update() { return 0; }

__attribute__((weak)) int t_init()
{
	dbg_msg("demo", "production 'tesk' is not built into this executable: nothing to draw");
	return 1;
}
__attribute__((weak)) int t_update() { return 1; }
