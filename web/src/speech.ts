// The grid's texts, shown and heard: a cell and a channel's heading as the
// grid shows them, and what a screen reader hears, tersely and note first:
// a cell ("C-4 R... 3F", "rest", "hold"), then its row as the grid numbers
// it and its channel as its heading names it; the field under the cursor
// where it is not the note; the whole row, the song's position, and what
// an edit, an undo or a redo changed. Texts only: the live region that says
// them is announcer.ts. No page here: it runs in node for its tests.

import type { Cursor, Editor } from './editor.js';
import { counterResetMask, decayMask, glideMask, impulseMask, noteMask, resonanceMask } from './layout.js';
import { type Field, HOLD, type Place, type Song, cellNote, cellVoice, noteName } from './song.js';
import type { SongInstrument, SongStructure } from './engine.js';

// Full: the cell, row and channel at each move; note: the cell only.
export type Verbosity = 'full' | 'note';

const hex2 = (v: number) => v.toString(16).toUpperCase().padStart(2, '0');

// A pattern cell as the grid shows it: "C-3 RDGI 3F", "--- .... 00" for the
// rest, "... .... .." for a hold.
export function formatCell(cell: number): string {
  if (cell === HOLD) return '... .... ..';
  const n = cellNote(cell), v = cellVoice(cell);
  const flag = (byte: number, mask: number, letter: string) => (byte & mask ? letter : '.');
  return `${noteName(n & noteMask)} ${flag(n, counterResetMask, 'R')}${flag(n, decayMask, 'D')}${flag(v, glideMask, 'G')}${flag(v, impulseMask, 'I')} ${hex2(v & resonanceMask)}`;
}

// A cell in words: the grid's text, "hold" for a hold and "rest" for a
// rest (with its flags and resonance where a rest has any).
export function cellWords(cell: number | null): string {
  if (cell === null) return 'nothing';
  if (cell === HOLD) return 'hold';
  const text = formatCell(cell);
  if ((cellNote(cell) & noteMask) !== 0) return text;
  const rest = text.slice(4);
  return rest === '.... 00' ? 'rest' : `rest ${rest}`;
}

const fieldNames: Record<Exclude<Field, 'note' | 'resonance'>, string> = { reset: 'reset', decay: 'decay', glide: 'glide', wave: 'impulse' };

// The cursor's field of a cell in words: "decay on", "resonance 3F"; the
// note field is the cell itself.
export function fieldWords(song: Song, row: number, channel: number, field: Field): string {
  if (field === 'note') return cellWords(song.cell(row, channel));
  if (song.cell(row, channel) === HOLD) return `${field === 'resonance' ? 'resonance' : fieldNames[field]} of a hold`;
  const value = song.field(row, channel, field);
  return field === 'resonance' ? `resonance ${hex2(value)}` : `${fieldNames[field]} ${value ? 'on' : 'off'}`;
}

// A cell's width in characters, as the grid draws it.
export const cellChars = 12;

// A channel's heading: its number, its part's name (cut to fit) and its
// listening state, "2 bass muted", over its echo "d3 f140 m90".
export function channelHeading(song: Song, editor: Editor, c: number): [string, string] {
  const h = song.channel(c);
  const state = editor.solo[c] ? ' solo' : editor.muted[c] ? ' muted' : '';
  const room = cellChars - String(c + 1).length - state.length - 1;
  const name = [...song.part(c).name];
  const shown = name.length === 0 || room <= 0 ? '' : ` ${name.length > room ? `${name.slice(0, room - 1).join('')}…` : name.join('')}`;
  return [`${c + 1}${shown}${state}`, `d${h.delay} f${h.feedback} m${h.mix}`];
}

// A channel as its heading names it: "channel 2", "channel 2 muted".
export function channelWords(song: Song, editor: Editor, channel: number): string {
  return `channel ${channelHeading(song, editor, channel)[0]}`;
}

// Where the cursor was when last said: the cell, and the pattern and
// position (said again only when they change).
export interface Said {
  row: number;
  channel: number;
  field: Field;
  position: number;
  pattern: number;
}

export function said(song: Song, cursor: Cursor): Said {
  const at = song.placeOf(cursor.row);
  return { row: cursor.row, channel: cursor.channel, field: cursor.field, position: at?.position ?? -1, pattern: at?.pattern ?? -1 };
}

const placeWords = (song: Song, at: Place) => `pattern ${song.patterns[at.pattern]!.name}, position ${at.position}`;

// What a move says: within a cell only its field; onto another cell the
// cell (the field first where it is not the note), its row and channel,
// and the pattern and position where they changed.
export function moveWords(song: Song, editor: Editor, before: Said | null, verbosity: Verbosity): string {
  const c = editor.cursor, at = song.placeOf(c.row);
  if (!at) return 'no rows';
  const field = fieldWords(song, c.row, c.channel, c.field);
  const sameCell = before !== null && before.row === c.row && before.channel === c.channel;
  if (sameCell || verbosity === 'note') return field;
  const cell = cellWords(song.cell(c.row, c.channel));
  const parts = [c.field === 'note' ? cell : `${field}, ${cell}`, `row ${at.row}`, channelWords(song, editor, c.channel)];
  if (before === null || before.position !== at.position || before.pattern !== at.pattern) parts.push(placeWords(song, at));
  return parts.join(', ');
}

// The whole row under the cursor, channel by channel.
export function rowWords(song: Song, editor: Editor): string {
  const row = editor.cursor.row, at = song.placeOf(row);
  if (!at) return 'no rows';
  const cells = Array.from({ length: song.channels }, (_, c) => `${c + 1} ${cellWords(song.cell(row, c))}`);
  return `row ${at.row}: ${cells.join('; ')}`;
}

// The song's position: the cursor's pattern, position and row, and what
// is playing.
export function positionWords(song: Song, editor: Editor, playingRow: number | null): string {
  const at = song.placeOf(editor.cursor.row);
  if (!at) return 'no rows';
  const p = song.patterns[at.pattern]!;
  let text = `pattern ${p.name}, position ${at.position} of ${song.order.length}, row ${at.row} of ${p.rows}, ${channelWords(song, editor, editor.cursor.channel)}`;
  const heard = playingRow === null ? null : song.placeOf(playingRow);
  text += heard ? `; playing pattern ${song.patterns[heard.pattern]!.name}, position ${heard.position}, row ${heard.row}` : '; stopped';
  return text;
}

// An instrument as its row of the palette has it: "instrument 2 bass:
// reset, decay, resonance 28" (the flags that are on).
function instrumentWords(i: SongInstrument): string {
  const flags = [i.reset ? 'reset' : '', i.decay ? 'decay' : '', i.impulse ? 'impulse' : ''].filter((f) => f !== '');
  return `instrument ${i.number}${i.name ? ` ${i.name}` : ''}: ${[...flags, `resonance ${hex2(i.resonance)}`].join(', ')}`;
}

// The instruments changed: the one added, removed or edited, or (where
// more changed at once) the list.
function instrumentChangeWords(before: SongInstrument[], after: SongInstrument[]): string {
  const same = (a: SongInstrument, b: SongInstrument | undefined) => b !== undefined && JSON.stringify(a) === JSON.stringify(b);
  const added = after.filter((i) => !before.some((b) => b.number === i.number));
  const removed = before.filter((i) => !after.some((a) => a.number === i.number));
  const edited = after.filter((i) => !same(i, before.find((b) => b.number === i.number)) && !added.includes(i));
  if (added.length + removed.length + edited.length === 1) {
    if (added[0]) return `${instrumentWords(added[0])}, added`;
    if (removed[0]) return `instrument ${removed[0].number}${removed[0].name ? ` ${removed[0].name}` : ''} removed`;
    return instrumentWords(edited[0]!);
  }
  return `the instruments: ${after.map((i) => `${i.number} ${i.name}`).join(', ') || 'none'}`;
}

// What a change of the song brought: compared field by field, cells last.
// For one cell its new content, and where it is (row, channel, and the
// pattern unless it is the cursor's) when `where` is set; for more, how
// many cells of which pattern.
export function changeWords(before: SongStructure, after: SongStructure, cursorPattern: number, where: boolean): string {
  if (before.title !== after.title) return `title ${after.title}`;
  if (before.tempo !== after.tempo) return `tempo ${after.tempo === 0 ? 138 : after.tempo}`;
  if (before.channels !== after.channels) return `${after.channels} channel${after.channels === 1 ? '' : 's'}`;
  const echo = after.echoes.findIndex((e, c) => {
    const b = before.echoes[c];
    return !b || b.delay !== e.delay || b.feedback !== e.feedback || b.mix !== e.mix;
  });
  if (echo >= 0) {
    const e = after.echoes[echo]!;
    return `channel ${echo + 1} echo: delay ${e.delay}, feedback ${e.feedback}, mix ${e.mix}`;
  }
  if (JSON.stringify(before.instruments) !== JSON.stringify(after.instruments)) return instrumentChangeWords(before.instruments, after.instruments);
  const part = after.parts.findIndex((p, c) => {
    const b = before.parts[c];
    return !b || b.name !== p.name || b.instrument !== p.instrument;
  });
  if (part >= 0) {
    const p = after.parts[part]!, i = after.instruments.find((x) => x.number === p.instrument);
    return `channel ${part + 1} part: ${p.name || 'no name'}, instrument ${i ? `${i.number} ${i.name}` : 'palette'}`;
  }
  if (before.patterns.length !== after.patterns.length || before.order.length !== after.order.length || before.order.some((p, i) => p !== after.order[i]))
    return `the order: ${after.order.length} position${after.order.length === 1 ? '' : 's'}, ${after.patterns.length} pattern${after.patterns.length === 1 ? '' : 's'}`;
  for (let p = 0; p < after.patterns.length; ++p) {
    const a = after.patterns[p]!, b = before.patterns[p]!;
    if (a === b) continue;
    if (a.name !== b.name) return `pattern ${b.name} named ${a.name}`;
    if (a.rows !== b.rows) return `pattern ${a.name}, ${a.rows} rows`;
    let count = 0, first = -1;
    for (let i = 0; i < a.cells.length; ++i)
      if (a.cells[i] !== b.cells[i]) {
        count += 1;
        if (first < 0) first = i;
      }
    if (count === 0) continue;
    if (count > 1) return `${count} cells of pattern ${a.name}`;
    const row = Math.floor(first / after.channels), channel = first % after.channels;
    const cell = cellWords(a.cells[first]!);
    if (!where) return cell;
    return `${cell}, row ${row}, channel ${channel + 1}${p === cursorPattern ? '' : `, pattern ${a.name}`}`;
  }
  return 'no change';
}
