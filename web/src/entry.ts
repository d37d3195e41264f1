// Entering values at the cursor: a note (from the note keys, the on-screen
// keyboard or a MIDI keyboard), a flag, a resonance digit, and rows in or
// out. In jam mode the note keys only sound, and the rest says why.

import { maxResonance } from './layout.js';
import type { Block, Field } from './song.js';
import type { Studio } from './studio.js';

function editable(s: Studio): boolean {
  if (s.editor.editing) return true;
  s.messages.say('jam mode: the note keys only play (Space for edit mode)', '', 'jam');
  return false;
}

export function enterNote(s: Studio, note: number): void {
  const c = s.editor.cursor;
  if (note !== 0) void s.transport.preview(note).catch(() => {});
  if (!editable(s)) return;
  s.song.enterNote(c.row, c.channel, note, s.song.instrument(s.editor.instrument));
  s.editor.advance();
  s.grid.show(c.row, c.channel);
}

export function setFlag(s: Studio, field: Field, value: number | null): void {
  if (!editable(s)) return;
  const c = s.editor.cursor;
  const now = s.song.field(c.row, c.channel, field);
  s.song.setField(c.row, c.channel, field, value ?? 1 - now);
  s.editor.advance();
  s.grid.show(c.row, c.channel);
}

// A hex digit typed on the resonance field: the first digit gives the
// value, the second makes it two digits. Above 3F is clamped, and said.
export function resonanceDigit(s: Studio, d: number): void {
  if (!editable(s)) return;
  const e = s.editor, c = e.cursor;
  const typed = e.resonanceDigits === 0 ? d : s.song.field(c.row, c.channel, 'resonance') * 16 + d;
  s.song.setField(c.row, c.channel, 'resonance', Math.min(typed, maxResonance));
  if (typed > maxResonance) s.messages.say(`resonance is 00..3F: ${typed.toString(16).toUpperCase()} is set as 3F`, 'error', 'resonance');
  else s.messages.unsay('resonance');
  e.resonanceDigits += 1;
  if (e.resonanceDigits === 2) {
    e.resonanceDigits = 0;
    e.advance();
    s.grid.show(c.row, c.channel);
  }
}

// Inserts or deletes the selected rows (or the cursor's) on the selected
// channels, or on all channels.
export function editRows(s: Studio, insert: boolean, allChannels: boolean): void {
  if (!editable(s)) return;
  const b: Block = s.editor.block();
  const span = allChannels ? null : { channel: b.channel, channels: b.channels };
  if (insert) s.song.insertRows(b.row, b.rows, span);
  else s.song.deleteRows(b.row, b.rows, span);
  s.editor.anchor = null;
  s.editor.selection = null;
}
