// The tracks, grouped by the part of the name before the first dot, in the
// timeline's own order (which the arrows change, and the file keeps). Groups
// fold; which are folded is remembered by the browser.

import { trackColour } from './draw.js';

const FOLD_STORE = 'strativ.editor.folded';

export class TrackList {
  constructor(element, editor) {
    this.element = element;
    this.editor = editor;
    this.valueCells = new Map(); // track name -> element showing its value at the cursor
    this.lastValuesAt = null;
    try {
      this.folded = new Set(JSON.parse(localStorage.getItem(FOLD_STORE) || '[]'));
    } catch (error) {
      this.folded = new Set();
    }
    editor.on('timeline', () => this.build());
    editor.on('tracks', () => this.build());
  }

  build() {
    const editor = this.editor;
    const element = this.element;
    const scroll = element.scrollTop;
    element.textContent = '';
    this.valueCells.clear();
    const groups = new Map();
    for (const track of editor.tracks) {
      const group = track.name.split('.')[0];
      if (!groups.has(group)) groups.set(group, []);
      groups.get(group).push(track);
    }
    let colour = 0;
    const colours = new Map();
    for (const name of editor.selectedTracks) colours.set(name, trackColour(colour++));
    editor.trackColours = colours;
    for (const [group, tracks] of groups) {
      const box = document.createElement('div');
      box.className = 'group';
      box.dataset.group = group;
      box.classList.toggle('folded', this.folded.has(group));
      const head = document.createElement('div');
      head.className = 'grouphead';
      head.textContent = `${group} (${tracks.length})`;
      head.addEventListener('click', () => {
        if (this.folded.has(group)) this.folded.delete(group); else this.folded.add(group);
        box.classList.toggle('folded', this.folded.has(group));
        localStorage.setItem(FOLD_STORE, JSON.stringify([...this.folded]));
      });
      box.appendChild(head);
      for (const track of tracks) box.appendChild(this.row(track, colours.get(track.name)));
      element.appendChild(box);
    }
    element.scrollTop = scroll;
    this.lastValuesAt = null;
  }

  row(track, colour) {
    const editor = this.editor;
    const row = document.createElement('div');
    row.className = 'track';
    row.dataset.track = track.name;
    row.classList.toggle('selected', editor.selectedTracks.has(track.name));
    const swatch = document.createElement('span');
    swatch.className = 'swatch';
    swatch.style.background = colour || 'transparent';
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = track.name.slice(track.name.indexOf('.') + 1);
    name.title = `${track.name}: ${track.keys.length} key(s)`;
    const value = document.createElement('span');
    value.className = 'value';
    this.valueCells.set(track.name, value);
    row.append(swatch, name, value);
    for (const [label, step] of [['\u25B2', -1], ['\u25BC', 1]]) {
      const button = document.createElement('button');
      button.textContent = label;
      button.title = step < 0 ? 'Move up' : 'Move down';
      button.className = step < 0 ? 'up' : 'down';
      button.addEventListener('click', (event) => {
        event.stopPropagation();
        editor.moveTrack(track.name, step);
      });
      row.appendChild(button);
    }
    row.addEventListener('click', (event) => {
      const names = new Set(editor.selectedTracks);
      if (event.ctrlKey || event.metaKey || event.shiftKey) {
        if (names.has(track.name)) names.delete(track.name); else names.add(track.name);
      } else {
        names.clear();
        names.add(track.name);
      }
      editor.setTrackSelection(names);
    });
    return row;
  }

  // The values at the cursor, when it moved.
  draw() {
    const editor = this.editor;
    const beat = editor.cursorBeat();
    if (this.lastValuesAt !== null && Math.abs(beat - this.lastValuesAt) < 0.01) return;
    this.lastValuesAt = beat;
    const format = (v) => (Math.abs(v) >= 100 ? v.toFixed(0) : v.toFixed(2));
    for (const track of editor.tracks) {
      const cell = this.valueCells.get(track.name);
      if (!cell || track.name.startsWith('window.')) continue;
      const value = editor.valueAt(track, beat);
      cell.textContent = Array.isArray(value) ? value.map(format).join(' ') : format(value);
    }
  }
}
