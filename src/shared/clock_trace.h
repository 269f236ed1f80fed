// The clock trace: with DEMO_TRACE_CLOCK set (and not "0"), one log line per
// frame with the show time, the tick and whether the show is paused. Tests of
// the running show read the clock from it (tests/e2e/test_e2e_rehearsal.cpp,
// tests/e2e/test_e2e_flycam.cpp); the show itself never needs it, which is why it
// sits apart from the clock in the runtime (shared/demosys.cpp) that owns it.
#ifndef SHARED_CLOCK_TRACE_H
#define SHARED_CLOCK_TRACE_H

#include <shared/base/system.h>

#include <stdlib.h>
#include <string.h>

class CClockTrace
{
public:
	CClockTrace() : m_bOn(false) {}

	// Reads DEMO_TRACE_CLOCK; called as the show starts.
	void Start()
	{
		const char* pTrace = getenv("DEMO_TRACE_CLOCK");
		m_bOn = pTrace && pTrace[0] && strcmp(pTrace, "0") != 0;
	}

	bool IsOn() const { return m_bOn; }

	// The line of the frame that has just ended.
	void Frame(float Time, bool bPaused) const
	{
		if(m_bOn)
			dbg_msg("demo", "clock %.4f s at tick %lld, %s", Time, (long long)time_get(), bPaused ? "paused" : "running");
	}

private:
	bool m_bOn;
};

#endif
