#!/usr/bin/env python3
# Writes timeline_eval_cases.json: timeline tracks and the values expected at
# sample times, computed here in double precision from the definitions of the
# interpolations (independently of the engine's float code), for the engine's
# test and for the editor's evaluator. The format is described at the top of
# tests/unit/test_timeline.cpp. Run: /usr/bin/python3 tests/data/make_timeline_eval_cases.py
import json
import os

BPM = 103
BPS = BPM / 60.0


def smoothcurve(a, power):
    if a < 0.5:
        return 0.5 * (2.0 * a) ** power
    return 1.0 - 0.5 * (2.0 - 2.0 * a) ** power


CURVES = {
    "linear": lambda f: f,
    "smooth": lambda f: 3 * f * f - 2 * f * f * f,
    "ramp": lambda f: f * f,
    "ramp4": lambda f: f ** 4,
    "ease2": lambda f: smoothcurve(f, 2),
    "ease4": lambda f: smoothcurve(f, 4),
}


def components(v):
    return v if isinstance(v, list) else [v]


def bezier(a, b, f):
    span = b["beat"] - a["beat"]
    out_dt, out_dv = a.get("out", [0, 0])
    in_dt, in_dv = b.get("in", [0, 0])
    x1 = min(max(out_dt / span, 0.0), 1.0)
    x2 = min(max(1.0 + in_dt / span, 0.0), 1.0)

    def x(u):
        return 3 * (1 - u) ** 2 * u * x1 + 3 * (1 - u) * u * u * x2 + u ** 3

    lo, hi = 0.0, 1.0
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        if x(mid) < f:
            lo = mid
        else:
            hi = mid
    u = 0.5 * (lo + hi)
    result = []
    for ya, yb, oa, ib in zip(components(a["value"]), components(b["value"]), components(out_dv), components(in_dv)):
        p1, p2 = ya + oa, yb + ib
        result.append((1 - u) ** 3 * ya + 3 * (1 - u) ** 2 * u * p1 + 3 * (1 - u) * u * u * p2 + u ** 3 * yb)
    return result


def evaluate(track, t):
    keys = track["keys"]
    if not keys:
        return components(track["default"])
    times = [k["beat"] / BPS for k in keys]
    if t < times[0]:
        return components(keys[0]["value"])
    if t >= times[-1]:
        return components(keys[-1]["value"])
    i = max(j for j in range(len(keys)) if times[j] <= t)
    a, b = keys[i], keys[i + 1]
    f = (t - times[i]) / (times[i + 1] - times[i])
    if a["interp"] == "step":
        return components(a["value"])
    if a["interp"] == "bezier":
        return bezier(a, b, f)
    c = CURVES[a["interp"]](f)
    return [ya + (yb - ya) * c for ya, yb in zip(components(a["value"]), components(b["value"]))]


def samples_for(track):
    keys = track["keys"]
    times = []
    if not keys:
        times = [0.0, 10.0]
    else:
        first, last = keys[0]["beat"] / BPS, keys[-1]["beat"] / BPS
        times += [max(first - 1.5, 0.0), last + 2.0]
        for i, (a, b) in enumerate(zip(keys, keys[1:])):
            t0, t1 = a["beat"] / BPS, b["beat"] / BPS
            fractions = [0.1, 0.25, 0.5, 0.75, 0.9]
            fractions += [0.995] if a["interp"] == "step" else [0.999]
            # Exactly at a key, unless a step ends there: the runtime's float
            # time may fall a hair before the key, where the step still holds.
            if i == 0 or keys[i - 1]["interp"] != "step":
                fractions.append(0.0)
            else:
                fractions.append(0.005)
            times += [t0 + f * (t1 - t0) for f in fractions]
        times.append(last if len(keys) < 2 or keys[-2]["interp"] != "step" else last + 0.01)
    samples = []
    for t in sorted(set(times)):
        value = evaluate(track, t)
        samples.append({"seconds": t, "value": value if track["vector"] else value[0]})
    return samples


def scalar_track(name, interp, extra_keys=None):
    keys = [
        {"beat": 8, "value": 2.0, "interp": interp},
        {"beat": 12, "value": 10.0, "interp": interp},
        {"beat": 20, "value": -4.0, "interp": "linear"},
    ]
    return {"name": name, "vector": False, "default": 0.0, "keys": extra_keys or keys}


tracks = [scalar_track("case." + name, name) for name in ["step", "linear", "smooth", "ramp", "ramp4", "ease2", "ease4"]]
tracks += [
    # No handles: the cubic's time and value move alike, a straight line.
    scalar_track("bezier.no_handles", "bezier", [
        {"beat": 8, "value": 2.0, "interp": "bezier"},
        {"beat": 16, "value": 10.0, "interp": "linear"},
    ]),
    # Flat handles a third of the span long: an ease in and out.
    scalar_track("bezier.flat", "bezier", [
        {"beat": 8, "value": 2.0, "interp": "bezier", "in": [0, 0], "out": [2, 0]},
        {"beat": 14, "value": 10.0, "interp": "bezier", "in": [-2, 0], "out": [4, 0]},
        {"beat": 26, "value": 2.0, "interp": "step", "in": [-4, 0], "out": [0, 0]},
    ]),
    # Handles that overshoot in value and lean in time.
    scalar_track("bezier.overshoot", "bezier", [
        {"beat": 4, "value": -3.0, "interp": "bezier", "in": [0, 0], "out": [3, 6.5]},
        {"beat": 10, "value": 5.0, "interp": "bezier", "in": [-0.5, -7.25], "out": [1, 2]},
        {"beat": 12, "value": 5.5, "interp": "linear", "in": [-1.5, 0.75], "out": [0, 0]},
    ]),
    # Handle times beyond the span (held inside it) and a backwards out handle.
    scalar_track("bezier.clamped", "bezier", [
        {"beat": 0, "value": 1.0, "interp": "bezier", "in": [0, 0], "out": [40, 3]},
        {"beat": 6, "value": 4.0, "interp": "bezier", "in": [-40, -3], "out": [-2, 1]},
        {"beat": 9, "value": 0.5, "interp": "linear", "in": [1, 1], "out": [0, 0]},
    ]),
    {"name": "vector.ease2", "vector": True, "default": [0.0, 0.0, 0.0], "keys": [
        {"beat": 16, "value": [-8.0, 10.0, 4.0], "interp": "ease2"},
        {"beat": 32, "value": [-8.0, 10.0, -4.0], "interp": "ease4"},
        {"beat": 48, "value": [-3.0, 8.0, 5.0], "interp": "ease2"},
    ]},
    {"name": "vector.bezier", "vector": True, "default": [0.0, 0.0, 0.0], "keys": [
        {"beat": 2, "value": [1.0, -2.0, 3.0], "interp": "bezier", "in": [0, [0, 0, 0]], "out": [1.5, [2.0, 0.0, -1.0]]},
        {"beat": 7, "value": [4.0, 2.0, -3.0], "interp": "bezier", "in": [-2, [-1.0, 1.5, 0.0]], "out": [1, [0.5, 0.5, 0.5]]},
        {"beat": 9, "value": [0.0, 0.0, 0.0], "interp": "step", "in": [-0.5, [0.0, -1.0, 2.0]], "out": [0, [0, 0, 0]]},
    ]},
    {"name": "single.key", "vector": False, "default": 0.0, "keys": [
        {"beat": 12, "value": 7.5, "interp": "ease4"},
    ]},
    {"name": "empty.track", "vector": False, "default": 0.75, "keys": []},
    {"name": "empty.vector", "vector": True, "default": [1.0, 2.0, 3.0], "keys": []},
]

for track in tracks:
    track["samples"] = samples_for(track)

document = {
    "bpm": BPM,
    "tolerance": 0.0001,
    "tracks": tracks,
}
path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "timeline_eval_cases.json")


def line(value):
    return json.dumps(value, separators=(", ", ": "))


# One key and one sample per line, for a readable diff.
with open(path, "w") as out:
    out.write('{\n "bpm": %d,\n "tolerance": %s,\n "tracks": [\n' % (BPM, line(document["tolerance"])))
    for n, track in enumerate(tracks):
        out.write('  {\n   "name": %s, "vector": %s, "default": %s,\n' % (
            line(track["name"]), line(track["vector"]), line(track["default"])))
        out.write('   "keys": [%s\n   ],\n' % ",".join("\n    " + line(k) for k in track["keys"]))
        out.write('   "samples": [%s\n   ]\n' % ",".join("\n    " + line(x) for x in track["samples"]))
        out.write("  }%s\n" % ("," if n + 1 < len(tracks) else ""))
    out.write(" ]\n}\n")
with open(path) as check:
    assert json.load(check) == json.loads(json.dumps(document))
print("wrote", path)
