// The song being edited: the soundcode bytes themselves, so that loading and
// saving never lose a bit (a note or resonance whose high bits came from a
// score text stays as it is, and so does a last row that stops part-way),
// with its title and the entry it keeps in the browser's recent list.
//
// Every edit is one undo step, and so is putting another song in its place
// (new, open, demo, a recent song): undo brings the earlier song back.
// The undo steps hold at most 1000 songs and 64 MB of bytes; the oldest go
// first.
//
// Nothing here touches the page: the model runs in node as well.

import {
  channelOffset,
  counterResetMask,
  decayMask,
  feedbackOffset,
  glideMask,
  headerSize,
  impulseMask,
  lastChannelIndexOffset,
  maxChannels,
  maxNote,
  maxRows,
  mixOffset,
  noteMask,
  pairOffset,
  pairSize,
  resonanceMask,
  songSize,
  tempoOffset,
} from './layout.js';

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

export interface ChannelHeader {
  delay: number;     // 16ths
  feedback: number;  // 0..255
  mix: number;       // 0..255
}

// The most the undo steps may hold, in bytes of song, and in steps.
export const undoLimit = 64 * 1024 * 1024;
export const undoSteps = 1000;

export interface Block {
  row: number;
  channel: number;
  rows: number;
  channels: number;
}

// A copied block: rows x channels of pairs, absent cells as rests.
export interface Clip {
  rows: number;
  channels: number;
  pairs: Uint8Array;
}

// What one undo step brings back.
interface State {
  bytes: Uint8Array;
  title: string;
  keptAs: number;
}

const sameBytes = (a: Uint8Array, b: Uint8Array) => a.length === b.length && a.every((v, i) => v === b[i]);

export class Song {
  private state: State;
  private undoStack: State[] = [];
  private redoStack: State[] = [];
  private undoBytes = 0;  // what the undo steps hold, kept below undoLimit
  // Called after every change.
  onChange: ((song: Song) => void) | null = null;

  // bytes must be a whole song (a complete header and whole pairs): the
  // engine checks that before a song is loaded.
  constructor(bytes: Uint8Array, title = 'untitled', keptAs = 0) {
    this.state = { bytes: bytes.slice(), title, keptAs };
  }

  static emptyBytes(rows = 64, channels = 4, tempo = 120): Uint8Array {
    const b = new Uint8Array(songSize(channels, rows));
    b[tempoOffset] = tempo;
    b[lastChannelIndexOffset] = channels - 1;
    return b;
  }

  static empty(rows = 64, channels = 4, tempo = 120): Song {
    return new Song(Song.emptyBytes(rows, channels, tempo));
  }

  soundcode(): Uint8Array {
    return this.state.bytes.slice();
  }

  get title(): string {
    return this.state.title;
  }
  // The song's entry in the list of recent songs.
  get keptAs(): number {
    return this.state.keptAs;
  }
  get tempoByte(): number {
    return this.state.bytes[tempoOffset]!;
  }
  get channels(): number {
    return this.state.bytes[lastChannelIndexOffset]! + 1;
  }
  private get pairs(): number {
    return (this.state.bytes.length - headerSize(this.channels)) / pairSize;
  }
  // Rows, the last one possibly cut short.
  get rows(): number {
    return Math.ceil(this.pairs / this.channels);
  }
  get size(): number {
    return this.state.bytes.length;
  }

  channel(c: number): ChannelHeader {
    const b = this.state.bytes, at = channelOffset(c);
    return { delay: b[at]!, feedback: b[at + feedbackOffset]!, mix: b[at + mixOffset]! };
  }

  // The pair at a cell, or null where the file stops before it.
  pair(row: number, channel: number): [number, number] | null {
    if (channel < 0 || channel >= this.channels || row < 0) return null;
    const at = pairOffset(this.channels, row, channel);
    const b = this.state.bytes;
    if (at + 1 >= b.length) return null;
    return [b[at]!, b[at + 1]!];
  }

  // A field's value at a cell: the note (0..63), a flag (0 or 1) or the
  // resonance (0..63).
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

  private push(before: State): void {
    this.undoStack.push(before);
    this.undoBytes += before.bytes.length;
    // The oldest steps go first where a big song's steps fill the memory.
    while (this.undoStack.length > 1 && (this.undoStack.length > undoSteps || this.undoBytes > undoLimit))
      this.undoBytes -= this.undoStack.shift()!.bytes.length;
    this.redoStack = [];
  }

  private edit(change: (b: Uint8Array) => Uint8Array): void {
    const before = this.state;
    const after = change(before.bytes.slice());
    if (sameBytes(after, before.bytes)) return;
    this.push(before);
    this.state = { ...before, bytes: after };
    this.onChange?.(this);
  }

  // The undo steps held, for the memory cap's tests.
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
    const previous = this.undoStack.pop();
    if (!previous) return;
    this.undoBytes -= previous.bytes.length;
    this.redoStack.push(this.state);
    this.state = previous;
    this.onChange?.(this);
  }
  redo(): void {
    const next = this.redoStack.pop();
    if (!next) return;
    this.undoStack.push(this.state);
    this.undoBytes += this.state.bytes.length;
    this.state = next;
    this.onChange?.(this);
  }

  // Starts afresh with a song and no undo steps (a page just opened).
  reset(bytes: Uint8Array, title: string, keptAs: number): void {
    this.state = { bytes: bytes.slice(), title, keptAs };
    this.undoStack = [];
    this.redoStack = [];
    this.undoBytes = 0;
    this.onChange?.(this);
  }

  // --- Edits: each is one undo step. ---

  // Another song in this one's place (checked by the engine first).
  replace(bytes: Uint8Array, title: string, keptAs: number): void {
    this.push(this.state);
    this.state = { bytes: bytes.slice(), title, keptAs };
    this.onChange?.(this);
  }

  setTitle(title: string): void {
    if (title === this.state.title) return;
    this.push(this.state);
    this.state = { ...this.state, title };
    this.onChange?.(this);
  }

  // Sets a field of a cell (past the end of the song the song grows).
  setField(row: number, channel: number, field: Field, value: number): void {
    this.edit((b) => {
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
      return setPair(b, row, channel, n, v);
    });
  }

  // A note entered at a cell. On a rest it gets the counter reset, so that
  // it has an attack of its own; on a note only the note changes and the
  // cell keeps its flags and resonance. A rest (0) clears the whole cell.
  enterNote(row: number, channel: number, note: number): void {
    this.edit((b) => {
      const [n, v] = this.pair(row, channel) ?? [0, 0];
      if (note === 0) return setPair(b, row, channel, 0, 0);
      const flags = (n & noteMask) === 0 ? counterResetMask : n & ~noteMask;
      return setPair(b, row, channel, flags | (note & noteMask), v);
    });
  }

  setTempo(tempoByte: number): void {
    this.edit((b) => {
      b[tempoOffset] = tempoByte & 0xff;
      return b;
    });
  }

  setChannelHeader(channel: number, header: ChannelHeader): void {
    this.edit((b) => {
      const at = channelOffset(channel);
      b[at] = header.delay & 0xff;
      b[at + feedbackOffset] = header.feedback & 0xff;
      b[at + mixOffset] = header.mix & 0xff;
      return b;
    });
  }

  // Channels 1..256; new ones come silent with no echo, removed ones take
  // their cells with them.
  setChannelCount(count: number): void {
    count = Math.max(1, Math.min(maxChannels, Math.floor(count)));
    this.edit((b) => {
      const old = b[lastChannelIndexOffset]! + 1;
      const rows = this.rows;
      const out = new Uint8Array(songSize(count, rows));
      out[tempoOffset] = b[tempoOffset]!;
      out[lastChannelIndexOffset] = count - 1;
      const kept = Math.min(old, count);
      out.set(b.subarray(channelOffset(0), channelOffset(kept)), channelOffset(0));
      for (let r = 0; r < rows; ++r)
        for (let c = 0; c < kept; ++c) {
          const from = pairOffset(old, r, c);
          if (from + 1 >= b.length) continue;
          const to = pairOffset(count, r, c);
          out[to] = b[from]!;
          out[to + 1] = b[from + 1]!;
        }
      return out;
    });
  }

  setRowCount(rows: number): void {
    rows = Math.max(0, Math.min(maxRows, Math.floor(rows)));
    this.edit((b) => wholeRows(b, rows));
  }

  // Inserts count rest rows before row: on every channel, the song growing
  // by that many rows; or on the channels of a span only, their cells moving
  // down (the song grows only where a note would fall off its end).
  insertRows(row: number, count: number, span: { channel: number; channels: number } | null = null): void {
    const channels = this.channels;
    if (span === null || (span.channel === 0 && span.channels >= channels)) {
      this.edit((b) => {
        const w = wholeRows(b, this.rows);
        const at = pairOffset(channels, row, 0);
        const out = new Uint8Array(w.length + count * channels * pairSize);
        out.set(w.subarray(0, at));
        out.set(w.subarray(at), at + count * channels * pairSize);
        return out;
      });
      return;
    }
    this.edit((b) => {
      const rows = this.rows;
      const last = Math.min(channels, span.channel + span.channels);
      let grow = 0;
      for (let r = Math.max(row, rows - count); r < rows; ++r)
        for (let c = span.channel; c < last; ++c) {
          const p = this.pair(r, c);
          if (p && (p[0] !== 0 || p[1] !== 0)) grow = Math.max(grow, r + count - rows + 1);
        }
      let out = wholeRows(b, rows + grow);
      for (let r = rows + grow - 1; r >= row; --r)
        for (let c = span.channel; c < last; ++c) {
          const [n, v] = r - count >= row ? this.pair(r - count, c) ?? [0, 0] : [0, 0];
          out = setPair(out, r, c, n, v);
        }
      return out;
    });
  }

  // Deletes count rows from row: on every channel, the song shrinking; or on
  // the channels of a span only, the cells below moving up and rests coming
  // in at the end.
  deleteRows(row: number, count: number, span: { channel: number; channels: number } | null = null): void {
    const channels = this.channels, rows = this.rows;
    count = Math.max(0, Math.min(count, rows - row));
    if (span === null || (span.channel === 0 && span.channels >= channels)) {
      this.edit((b) => {
        const w = wholeRows(b, rows);
        const at = pairOffset(channels, row, 0);
        const out = new Uint8Array(w.length - count * channels * pairSize);
        out.set(w.subarray(0, at));
        out.set(w.subarray(at + count * channels * pairSize), at);
        return out;
      });
      return;
    }
    this.edit((b) => {
      const last = Math.min(channels, span.channel + span.channels);
      let out = b;
      for (let r = row; r < rows; ++r)
        for (let c = span.channel; c < last; ++c) {
          if (!this.pair(r, c)) continue;
          const [n, v] = this.pair(r + count, c) ?? [0, 0];
          out = setPair(out, r, c, n, v);
        }
      return out;
    });
  }

  copy(block: Block): Clip {
    const pairs = new Uint8Array(block.rows * block.channels * pairSize);
    for (let r = 0; r < block.rows; ++r)
      for (let c = 0; c < block.channels; ++c) {
        const p = this.pair(block.row + r, block.channel + c) ?? [0, 0];
        pairs.set(p, pairSize * (r * block.channels + c));
      }
    return { rows: block.rows, channels: block.channels, pairs };
  }

  // Clears a block to rests.
  clear(block: Block): void {
    this.edit((b) => {
      for (let r = 0; r < block.rows; ++r)
        for (let c = 0; c < block.channels; ++c)
          if (this.pair(block.row + r, block.channel + c)) b = setPair(b, block.row + r, block.channel + c, 0, 0);
      return b;
    });
  }

  // Pastes a clip with its top left at a cell; what falls beyond the last
  // channel is left out, rows past the end grow the song.
  paste(row: number, channel: number, clip: Clip): void {
    this.edit((b) => {
      for (let r = 0; r < clip.rows; ++r)
        for (let c = 0; c < clip.channels && channel + c < this.channels; ++c) {
          const at = pairSize * (r * clip.channels + c);
          b = setPair(b, row + r, channel + c, clip.pairs[at]!, clip.pairs[at + 1]!);
        }
      return b;
    });
  }

  // Moves the notes of a block by semitones; rests stay rests and a note
  // that would leave 1..63 stays where it is.
  transpose(block: Block, semitones: number): void {
    this.edit((b) => {
      for (let r = 0; r < block.rows; ++r)
        for (let c = 0; c < block.channels; ++c) {
          const p = this.pair(block.row + r, block.channel + c);
          if (!p || (p[0] & noteMask) === 0) continue;
          const moved = (p[0] & noteMask) + semitones;
          if (moved < 1 || moved > maxNote) continue;
          b = setPair(b, block.row + r, block.channel + c, (p[0] & ~noteMask) | moved, p[1]);
        }
      return b;
    });
  }
}

// The body laid out as whole rows (a short last row filled with rests).
function wholeRows(b: Uint8Array, rows: number): Uint8Array {
  const out = new Uint8Array(songSize(b[lastChannelIndexOffset]! + 1, rows));
  out.set(b.subarray(0, Math.min(b.length, out.length)));
  return out;
}

// Sets a cell's pair, growing the song to whole rows where it ends before.
function setPair(b: Uint8Array, row: number, channel: number, note: number, voice: number): Uint8Array {
  const channels = b[lastChannelIndexOffset]! + 1;
  const at = pairOffset(channels, row, channel);
  if (at + 1 >= b.length) b = wholeRows(b, row + 1);
  b[at] = note;
  b[at + 1] = voice;
  return b;
}
