/*
 * Entry points of the productions. Each production is a pair of functions:
 * the init function runs once after the runtime is up (GL context, audio
 * device) and before the clock starts; the update function draws one frame
 * and runs once per frame until the show ends. The return values are not
 * examined by the start-up code.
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

#endif
