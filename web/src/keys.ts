// The keyboard, by physical key position (KeyboardEvent.code), so that the
// layout is the same on QWERTY, AZERTY and QWERTZ keyboards.

// Two octaves of note keys: the bottom row from Z is the base octave, the
// top row from Q the next; the number keys between are the black keys.
const noteKeys: Record<string, number> = {
  KeyZ: 0, KeyS: 1, KeyX: 2, KeyD: 3, KeyC: 4, KeyV: 5, KeyG: 6, KeyB: 7, KeyH: 8, KeyN: 9, KeyJ: 10, KeyM: 11,
  KeyQ: 12, Digit2: 13, KeyW: 14, Digit3: 15, KeyE: 16, KeyR: 17, Digit5: 18, KeyT: 19, Digit6: 20, KeyY: 21,
  Digit7: 22, KeyU: 23, KeyI: 24,
};

// The note a key plays with the base octave at `octave` (C-3, note 16, for
// the Z key at octave 3), or null for other keys and notes beyond 1..63.
export function noteForKey(code: string, octave: number): number | null {
  const offset = noteKeys[code];
  if (offset === undefined) return null;
  const note = 4 + 12 * (octave - 2) + offset;
  return note >= 1 && note <= 63 ? note : null;
}

// Hex digits typed into the resonance field.
export function hexDigit(key: string): number | null {
  return /^[0-9a-fA-F]$/.test(key) ? parseInt(key, 16) : null;
}

// Every key the studio answers, for the help panel and the tooltips.
export const keyHelp: [string, string][] = [
  ['Arrow keys', 'move between rows, channels and a cell\'s fields'],
  ['Tab / Shift+Tab', 'next / previous channel'],
  ['Page Up / Page Down', 'sixteen rows up / down'],
  ['Home / End', 'first / last row'],
  ['Z S X D C V G B H N J M', 'notes C to B of the base octave (on the note field)'],
  ['Q 2 W 3 E R 5 T 6 Y 7 U I', 'notes of the next octave'],
  ['[ / ]', 'base octave down / up'],
  ['- / =', 'edit step down / up'],
  ['Delete or .', 'a rest (or clear the selection)'],
  ['1 / 0, Space', 'set / clear / toggle a flag (on its field)'],
  ['0-9 A-F', 'resonance, two hex digits (on the resonance field)'],
  ['Shift+arrows or drag', 'select a block'],
  ['Ctrl+C / Ctrl+X / Ctrl+V', 'copy / cut / paste the block'],
  ['Ctrl+Up / Ctrl+Down', 'transpose the block (or the cell) a semitone'],
  ['Ctrl+Shift+Up / Down', 'transpose an octave'],
  ['Insert / Shift+Delete', 'insert a row / delete the row (or the selected rows)'],
  ['Ctrl+Z / Ctrl+Shift+Z, Ctrl+Y', 'undo / redo'],
  ['F5', 'play from the start'],
  ['F6 or Enter', 'play from the cursor row'],
  ['F7', 'loop the selection'],
  ['F8 or Escape', 'stop'],
  ['F9 / F10', 'mute / solo the cursor\'s channel'],
  ['Ctrl+O / Ctrl+Shift+O', 'open a .sc or .score file / import a MIDI file'],
  ['Ctrl+S / Ctrl+Shift+S', 'save as .sc / as .score'],
  ['Ctrl+E', 'export a .wav file'],
  ['Ctrl+Shift+L', 'copy a link to the song'],
  ['Alt+N / Alt+D', 'a new song / the demo song'],
  ['Alt+R', 'the recent songs'],
  ['Alt+T', 'the song settings (Tab on from there; Enter or Escape back to the grid)'],
  ['Alt+F', 'follow the row being heard, or not'],
  ['F1 or ?', 'this help'],
];
