// Drawing helpers the views share.

// Sizes a canvas to Width x Height CSS pixels at the screen's pixel density
// and returns its context, drawing in CSS pixels.
export function fitCanvas(canvas, width, height) {
  const ratio = window.devicePixelRatio || 1;
  const w = Math.max(1, Math.round(width * ratio)), h = Math.max(1, Math.round(height * ratio));
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
  }
  const context = canvas.getContext('2d');
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  return { width, height, context };
}

const SECTION_HUES = [210, 150, 30, 280, 190, 340, 90, 250, 10, 120];

export function sectionColour(i, alpha) {
  return `hsla(${SECTION_HUES[i % SECTION_HUES.length]}, 45%, 42%, ${alpha})`;
}

const TRACK_COLOURS = ['#ffcc66', '#6fc3ff', '#ff8fa3', '#9be37a', '#c8a2ff', '#ffa95e', '#5ee0d0', '#e0e070'];
// The three components of a vector track.
export const COMPONENT_COLOURS = ['#ff6b6b', '#6bdc6b', '#6ba8ff'];

export function trackColour(i) {
  return TRACK_COLOURS[i % TRACK_COLOURS.length];
}
