"""What the browser editor costs the show, and how soon an edit is seen.

1. Processor time per frame of the show (the whole process: frame loop,
   server and sender threads) over the same six seconds of the still life,
   without -edit and with -edit and one page connected and idle (it only
   takes what the show sends: the clock 20+ times a second, a picture five
   times a second). The two ways take turns, ROUNDS times; medians.
2. Frames from a key edit to the first picture that shows it: the show
   paused in the still life, still.bleed's value at the cursor changed by a
   set_key message; frames counted from the show's traced clock lines.

   /usr/bin/python3 bench/bench_editor.py [ROUNDS]     (DEMO_EXECUTABLE: the show)
Prints RESULT lines for scripts/run-bench.sh."""

import json
import os
import re
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', 'tests', 'support'))
from editor_show import EditorShow, receive_until  # noqa: E402

CUE_SECONDS = 23       # key "3": the still life
SETTLE = 1.5
MEASURE = 6.0


def cpu_seconds(pid):
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


def frames(show):
    return show.output().count('[demo]: clock ')


def cost_per_frame(edit):
    show = EditorShow(edit=edit)
    stop = threading.Event()
    try:
        reader = None
        if edit:
            ws = show.websocket()

            def read():
                ws.settimeout(0.5)
                while not stop.is_set():
                    try:
                        ws.recv()
                    except Exception:
                        pass
            reader = threading.Thread(target=read, daemon=True)
            reader.start()
        show.press('3')
        time.sleep(SETTLE)
        c0, f0 = cpu_seconds(show.process.pid), frames(show)
        time.sleep(MEASURE)
        c1, f1 = cpu_seconds(show.process.pid), frames(show)
        stop.set()
        if reader:
            reader.join()
            ws.close()
        return (c1 - c0) * 1000 / max(1, f1 - f0)
    finally:
        show.close()


def edit_latency(trials=6):
    show = EditorShow()
    try:
        ws = show.websocket()
        ws.send(json.dumps({'op': 'pause'}))
        ws.send(json.dumps({'op': 'seek', 'beat': CUE_SECONDS * 103 / 60}))
        timeline = receive_until(ws, lambda m: isinstance(m, dict) and m.get('op') == 'timeline')
        track = next(t for t in timeline['tracks'] if t['name'] == 'still.bleed')
        time.sleep(1.0)
        counts = []
        for trial in range(trials):
            beat = CUE_SECONDS * 103 / 60
            last = receive_until(ws, lambda m: isinstance(m, bytes), seconds=2)
            # Drain what is waiting, then edit.
            ws.settimeout(0.3)
            try:
                while True:
                    data = ws.recv()
                    if isinstance(data, bytes):
                        last = data
            except Exception:
                pass
            sent_at = frames(show)
            value = [2.0, 0.0][trial % 2]
            ws.send(json.dumps({'op': 'set_key', 'track': 'still.bleed', 'beat': beat, 'value': value,
                                'interp': 'linear'}))
            picture = receive_until(ws, lambda m: isinstance(m, bytes) and m[16:] != last[16:], seconds=5)
            seen_at = frames(show)
            if picture is not None:
                counts.append(seen_at - sent_at)
        ws.send(json.dumps({'op': 'undo'}))
        ws.close()
        return counts, len(track['keys'])
    finally:
        show.close()


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    plain, edit = [], []
    for r in range(rounds):
        for with_editor in ([False, True] if r % 2 == 0 else [True, False]):
            (edit if with_editor else plain).append(cost_per_frame(with_editor))
        print(f'round {r + 1}: without editor {plain[-1]:.2f} ms, with editor {edit[-1]:.2f} ms per frame', flush=True)
    a, b = statistics.median(plain), statistics.median(edit)
    ratios = [e / p for p, e in zip(plain, edit)]
    print(f'RESULT editor_cpu_ms {a:.2f} {b:.2f} {statistics.median(ratios):.3f}')
    counts, _ = edit_latency()
    print(f'edit to picture, frames: {counts}')
    if counts:
        print(f'RESULT editor_edit_frames {statistics.median(counts)} {max(counts)}')


if __name__ == '__main__':
    main()
