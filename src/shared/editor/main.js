// The editor page: what the show sent (timeline, clock, sections, waveform,
// picture), the selection, and the views that show and edit them.

import { Connection } from './connection.js';
import { evaluate } from './evaluate.js';
import { TransportBar } from './transport.js';
import { TrackList } from './tracklist.js';
import { CurveView } from './curves.js';

const BEAT_EPSILON = 1e-4;

class Editor {
  constructor() {
    this.bpm = 103;
    this.bps = 103 / 60;
    this.production = '';
    this.lengthSeconds = 0;
    this.tracks = [];
    this.revision = 0;
    this.canUndo = false;
    this.canRedo = false;
    this.sections = [];
    this.waveform = null;
    this.state = { beat: 0, seconds: 0, paused: false, loop: null, at: performance.now() };
    this.selectedTracks = new Set();
    this.selectedKeys = new Map(); // track name -> beats
    this.snap = 4;
    this.nextDrag = 1;
    this.listeners = {};
    this.clipboard = null;
    this.messagesReceived = 0;
    this.connected = false;
  }

  on(name, fn) {
    (this.listeners[name] = this.listeners[name] || []).push(fn);
  }

  emit(name, ...args) {
    for (const fn of this.listeners[name] || []) fn(...args);
  }

  send(message) {
    this.connection.send(message);
  }

  // A new id for edits that make one step of the show's history.
  dragId() {
    return this.nextDrag++;
  }

  track(name) {
    return this.tracks.find((t) => t.name === name) || null;
  }

  lengthBeats() {
    let beats = this.lengthSeconds * this.bps;
    for (const s of this.sections) beats = Math.max(beats, s.to);
    return Math.max(beats, 16);
  }

  // The show's clock now: the last state carried on while it plays.
  cursorBeat() {
    const s = this.state;
    if (s.paused) return s.beat;
    const elapsed = (performance.now() - s.at) / 1000;
    return s.beat + Math.min(elapsed, 0.25) * this.bps;
  }

  valueAt(track, beat) {
    return evaluate(track, beat / this.bps, this.bps);
  }

  isKeySelected(name, beat) {
    const beats = this.selectedKeys.get(name);
    if (!beats) return false;
    for (const b of beats) if (Math.abs(b - beat) < BEAT_EPSILON) return true;
    return false;
  }

  selectKeys(list, add) {
    if (!add) this.selectedKeys.clear();
    for (const { track, beat } of list) {
      if (!this.selectedKeys.has(track)) this.selectedKeys.set(track, []);
      const beats = this.selectedKeys.get(track);
      if (!beats.some((b) => Math.abs(b - beat) < BEAT_EPSILON)) beats.push(beat);
    }
    this.emit('selection');
  }

  selectedKeyList() {
    const list = [];
    for (const [name, beats] of this.selectedKeys) {
      const track = this.track(name);
      if (!track) continue;
      for (const key of track.keys) if (beats.some((b) => Math.abs(b - key.beat) < BEAT_EPSILON)) list.push({ track, key });
    }
    return list;
  }

  setTrackSelection(names) {
    this.selectedTracks = new Set(names);
    for (const name of [...this.selectedKeys.keys()]) if (!this.selectedTracks.has(name)) this.selectedKeys.delete(name);
    this.emit('tracks');
    this.emit('selection');
  }

  // --- what the show sends

  receive(message) {
    this.messagesReceived++;
    switch (message.op) {
      case 'hello':
        this.production = message.production;
        this.bpm = message.bpm;
        this.bps = message.bpm / 60;
        this.lengthSeconds = message.seconds;
        document.title = `${message.production}: timeline editor`;
        this.emit('layout');
        break;
      case 'timeline': this.takeTimeline(message); break;
      case 'sections':
        this.sections = message.sections;
        this.emit('layout');
        break;
      case 'waveform':
        this.waveform = { bucketsPerSecond: message.buckets_per_second, peaks: message.peaks };
        this.emit('layout');
        break;
      case 'state':
        this.state = { beat: message.beat, seconds: message.seconds, paused: message.paused, loop: message.loop, at: performance.now() };
        this.emit('state');
        break;
      case 'error':
        this.showMessage(message.message, true);
        break;
      default:
        break;
    }
  }

  takeTimeline(message) {
    const first = this.tracks.length === 0;
    this.tracks = message.tracks;
    this.revision = message.revision;
    this.canUndo = message.can_undo;
    this.canRedo = message.can_redo;
    this.bps = message.bpm / 60;
    // Keep what is still there of the selection.
    for (const [name, beats] of [...this.selectedKeys]) {
      const track = this.track(name);
      const kept = track ? beats.filter((b) => track.keys.some((k) => Math.abs(k.beat - b) < BEAT_EPSILON)) : [];
      if (kept.length) this.selectedKeys.set(name, kept); else this.selectedKeys.delete(name);
    }
    for (const name of [...this.selectedTracks]) if (!this.track(name)) this.selectedTracks.delete(name);
    if (first && this.selectedTracks.size === 0) {
      const start = this.tracks.find((t) => t.keys.length > 1 && !t.name.startsWith('window.')) || this.tracks[0];
      if (start) this.selectedTracks.add(start.name);
    }
    this.showMessage(message.error ? `${message.file}: ${message.error}` : '', !!message.error);
    this.emit('timeline', first);
    this.emit('selection');
  }

  showMessage(text, bad) {
    const element = document.getElementById('message');
    element.textContent = text;
    element.classList.toggle('bad', !!bad);
  }

  receivePicture(buffer) {
    if (buffer.byteLength < 16) return;
    const head = new DataView(buffer, 0, 16);
    if (head.getUint32(0, false) !== 0x70696374) return; // "pict"
    const width = head.getUint32(4, true), height = head.getUint32(8, true);
    if (buffer.byteLength !== 16 + width * height * 4) return;
    this.pictureBeat = head.getFloat32(12, true);
    this.picturesReceived = (this.picturesReceived || 0) + 1;
    const canvas = document.getElementById('picture');
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    const pixels = new Uint8ClampedArray(buffer, 16, width * height * 4);
    canvas.getContext('2d').putImageData(new ImageData(pixels, width, height), 0, 0);
  }

  // --- edits

  togglePlay() {
    this.send({ op: this.state.paused ? 'play' : 'pause' });
  }

  setKey(track, key, drag) {
    const message = { op: 'set_key', track: track.name, beat: key.beat, value: key.value, interp: key.interp };
    if (key.in) message.in = key.in;
    if (key.out) message.out = key.out;
    if (drag) message.drag = drag;
    this.send(message);
  }

  snapBeat(beat) {
    return Math.round(beat * this.snap) / this.snap;
  }

  // A key at the cursor on every selected track, holding the value there.
  addKeysAtCursor() {
    const beat = this.snapBeat(this.cursorBeat());
    const drag = this.dragId();
    for (const name of this.selectedTracks) {
      const track = this.track(name);
      if (!track) continue;
      const before = [...track.keys].reverse().find((k) => k.beat <= beat);
      const interp = before ? before.interp : 'linear';
      const value = this.valueAt(track, beat);
      this.setKey(track, { beat, value, interp: interp === 'bezier' ? 'linear' : interp }, drag);
      this.selectKeys([{ track: name, beat }], true);
    }
  }

  deleteSelected() {
    const drag = this.dragId();
    for (const { track, key } of this.selectedKeyList()) this.send({ op: 'delete_key', track: track.name, beat: key.beat, drag });
    this.selectedKeys.clear();
    this.emit('selection');
  }

  setInterpolation(interp) {
    const drag = this.dragId();
    for (const { track, key } of this.selectedKeyList()) this.setKey(track, { ...key, interp }, drag);
  }

  copy() {
    const list = this.selectedKeyList();
    if (!list.length) return;
    const start = Math.min(...list.map((e) => e.key.beat));
    this.clipboard = list.map(({ track, key }) => ({ track: track.name, vector: track.vector, key: { ...key, beat: key.beat - start } }));
    this.showMessage(`${list.length} key(s) copied`);
  }

  // Pasted at the cursor: into the tracks they came from, or, when they all
  // came from one track and one other track of the same kind is selected,
  // into that one.
  paste() {
    if (!this.clipboard) return;
    const at = this.snapBeat(this.cursorBeat());
    const sources = new Set(this.clipboard.map((e) => e.track));
    let target = null;
    if (sources.size === 1 && this.selectedTracks.size === 1) {
      const chosen = this.track([...this.selectedTracks][0]);
      if (chosen && chosen.vector === this.clipboard[0].vector) target = chosen.name;
    }
    const drag = this.dragId();
    const pasted = [];
    for (const entry of this.clipboard) {
      const name = target || entry.track;
      const key = { ...entry.key, beat: entry.key.beat + at };
      this.setKey({ name }, key, drag);
      pasted.push({ track: name, beat: key.beat });
    }
    this.selectKeys(pasted, false);
  }

  moveTrack(name, step) {
    const names = this.tracks.map((t) => t.name);
    const index = names.indexOf(name);
    const group = (n) => n.split('.')[0];
    let other = index + step;
    while (other >= 0 && other < names.length && group(names[other]) !== group(name)) other += step;
    if (index < 0 || other < 0 || other >= names.length) return;
    names.splice(index, 1);
    names.splice(other, 0, name);
    this.send({ op: 'set_order', tracks: names });
  }
}

const editor = new Editor();
window.strativEditor = editor; // for tests and the browser's console

function formatTime() {
  const beat = editor.cursorBeat();
  const seconds = beat / editor.bps;
  // The show reports a seek's beat within a few thousandths; 41 is beat 2 of measure 11.
  const whole = Math.max(0, Math.floor(beat + 1e-3));
  document.getElementById('time').textContent = `${seconds.toFixed(2)} s`;
  document.getElementById('measure').textContent = `${Math.floor(whole / 4) + 1}.${(whole % 4) + 1}`;
  const button = document.getElementById('playpause');
  button.textContent = editor.state.paused ? 'Play' : 'Pause';
}

function setUpControls() {
  document.getElementById('playpause').addEventListener('click', () => editor.togglePlay());
  document.getElementById('loopclear').addEventListener('click', () => editor.send({ op: 'loop' }));
  document.getElementById('undo').addEventListener('click', () => editor.send({ op: 'undo' }));
  document.getElementById('redo').addEventListener('click', () => editor.send({ op: 'redo' }));
  document.getElementById('addkey').addEventListener('click', () => editor.addKeysAtCursor());
  for (const button of document.querySelectorAll('button.snap')) {
    button.addEventListener('click', () => {
      editor.snap = Number(button.dataset.snap);
      for (const other of document.querySelectorAll('button.snap')) other.classList.toggle('on', other === button);
    });
  }
  document.addEventListener('keydown', (event) => {
    const typing = event.target instanceof HTMLInputElement || event.target instanceof HTMLSelectElement;
    if (typing) return;
    const ctrl = event.ctrlKey || event.metaKey;
    const key = event.key.toLowerCase();
    let handled = true;
    if (ctrl && key === 'z' && event.shiftKey) editor.send({ op: 'redo' });
    else if (ctrl && key === 'z') editor.send({ op: 'undo' });
    else if (ctrl && key === 'y') editor.send({ op: 'redo' });
    else if (ctrl && key === 'c') editor.copy();
    else if (ctrl && key === 'v') editor.paste();
    else if (!ctrl && (event.key === 'Delete' || event.key === 'Backspace')) editor.deleteSelected();
    else if (!ctrl && event.key === ' ') editor.togglePlay();
    else if (!ctrl && key === 'k') editor.addKeysAtCursor();
    else if (!ctrl && key === 'f') editor.emit('fit');
    else handled = false;
    if (handled) event.preventDefault();
  });
  setUpInspector();
}

// The selected key's beat, value and interpolation, typed.
function setUpInspector() {
  const beatInput = document.getElementById('keybeat');
  const valueInput = document.getElementById('keyvalue');
  const interpSelect = document.getElementById('keyinterp');
  const deleteButton = document.getElementById('deletekey');
  const info = document.getElementById('keyinfo');
  const show = () => {
    const list = editor.selectedKeyList();
    const one = list.length === 1 ? list[0] : null;
    beatInput.disabled = valueInput.disabled = !one;
    interpSelect.disabled = deleteButton.disabled = list.length === 0;
    if (!list.length) info.textContent = 'No key selected';
    else if (one) info.textContent = `${one.track.name} at beat ${+one.key.beat.toFixed(4)}`;
    else info.textContent = `${list.length} keys selected`;
    if (document.activeElement !== beatInput) beatInput.value = one ? String(+one.key.beat.toFixed(4)) : '';
    if (document.activeElement !== valueInput) {
      valueInput.value = one ? (Array.isArray(one.key.value) ? one.key.value.map((v) => +v.toFixed(5)).join(' ') : String(+one.key.value.toFixed(5))) : '';
    }
    if (list.length) interpSelect.value = list[0].key.interp;
  };
  editor.on('selection', show);
  editor.on('timeline', show);
  const commit = () => {
    const list = editor.selectedKeyList();
    if (list.length !== 1) return;
    const { track, key } = list[0];
    const beat = Number(beatInput.value);
    const parts = valueInput.value.trim().split(/[\s,]+/).map(Number);
    const value = track.vector ? parts : parts[0];
    if (!Number.isFinite(beat) || (track.vector ? parts.length !== 3 : parts.length !== 1) || parts.some((v) => !Number.isFinite(v))) {
      editor.showMessage(track.vector ? 'a value of three numbers, please' : 'a number, please', true);
      show();
      return;
    }
    const drag = editor.dragId();
    if (Math.abs(beat - key.beat) > BEAT_EPSILON) editor.send({ op: 'delete_key', track: track.name, beat: key.beat, drag });
    editor.setKey(track, { ...key, beat, value }, drag);
    editor.selectKeys([{ track: track.name, beat }], false);
  };
  for (const input of [beatInput, valueInput]) {
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        commit();
        input.blur();
      } else if (event.key === 'Escape') {
        input.blur();
        show();
      }
    });
    input.addEventListener('change', commit);
  }
  interpSelect.addEventListener('change', () => editor.setInterpolation(interpSelect.value));
  deleteButton.addEventListener('click', () => editor.deleteSelected());
}

function start() {
  editor.connection = new Connection(
    (message) => editor.receive(message),
    (buffer) => editor.receivePicture(buffer),
    (text, good) => {
      editor.connected = good;
      const element = document.getElementById('connection');
      element.textContent = text;
      element.classList.toggle('bad', !good);
    });
  const views = [
    new TransportBar(document.getElementById('bar'), editor),
    new TrackList(document.getElementById('tracklist'), editor),
    new CurveView(document.getElementById('curves'), editor),
  ];
  setUpControls();
  editor.on('state', formatTime);
  // One drawing per display frame, whatever came in meanwhile.
  const frame = () => {
    if (!editor.state.paused) formatTime();
    for (const view of views) view.draw();
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

start();
