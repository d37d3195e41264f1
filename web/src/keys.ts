// The note keys, by physical key position (KeyboardEvent.code), so that the
// layout is the same on QWERTY, AZERTY and QWERTZ keyboards.

import { maxNote } from './layout.js';
import { noteName } from './song.js';

// Two octaves of note keys: the bottom row from Z is the base octave, the
// top row from Q the next; the number keys between are the black keys.
const noteKeys: Record<string, number> = {
  KeyZ: 0, KeyS: 1, KeyX: 2, KeyD: 3, KeyC: 4, KeyV: 5, KeyG: 6, KeyB: 7, KeyH: 8, KeyN: 9, KeyJ: 10, KeyM: 11,
  KeyQ: 12, Digit2: 13, KeyW: 14, Digit3: 15, KeyE: 16, KeyR: 17, Digit5: 18, KeyT: 19, Digit6: 20, KeyY: 21,
  Digit7: 22, KeyU: 23, KeyI: 24,
};

const semitoneNote = (semitone: number, octave: number) => 4 + 12 * (octave - 2) + semitone;

// The note that a semitone above C of the base octave is (C-3, note 16,
// for semitone 0 at octave 3), or null beyond 1..63.
export function noteAbove(semitone: number, octave: number): number | null {
  const note = semitoneNote(semitone, octave);
  return note >= 1 && note <= maxNote ? note : null;
}

// The note a key plays with the base octave at `octave`, or null for other
// keys and notes beyond 1..63.
export function noteForKey(code: string, octave: number): number | null {
  const offset = noteKeys[code];
  return offset === undefined ? null : noteAbove(offset, octave);
}

// Why a note key plays nothing at an octave (its note lies beyond 1..63),
// or null where it plays (or is no note key).
export function beyondNotes(code: string, octave: number): string | null {
  const offset = noteKeys[code];
  if (offset === undefined || noteAbove(offset, octave) !== null) return null;
  return semitoneNote(offset, octave) > maxNote ? `${noteName(maxNote)} is the highest note` : `${noteName(1)} is the lowest note`;
}
