// The timeline's evaluator, as the show computes it: a span is evaluated in
// seconds in single-precision floats (Math.fround after every operation), so
// that the curves drawn here are the values the show uses.

export const INTERPS = ['step', 'linear', 'smooth', 'ramp', 'ramp4', 'ease2', 'ease4', 'bezier'];

const f = Math.fround;

function powf(a, b) {
  return f(Math.pow(a, b));
}

// smoothcurve(t, power): the show's own ease in and out.
function smoothcurve(a, power) {
  if (a < 0.5) return f(0.5 * powf(f(2 * a), power));
  return f(f(powf(f(f(f(a - 0.5) * -2) + 1), power) * -0.5) + 1);
}

// The shape of a span at t in 0..1 for every interpolation but bezier.
export function curve(interp, t) {
  t = f(t);
  switch (interp) {
    case 'step': return 0;
    case 'linear': return t;
    case 'smooth': return f(f(f(3 * t) * t) - f(f(f(2 * t) * t) * t));
    case 'ramp': return f(t * t);
    case 'ramp4': { const t2 = f(t * t); return f(t2 * t2); }
    case 'ease2': return smoothcurve(t, 2);
    case 'ease4': return smoothcurve(t, 4);
    default: return t;
  }
}

function comp(v, i) {
  return Array.isArray(v) ? v[i] : (i === 0 ? v : 0);
}

function handle(h, i) {
  // [beats, value]; a missing handle is no offset at all.
  if (!h) return [0, 0];
  return [h[0], comp(h[1], i)];
}

// The cubic Bezier of a bezier span in beats and values: B(s) for s in 0..1,
// with the time of the span solved for s by bisection as the show does.
function bezierAt(a, b, i, beat) {
  const ao = handle(a.out, i), bi = handle(b.in, i);
  const x0 = f(a.beat), x1 = f(a.beat + ao[0]), x2 = f(b.beat + bi[0]), x3 = f(b.beat);
  const y0 = f(comp(a.value, i)), y1 = f(y0 + ao[1]), y3 = f(comp(b.value, i)), y2 = f(y3 + bi[1]);
  const at = (p0, p1, p2, p3, s) => {
    const u = f(1 - s);
    return f(f(f(f(f(u * u) * u) * p0) + f(f(f(f(3 * u) * u) * s) * p1)) +
      f(f(f(f(f(3 * u) * s) * s) * p2) + f(f(f(s * s) * s) * p3)));
  };
  let lo = 0, hi = 1;
  for (let n = 0; n < 32; n++) {
    const mid = f(f(lo + hi) * 0.5);
    if (at(x0, x1, x2, x3, mid) < beat) lo = mid; else hi = mid;
  }
  return at(y0, y1, y2, y3, f(f(lo + hi) * 0.5));
}

// The value of one component (0 for a scalar track) of a track at show time
// seconds; keys in time order, as the show sends them.
export function evaluateComponent(track, seconds, bps, i) {
  const keys = track.keys;
  seconds = f(seconds);
  bps = f(bps);
  if (!keys.length) return comp(track.default, i);
  const first = keys[0], last = keys[keys.length - 1];
  if (seconds <= f(f(first.beat) / bps)) return f(comp(first.value, i));
  if (seconds >= f(f(last.beat) / bps)) return f(comp(last.value, i));
  // The last key at or before the time.
  let lo = 0, hi = keys.length - 1;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (f(f(keys[mid].beat) / bps) <= seconds) lo = mid; else hi = mid;
  }
  const a = keys[lo], b = keys[lo + 1];
  const va = f(comp(a.value, i)), vb = f(comp(b.value, i));
  if (a.interp === 'bezier') return bezierAt(a, b, i, f(seconds * bps));
  const t0 = f(f(a.beat) / bps), t1 = f(f(b.beat) / bps);
  const t = f(f(seconds - t0) / f(t1 - t0));
  return f(va + f(f(vb - va) * curve(a.interp, t)));
}

export function evaluate(track, seconds, bps) {
  if (!track.vector) return evaluateComponent(track, seconds, bps, 0);
  return [0, 1, 2].map((i) => evaluateComponent(track, seconds, bps, i));
}

// Checks the evaluator against the shared table of cases that the show's own
// evaluator is tested on (tests/data/timeline_eval_cases.json); returns the
// cases that disagree, as text.
export function checkTable(table) {
  const cases = Array.isArray(table) ? table : table.cases;
  const bps = table.bps || (table.bpm ? table.bpm / 60 : 103 / 60);
  const failures = [];
  for (const c of cases) {
    const track = c.track;
    const seconds = c.seconds !== undefined ? c.seconds : c.beat / bps;
    const expected = c.expected !== undefined ? c.expected : c.value;
    const tolerance = c.tolerance !== undefined ? c.tolerance : (table.tolerance || 0);
    const got = evaluate(track, seconds, bps);
    const a = Array.isArray(got) ? got : [got], b = Array.isArray(expected) ? expected : [expected];
    if (a.length !== b.length || a.some((v, i) => !(Math.abs(v - b[i]) <= tolerance))) {
      failures.push(`${c.name || JSON.stringify(track.keys)} at ${seconds} s: got ${JSON.stringify(got)}, expected ${JSON.stringify(expected)}`);
    }
  }
  return failures;
}
