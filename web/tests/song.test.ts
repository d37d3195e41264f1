// The song model and the editor's state in node, without a browser: every
// edit as (bytes before, edit, bytes after), undo and redo with the memory
// cap, and which channels the player leaves out for mute and solo.

import { expect, test } from '@playwright/test';

import { Editor } from '../src/editor.ts';
import { Song, undoLimit } from '../src/song.ts';

// A song at tempo 120: the channel count, each channel's echo, then pairs.
const bytes = (channels: number, echoes: number[], ...pairs: number[]) => Uint8Array.from([120, channels - 1, ...echoes, ...pairs]);
// Two channels with echoes 1 2 3 and 4 5 6.
const two = (...pairs: number[]) => bytes(2, [1, 2, 3, 4, 5, 6], ...pairs);
const three = (...pairs: number[]) => bytes(3, [1, 2, 3, 4, 5, 6, 0, 0, 0], ...pairs);

interface Case {
  name: string;
  before: Uint8Array;
  edit: (s: Song) => void;
  after: Uint8Array;
}

const block = (row: number, channel: number, rows: number, channels: number) => ({ row, channel, rows, channels });
const clip = (rows: number, channels: number, ...pairs: number[]) => ({ rows, channels, pairs: Uint8Array.from(pairs) });

const cases: Case[] = [
  // Fields: each sets its own bits and leaves the others.
  { name: 'note keeps the flags', before: two(0xc5, 0x41, 0, 0), edit: (s) => s.setField(0, 0, 'note', 7), after: two(0xc7, 0x41, 0, 0) },
  { name: 'reset off', before: two(0xc5, 0x41, 0, 0), edit: (s) => s.setField(0, 0, 'reset', 0), after: two(0x45, 0x41, 0, 0) },
  { name: 'decay on', before: two(0x85, 0x41, 0, 0), edit: (s) => s.setField(0, 0, 'decay', 1), after: two(0xc5, 0x41, 0, 0) },
  { name: 'glide on', before: two(0x85, 0x41, 0, 0), edit: (s) => s.setField(0, 0, 'glide', 1), after: two(0x85, 0xc1, 0, 0) },
  { name: 'impulse off', before: two(0x85, 0x41, 0, 0), edit: (s) => s.setField(0, 0, 'wave', 0), after: two(0x85, 0x01, 0, 0) },
  { name: 'resonance keeps glide and impulse', before: two(0x85, 0xc1, 0, 0), edit: (s) => s.setField(0, 0, 'resonance', 0x3f), after: two(0x85, 0xff, 0, 0) },
  { name: 'a field past the end grows whole rows', before: two(0x85, 0, 0, 0), edit: (s) => s.setField(1, 1, 'decay', 1), after: two(0x85, 0, 0, 0, 0, 0, 0x40, 0) },
  { name: 'a field in a cut last row makes it whole', before: bytes(2, [1, 2, 3, 4, 5, 6], 1, 2, 3, 4, 5, 6), edit: (s) => s.setField(1, 1, 'reset', 1), after: two(1, 2, 3, 4, 5, 6, 0x80, 0) },
  // Entering notes: a rest gets the counter reset; a note keeps its cell.
  { name: 'a note on a rest', before: two(0, 0x17, 0, 0), edit: (s) => s.enterNote(0, 0, 16), after: two(0x90, 0x17, 0, 0) },
  { name: 'a note retyped keeps decay and reset', before: two(0xc5, 0x5f, 0, 0), edit: (s) => s.enterNote(0, 0, 16), after: two(0xd0, 0x5f, 0, 0) },
  { name: 'a held note retyped stays held', before: two(0x05, 0x22, 0, 0), edit: (s) => s.enterNote(0, 0, 63), after: two(0x3f, 0x22, 0, 0) },
  { name: 'a rest clears the cell', before: two(0xc5, 0x5f, 0, 0), edit: (s) => s.enterNote(0, 0, 0), after: two(0, 0, 0, 0) },
  // The header.
  { name: 'tempo', before: two(0, 0), edit: (s) => s.setTempo(90), after: Uint8Array.from([90, 1, 1, 2, 3, 4, 5, 6, 0, 0]) },
  { name: 'an echo', before: two(0, 0, 0, 0), edit: (s) => s.setChannelHeader(1, { delay: 7, feedback: 8, mix: 9 }), after: bytes(2, [1, 2, 3, 7, 8, 9], 0, 0, 0, 0) },
  { name: 'channels up keep every echo', before: two(1, 2, 3, 4, 5, 6, 7, 8), edit: (s) => s.setChannelCount(3),
    after: three(1, 2, 3, 4, 0, 0, 5, 6, 7, 8, 0, 0) },
  { name: 'channels down keep the echoes of the channels kept', before: three(1, 2, 3, 4, 9, 9, 5, 6, 7, 8, 9, 9), edit: (s) => s.setChannelCount(2),
    after: two(1, 2, 3, 4, 5, 6, 7, 8) },
  { name: 'one channel', before: two(1, 2, 3, 4), edit: (s) => s.setChannelCount(1), after: bytes(1, [1, 2, 3], 1, 2) },
  { name: 'rows up', before: two(1, 2, 3, 4), edit: (s) => s.setRowCount(2), after: two(1, 2, 3, 4, 0, 0, 0, 0) },
  { name: 'rows down', before: two(1, 2, 3, 4, 5, 6, 7, 8), edit: (s) => s.setRowCount(1), after: two(1, 2, 3, 4) },
  // Rows inserted and deleted on all channels, or on some.
  { name: 'insert on all channels', before: two(1, 2, 3, 4, 5, 6, 7, 8), edit: (s) => s.insertRows(1, 1), after: two(1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8) },
  { name: 'insert two at the top of all', before: two(1, 2, 3, 4), edit: (s) => s.insertRows(0, 2, { channel: 0, channels: 2 }), after: two(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4) },
  { name: 'insert on one channel: rests fall off', before: two(1, 2, 3, 4, 0, 0, 7, 8), edit: (s) => s.insertRows(0, 1, { channel: 0, channels: 1 }), after: two(0, 0, 3, 4, 1, 2, 7, 8) },
  { name: 'insert on one channel: a note pushed past the end grows the song', before: two(1, 2, 3, 4, 5, 6, 7, 8), edit: (s) => s.insertRows(1, 1, { channel: 1, channels: 1 }),
    after: two(1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 7, 8) },
  { name: 'insert on one channel: a rest with a voice byte is kept too', before: two(1, 2, 3, 4, 0, 9, 7, 8), edit: (s) => s.insertRows(0, 1, { channel: 0, channels: 1 }),
    after: two(0, 0, 3, 4, 1, 2, 7, 8, 0, 9, 0, 0) },
  { name: 'delete on all channels', before: two(1, 2, 3, 4, 5, 6, 7, 8), edit: (s) => s.deleteRows(0, 1), after: two(5, 6, 7, 8) },
  { name: 'delete past the end deletes to it', before: two(1, 2, 3, 4, 5, 6, 7, 8), edit: (s) => s.deleteRows(1, 5), after: two(1, 2, 3, 4) },
  { name: 'delete on one channel: rests come in at the end', before: two(1, 2, 3, 4, 5, 6, 7, 8), edit: (s) => s.deleteRows(0, 1, { channel: 1, channels: 1 }),
    after: two(1, 2, 7, 8, 5, 6, 0, 0) },
  // Blocks.
  { name: 'clear a block', before: two(1, 2, 3, 4, 5, 6, 7, 8), edit: (s) => s.clear(block(0, 1, 2, 1)), after: two(1, 2, 0, 0, 5, 6, 0, 0) },
  { name: 'paste inside', before: two(0, 0, 0, 0, 0, 0, 0, 0), edit: (s) => s.paste(1, 0, clip(1, 2, 1, 2, 3, 4)), after: two(0, 0, 0, 0, 1, 2, 3, 4) },
  { name: 'paste at the right edge leaves out what falls beyond it', before: two(0, 0, 0, 0, 0, 0, 0, 0), edit: (s) => s.paste(0, 1, clip(2, 2, 1, 2, 3, 4, 5, 6, 7, 8)),
    after: two(0, 0, 1, 2, 0, 0, 5, 6) },
  { name: 'paste at the bottom edge grows the song', before: two(0, 0, 0, 0), edit: (s) => s.paste(0, 0, clip(2, 1, 1, 2, 3, 4)), after: two(1, 2, 0, 0, 3, 4, 0, 0) },
  { name: 'transpose up keeps flags and voice', before: two(0xc5, 0x41, 0, 0), edit: (s) => s.transpose(block(0, 0, 1, 2), 12), after: two(0xd1, 0x41, 0, 0) },
  { name: 'transpose stops at note 63', before: two(62, 0, 63, 0), edit: (s) => s.transpose(block(0, 0, 1, 2), 1), after: two(63, 0, 63, 0) },
  { name: 'transpose stops at note 1', before: two(1, 0, 2, 0), edit: (s) => s.transpose(block(0, 0, 1, 2), -1), after: two(1, 0, 1, 0) },
  { name: 'transpose an octave past 63 leaves the note', before: two(0x80 | 52, 0, 0x80 | 51, 0), edit: (s) => s.transpose(block(0, 0, 1, 2), 12),
    after: two(0x80 | 52, 0, 0x80 | 63, 0) },
];

test('every edit of the song model gives its bytes, and undo and redo take them back and forth', () => {
  for (const c of cases) {
    const s = new Song(c.before);
    let changes = 0;
    s.onChange = () => (changes += 1);
    c.edit(s);
    expect(s.soundcode(), c.name).toEqual(c.after);
    expect(changes, c.name).toBe(1);
    s.undo();
    expect(s.soundcode(), `${c.name}, undone`).toEqual(c.before);
    s.redo();
    expect(s.soundcode(), `${c.name}, redone`).toEqual(c.after);
  }
});

test('an edit that changes nothing is no undo step', () => {
  const s = new Song(two(1, 2, 3, 4));
  s.setField(0, 0, 'decay', 0);
  s.transpose(block(0, 0, 1, 2), 70);
  expect(s.canUndo()).toBe(false);
});

test('another song in place is one undo step, with its title', () => {
  const s = new Song(two(1, 2, 3, 4), 'first', 1);
  s.enterNote(0, 0, 5);
  s.replace(bytes(1, [0, 0, 0]), 'second', 2);
  expect([s.title, s.keptAs, s.channels]).toEqual(['second', 2, 1]);
  s.undo();
  expect([s.title, s.keptAs, s.soundcode()]).toEqual(['first', 1, two(5, 2, 3, 4)]);
  s.setTitle('renamed');
  s.undo();
  expect(s.title).toBe('first');
  s.reset(two(), 'fresh', 3);
  expect(s.canUndo()).toBe(false);
});

test('the undo steps keep within their memory cap, dropping the oldest', () => {
  // Songs of 4 MB: the cap holds 16 of them.
  const big = new Uint8Array(4 * 1024 * 1024);
  big[1] = 0;
  const s = new Song(big);
  for (let i = 0; i < 20; ++i) s.setField(i, 0, 'note', 1 + i);
  const held = Math.floor(undoLimit / big.length);
  expect(s.undoDepth).toBe(held);
  let undone = 0;
  while (s.canUndo()) {
    s.undo();
    undone += 1;
  }
  expect(undone).toBe(held);
  // The oldest state kept is the one after the first 20 - held edits.
  expect(s.field(20 - held - 1, 0, 'note')).toBe(20 - held);
  expect(s.field(20 - held, 0, 'note')).toBe(0);
  // Many small edits: at most 1000 steps.
  const small = new Song(two(0, 0));
  for (let i = 0; i < 1200; ++i) small.setField(0, 0, 'note', 1 + (i % 60));
  expect(small.undoDepth).toBe(1000);
});

test('mute and solo: which channels the player leaves out', () => {
  const table: { muted: boolean[]; solo: boolean[]; silenced: boolean[] }[] = [
    { muted: [], solo: [], silenced: [false, false, false] },
    { muted: [false, true], solo: [], silenced: [false, true, false] },
    { muted: [], solo: [false, true], silenced: [true, false, true] },
    { muted: [false, true], solo: [false, true, true], silenced: [true, false, false] },
  ];
  for (const t of table) {
    const e = new Editor(new Song(three()));
    e.muted = t.muted;
    e.solo = t.solo;
    expect(e.silenced(), JSON.stringify(t)).toEqual(t.silenced);
  }
});

test('the cursor moves, selects and stays in the song', () => {
  const e = new Editor(new Song(two(0, 0, 0, 0, 0, 0, 0, 0)));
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
