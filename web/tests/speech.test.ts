// What a screen reader hears, in node: the words of a cell, a move, a row,
// the position and a change, as tables of (song, cursor, words).

import { expect, test } from '@playwright/test';

import { Editor } from '../src/editor.ts';
import { type Engine, loadEngine } from '../src/engine.ts';
import { cellText } from '../src/grid.ts';
import { HOLD, Song, cellOf } from '../src/song.ts';
import { cellWords, changeWords, formatCell, moveWords, positionWords, rowWords, said } from '../src/speech.ts';
import { wasmBytes } from './fixtures.ts';

let engine: Engine;
test.beforeAll(async () => {
  engine = await loadEngine(wasmBytes());
});

const H = '... .... ..';
// Two channels, patterns A (4 rows) and B (2 rows), played A B A.
const songText = `zubsong 1
tempo 120
channels 2
instrument 1 R... 00 lead
pattern A 4
C-4 R... 3F  ${H}
${H}  --- .... 00
--- .D.. 10  E-3 ..GI 05
${H}  ${H}
pattern B 2
A#2 R... 00  ${H}
${H}  ${H}
order A B A
`;

function open(): { song: Song; editor: Editor } {
  const song = new Song((s) => engine.flattenSong(s), engine.readSong(new TextEncoder().encode(songText)));
  return { song, editor: new Editor(song) };
}

test('a cell in words is the grid\'s text, or rest or hold', () => {
  const { song } = open();
  const cases: [number, number, string][] = [
    [0, 0, 'C-4 R... 3F'],
    [0, 1, 'hold'],
    [1, 1, 'rest'],
    [2, 0, 'rest .D.. 10'],
    [2, 1, 'E-3 ..GI 05'],
    [4, 0, 'A#2 R... 00'],
  ];
  for (const [row, channel, words] of cases) {
    expect(cellWords(song.cell(row, channel)), `${row} ${channel}`).toBe(words);
    // The text is the grid's, character for character.
    expect(formatCell(song.cell(row, channel)!)).toBe(cellText(song, row, channel));
  }
  expect(formatCell(HOLD)).toBe(H);
  expect(cellWords(null)).toBe('nothing');
});

test('a move says the cell, row and channel; the pattern and position where they change', () => {
  const { song, editor } = open();
  type Move = { to: [number, number, 'note' | 'decay' | 'resonance']; full: string; note: string; muted?: boolean };
  const moves: Move[] = [
    { to: [1, 1, 'note'], full: 'rest, row 1, channel 2', note: 'rest' },
    { to: [2, 1, 'note'], full: 'E-3 ..GI 05, row 2, channel 2', note: 'E-3 ..GI 05' },
    // Another field of the same cell: the field alone.
    { to: [2, 1, 'resonance'], full: 'resonance 05', note: 'resonance 05' },
    { to: [2, 0, 'decay'], full: 'decay on, rest .D.. 10, row 2, channel 1', note: 'decay on' },
    { to: [3, 0, 'decay'], full: 'decay of a hold, hold, row 3, channel 1', note: 'decay of a hold' },
    // Into the next position: its pattern and position.
    { to: [4, 0, 'note'], full: 'A#2 R... 00, row 0, channel 1, pattern B, position 1', note: 'A#2 R... 00' },
    { to: [5, 0, 'note'], full: 'hold, row 1, channel 1', note: 'hold' },
    // The same pattern at another position is said again.
    { to: [6, 0, 'note'], full: 'C-4 R... 3F, row 0, channel 1, pattern A, position 2', note: 'C-4 R... 3F' },
    { to: [6, 1, 'note'], full: 'hold, row 0, channel 2 muted', note: 'hold', muted: true },
  ];
  let before = said(song, editor.cursor);
  for (const m of moves) {
    editor.muted[1] = m.muted ?? false;
    editor.cursor = { row: m.to[0], channel: m.to[1], field: m.to[2] };
    expect(moveWords(song, editor, before, 'full'), m.full).toBe(m.full);
    expect(moveWords(song, editor, before, 'note'), m.note).toBe(m.note);
    before = said(song, editor.cursor);
  }
  // The first move says where it is.
  expect(moveWords(song, editor, null, 'full')).toBe('hold, row 0, channel 2 muted, pattern A, position 2');
});

test('the row and the position in words', () => {
  const { song, editor } = open();
  editor.cursor = { row: 2, channel: 1, field: 'note' };
  expect(rowWords(song, editor)).toBe('row 2: 1 rest .D.. 10; 2 E-3 ..GI 05');
  expect(positionWords(song, editor, null)).toBe('pattern A, position 0 of 3, row 2 of 4, channel 2; stopped');
  expect(positionWords(song, editor, 5)).toBe('pattern A, position 0 of 3, row 2 of 4, channel 2; playing pattern B, position 1, row 1');
});

test('a change in words: what the song has now where it differs', () => {
  const cases: [string, (s: Song) => void, boolean, string][] = [
    ['a note', (s) => s.enterNote(1, 0, 28), false, 'C-4 R... 00'],
    ['a note, where', (s) => s.enterNote(1, 0, 28), true, 'C-4 R... 00, row 1, channel 1'],
    ['a cell of another pattern', (s) => s.enterNote(5, 1, 0), true, 'rest, row 1, channel 2, pattern B'],
    ['a hold', (s) => s.hold({ row: 0, channel: 0, rows: 1, channels: 1 }), true, 'hold, row 0, channel 1'],
    ['a block', (s) => s.clear({ row: 0, channel: 0, rows: 2, channels: 2 }), true, '3 cells of pattern A'],
    ['a flag', (s) => s.setField(2, 1, 'decay', 1), false, 'E-3 .DGI 05'],
    ['the tempo', (s) => s.setTempo(90), true, 'tempo 90'],
    ['the channels', (s) => s.setChannelCount(1), true, '1 channel'],
    ['an echo', (s) => s.setChannelHeader(1, { delay: 3, feedback: 140, mix: 90 }), true, 'channel 2 echo: delay 3, feedback 140, mix 90'],
    ['the order', (s) => s.removePosition(1), true, 'the order: 2 positions, 2 patterns'],
    ['a pattern\'s rows', (s) => s.setPatternLength(1, 8), true, 'pattern B, 8 rows'],
    ['a pattern\'s name', (s) => s.renamePattern(1, 'CHORUS'), true, 'pattern B named CHORUS'],
    ['the title', (s) => s.setTitle('harbour'), true, 'title harbour'],
    ['an instrument edited', (s) => s.setInstrument({ ...s.instrument(1)!, decay: true, resonance: 0x28 }), true, 'instrument 1 lead: reset, decay, resonance 28'],
    ['an instrument added', (s) => s.setInstrument({ number: 2, reset: false, decay: false, impulse: true, resonance: 0x3f, name: 'kick', comments: [] }), true,
      'instrument 2 kick: impulse, resonance 3F, added'],
    ['an instrument removed', (s) => s.removeInstrument(1), true, 'instrument 1 lead removed'],
    ['an instrument added without a name', (s) => s.setInstrument({ number: 3, reset: true, decay: false, impulse: false, resonance: 0, name: '', comments: [] }), true,
      'instrument 3: reset, resonance 00, added'],
    ['a channel\'s part', (s) => s.setPart(1, { instrument: 0, name: 'bass' }), true, 'channel 2 part: bass, instrument palette'],
    ['a channel\'s instrument', (s) => s.setPart(0, { instrument: 1, name: '' }), true, 'channel 1 part: no name, instrument 1 lead'],
  ];
  for (const [name, edit, where, words] of cases) {
    const { song } = open();
    const before = song.structure;
    edit(song);
    expect(changeWords(before, song.structure, 0, where), name).toBe(words);
    // Undone, the words are what came back.
    const after = song.structure;
    song.undo();
    expect(changeWords(after, song.structure, 0, where), `${name}, undone`).not.toBe('no change');
  }
  const { song } = open();
  const before = song.structure;
  song.setCell(0, 0, cellOf(0x80 | 28, 0x3f));
  song.undo();
  expect(changeWords(before, song.structure, 0, true)).toBe('no change');
});
