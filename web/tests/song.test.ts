// The song model and the editor's state in node, without a browser: every
// edit as (song file before, edit, song file after), with the engine of the
// programs flattening, undo and redo of each, the memory cap, and which
// channels the player leaves out for mute and solo.

import { expect, test } from '@playwright/test';

import { Editor } from '../src/editor.ts';
import { type Engine, type SongStructure, loadEngine } from '../src/engine.ts';
import { type Block, HOLD, Song, cellOf, newSong, undoSteps } from '../src/song.ts';
import { wasmBytes } from './fixtures.ts';

let engine: Engine;
test.beforeAll(async () => {
  engine = await loadEngine(wasmBytes());
});

// A song file of two channels (echoes 1 2 3 and 4 5 6) at tempo 120 with
// the patterns given as NAME: row lines, played in the order given.
function text(patterns: Record<string, string[]>, order = Object.keys(patterns), instruments = ''): string {
  let t = 'zubsong 1\ntempo 120\nchannels 2\necho 1 1 2 3\necho 2 4 5 6\n' + instruments;
  for (const [name, rows] of Object.entries(patterns)) t += `pattern ${name} ${rows.length}\n${rows.join('\n')}\n`;
  return `${t}order ${order.join(' ')}\n`;
}
const H = '... .... ..';
const kick = 'instrument 3 R..I 3F kick\n';

interface Case {
  name: string;
  before: string;
  edit: (s: Song) => void;
  after: string;
}

const block = (row: number, channel: number, rows: number, channels: number): Block => ({ row, channel, rows, channels });
const clip = (rows: number, channels: number, ...cells: number[]) => ({ rows, channels, cells: Int32Array.from(cells) });

const cases: Case[] = [
  // Notes: on a hold or a rest the instrument's flags and resonance; on a
  // note only the note changes; the rest key is a rest; Backspace a hold.
  { name: 'a note on a hold with an instrument', before: text({ A: [`${H}  ${H}`] }, ['A'], kick),
    edit: (s) => s.enterNote(0, 1, 16, s.instrument(3)), after: text({ A: [`${H}  C-3 R..I 3F`] }, ['A'], kick) },
  { name: 'a note on a rest without one gets the counter reset', before: text({ A: ['--- .D.I 11  ' + H] }),
    edit: (s) => s.enterNote(0, 0, 18), after: text({ A: ['D-3 R..I 11  ' + H] }) },
  { name: 'a retyped note keeps flags and resonance', before: text({ A: ['C-3 .D.I 2A  ' + H] }, ['A'], kick),
    edit: (s) => s.enterNote(0, 0, 20, s.instrument(3)), after: text({ A: ['E-3 .D.I 2A  ' + H] }, ['A'], kick) },
  { name: 'the rest key ends a held note', before: text({ A: ['C-3 R... 00  ' + H, `${H}  ${H}`] }),
    edit: (s) => s.enterNote(1, 0, 0), after: text({ A: ['C-3 R... 00  ' + H, `--- .... 00  ${H}`] }) },
  { name: 'Backspace makes a hold again', before: text({ A: ['C-3 R... 00  ' + H, `E-3 R... 00  ${H}`] }),
    edit: (s) => s.hold(block(1, 0, 1, 1)), after: text({ A: ['C-3 R... 00  ' + H, `${H}  ${H}`] }) },
  { name: 'a field of a hold: the cell it plays, changed', before: text({ A: ['C-3 R... 10  ' + H, `${H}  ${H}`] }),
    edit: (s) => s.setField(1, 0, 'decay', 1), after: text({ A: ['C-3 R... 10  ' + H, `C-3 .D.. 10  ${H}`] }) },
  { name: 'resonance keeps glide and impulse', before: text({ A: ['C-3 R.GI 00  ' + H] }),
    edit: (s) => s.setField(0, 0, 'resonance', 0x3f), after: text({ A: ['C-3 R.GI 3F  ' + H] }) },
  // Blocks stay inside the pattern under their first row.
  { name: 'paste at the right edge leaves out what falls beyond it', before: text({ A: [`${H}  ${H}`, `${H}  ${H}`] }),
    edit: (s) => s.paste(0, 1, clip(2, 2, cellOf(0x90, 1), cellOf(0x91, 2), HOLD, cellOf(0x92, 3))),
    after: text({ A: [`${H}  C-3 R... 01`, `${H}  ${H}`] }) },
  { name: 'paste at the bottom edge stops at the pattern\'s end', before: text({ A: [`${H}  ${H}`], B: [`${H}  ${H}`] }),
    edit: (s) => s.paste(0, 0, clip(2, 1, cellOf(0x90, 0), cellOf(0x92, 0))), after: text({ A: [`C-3 R... 00  ${H}`], B: [`${H}  ${H}`] }) },
  { name: 'clear to rests', before: text({ A: ['C-3 R... 00  E-3 R... 00', `${H}  ${H}`] }),
    edit: (s) => s.clear(block(0, 1, 2, 1)), after: text({ A: ['C-3 R... 00  --- .... 00', `${H}  --- .... 00`] }) },
  { name: 'transpose keeps holds and stops at 63', before: text({ A: ['A#6 R... 00  B-6 R... 00', `${H}  ${H}`] }),
    edit: (s) => s.transpose(block(0, 0, 2, 2), 1), after: text({ A: ['B-6 R... 00  B-6 R... 00', `${H}  ${H}`] }) },
  { name: 'transpose stops at 1', before: text({ A: ['A-1 R... 00  A#1 R... 00'] }),
    edit: (s) => s.transpose(block(0, 0, 1, 2), -1), after: text({ A: ['A-1 R... 00  A-1 R... 00'] }) },
  { name: 'the instrument applied to a selection', before: text({ A: ['C-3 .... 00  --- .... 00', `${H}  E-3 ..G. 05`] }, ['A'], kick),
    edit: (s) => s.applyInstrument(block(0, 0, 2, 2), s.instrument(3)!), after: text({ A: ['C-3 R..I 3F  --- .... 00', `${H}  E-3 R.GI 3F`] }, ['A'], kick) },
  // Rows, in the pattern under the row.
  { name: 'insert on all channels grows the pattern', before: text({ A: ['C-3 R... 00  E-3 R... 00', 'D-3 R... 00  F-3 R... 00'] }),
    edit: (s) => s.insertRows(1, 1), after: text({ A: ['C-3 R... 00  E-3 R... 00', `${H}  ${H}`, 'D-3 R... 00  F-3 R... 00'] }) },
  { name: 'insert on one channel: holds fall off the end', before: text({ A: ['C-3 R... 00  E-3 R... 00', `${H}  F-3 R... 00`] }),
    edit: (s) => s.insertRows(0, 1, { channel: 0, channels: 1 }), after: text({ A: [`${H}  E-3 R... 00`, 'C-3 R... 00  F-3 R... 00'] }) },
  { name: 'insert on one channel: a note pushed off grows the pattern', before: text({ A: ['C-3 R... 00  E-3 R... 00', `D-3 R... 00  ${H}`] }),
    edit: (s) => s.insertRows(1, 1, { channel: 0, channels: 1 }), after: text({ A: ['C-3 R... 00  E-3 R... 00', `${H}  ${H}`, `D-3 R... 00  ${H}`] }) },
  { name: 'delete on all channels', before: text({ A: ['C-3 R... 00  E-3 R... 00', 'D-3 R... 00  F-3 R... 00'] }),
    edit: (s) => s.deleteRows(0, 1), after: text({ A: ['D-3 R... 00  F-3 R... 00'] }) },
  { name: 'deleting every row keeps the last one', before: text({ A: ['C-3 R... 00  E-3 R... 00', 'D-3 R... 00  F-3 R... 00'] }),
    edit: (s) => s.deleteRows(0, 2), after: text({ A: ['D-3 R... 00  F-3 R... 00'] }) },
  { name: 'delete on one channel: holds come in', before: text({ A: ['C-3 R... 00  E-3 R... 00', 'D-3 R... 00  F-3 R... 00'] }),
    edit: (s) => s.deleteRows(0, 1, { channel: 1, channels: 1 }), after: text({ A: ['C-3 R... 00  F-3 R... 00', `D-3 R... 00  ${H}`] }) },
  { name: 'a pattern\'s length: new rows are holds', before: text({ A: ['C-3 R... 00  ' + H] }),
    edit: (s) => s.setPatternLength(0, 3), after: text({ A: ['C-3 R... 00  ' + H, `${H}  ${H}`, `${H}  ${H}`] }) },
  // The header.
  { name: 'tempo', before: text({ A: [`${H}  ${H}`] }), edit: (s) => s.setTempo(90), after: text({ A: [`${H}  ${H}`] }).replace('tempo 120', 'tempo 90') },
  { name: 'an echo', before: text({ A: [`${H}  ${H}`] }), edit: (s) => s.setChannelHeader(1, { delay: 7, feedback: 8, mix: 9 }),
    after: text({ A: [`${H}  ${H}`] }).replace('echo 2 4 5 6', 'echo 2 7 8 9') },
  { name: 'channels up keep every echo; new cells are holds', before: text({ A: ['C-3 R... 00  E-3 R... 00'] }), edit: (s) => s.setChannelCount(3),
    after: text({ A: [`C-3 R... 00  E-3 R... 00  ${H}`] }).replace('channels 2', 'channels 3') },
  { name: 'channels down keep the echoes of the channels kept', before: text({ A: ['C-3 R... 00  E-3 R... 00'] }), edit: (s) => s.setChannelCount(1),
    after: 'zubsong 1\ntempo 120\nchannels 1\necho 1 1 2 3\npattern A 1\nC-3 R... 00\norder A\n' },
  { name: 'the title', before: text({ A: [`${H}  ${H}`] }), edit: (s) => s.setTitle('Night drive'),
    after: text({ A: [`${H}  ${H}`] }).replace('zubsong 1\n', 'zubsong 1\ntitle Night drive\n') },
  // The order.
  { name: 'a new pattern of holds after the position', before: text({ A: ['C-3 R... 00  ' + H] }), edit: (s) => s.addPattern(0),
    after: text({ A: ['C-3 R... 00  ' + H], B: [`${H}  ${H}`] }) },
  { name: 'a copy of a pattern after it', before: text({ A: ['C-3 R... 00  ' + H], B: [`${H}  ${H}`] }, ['A', 'B']), edit: (s) => s.duplicatePattern(0),
    after: text({ A: ['C-3 R... 00  ' + H], B: [`${H}  ${H}`], C: ['C-3 R... 00  ' + H] }, ['A', 'C', 'B']) },
  { name: 'use an existing pattern', before: text({ A: ['C-3 R... 00  ' + H], B: [`${H}  ${H}`] }, ['A', 'B']), edit: (s) => s.usePattern(1, 0),
    after: text({ A: ['C-3 R... 00  ' + H], B: [`${H}  ${H}`] }, ['A', 'A']) },
  { name: 'play a pattern once more', before: text({ A: ['C-3 R... 00  ' + H], B: [`${H}  ${H}`] }, ['A', 'B']), edit: (s) => s.insertPosition(1, 0),
    after: text({ A: ['C-3 R... 00  ' + H], B: [`${H}  ${H}`] }, ['A', 'B', 'A']) },
  { name: 'remove a position', before: text({ A: ['C-3 R... 00  ' + H], B: [`${H}  ${H}`] }, ['A', 'B', 'A']), edit: (s) => s.removePosition(1),
    after: text({ A: ['C-3 R... 00  ' + H], B: [`${H}  ${H}`] }, ['A', 'A']) },
  { name: 'move a position down', before: text({ A: ['C-3 R... 00  ' + H], B: [`${H}  ${H}`] }, ['A', 'B']), edit: (s) => s.movePosition(0, 1),
    after: text({ A: ['C-3 R... 00  ' + H], B: [`${H}  ${H}`] }, ['B', 'A']) },
  { name: 'rename a pattern', before: text({ A: ['C-3 R... 00  ' + H] }), edit: (s) => s.renamePattern(0, 'chorus'),
    after: text({ chorus: ['C-3 R... 00  ' + H] }) },
  { name: 'make a position\'s pattern unique', before: text({ A: ['C-3 R... 00  ' + H] }, ['A', 'A']), edit: (s) => s.makeUnique(1),
    after: text({ A: ['C-3 R... 00  ' + H], B: ['C-3 R... 00  ' + H] }, ['A', 'B']) },
  { name: 'an edit of a pattern played twice changes both', before: text({ A: [`${H}  ${H}`] }, ['A', 'A']), edit: (s) => s.enterNote(1, 0, 16),
    after: text({ A: [`C-3 R... 00  ${H}`] }, ['A', 'A']) },
  // Instruments.
  { name: 'an instrument changed', before: text({ A: [`${H}  ${H}`] }, ['A'], kick),
    edit: (s) => s.setInstrument({ number: 3, reset: false, decay: true, impulse: true, resonance: 0x20, name: 'soft kick', comments: [] }),
    after: text({ A: [`${H}  ${H}`] }, ['A'], 'instrument 3 .D.I 20 soft kick\n') },
  { name: 'an instrument added', before: text({ A: [`${H}  ${H}`] }, ['A'], kick),
    edit: (s) => s.setInstrument({ number: 1, reset: true, decay: false, impulse: false, resonance: 0, name: 'lead', comments: [] }),
    after: text({ A: [`${H}  ${H}`] }, ['A'], 'instrument 1 R... 00 lead\n' + kick) },
  // The song file's comments and channel lines through edits that take
  // their lines away, or keep them.
  { name: 'a shorter pattern takes the comments of the rows it cuts', before: text({ A: ['C-3 R... 00  ' + H, `# cut\n${H}  ${H}`] }),
    edit: (s) => s.setPatternLength(0, 1), after: text({ A: ['C-3 R... 00  ' + H] }) },
  { name: 'a removed position takes its comments', before: `${text({ A: [`${H}  ${H}`] })}# again\norder A\n`,
    edit: (s) => s.removePosition(1), after: text({ A: [`${H}  ${H}`] }) },
  { name: 'channels down take the channel lines of the channels removed', before: text({ A: ['C-3 R... 00  E-3 R... 00'] }, ['A'], '# the bass\nchannel 2 0 bass\n').replace('zubsong 1', 'zubsong 2'),
    edit: (s) => s.setChannelCount(1), after: 'zubsong 1\ntempo 120\nchannels 1\necho 1 1 2 3\npattern A 1\nC-3 R... 00\norder A\n' },
  { name: 'an echo edited keeps its comment', before: text({ A: [`${H}  ${H}`] }).replace('echo 2', '# wet\necho 2'),
    edit: (s) => s.setChannelHeader(1, { delay: 7, feedback: 8, mix: 9 }), after: text({ A: [`${H}  ${H}`] }).replace('echo 2 4 5 6', '# wet\necho 2 7 8 9') },
  { name: 'removing an instrument leaves the channels that played it without one', before: text({ A: [`${H}  ${H}`] }, ['A'], `channel 2 3 low\n${kick}`).replace('zubsong 1', 'zubsong 2'),
    edit: (s) => s.removeInstrument(3), after: text({ A: [`${H}  ${H}`] }, ['A'], 'channel 2 0 low\n').replace('zubsong 1', 'zubsong 2') },
];

const written = (song: SongStructure) => engine.writeSong(song);

test('every edit of the song model gives its song file, and undo and redo take it back and forth', () => {
  for (const c of cases) {
    const before = engine.readSong(c.before);
    const s = new Song((x) => engine.flattenSong(x), before);
    let changes = 0;
    s.onChange.push(() => (changes += 1));
    c.edit(s);
    expect(written(s.structure), c.name).toBe(written(engine.readSong(c.after)));
    expect(s.soundcode(), c.name).toEqual(engine.flattenSong(c.after));
    expect(changes, c.name).toBe(1);
    s.undo();
    expect(written(s.structure), `${c.name}, undone`).toBe(written(before));
    s.redo();
    expect(written(s.structure), `${c.name}, redone`).toBe(written(engine.readSong(c.after)));
    // An edit after an undo drops what could be redone.
    s.undo();
    s.setTitle('between');
    const between = written(s.structure);
    s.redo();
    expect([written(s.structure), s.canRedo()], `${c.name}, undone, edited and redone`).toEqual([between, false]);
  }
});

test('the grid\'s rows are the flattened song\'s, position after position', () => {
  const s = new Song((x) => engine.flattenSong(x), engine.readSong(text({ A: ['C-3 R... 00  ' + H, `${H}  ${H}`], B: [`${H}  E-3 R... 00`] }, ['A', 'B', 'A'])));
  expect(s.rows).toBe(5);
  expect([0, 1, 2, 3, 4].map((r) => s.placeOf(r))).toEqual([
    { position: 0, pattern: 0, row: 0, start: 0 }, { position: 0, pattern: 0, row: 1, start: 0 },
    { position: 1, pattern: 1, row: 0, start: 2 },
    { position: 2, pattern: 0, row: 0, start: 3 }, { position: 2, pattern: 0, row: 1, start: 3 },
  ]);
  expect(s.placeOf(5)).toBeNull();
  expect(s.positionsOf(0)).toEqual([0, 2]);
  // A hold plays on: C-3 held at row 1, and again after the other pattern.
  expect([0, 1, 2, 3, 4].map((r) => s.pair(r, 0))).toEqual([[0x90, 0], [0x10, 0], [0x10, 0], [0x90, 0], [0x10, 0]]);
  expect(s.cell(1, 0)).toBe(HOLD);
});

test('an edit that changes nothing, or a structure that is no song, is no undo step', () => {
  const s = new Song((x) => engine.flattenSong(x), newSong());
  s.setTempo(120);
  s.transpose(block(0, 0, 1, 2), 70);
  s.usePattern(0, 0);
  s.removePosition(0);
  s.movePosition(0, 1);
  s.movePosition(0, -1);
  s.makeUnique(0);
  expect(s.canUndo()).toBe(false);
  expect(() => s.renamePattern(0, 'no spaces')).toThrow();
  expect(s.patterns[0]!.name).toBe('A');
  expect(s.canUndo()).toBe(false);
});

test('another song in place is one undo step, with its title', () => {
  const s = new Song((x) => engine.flattenSong(x), { ...newSong(), title: 'first' }, 1);
  s.enterNote(0, 0, 5);
  s.replace(engine.readSong(text({ A: [`${H}  ${H}`] })), 2);
  expect([s.title, s.keptAs, s.channels]).toEqual(['', 2, 2]);
  s.undo();
  expect([s.title, s.keptAs, s.field(0, 0, 'note')]).toEqual(['first', 1, 5]);
  s.reset(newSong(), 3);
  expect(s.canUndo()).toBe(false);
});

test('the undo steps keep within their cap, dropping the oldest', () => {
  const s = new Song((x) => engine.flattenSong(x), newSong());
  for (let i = 0; i < undoSteps + 50; ++i) s.enterNote(0, 0, 1 + (i % 60));
  expect(s.undoDepth).toBe(undoSteps);
  let undone = 0;
  while (s.canUndo()) {
    s.undo();
    undone += 1;
  }
  expect(undone).toBe(undoSteps);
  expect(s.field(0, 0, 'note')).toBe(1 + (49 % 60));
});

test('mute and solo: which channels the player leaves out', () => {
  const table: { muted: boolean[]; solo: boolean[]; silenced: boolean[] }[] = [
    { muted: [], solo: [], silenced: [false, false, false, false] },
    { muted: [false, true], solo: [], silenced: [false, true, false, false] },
    { muted: [], solo: [false, true], silenced: [true, false, true, true] },
    { muted: [false, true], solo: [false, true, true], silenced: [true, false, false, true] },
  ];
  for (const t of table) {
    const e = new Editor(new Song((x) => engine.flattenSong(x), newSong()));
    e.muted = t.muted;
    e.solo = t.solo;
    expect(e.silenced(), JSON.stringify(t)).toEqual(t.silenced);
  }
});

test('the cursor moves, selects and stays in the song', () => {
  const e = new Editor(new Song((x) => engine.flattenSong(x), engine.readSong(text({ A: [`${H}  ${H}`, `${H}  ${H}`] }))));
  e.move(5, 0, false);
  expect(e.cursor).toEqual({ row: 1, channel: 0, field: 'note' });
  e.move(0, 7, false);
  expect(e.cursor).toEqual({ row: 1, channel: 1, field: 'reset' });
  e.selectBlock(1, 1, 0, 0);
  expect([e.cursor, e.selection]).toEqual([{ row: 0, channel: 0, field: 'note' }, block(0, 0, 2, 2)]);
  e.move(0, 0, false);
  expect(e.selection).toBeNull();
  e.place(9, 9, 'decay');
  expect(e.cursor).toEqual({ row: 1, channel: 1, field: 'decay' });
});
