// Key presses read from SDL's key-down events. At a few frames per second a
// tap goes down and up between two keyboard snapshots, and only its event
// tells of it; the latch keeps such presses so that each one acts once, one
// per key and frame, and a double tap acts twice.
//
// A class of its own because it is the only keyboard state that outlives a
// frame; the runtime (shared/demosys.h) owns one beside its snapshots.
// Tests: tests/gl/test_rehearsal.cpp (Keys), tests/unit/test_runtime.cpp (Runtime);
// in the running show tests/e2e/test_e2e_rehearsal.cpp.
#ifndef SHARED_KEY_LATCH_H
#define SHARED_KEY_LATCH_H

#include <string.h>

class CKeyLatch
{
public:
	enum
	{
		NUM_KEYS = 323, // SDL 1.2's SDLK_LAST
	};

	// Presses not yet reported (a second press within one frame waits for
	// the next), and the one reported this frame.
	unsigned char m_aPending[NUM_KEYS];
	unsigned char m_aThisFrame[NUM_KEYS];

	CKeyLatch()
	{
		memset(m_aPending, 0, sizeof(m_aPending));
		memset(m_aThisFrame, 0, sizeof(m_aThisFrame));
	}

	// A key-down event; keys outside the table are ignored.
	void Press(int Key)
	{
		if(Key >= 0 && Key < NUM_KEYS && m_aPending[Key] < 255)
			m_aPending[Key]++;
	}

	// Reports at most one pending press per key for the new frame.
	void NextFrame()
	{
		for(int k = 0; k < NUM_KEYS; k++)
		{
			m_aThisFrame[k] = m_aPending[k] > 0;
			if(m_aPending[k] > 0)
				m_aPending[k]--;
		}
	}

	// The caller checks the range.
	bool PressedThisFrame(int Key) const { return m_aThisFrame[Key] != 0; }
};

#endif
