// A bundle of twelve random curves along the x axis with a soft glow that
// travels along all of them as the effect's window progresses.
#ifndef K_THINGS_H
#define K_THINGS_H

#include <shared/demosys.h>
#include <strativ/vmath.h>

class CEffect_Things : public CEffect
{
public:
	enum
	{
		NUM_LINES = 12,
		NUM_POSITIONS = 32,
	};

	// Control points, [line][position].
	vec3 m_aPositions[NUM_LINES][NUM_POSITIONS];

	CEffect_Things();
	virtual ~CEffect_Things();
	virtual const char* Name();
	// Draws new random control points; returns 0.
	virtual int Init();
	// Uses only the local amount of the timing record.
	virtual void Render(CRenderInfo info);
	virtual void Refresh(CRenderInfo info);
};

#endif
