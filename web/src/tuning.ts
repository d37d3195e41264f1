// What a note really plays: the engine's whole-sample periods run high
// notes sharp, so a note can sound away from its name.

import type { Engine } from './engine.js';
import { maxNote, sampleRate } from './layout.js';
import { noteName } from './song.js';

// A note the engine plays further than this from its name (in cents) is
// tinted in the grid.
export const offTune = 25;

export function pitch(engine: Engine, note: number): { hz: number; cents: number } {
  const hz = sampleRate / engine.noteCycle(note);
  const named = 440 * 2 ** ((note - 37) / 12);
  return { hz, cents: Math.round(1200 * Math.log2(hz / named)) };
}

// What a note really plays: its frequency and how far from its name.
export function tuning(engine: Engine, note: number): string {
  const { hz, cents } = pitch(engine, note);
  return `${noteName(note)} plays ${hz.toFixed(2)} Hz, ${cents >= 0 ? '+' : ''}${cents} cents from equal temperament`;
}

// The notes that play more than offTune cents away from their names.
export function offTuneNotes(engine: Engine): Set<number> {
  const notes = new Set<number>();
  for (let note = 1; note <= maxNote; ++note) if (Math.abs(pitch(engine, note).cents) > offTune) notes.add(note);
  return notes;
}
