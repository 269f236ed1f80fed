// The default show's built-in timeline: every value vire animates, as tracks
// on the music's beats. The shipped content/v/timeline.txt is this timeline
// written out; while that file is missing or has never read, this one plays.
#ifndef V_TIMELINE_V_H
#define V_TIMELINE_V_H

#include <strativ/timeline.h>

Strativ::CTimeline VireDefaultTimeline();

#endif
