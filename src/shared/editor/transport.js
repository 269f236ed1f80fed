// The bar over the whole show: the waveform, the sections, the loop range and
// the cursor. A click or a drag seeks the show; Shift+drag sets the loop.

import { fitCanvas, sectionColour } from './draw.js';

export class TransportBar {
  constructor(canvas, editor) {
    this.canvas = canvas;
    this.editor = editor;
    this.background = document.createElement('canvas');
    this.dirty = true;
    this.loopDrag = null; // [from, to] while Shift+dragging
    for (const name of ['layout', 'state', 'timeline']) editor.on(name, () => { this.dirty = true; });
    new ResizeObserver(() => { this.dirty = true; }).observe(canvas);
    canvas.addEventListener('pointerdown', (event) => this.down(event));
  }

  beatAt(x) {
    const beat = (x / this.canvas.clientWidth) * this.editor.lengthBeats();
    return Math.max(0, Math.min(this.editor.lengthBeats(), beat));
  }

  down(event) {
    const canvas = this.canvas;
    canvas.setPointerCapture(event.pointerId);
    const x0 = event.offsetX;
    const looping = event.shiftKey;
    const act = (x) => {
      if (looping) {
        const a = this.editor.snapBeat(this.beatAt(x0)), b = this.editor.snapBeat(this.beatAt(x));
        this.loopDrag = [Math.min(a, b), Math.max(a, b)];
        this.dirty = true;
      } else {
        this.editor.send({ op: 'seek', beat: this.beatAt(x) });
      }
    };
    act(x0);
    const move = (e) => act(e.offsetX);
    const up = () => {
      canvas.removeEventListener('pointermove', move);
      canvas.removeEventListener('pointerup', up);
      if (looping && this.loopDrag) {
        const [from, to] = this.loopDrag;
        if (to > from) this.editor.send({ op: 'loop', from, to });
        this.loopDrag = null;
      }
    };
    canvas.addEventListener('pointermove', move);
    canvas.addEventListener('pointerup', up);
  }

  drawBackground() {
    const editor = this.editor;
    const { width, height, context } = fitCanvas(this.background, this.canvas.clientWidth, this.canvas.clientHeight);
    const length = editor.lengthBeats();
    const x = (beat) => (beat / length) * width;
    context.fillStyle = '#111318';
    context.fillRect(0, 0, width, height);
    // Windows that overlap an earlier one (the plates over the sections) go
    // into lanes of their own below the first, so that no two share a place.
    const laneEnds = [];
    editor.sections.forEach((section, i) => {
      let lane = laneEnds.findIndex((end) => end <= section.from + 1e-4);
      if (lane < 0) lane = laneEnds.push(section.to) - 1;
      else laneEnds[lane] = section.to;
      const left = x(section.from), w = Math.max(1, x(section.to) - x(section.from));
      const top = lane === 0 ? 0 : 14 + (lane - 1) * 11, h = lane === 0 ? height : 10;
      context.fillStyle = sectionColour(i, lane === 0 ? 0.35 : 0.7);
      context.fillRect(left, top, w, h);
      context.save();
      context.beginPath();
      context.rect(left, top, w - 2, h);
      context.clip();
      context.fillStyle = '#c8ccd6';
      context.font = lane === 0 ? '10px system-ui, sans-serif' : '8px system-ui, sans-serif';
      context.fillText(section.name, left + 3, lane === 0 ? 11 : top + 8);
      context.restore();
    });
    const wave = editor.waveform;
    if (wave && wave.peaks.length) {
      context.fillStyle = 'rgba(150, 170, 200, 0.45)';
      const mid = height * 0.6, amp = height * 0.35;
      for (let px = 0; px < width; px++) {
        const seconds = ((px / width) * length) / editor.bps;
        const peak = wave.peaks[Math.floor(seconds * wave.bucketsPerSecond)] || 0;
        context.fillRect(px, mid - peak * amp, 1, Math.max(1, 2 * peak * amp));
      }
    }
    for (let beat = 0; beat <= length; beat += 16) {
      context.fillStyle = 'rgba(255,255,255,0.25)';
      context.fillRect(Math.round(x(beat)), height - 6, 1, 6);
    }
    this.dirty = false;
  }

  draw() {
    if (this.dirty) this.drawBackground();
    const editor = this.editor;
    const { width, height, context } = fitCanvas(this.canvas, this.canvas.clientWidth, this.canvas.clientHeight);
    context.drawImage(this.background, 0, 0, width, height);
    const length = editor.lengthBeats();
    const x = (beat) => (beat / length) * width;
    const loop = this.loopDrag || editor.state.loop;
    if (loop) {
      context.fillStyle = 'rgba(255, 204, 102, 0.22)';
      context.fillRect(x(loop[0]), 0, x(loop[1]) - x(loop[0]), height);
      context.fillStyle = '#ffcc66';
      context.fillRect(x(loop[0]), 0, 1, height);
      context.fillRect(x(loop[1]), 0, 1, height);
    }
    context.fillStyle = '#ff6b5a';
    context.fillRect(Math.round(x(editor.cursorBeat())) - 1, 0, 2, height);
  }
}
