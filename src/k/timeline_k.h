// The second production's built-in timeline (its camera's pan); the shipped
// content/k/timeline.txt is this timeline written out.
#ifndef K_TIMELINE_K_H
#define K_TIMELINE_K_H

#include <strativ/timeline.h>

Strativ::CTimeline KelvoDefaultTimeline();

#endif
