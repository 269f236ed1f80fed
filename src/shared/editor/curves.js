// The curve view: the selected tracks' values over beats on a measure and beat
// grid, the music's waveform beneath, keys as points, the show's cursor.
//
// Mouse: a key is selected by a click (Shift adds) and dragged in time and
// value, snapped to the chosen part of a beat (Alt: not snapped); a drag on
// empty space selects the keys in its box; the wheel zooms in time (Ctrl: in
// value, Shift: scrolls); a drag with the middle button pans; a double click
// seeks the show there.

import { COMPONENT_COLOURS, fitCanvas } from './draw.js';

const MARGIN_LEFT = 52;
const MARGIN_BOTTOM = 20;
const KEY_RADIUS = 4;
const HIT_RADIUS = 7;

export class CurveView {
  constructor(canvas, editor) {
    this.canvas = canvas;
    this.editor = editor;
    this.background = document.createElement('canvas');
    this.dirty = true;
    this.view = { b0: 0, b1: 64, v0: -0.2, v1: 1.2 };
    this.box = null; // box selection in CSS pixels while dragging
    this.fitPending = true;
    this.follow = true; // keep the cursor in view while the show plays
    editor.on('timeline', (first) => {
      if (first) this.fitPending = true;
      this.dirty = true;
    });
    editor.on('selection', () => { this.dirty = true; });
    editor.on('tracks', () => { this.fitPending = true; this.dirty = true; });
    editor.on('layout', () => { this.dirty = true; });
    editor.on('fit', () => { this.fitPending = true; this.dirty = true; });
    new ResizeObserver(() => { this.dirty = true; }).observe(canvas);
    canvas.addEventListener('pointerdown', (event) => this.down(event));
    canvas.addEventListener('wheel', (event) => this.wheel(event), { passive: false });
    canvas.addEventListener('dblclick', (event) => {
      editor.send({ op: 'seek', beat: Math.max(0, this.beatAt(event.offsetX)) });
    });
    editor.keyPosition = (name, beat, component = 0) => this.keyPosition(name, beat, component);
  }

  // --- coordinates (CSS pixels of the canvas)

  plotWidth() { return this.canvas.clientWidth - MARGIN_LEFT; }
  plotHeight() { return this.canvas.clientHeight - MARGIN_BOTTOM; }
  x(beat) { const v = this.view; return MARGIN_LEFT + ((beat - v.b0) / (v.b1 - v.b0)) * this.plotWidth(); }
  y(value) { const v = this.view; return ((v.v1 - value) / (v.v1 - v.v0)) * this.plotHeight(); }
  beatAt(x) { const v = this.view; return v.b0 + ((x - MARGIN_LEFT) / this.plotWidth()) * (v.b1 - v.b0); }
  valueAt(y) { const v = this.view; return v.v1 - (y / this.plotHeight()) * (v.v1 - v.v0); }

  // Where a key is drawn, in the page's coordinates (for tests and tools).
  keyPosition(name, beat, component) {
    const track = this.editor.track(name);
    const key = track && track.keys.find((k) => Math.abs(k.beat - beat) < 1e-4);
    if (!key) return null;
    const value = Array.isArray(key.value) ? key.value[component] : key.value;
    const rect = this.canvas.getBoundingClientRect();
    return { x: rect.left + this.x(key.beat), y: rect.top + this.y(value) };
  }

  shownTracks() {
    return this.editor.tracks.filter((t) => this.editor.selectedTracks.has(t.name));
  }

  fit() {
    const tracks = this.shownTracks();
    let b0 = Infinity, b1 = -Infinity, v0 = Infinity, v1 = -Infinity;
    for (const track of tracks) {
      for (const key of track.keys) {
        b0 = Math.min(b0, key.beat);
        b1 = Math.max(b1, key.beat);
        for (const v of Array.isArray(key.value) ? key.value : [key.value]) {
          v0 = Math.min(v0, v);
          v1 = Math.max(v1, v);
        }
      }
    }
    if (!Number.isFinite(b0)) { b0 = 0; b1 = 64; v0 = 0; v1 = 1; }
    if (b1 - b0 < 4) { b0 -= 2; b1 += 2; }
    if (v1 - v0 < 1e-3) { v0 -= 0.5; v1 += 0.5; }
    const bPad = (b1 - b0) * 0.06, vPad = (v1 - v0) * 0.12;
    this.view = { b0: b0 - bPad, b1: b1 + bPad, v0: v0 - vPad, v1: v1 + vPad };
    this.fitPending = false;
    this.follow = true;
  }

  // --- input

  hit(px, py) {
    let best = null, bestDistance = HIT_RADIUS;
    for (const track of this.shownTracks()) {
      const components = track.vector ? 3 : 1;
      for (const key of track.keys) {
        for (let c = 0; c < components; c++) {
          const value = track.vector ? key.value[c] : key.value;
          const d = Math.hypot(this.x(key.beat) - px, this.y(value) - py);
          if (d <= bestDistance) {
            bestDistance = d;
            best = { track, key, component: c };
          }
        }
      }
    }
    return best;
  }

  down(event) {
    this.canvas.focus();
    const canvas = this.canvas;
    canvas.setPointerCapture(event.pointerId);
    const px = event.offsetX, py = event.offsetY;
    let move, up;
    if (event.button === 1 || (event.button === 0 && event.ctrlKey && event.altKey)) {
      move = this.panning(px, py);
    } else {
      const hit = this.hit(px, py);
      if (hit) {
        if (!this.editor.isKeySelected(hit.track.name, hit.key.beat)) {
          this.editor.selectKeys([{ track: hit.track.name, beat: hit.key.beat }], event.shiftKey);
        }
        ({ move, up } = this.dragging(hit, px, py));
      } else {
        ({ move, up } = this.boxing(px, py, event.shiftKey));
      }
    }
    const onMove = (e) => move(e);
    const onUp = (e) => {
      canvas.removeEventListener('pointermove', onMove);
      canvas.removeEventListener('pointerup', onUp);
      if (up) up(e);
    };
    canvas.addEventListener('pointermove', onMove);
    canvas.addEventListener('pointerup', onUp);
  }

  panning(px, py) {
    const start = { ...this.view };
    this.follow = false;
    return (e) => {
      const db = ((e.offsetX - px) / this.plotWidth()) * (start.b1 - start.b0);
      const dv = ((e.offsetY - py) / this.plotHeight()) * (start.v1 - start.v0);
      this.view = { b0: start.b0 - db, b1: start.b1 - db, v0: start.v0 + dv, v1: start.v1 + dv };
      this.dirty = true;
    };
  }

  // Moves the selected keys with the one grabbed: its beat snaps to the grid,
  // the others keep their distance to it. Each step goes to the show as the
  // difference to the last one sent, all under one drag id: one step of the
  // show's history.
  dragging(hit, px, py) {
    const editor = this.editor;
    const drag = editor.dragId();
    const grabbedBeat = hit.key.beat;
    const grabbedValue = hit.track.vector ? hit.key.value[hit.component] : hit.key.value;
    const moving = new Map();
    for (const { track, key } of editor.selectedKeyList()) {
      if (!moving.has(track.name)) moving.set(track.name, { track, beats: [] });
      moving.get(track.name).beats.push(key.beat);
    }
    let sentBeats = 0, sentValue = 0;
    const move = (e) => {
      let beat = grabbedBeat + (this.beatAt(e.offsetX) - this.beatAt(px));
      if (!e.altKey) beat = editor.snapBeat(beat);
      const byBeats = beat - grabbedBeat;
      const byValue = this.valueAt(e.offsetY) - this.valueAt(py);
      const stepBeats = byBeats - sentBeats, stepValue = byValue - sentValue;
      if (Math.abs(stepBeats) < 1e-6 && Math.abs(stepValue) < 1e-9) return;
      if ([...moving.values()].some(({ beats }) => beats.some((b) => b + byBeats < 0))) return;
      const reselect = [];
      for (const { track, beats } of moving.values()) {
        let by = stepValue;
        if (track.vector) by = [0, 1, 2].map((c) => (track.name === hit.track.name && c === hit.component ? stepValue : 0));
        editor.send({ op: 'move_keys', track: track.name, beats: beats.map((b) => b + sentBeats), by_beats: stepBeats, by_value: by, drag });
        for (const b of beats) reselect.push({ track: track.name, beat: b + byBeats });
      }
      sentBeats = byBeats;
      sentValue = byValue;
      editor.selectKeys(reselect, false);
      this.dragNote = `${+(grabbedBeat + byBeats).toFixed(3)}, ${+(grabbedValue + byValue).toFixed(4)}`;
      this.dirty = true;
    };
    const up = () => {
      this.dragNote = null;
      this.dirty = true;
    };
    return { move, up };
  }

  boxing(px, py, add) {
    const editor = this.editor;
    const move = (e) => {
      this.box = { x0: px, y0: py, x1: e.offsetX, y1: e.offsetY };
      this.dirty = true;
    };
    const up = () => {
      const box = this.box;
      this.box = null;
      this.dirty = true;
      if (!box || (Math.abs(box.x1 - box.x0) < 3 && Math.abs(box.y1 - box.y0) < 3)) {
        if (!add) editor.selectKeys([], false);
        return;
      }
      const [x0, x1] = [Math.min(box.x0, box.x1), Math.max(box.x0, box.x1)];
      const [y0, y1] = [Math.min(box.y0, box.y1), Math.max(box.y0, box.y1)];
      const inside = [];
      for (const track of this.shownTracks()) {
        for (const key of track.keys) {
          const values = track.vector ? key.value : [key.value];
          const x = this.x(key.beat);
          if (x >= x0 && x <= x1 && values.some((v) => this.y(v) >= y0 && this.y(v) <= y1)) inside.push({ track: track.name, beat: key.beat });
        }
      }
      editor.selectKeys(inside, add);
    };
    return { move, up };
  }

  wheel(event) {
    event.preventDefault();
    const v = this.view;
    const factor = Math.exp(event.deltaY * 0.0015);
    if (event.shiftKey) {
      const db = (event.deltaY / this.plotWidth()) * (v.b1 - v.b0);
      this.view = { ...v, b0: v.b0 + db, b1: v.b1 + db };
      this.follow = false;
    } else if (event.ctrlKey) {
      const at = this.valueAt(event.offsetY);
      this.view = { ...v, v0: at - (at - v.v0) * factor, v1: at + (v.v1 - at) * factor };
    } else {
      const at = this.beatAt(event.offsetX);
      this.view = { ...v, b0: at - (at - v.b0) * factor, b1: at + (v.b1 - at) * factor };
    }
    this.dirty = true;
  }

  // --- drawing

  gridStep(range, pixels, minPixels) {
    const raw = (range * minPixels) / Math.max(1, pixels);
    const base = Math.pow(10, Math.floor(Math.log10(raw)));
    for (const m of [1, 2, 5, 10]) if (base * m >= raw) return base * m;
    return base * 10;
  }

  drawBackground() {
    const editor = this.editor;
    if (this.fitPending && this.canvas.clientWidth > 0) this.fit();
    const { width, height, context: g } = fitCanvas(this.background, this.canvas.clientWidth, this.canvas.clientHeight);
    const v = this.view;
    const plotH = this.plotHeight();
    g.fillStyle = '#121419';
    g.fillRect(0, 0, width, height);

    // Sections, faint.
    editor.sections.forEach((s, i) => {
      g.fillStyle = i % 2 ? 'rgba(255,255,255,0.025)' : 'rgba(120,160,255,0.035)';
      g.fillRect(this.x(s.from), 0, this.x(s.to) - this.x(s.from), plotH);
    });

    // The waveform along the bottom of the plot.
    const wave = editor.waveform;
    if (wave) {
      g.fillStyle = 'rgba(130, 150, 185, 0.22)';
      const base = plotH, amp = Math.min(60, plotH * 0.25);
      for (let px = MARGIN_LEFT; px < width; px++) {
        const seconds = this.beatAt(px) / editor.bps;
        if (seconds < 0) continue;
        const peak = wave.peaks[Math.floor(seconds * wave.bucketsPerSecond)] || 0;
        g.fillRect(px, base - peak * amp, 1, peak * amp);
      }
    }

    // Measures and beats.
    const pixelsPerBeat = this.plotWidth() / (v.b1 - v.b0);
    const beatStep = pixelsPerBeat >= 12 ? 1 : pixelsPerBeat * 4 >= 12 ? 4 : 16;
    g.font = '10px system-ui, sans-serif';
    for (let b = Math.ceil(v.b0 / beatStep) * beatStep; b <= v.b1; b += beatStep) {
      const x = Math.round(this.x(b)) + 0.5;
      if (x < MARGIN_LEFT) continue;
      const measure = b % 4 === 0;
      g.fillStyle = measure ? 'rgba(255,255,255,0.16)' : 'rgba(255,255,255,0.06)';
      g.fillRect(x, 0, 1, plotH);
      if (measure && (b % (beatStep * 4 > 4 ? beatStep * 4 : 4) === 0 || pixelsPerBeat * 4 >= 40)) {
        g.fillStyle = '#8a909c';
        g.fillText(`${b / 4 + 1}`, x + 2, height - 6);
      }
    }
    // Sub-beats of the snapping grid, when there is room.
    if (pixelsPerBeat / editor.snap >= 10 && editor.snap > 1) {
      g.fillStyle = 'rgba(255,255,255,0.03)';
      for (let b = Math.ceil(v.b0 * editor.snap) / editor.snap; b <= v.b1; b += 1 / editor.snap) g.fillRect(Math.round(this.x(b)), 0, 1, plotH);
    }
    const valueStep = this.gridStep(v.v1 - v.v0, plotH, 28);
    for (let val = Math.ceil(v.v0 / valueStep) * valueStep; val <= v.v1; val += valueStep) {
      const y = Math.round(this.y(val)) + 0.5;
      g.fillStyle = Math.abs(val) < valueStep / 2 ? 'rgba(255,255,255,0.2)' : 'rgba(255,255,255,0.07)';
      g.fillRect(MARGIN_LEFT, y, width - MARGIN_LEFT, 1);
      g.fillStyle = '#8a909c';
      g.fillText(`${+val.toFixed(4)}`, 4, y + 3);
    }

    // Curves and keys.
    const tracks = this.shownTracks();
    g.save();
    g.beginPath();
    g.rect(MARGIN_LEFT, 0, width - MARGIN_LEFT, plotH);
    g.clip();
    for (const track of tracks) {
      const colour = (editor.trackColours && editor.trackColours.get(track.name)) || '#ffcc66';
      const components = track.vector ? 3 : 1;
      for (let c = 0; c < components; c++) {
        g.strokeStyle = track.vector ? COMPONENT_COLOURS[c] : colour;
        g.lineWidth = 1.5;
        g.beginPath();
        for (let px = MARGIN_LEFT; px <= width; px++) {
          const value = editor.valueAt(track, this.beatAt(px));
          const y = this.y(track.vector ? value[c] : value);
          if (px === MARGIN_LEFT) g.moveTo(px, y); else g.lineTo(px, y);
        }
        g.stroke();
        for (const key of track.keys) {
          const value = track.vector ? key.value[c] : key.value;
          const selected = editor.isKeySelected(track.name, key.beat);
          g.fillStyle = selected ? '#ffffff' : (track.vector ? COMPONENT_COLOURS[c] : colour);
          g.strokeStyle = selected ? '#ff6b5a' : '#121419';
          g.lineWidth = selected ? 2 : 1;
          g.beginPath();
          g.arc(this.x(key.beat), this.y(value), selected ? KEY_RADIUS + 1 : KEY_RADIUS, 0, Math.PI * 2);
          g.fill();
          g.stroke();
        }
      }
    }
    g.restore();
    if (!tracks.length) {
      g.fillStyle = '#8a909c';
      g.font = '13px system-ui, sans-serif';
      g.fillText('Select a track on the left to see its curve.', MARGIN_LEFT + 16, 28);
    }
    if (this.box) {
      const b = this.box;
      g.strokeStyle = 'rgba(255, 204, 102, 0.9)';
      g.fillStyle = 'rgba(255, 204, 102, 0.1)';
      g.fillRect(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
      g.strokeRect(b.x0 + 0.5, b.y0 + 0.5, b.x1 - b.x0, b.y1 - b.y0);
    }
    if (this.dragNote) {
      g.fillStyle = '#ffffff';
      g.fillText(this.dragNote, MARGIN_LEFT + 8, 14);
    }
    this.dirty = false;
  }

  draw() {
    const editor = this.editor;
    const beat = editor.cursorBeat();
    // While the show plays the view pages along with the cursor.
    const v = this.view;
    if (this.follow && !editor.state.paused && (beat > v.b1 || beat < v.b0)) {
      const span = v.b1 - v.b0;
      this.view = { ...v, b0: beat - span * 0.1, b1: beat + span * 0.9 };
      this.dirty = true;
    }
    if (this.dirty) this.drawBackground();
    const { width, height, context: g } = fitCanvas(this.canvas, this.canvas.clientWidth, this.canvas.clientHeight);
    g.drawImage(this.background, 0, 0, width, height);
    const loop = editor.state.loop;
    if (loop) {
      g.fillStyle = 'rgba(255, 204, 102, 0.08)';
      g.fillRect(this.x(loop[0]), 0, this.x(loop[1]) - this.x(loop[0]), this.plotHeight());
    }
    const x = this.x(beat);
    if (x >= MARGIN_LEFT) {
      g.fillStyle = '#ff6b5a';
      g.fillRect(Math.round(x) - 1, 0, 2, this.plotHeight());
    }
  }
}
