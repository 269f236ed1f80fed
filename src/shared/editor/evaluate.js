// The timeline's evaluator, as the show computes it (CTimelineTrack::Evaluate
// in src/strativ/timeline.cpp): a span from key A to key B is evaluated in
// seconds in single-precision floats (Math.fround after every operation),
// t0 = A.beat / bps, t1 = B.beat / bps, f = (t - t0) / (t1 - t0) held to
// 0..1, value = a + (b - a) * curve(f); a bezier span solves its cubic for f
// in double precision, as the show does. So the curves drawn here are the
// values the show uses.

export const INTERPS = ['step', 'linear', 'smooth', 'ramp', 'ramp4', 'ease2', 'ease4', 'bezier'];

const f32 = Math.fround;

// The comparisons let a NaN through, as the show's clamp does.
function clamp(v, lo, hi) {
  if (lo > v) return lo;
  if (v > hi) return hi;
  return v;
}

// smoothcurve(a, power): the show's own ease in and out.
function smoothcurve(a, power) {
  if (a < 0.5) return f32(0.5 * f32(Math.pow(f32(2 * a), power)));
  return f32(f32(f32(Math.pow(f32(f32(f32(a - 0.5) * -2) + 1), power)) * -0.5) + 1);
}

// The shape of a span at f in 0..1 for every interpolation but bezier.
export function curve(interp, f) {
  f = f32(f);
  switch (interp) {
    case 'step': return 0;
    case 'smooth': return f32(f32(f32(f32(3 * f) * f)) - f32(f32(f32(2 * f) * f) * f));
    case 'ramp': return f32(f * f);
    case 'ramp4': return f32(f32(f32(f * f) * f) * f);
    case 'ease2': return smoothcurve(f, 2);
    case 'ease4': return smoothcurve(f, 4);
    default: return f; // linear
  }
}

// Component i of a value (a number on a scalar track, [x, y, z] on a vector
// track); a scalar track's y and z are 0.
function component(v, i) {
  if (Array.isArray(v)) return f32(v[i]);
  return i === 0 ? f32(v) : 0;
}

// A key's handle as [beats, value]; none is no offset.
function handleBeats(h) {
  return h ? f32(h[0]) : 0;
}

function handleValue(h, i) {
  return h ? component(h[1], i) : 0;
}

// The parameter u of a bezier span's cubic whose time is f (both 0..1 over
// the span): the handles' times taken as parts of the span and held inside
// it, Newton steps kept inside a shrinking bracket, a bisection step
// whenever Newton would leave it; in double precision.
function bezierParameter(a, b, f) {
  const span = f32(b.beat) - f32(a.beat);
  const x1 = clamp(handleBeats(a.out) / span, 0, 1);
  const x2 = clamp(1 + handleBeats(b.in) / span, 0, 1);
  const target = f;
  let lo = 0, hi = 1, u = target;
  for (let round = 0; round < 40; round++) {
    const v = 1 - u;
    const x = 3 * v * v * u * x1 + 3 * v * u * u * x2 + u * u * u;
    const error = x - target;
    if (Math.abs(error) < 1e-13) break;
    if (error < 0) lo = u; else hi = u;
    const slope = 3 * v * v * x1 + 6 * v * u * (x2 - x1) + 3 * u * u * (1 - x2);
    let next = slope > 0 ? u - error / slope : -1;
    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    if (next === u) break;
    u = next;
  }
  return u;
}

function bezierComponent(a, b, u, i) {
  const v = 1 - u;
  const b0 = v * v * v, b1 = 3 * v * v * u, b2 = 3 * v * u * u, b3 = u * u * u;
  const ya = component(a.value, i), yb = component(b.value, i);
  const p1 = ya + handleValue(a.out, i);
  const p2 = yb + handleValue(b.in, i);
  return f32(ya * b0 + p1 * b1 + p2 * b2 + yb * b3);
}

// The values of a track at show time seconds: [x] for a scalar track, [x, y,
// z] for a vector track. Keys in time order, as the show sends them.
function evaluateComponents(track, seconds, bps) {
  const n = track.vector ? 3 : 1;
  const all = (v) => Array.from({ length: n }, (_, i) => component(v, i));
  const keys = track.keys;
  seconds = f32(seconds);
  bps = f32(bps);
  if (!keys.length) return all(track.default);
  const time = (key) => f32(f32(key.beat) / bps);
  // A NaN time compares false everywhere and lands on the first key.
  if (!(seconds >= time(keys[0]))) return all(keys[0].value);
  if (seconds >= time(keys[keys.length - 1])) return all(keys[keys.length - 1].value);
  // The span [lo, lo + 1] with t(lo) <= seconds < t(lo + 1).
  let lo = 0, hi = keys.length - 1;
  while (hi - lo > 1) {
    const mid = lo + ((hi - lo) >> 1);
    if (time(keys[mid]) <= seconds) lo = mid; else hi = mid;
  }
  const a = keys[lo], b = keys[lo + 1];
  if (a.interp === 'step') return all(a.value);
  const t0 = time(a), t1 = time(b);
  const f = clamp(f32(f32(seconds - t0) / f32(t1 - t0)), 0, 1);
  if (a.interp === 'bezier') {
    if (f <= 0) return all(a.value);
    if (f >= 1) return all(b.value);
    const u = bezierParameter(a, b, f);
    return Array.from({ length: n }, (_, i) => bezierComponent(a, b, u, i));
  }
  const c = curve(a.interp, f);
  return Array.from({ length: n }, (_, i) => {
    const va = component(a.value, i), vb = component(b.value, i);
    return f32(va + f32(f32(vb - va) * c));
  });
}

// A track's value at show time seconds: a number, or [x, y, z] on a vector
// track.
export function evaluate(track, seconds, bps) {
  const values = evaluateComponents(track, seconds, bps);
  return track.vector ? values : values[0];
}

// Checks this evaluator against the shared table of cases the show's own
// evaluator is tested on (tests/data/timeline_eval_cases.json: its layout is
// described in tests/unit/test_timeline.cpp); returns the samples that disagree,
// as text, and none when they all agree.
export function checkTable(table) {
  const bps = f32(table.bpm / 60);
  const tolerance = table.tolerance;
  const failures = [];
  let samples = 0;
  for (const track of table.tracks) {
    for (const sample of track.samples) {
      samples++;
      const got = evaluateComponents(track, sample.seconds, bps);
      const want = track.vector ? sample.value : [sample.value];
      if (got.length !== want.length || got.some((v, i) => !(Math.abs(v - want[i]) <= tolerance))) {
        failures.push(`${track.name} at ${sample.seconds} s: got ${JSON.stringify(got)}, expected ${JSON.stringify(want)}`);
      }
    }
  }
  if (samples === 0) failures.push('the table has no samples');
  return failures;
}
