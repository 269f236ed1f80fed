"""What the browser editor costs the show, and how soon an edit is seen.

1. Processor time per frame of the show (the whole process: frame loop,
   server and sender threads) over the same six seconds of the still life,
   without -edit and with -edit and one page connected and idle (it only
   takes what the show sends: the clock 20+ times a second, a picture five
   times a second). The two ways take turns, ROUNDS times; medians, and the
   median of the ratios within each round. Of the editor's cost, the part of
   its own threads (civetweb's and the sender) is measured apart: it does not
   swing with the frames as the whole process's time does.
2. Frames from a key edit to the first picture that shows it: the show
   in the still life, paused and playing, still.bleed changed by set_key
   messages; the frames begun between the message leaving and the
   read-back of the first picture of the edited timeline, counted from the
   show's traced clock and picture lines and their wall-clock ticks (1: the
   very next frame shows the edit).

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


def editor_thread_cpu_seconds(pid):
    """Processor time of the editor's own threads (civetweb's and the
    sender), from the scheduler's nanosecond counts: they run for a few
    milliseconds a second, below the resolution of the process's ticks."""
    total = 0
    for task in os.listdir(f'/proc/{pid}/task'):
        try:
            with open(f'/proc/{pid}/task/{task}/comm') as f:
                name = f.read().strip()
            if name.startswith('civetweb') or name == 'editor-sender':
                with open(f'/proc/{pid}/task/{task}/schedstat') as f:
                    total += int(f.read().split()[0]) / 1e9
        except OSError:
            pass
    return total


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
        pid = show.process.pid
        c0, e0, f0 = cpu_seconds(pid), editor_thread_cpu_seconds(pid), frames(show)
        time.sleep(MEASURE)
        c1, e1, f1 = cpu_seconds(pid), editor_thread_cpu_seconds(pid), frames(show)
        stop.set()
        if reader:
            reader.join()
            ws.close()
        n = max(1, f1 - f0)
        return (c1 - c0) * 1000 / n, (e1 - e0) * 1000 / n
    finally:
        show.close()


def clock_ticks(show):
    """The wall-clock ticks (microseconds) of the show's traced clock lines:
    one per frame, written once the frame loop has applied the pages'
    messages, just before it draws the frame."""
    return [int(t) for t in re.findall(r'\[demo\]: clock -?[0-9.]+ s at tick (\d+),', show.output())]


def picture_tick(show, revision):
    """The tick of the first picture of the timeline's revision, or None."""
    for found, tick in re.findall(r'\[editor\]: picture of revision (\d+) at tick (\d+)', show.output()):
        if int(found) == revision:
            return int(tick)
    return None


def edit_latency(playing, trials=12):
    """Frames from a set_key to the picture that shows it: the frames begun
    after the message left and up to that picture's read-back (1: the very
    next frame drawn shows it), from the show's traced clock and picture
    lines. In the still life's colour bleeding (section 2, beats 32 to 48):
    paused, still.bleed set to 2 and 0 at the cursor by turns; playing (a
    loop over beats 36 to 46), the key at beat 34 that holds the section's
    weight set to 2 and 0 by turns."""
    show = EditorShow()
    try:
        ws = show.websocket()
        revision = receive_until(ws, lambda m: isinstance(m, dict) and m.get('op') == 'timeline')['revision']
        if playing:
            ws.send(json.dumps({'op': 'loop', 'from': 36, 'to': 46}))
            ws.send(json.dumps({'op': 'seek', 'beat': 36}))
            ws.send(json.dumps({'op': 'play'}))
            beat, interp = 34, 'step'
        else:
            beat, interp = CUE_SECONDS * 103 / 60, 'linear'
            ws.send(json.dumps({'op': 'pause'}))
            ws.send(json.dumps({'op': 'seek', 'beat': beat}))
        time.sleep(1.5)
        counts = []
        for trial in range(trials):
            value = [2.0, 0.0][trial % 2]
            sent = time.time() * 1e6
            ws.send(json.dumps({'op': 'set_key', 'track': 'still.bleed', 'beat': beat, 'value': value,
                                'interp': interp}))
            timeline = receive_until(ws, lambda m: isinstance(m, dict) and m.get('op') == 'timeline'
                                     and m['revision'] > revision, seconds=5)
            if timeline is None:
                continue
            revision = timeline['revision']
            tick = show.wait_for(lambda: picture_tick(show, revision), seconds=5)
            if tick is None:
                continue
            counts.append(sum(1 for t in clock_ticks(show) if sent < t <= tick))
            time.sleep(0.3)
        ws.close()
        return counts
    finally:
        show.close()


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    plain, edit, threads = [], [], []
    for r in range(rounds):
        for with_editor in ([False, True] if r % 2 == 0 else [True, False]):
            per_frame, editor_threads = cost_per_frame(with_editor)
            (edit if with_editor else plain).append(per_frame)
            if with_editor:
                threads.append(editor_threads)
        print(f'round {r + 1}: without editor {plain[-1]:.2f} ms, with editor {edit[-1]:.2f} ms per frame '
              f'(its threads {threads[-1]:.3f} ms)', flush=True)
    a, b = statistics.median(plain), statistics.median(edit)
    ratios = [e / p for p, e in zip(plain, edit)]
    t = statistics.median(threads)
    print(f'RESULT editor_cpu_ms {a:.2f} {b:.2f} {statistics.median(ratios):.3f} {t:.3f} {t / a:.4f}')
    for playing in (False, True):
        counts = edit_latency(playing)
        name = 'playing' if playing else 'paused'
        print(f'edit to picture, {name}, frames: {counts}')
        if counts:
            print(f'RESULT editor_edit_frames_{name} {statistics.median(counts)} {max(counts)} {len(counts)}')


if __name__ == '__main__':
    main()
