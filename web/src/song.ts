// The song being edited: the song file's structure (title, tempo, channels
// and their echoes, instruments, patterns and the order that plays them),
// with the soundcode it flattens to, made by the engine (the page never
// flattens by its own code).
//
// The grid shows the song as it plays: its rows are the flattened song's,
// position after position. Every cell edit changes the pattern under that
// row, so every position that plays the pattern changes with it. A pattern's
// cells are holds until something is typed: a hold sounds on what its
// channel played on the row before.
//
// Every edit is one undo step, order and instrument edits too, and so is
// putting another song in its place (new, open, demo, a recent song). The
// steps share what they did not change; they hold at most 1000 steps and
// 64 MB of changed cells, the oldest going first.
//
// Nothing here touches the page: the model runs in node as well.

import { HOLD, type SongEcho, type SongInstrument, type SongPart, type SongPattern, type SongStructure } from './engine.js';
import {
  channelCountFromByte,
  channelOffset,
  counterResetMask,
  feedbackOffset,
  mixOffset,
  decayMask,
  glideMask,
  headerSize,
  impulseMask,
  maxChannels,
  maxNote,
  maxResonance,
  maxRows,
  noteMask,
  pairOffset,
  pairSize,
  resonanceMask,
  tempoOffset,
  lastChannelIndexOffset,
} from './layout.js';

export { HOLD };
export const fields = ['note', 'reset', 'decay', 'glide', 'wave', 'resonance'] as const;
export type Field = (typeof fields)[number];

const noteNames = ['A-', 'A#', 'B-', 'C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#'];

// Note n is the semitone n - 1 above A-1 (note 1 A-1, 4 C-2, 16 C-3, 63 B-6);
// 0 is a rest.
export function noteName(note: number): string {
  if (note === 0) return '---';
  const semitone = note - 1;
  const octave = 1 + Math.floor((semitone + 9) / 12);
  return noteNames[semitone % 12]! + octave;
}

// A cell: HOLD, or note byte * 256 + voice byte.
export const cellOf = (note: number, voice: number) => (note << 8) | voice;
export const cellNote = (cell: number) => (cell >> 8) & 0xff;
export const cellVoice = (cell: number) => cell & 0xff;
// A cell that plays a note of its own (not a hold, not a rest).
export const isNote = (cell: number) => cell !== HOLD && (cellNote(cell) & noteMask) !== 0;

export interface ChannelHeader {
  delay: number;     // 16ths
  feedback: number;  // 0..255
  mix: number;       // 0..255
}

// The most the undo steps may hold (bytes of changed cells), and in steps.
export const undoLimit = 64 * 1024 * 1024;
export const undoSteps = 1000;
// Rows of a new pattern.
export const newPatternRows = 64;

export interface Block {
  row: number;       // a row of the flattened song
  channel: number;
  rows: number;
  channels: number;
}

// A copied block: rows x channels of cells (holds included).
export interface Clip {
  rows: number;
  channels: number;
  cells: Int32Array;
}

// Where a row of the flattened song comes from.
export interface Place {
  position: number;  // in the order
  pattern: number;   // index into patterns
  row: number;       // in that pattern
  start: number;     // the position's first row in the flattened song
}

// A new channel's echo and part: none.
const noEcho = (): SongEcho => ({ delay: 0, feedback: 0, mix: 0, comments: [] });
const noPart = (): SongPart => ({ instrument: 0, name: '', comments: [] });

// A new pattern of holds.
const holdPattern = (name: string, rows: number, channels: number): SongPattern =>
  ({ name, rows, cells: new Int32Array(rows * channels).fill(HOLD), comments: [], rowComments: [] });

// The song with the comments of rows and order positions that are no
// longer there left out, so that an edit that shortens a pattern or the
// order keeps it a song (the patterns it changes are copies).
function withoutLostComments(s: SongStructure): SongStructure {
  const patterns = s.patterns.map((p) =>
    p.rowComments.some((c) => c.at >= p.rows) ? { ...p, rowComments: p.rowComments.filter((c) => c.at < p.rows) } : p);
  const orderComments = s.orderComments.filter((c) => c.at < s.order.length);
  return { ...s, patterns, orderComments };
}

// The song a page starts with: four channels, one pattern of holds, and a
// few instruments to type with.
export function newSong(): SongStructure {
  return {
    title: 'untitled',
    author: '',
    tempo: 120,
    channels: 4,
    echoes: Array.from({ length: 4 }, noEcho),
    parts: Array.from({ length: 4 }, noPart),
    check: null,
    instruments: [
      { number: 1, reset: true, decay: false, impulse: false, resonance: 0, name: 'lead', comments: [] },
      { number: 2, reset: true, decay: false, impulse: false, resonance: 0x28, name: 'bass', comments: [] },
      { number: 3, reset: true, decay: false, impulse: true, resonance: maxResonance, name: 'kick', comments: [] },
      { number: 4, reset: true, decay: true, impulse: true, resonance: 0x08, name: 'hat', comments: [] },
    ],
    patterns: [holdPattern('A', newPatternRows, 4)],
    order: [0],
    orderComments: [],
    comments: { title: [], author: [], tempo: [], channels: [], end: [] },
  };
}

// What changed the song: an edit (another song put in place included), an
// undo or redo, or a reset (a song opened with no undo steps).
export type SongChange = 'edit' | 'undo' | 'redo' | 'reset';
export type SongListener = (change: SongChange) => void;

// The engine's part: the soundcode a structure flattens to.
export type Flatten = (song: SongStructure) => Uint8Array;

interface State {
  song: SongStructure;
  keptAs: number;
}

// A copy that shares the patterns (each edit copies what it changes).
const shallow = (s: SongStructure): SongStructure => ({
  ...s,
  echoes: s.echoes.map((e) => ({ ...e })),
  parts: s.parts.map((p) => ({ ...p })),
  instruments: s.instruments.map((i) => ({ ...i })),
  patterns: [...s.patterns],
  order: [...s.order],
});

export class Song {
  private state: State;
  private undoStack: { state: State; bytes: number }[] = [];
  private redoStack: { state: State; bytes: number }[] = [];
  private undoBytes = 0;
  private flat: Uint8Array;
  private starts: number[] = [];  // each position's first row
  // Called after every change, in the order they were added.
  readonly onChange: SongListener[] = [];

  constructor(private readonly flatten: Flatten, song: SongStructure = newSong(), keptAs = 0) {
    this.state = { song, keptAs };
    this.flat = flatten(song);
    this.place();
  }

  // Counts the changes, so that views redraw only when the song changed.
  version = 0;

  private place(): void {
    this.version += 1;
    let at = 0;
    this.starts = this.state.song.order.map((p) => {
      const start = at;
      at += this.state.song.patterns[p]!.rows;
      return start;
    });
    this.totalRows = at;
  }

  totalRows = 0;

  get structure(): SongStructure {
    return this.state.song;
  }
  get title(): string {
    return this.state.song.title;
  }
  // The song's entry in the list of recent songs.
  get keptAs(): number {
    return this.state.keptAs;
  }
  get tempoByte(): number {
    return this.state.song.tempo;
  }
  get channels(): number {
    return this.state.song.channels;
  }
  // Rows of the flattened song.
  get rows(): number {
    return this.totalRows;
  }
  get patterns(): readonly SongPattern[] {
    return this.state.song.patterns;
  }
  get order(): readonly number[] {
    return this.state.song.order;
  }
  get instruments(): readonly SongInstrument[] {
    return this.state.song.instruments;
  }

  // The flattened song, as the engine plays it.
  soundcode(): Uint8Array {
    return this.flat.slice();
  }
  get size(): number {
    return this.flat.length;
  }

  channel(c: number): ChannelHeader {
    return { ...this.state.song.echoes[c]! };
  }

  // Where a flattened row comes from; null past the end.
  placeOf(row: number): Place | null {
    if (row < 0 || row >= this.totalRows) return null;
    let low = 0, high = this.starts.length - 1;
    while (low < high) {
      const mid = (low + high + 1) >> 1;
      if (this.starts[mid]! <= row) low = mid;
      else high = mid - 1;
    }
    const start = this.starts[low]!;
    return { position: low, pattern: this.state.song.order[low]!, row: row - start, start };
  }

  // The first flattened row of a position.
  startOf(position: number): number {
    return this.starts[position] ?? this.totalRows;
  }

  // How many positions play each pattern.
  plays(): number[] {
    const counts = this.state.song.patterns.map(() => 0);
    for (const p of this.state.song.order) counts[p] = (counts[p] ?? 0) + 1;
    return counts;
  }

  // The positions that play a pattern.
  positionsOf(pattern: number): number[] {
    return this.state.song.order.flatMap((p, i) => (p === pattern ? [i] : []));
  }

  // The pattern cell under a flattened row (HOLD included); null past it.
  cell(row: number, channel: number): number | null {
    const at = this.placeOf(row);
    if (!at || channel < 0 || channel >= this.channels) return null;
    return this.state.song.patterns[at.pattern]!.cells[at.row * this.channels + channel]!;
  }

  // The pair the flattened song plays at a cell, or null past the end.
  pair(row: number, channel: number): [number, number] | null {
    if (row < 0 || row >= this.totalRows || channel < 0 || channel >= this.channels) return null;
    const at = pairOffset(this.channels, row, channel);
    return [this.flat[at]!, this.flat[at + 1]!];
  }

  // A field's value as played at a cell: the note (0..63), a flag (0 or 1)
  // or the resonance (0..63).
  field(row: number, channel: number, field: Field): number {
    const [n, v] = this.pair(row, channel) ?? [0, 0];
    switch (field) {
      case 'note': return n & noteMask;
      case 'reset': return n & counterResetMask ? 1 : 0;
      case 'decay': return n & decayMask ? 1 : 0;
      case 'glide': return v & glideMask ? 1 : 0;
      case 'wave': return v & impulseMask ? 1 : 0;
      case 'resonance': return v & resonanceMask;
    }
  }

  // --- Undo. ---

  private commit(song: SongStructure, keptAs = this.state.keptAs, changedCells = 0): void {
    song = withoutLostComments(song);
    const flat = this.flatten(song);  // throws where the structure is no song: nothing changes
    const before = this.state;
    const bytes = changedCells * 4 + 256;
    this.undoStack.push({ state: before, bytes });
    this.undoBytes += bytes;
    while (this.undoStack.length > 1 && (this.undoStack.length > undoSteps || this.undoBytes > undoLimit))
      this.undoBytes -= this.undoStack.shift()!.bytes;
    this.redoStack = [];
    this.state = { song, keptAs };
    this.flat = flat;
    this.place();
    this.changed('edit');
  }

  private become(state: State, change: SongChange): void {
    this.state = state;
    this.flat = this.flatten(state.song);
    this.place();
    this.changed(change);
  }

  private changed(change: SongChange): void {
    for (const listener of this.onChange) listener(change);
  }

  get undoDepth(): number {
    return this.undoStack.length;
  }
  canUndo(): boolean {
    return this.undoStack.length > 0;
  }
  canRedo(): boolean {
    return this.redoStack.length > 0;
  }
  undo(): void {
    const step = this.undoStack.pop();
    if (!step) return;
    this.undoBytes -= step.bytes;
    this.redoStack.push({ state: this.state, bytes: step.bytes });
    this.become(step.state, 'undo');
  }
  redo(): void {
    const step = this.redoStack.pop();
    if (!step) return;
    this.undoStack.push({ state: this.state, bytes: step.bytes });
    this.undoBytes += step.bytes;
    this.become(step.state, 'redo');
  }

  // Starts afresh with a song and no undo steps (a page just opened).
  reset(song: SongStructure, keptAs: number): void {
    this.undoStack = [];
    this.redoStack = [];
    this.undoBytes = 0;
    this.become({ song, keptAs }, 'reset');
  }

  // --- Whole-song edits. ---

  // Another song in this one's place, as one undo step.
  replace(song: SongStructure, keptAs: number): void {
    this.commit(song, keptAs, song.patterns.reduce((n, p) => n + p.cells.length, 0));
  }

  setTitle(title: string): void {
    if (title === this.state.song.title) return;
    this.commit({ ...shallow(this.state.song), title });
  }

  setTempo(tempoByte: number): void {
    if ((tempoByte & 0xff) === this.state.song.tempo) return;
    this.commit({ ...shallow(this.state.song), tempo: tempoByte & 0xff });
  }

  setChannelHeader(channel: number, header: ChannelHeader): void {
    const s = shallow(this.state.song);
    const h = { delay: header.delay & 0xff, feedback: header.feedback & 0xff, mix: header.mix & 0xff };
    const old = s.echoes[channel]!;
    if (old.delay === h.delay && old.feedback === h.feedback && old.mix === h.mix) return;
    s.echoes[channel] = { ...old, ...h };
    this.commit(s);
  }

  // Channels 1..256 in every pattern; new ones come as holds with no echo,
  // removed ones take their cells with them. Returns the notes that went
  // with them.
  setChannelCount(count: number): number {
    count = Math.max(1, Math.min(maxChannels, Math.floor(count)));
    const s = shallow(this.state.song);
    const old = s.channels;
    if (count === old) return 0;
    s.channels = count;
    s.echoes = Array.from({ length: count }, (_, c) => s.echoes[c] ?? noEcho());
    s.parts = Array.from({ length: count }, (_, c) => s.parts[c] ?? noPart());
    let changed = 0, gone = 0;
    s.patterns = s.patterns.map((p) => {
      const cells = new Int32Array(p.rows * count).fill(HOLD);
      const kept = Math.min(old, count);
      for (let r = 0; r < p.rows; ++r) {
        cells.set(p.cells.subarray(r * old, r * old + kept), r * count);
        for (let c = kept; c < old; ++c) if (isNote(p.cells[r * old + c]!)) gone += 1;
      }
      changed += cells.length;
      return { ...p, cells };
    });
    this.commit(s, this.state.keptAs, changed);
    return gone;
  }

  // --- Pattern edits: cells of the pattern under a flattened row. ---

  // Changes the cells of the pattern under a row; change gets a copy of its
  // cells, the row inside it and the channel count, and returns the cells
  // (possibly of another row count) or null for no change.
  private editPattern(row: number, change: (cells: Int32Array, at: Place, channels: number) => Int32Array | null): void {
    const at = this.placeOf(row);
    if (!at) return;
    const s = shallow(this.state.song);
    const p = s.patterns[at.pattern]!;
    const cells = change(p.cells.slice(), at, s.channels);
    if (cells === null || (cells.length === p.cells.length && cells.every((v, i) => v === p.cells[i]))) return;
    s.patterns[at.pattern] = { ...p, rows: cells.length / s.channels, cells };
    this.commit(s, this.state.keptAs, cells.length);
  }

  // Sets a cell of the pattern under a row.
  setCell(row: number, channel: number, cell: number): void {
    this.editPattern(row, (cells, at, channels) => {
      cells[at.row * channels + channel] = cell;
      return cells;
    });
  }

  // Sets a field of a cell: a hold becomes the cell it plays, with the
  // field changed.
  setField(row: number, channel: number, field: Field, value: number): void {
    const [note, voice] = this.pair(row, channel) ?? [0, 0];
    const bit = (byte: number, mask: number) => (value ? byte | mask : byte & ~mask);
    let n = note, v = voice;
    switch (field) {
      case 'note': n = (note & ~noteMask) | (value & noteMask); break;
      case 'reset': n = bit(note, counterResetMask); break;
      case 'decay': n = bit(note, decayMask); break;
      case 'glide': v = bit(voice, glideMask); break;
      case 'wave': v = bit(voice, impulseMask); break;
      case 'resonance': v = (voice & ~resonanceMask) | (value & resonanceMask); break;
    }
    this.setCell(row, channel, cellOf(n, v));
  }

  // A note entered at a cell. On a hold or a rest it gets the instrument's
  // flags and resonance (without one: the counter reset, so that it has an
  // attack of its own); on a note only the note changes and the cell keeps
  // its flags and resonance. A rest (0) is the rest 00 00, which ends a
  // held note.
  enterNote(row: number, channel: number, note: number, instrument: SongInstrument | null = null): void {
    const cell = this.cell(row, channel);
    if (cell === null) return;
    if (note === 0) {
      this.setCell(row, channel, cellOf(0, 0));
      return;
    }
    const n = cell === HOLD ? 0 : cellNote(cell), v = cell === HOLD ? 0 : cellVoice(cell);
    if ((n & noteMask) !== 0) {
      this.setCell(row, channel, cellOf((n & ~noteMask) | (note & noteMask), v));
      return;
    }
    const i = instrument;
    const flags = i ? (i.reset ? counterResetMask : 0) | (i.decay ? decayMask : 0) : counterResetMask;
    const voice = i ? (i.impulse ? impulseMask : 0) | (i.resonance & resonanceMask) : v;
    this.setCell(row, channel, cellOf(flags | (note & noteMask), voice));
  }

  // Gives the instrument's flags and resonance to every note of a block.
  applyInstrument(block: Block, i: SongInstrument): void {
    this.editBlock(block, (cell) => {
      if (cell === HOLD || (cellNote(cell) & noteMask) === 0) return cell;
      const n = (cellNote(cell) & noteMask) | (i.reset ? counterResetMask : 0) | (i.decay ? decayMask : 0);
      return cellOf(n, (cellVoice(cell) & glideMask) | (i.impulse ? impulseMask : 0) | (i.resonance & resonanceMask));
    });
  }

  // Changes every cell of a block that lies in the cursor's pattern (the
  // block's first row's).
  private editBlock(block: Block, change: (cell: number) => number): void {
    this.editPattern(block.row, (cells, at, channels) => {
      const rows = Math.min(block.rows, cells.length / channels - at.row);
      for (let r = 0; r < rows; ++r)
        for (let c = block.channel; c < Math.min(channels, block.channel + block.channels); ++c) {
          const i = (at.row + r) * channels + c;
          cells[i] = change(cells[i]!);
        }
      return cells;
    });
  }

  // Turns a block back into holds.
  hold(block: Block): void {
    this.editBlock(block, () => HOLD);
  }

  // Clears a block to rests.
  clear(block: Block): void {
    this.editBlock(block, () => cellOf(0, 0));
  }

  copy(block: Block): Clip {
    const cells = new Int32Array(block.rows * block.channels).fill(HOLD);
    for (let r = 0; r < block.rows; ++r)
      for (let c = 0; c < block.channels; ++c) cells[r * block.channels + c] = this.cell(block.row + r, block.channel + c) ?? HOLD;
    return { rows: block.rows, channels: block.channels, cells };
  }

  // Pastes a clip with its top left at a cell; what falls beyond the last
  // channel or the pattern's last row is left out.
  paste(row: number, channel: number, clip: Clip): void {
    this.editPattern(row, (cells, at, channels) => {
      const rows = Math.min(clip.rows, cells.length / channels - at.row);
      for (let r = 0; r < rows; ++r)
        for (let c = 0; c < clip.channels && channel + c < channels; ++c)
          cells[(at.row + r) * channels + channel + c] = clip.cells[r * clip.channels + c]!;
      return cells;
    });
  }

  // Moves the notes of a block by semitones; holds and rests stay and a note
  // that would leave 1..63 stays where it is.
  transpose(block: Block, semitones: number): void {
    this.editBlock(block, (cell) => {
      if (cell === HOLD) return cell;
      const n = cellNote(cell), moved = (n & noteMask) + semitones;
      if ((n & noteMask) === 0 || moved < 1 || moved > maxNote) return cell;
      return cellOf((n & ~noteMask) | moved, cellVoice(cell));
    });
  }

  // Inserts count rows of holds before a row of its pattern: on every
  // channel, the pattern growing by that many rows; or on the channels of a
  // span only, their cells moving down (the pattern grows only where a cell
  // other than a hold would fall off its end).
  insertRows(row: number, count: number, span: { channel: number; channels: number } | null = null): void {
    this.editPattern(row, (cells, at, channels) => {
      const rows = cells.length / channels;
      count = Math.min(count, maxRows - rows);
      if (count <= 0) return null;
      const all = span === null || (span.channel === 0 && span.channels >= channels);
      const first = all ? 0 : span.channel, last = all ? channels : Math.min(channels, span.channel + span.channels);
      let grow = all ? count : 0;
      if (!all)
        for (let r = Math.max(at.row, rows - count); r < rows; ++r)
          for (let c = first; c < last; ++c) if (cells[r * channels + c] !== HOLD) grow = Math.max(grow, r + count - rows + 1);
      const out = new Int32Array((rows + grow) * channels).fill(HOLD);
      for (let r = 0; r < rows + grow; ++r)
        for (let c = 0; c < channels; ++c) {
          const moved = c >= first && c < last;
          const from = moved ? (r >= at.row + count ? r - count : r < at.row ? r : -1) : r < rows ? r : -1;
          if (from >= 0 && from < rows) out[r * channels + c] = cells[from * channels + c]!;
        }
      return out;
    });
  }

  // Deletes count rows from a row of its pattern: on every channel, the
  // pattern shrinking (to one row at least); or on the channels of a span
  // only, the cells below moving up and holds coming in at the end.
  deleteRows(row: number, count: number, span: { channel: number; channels: number } | null = null): void {
    this.editPattern(row, (cells, at, channels) => {
      const rows = cells.length / channels;
      const all = span === null || (span.channel === 0 && span.channels >= channels);
      count = Math.max(0, Math.min(count, rows - at.row, all ? rows - 1 : rows));
      if (count === 0) return null;
      if (all) {
        const out = new Int32Array((rows - count) * channels);
        out.set(cells.subarray(0, at.row * channels));
        out.set(cells.subarray((at.row + count) * channels), at.row * channels);
        return out;
      }
      for (let r = at.row; r < rows; ++r)
        for (let c = span.channel; c < Math.min(channels, span.channel + span.channels); ++c)
          cells[r * channels + c] = r + count < rows ? cells[(r + count) * channels + c]! : HOLD;
      return cells;
    });
  }

  // A pattern's length, 1..65536 rows: new rows are holds. Returns the
  // notes cut off its end.
  setPatternLength(pattern: number, rows: number): number {
    rows = Math.max(1, Math.min(maxRows, Math.floor(rows)));
    const s = shallow(this.state.song);
    const p = s.patterns[pattern]!;
    if (rows === p.rows) return 0;
    const cells = new Int32Array(rows * s.channels).fill(HOLD);
    cells.set(p.cells.subarray(0, Math.min(p.cells.length, cells.length)));
    let cut = 0;
    for (let i = cells.length; i < p.cells.length; ++i) if (isNote(p.cells[i]!)) cut += 1;
    s.patterns[pattern] = { ...p, rows, cells };
    this.commit(s, this.state.keptAs, cells.length);
    return cut;
  }

  // --- The order and the patterns. ---

  // A pattern name not taken yet: A, B, ..., Z, AA, ...
  freeName(): string {
    const taken = new Set(this.state.song.patterns.map((p) => p.name));
    for (let i = 0; ; ++i) {
      let name = '';
      for (let n = i; ; n = Math.floor(n / 26) - 1) {
        name = String.fromCharCode(65 + (n % 26)) + name;
        if (n < 26) break;
      }
      if (!taken.has(name)) return name;
    }
  }

  // A new pattern of holds (as long as the one at position, or 64 rows),
  // played at the position after it.
  addPattern(position: number): void {
    const s = shallow(this.state.song);
    const rows = s.patterns[s.order[position] ?? -1]?.rows ?? newPatternRows;
    s.patterns.push(holdPattern(this.freeName(), rows, s.channels));
    s.order.splice(Math.min(position + 1, s.order.length), 0, s.patterns.length - 1);
    this.commit(s, this.state.keptAs, rows * s.channels);
  }

  // A copy of the pattern at position, played right after it.
  duplicatePattern(position: number): void {
    const s = shallow(this.state.song);
    const p = s.patterns[s.order[position]!]!;
    s.patterns.push({ ...p, name: this.freeName(), cells: p.cells.slice() });
    s.order.splice(position + 1, 0, s.patterns.length - 1);
    this.commit(s, this.state.keptAs, p.cells.length);
  }

  // The position plays another (existing) pattern.
  usePattern(position: number, pattern: number): void {
    if (this.state.song.order[position] === pattern || !this.state.song.patterns[pattern]) return;
    const s = shallow(this.state.song);
    s.order[position] = pattern;
    this.commit(s);
  }

  // Plays an existing pattern once more, after position.
  insertPosition(position: number, pattern: number): void {
    if (!this.state.song.patterns[pattern]) return;
    const s = shallow(this.state.song);
    s.order.splice(Math.min(position + 1, s.order.length), 0, pattern);
    this.commit(s);
  }

  // Removes a position (its pattern stays, for use elsewhere); the last
  // position stays.
  removePosition(position: number): void {
    if (this.state.song.order.length <= 1) return;
    const s = shallow(this.state.song);
    s.order.splice(position, 1);
    this.commit(s);
  }

  // Moves a position up (-1) or down (+1) the order.
  movePosition(position: number, delta: number): void {
    const to = position + delta;
    const order = this.state.song.order;
    if (to < 0 || to >= order.length || position < 0 || position >= order.length) return;
    const s = shallow(this.state.song);
    [s.order[position], s.order[to]] = [s.order[to]!, s.order[position]!];
    this.commit(s);
  }

  // Renames a pattern; the engine's check refuses a name that is no
  // pattern name or is taken (the error says which).
  renamePattern(pattern: number, name: string): void {
    if (this.state.song.patterns[pattern]?.name === name) return;
    if (this.state.song.patterns.some((p) => p.name === name)) throw new Error(`a pattern is named ${name} already`);
    const s = shallow(this.state.song);
    s.patterns[pattern] = { ...s.patterns[pattern]!, name };
    this.commit(s);
  }

  // The position gets a copy of its pattern of its own.
  makeUnique(position: number): void {
    const pattern = this.state.song.order[position];
    if (pattern === undefined || this.positionsOf(pattern).length < 2) return;
    const s = shallow(this.state.song);
    const p = s.patterns[pattern]!;
    s.patterns.push({ ...p, name: this.freeName(), cells: p.cells.slice() });
    s.order[position] = s.patterns.length - 1;
    this.commit(s, this.state.keptAs, p.cells.length);
  }

  // --- Instruments. ---

  instrument(number: number): SongInstrument | null {
    return this.state.song.instruments.find((i) => i.number === number) ?? null;
  }

  // Sets (or adds) an instrument.
  setInstrument(instrument: SongInstrument): void {
    const s = shallow(this.state.song);
    const at = s.instruments.findIndex((i) => i.number === instrument.number);
    if (at >= 0) {
      const old = s.instruments[at]!;
      if (JSON.stringify(old) === JSON.stringify(instrument)) return;
      s.instruments[at] = { ...instrument };
    } else {
      s.instruments.push({ ...instrument });
      s.instruments.sort((a, b) => a.number - b.number);
    }
    this.commit(s);
  }

  removeInstrument(number: number): void {
    if (!this.instrument(number)) return;
    const s = shallow(this.state.song);
    s.instruments = s.instruments.filter((i) => i.number !== number);
    s.parts = s.parts.map((p) => (p.instrument === number ? { ...p, instrument: 0 } : p));
    this.commit(s);
  }
}

// The structure of soundcode that is one pattern of the very cells, for
// callers that have bytes of whole rows and want them as they are (no
// holds found).
export function asOnePattern(bytes: Uint8Array): SongStructure {
  const channels = channelCountFromByte(bytes[lastChannelIndexOffset]!);
  const rows = Math.floor((bytes.length - headerSize(channels)) / (pairSize * channels));
  const cells = new Int32Array(rows * channels);
  for (let i = 0; i < cells.length; ++i) {
    const at = pairOffset(channels, 0, 0) + pairSize * i;
    cells[i] = cellOf(bytes[at]!, bytes[at + 1]!);
  }
  const echoes = Array.from({ length: channels }, (_, c) => {
    const at = channelOffset(c);
    return { delay: bytes[at]!, feedback: bytes[at + feedbackOffset]!, mix: bytes[at + mixOffset]!, comments: [] };
  });
  return {
    title: 'untitled', author: '', tempo: bytes[tempoOffset]!, channels, echoes, parts: Array.from({ length: channels }, noPart),
    check: null, instruments: [], patterns: rows > 0 ? [{ name: 'A', rows, cells, comments: [], rowComments: [] }] : [],
    order: rows > 0 ? [0] : [], orderComments: [], comments: { title: [], author: [], tempo: [], channels: [], end: [] },
  };
}
