// The song being edited: the soundcode bytes themselves, so that loading and
// saving never lose a bit (a note or resonance whose high bits came from a
// score text stays as it is, and so does a last row that stops part-way).
// Every edit is one undo step; undo and redo cover header edits too.
//
// Nothing here touches the page: the model runs in node as well.

export const fields = ['note', 'reset', 'decay', 'glide', 'wave', 'resonance'] as const;
export type Field = (typeof fields)[number];

const noteNames = ['A-', 'A#', 'B-', 'C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#'];

// Note n is the semitone n - 1 above A-1 (note 1 A-1, 4 C-2, 16 C-3, 63 B-6);
// 0 is a rest.
export function noteName(note: number): string {
  if (note === 0) return '---';
  const semitone = note - 1;
  const octave = 1 + Math.floor((semitone + 9) / 12);
  return noteNames[semitone % 12] + octave;
}

export interface ChannelHeader {
  delay: number;     // 16ths
  feedback: number;  // 0..255
  mix: number;       // 0..255
}

// The most the undo steps may hold, in bytes of song.
const undoLimit = 64 * 1024 * 1024;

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

export class Song {
  private bytes: Uint8Array;
  private undoStack: Uint8Array[] = [];
  private redoStack: Uint8Array[] = [];
  private undoBytes = 0;  // what the undo steps hold, kept below undoLimit
  // Called after every change, with the new bytes.
  onChange: ((song: Song) => void) | null = null;

  // bytes must be a whole song (a complete header and whole pairs): the
  // engine checks that before a song is loaded.
  constructor(bytes: Uint8Array) {
    this.bytes = bytes.slice();
  }

  static empty(rows = 64, channels = 4, tempo = 120): Song {
    const b = new Uint8Array(2 + 3 * channels + rows * channels * 2);
    b[0] = tempo;
    b[1] = channels - 1;
    return new Song(b);
  }

  soundcode(): Uint8Array {
    return this.bytes.slice();
  }

  get tempoByte(): number {
    return this.bytes[0];
  }
  get channels(): number {
    return this.bytes[1] + 1;
  }
  private get headerSize(): number {
    return 2 + 3 * this.channels;
  }
  private get pairs(): number {
    return (this.bytes.length - this.headerSize) / 2;
  }
  // Rows, the last one possibly cut short.
  get rows(): number {
    return Math.ceil(this.pairs / this.channels);
  }

  channel(c: number): ChannelHeader {
    const at = 2 + 3 * c;
    return { delay: this.bytes[at], feedback: this.bytes[at + 1], mix: this.bytes[at + 2] };
  }

  // The pair at a cell, or null where the file stops before it.
  pair(row: number, channel: number): [number, number] | null {
    const index = row * this.channels + channel;
    if (index >= this.pairs) return null;
    const at = this.headerSize + 2 * index;
    return [this.bytes[at], this.bytes[at + 1]];
  }

  // A field's value at a cell: the note (0..63), a flag (0 or 1) or the
  // resonance (0..63).
  field(row: number, channel: number, field: Field): number {
    const p = this.pair(row, channel) ?? [0, 0];
    switch (field) {
      case 'note': return p[0] & 0x3f;
      case 'reset': return (p[0] >> 7) & 1;
      case 'decay': return (p[0] >> 6) & 1;
      case 'glide': return (p[1] >> 7) & 1;
      case 'wave': return (p[1] >> 6) & 1;
      case 'resonance': return p[1] & 0x3f;
    }
  }

  // --- Edits: each is one undo step. ---

  private edit(change: (b: Uint8Array) => Uint8Array): void {
    const before = this.bytes;
    const after = change(before.slice());
    if (after.length === before.length && after.every((v, i) => v === before[i])) return;
    this.undoStack.push(before);
    this.undoBytes += before.length;
    // The oldest steps go first where a big song's steps fill the memory.
    while (this.undoStack.length > 1 && (this.undoStack.length > 1000 || this.undoBytes > undoLimit))
      this.undoBytes -= this.undoStack.shift()!.length;
    this.redoStack = [];
    this.bytes = after;
    this.onChange?.(this);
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
    this.undoBytes -= previous.length;
    this.redoStack.push(this.bytes);
    this.bytes = previous;
    this.onChange?.(this);
  }
  redo(): void {
    const next = this.redoStack.pop();
    if (!next) return;
    this.undoStack.push(this.bytes);
    this.undoBytes += this.bytes.length;
    this.bytes = next;
    this.onChange?.(this);
  }

  // The body laid out as whole rows (a short last row filled with rests).
  private wholeRows(b: Uint8Array, rows: number): Uint8Array {
    const header = 2 + 3 * (b[1] + 1);
    const out = new Uint8Array(header + rows * (b[1] + 1) * 2);
    out.set(b.subarray(0, Math.min(b.length, out.length)));
    return out;
  }

  private setPair(b: Uint8Array, row: number, channel: number, note: number, voice: number): Uint8Array {
    const channels = b[1] + 1;
    const header = 2 + 3 * channels;
    const index = row * channels + channel;
    if (header + 2 * index + 2 > b.length) b = this.wholeRows(b, row + 1);
    b[header + 2 * index] = note;
    b[header + 2 * index + 1] = voice;
    return b;
  }

  // Sets a field of a cell (past the end of the song the song grows).
  setField(row: number, channel: number, field: Field, value: number): void {
    this.edit((b) => {
      const [note, voice] = this.pair(row, channel) ?? [0, 0];
      let n = note, v = voice;
      switch (field) {
        case 'note': n = (note & 0xc0) | (value & 0x3f); break;
        case 'reset': n = (note & 0x7f) | (value ? 0x80 : 0); break;
        case 'decay': n = (note & 0xbf) | (value ? 0x40 : 0); break;
        case 'glide': v = (voice & 0x7f) | (value ? 0x80 : 0); break;
        case 'wave': v = (voice & 0xbf) | (value ? 0x40 : 0); break;
        case 'resonance': v = (voice & 0xc0) | (value & 0x3f); break;
      }
      return this.setPair(b, row, channel, n, v);
    });
  }

  // A note entered at a cell: the note, with the counter reset set so that
  // it gets an attack of its own; a rest clears the whole note byte.
  enterNote(row: number, channel: number, note: number): void {
    this.edit((b) => {
      const [, voice] = this.pair(row, channel) ?? [0, 0];
      return this.setPair(b, row, channel, note === 0 ? 0 : 0x80 | note, note === 0 ? 0 : voice);
    });
  }

  setTempo(tempoByte: number): void {
    this.edit((b) => {
      b[0] = tempoByte & 0xff;
      return b;
    });
  }

  setChannelHeader(channel: number, header: ChannelHeader): void {
    this.edit((b) => {
      const at = 2 + 3 * channel;
      b[at] = header.delay & 0xff;
      b[at + 1] = header.feedback & 0xff;
      b[at + 2] = header.mix & 0xff;
      return b;
    });
  }

  // Channels 1..256; new ones come silent with no echo, removed ones take
  // their cells with them.
  setChannelCount(count: number): void {
    count = Math.max(1, Math.min(256, Math.floor(count)));
    this.edit((b) => {
      const old = b[1] + 1;
      const rows = Math.ceil((b.length - (2 + 3 * old)) / 2 / old);
      const out = new Uint8Array(2 + 3 * count + rows * count * 2);
      out[0] = b[0];
      out[1] = count - 1;
      for (let c = 0; c < Math.min(old, count); ++c) out.set(b.subarray(2 + 3 * c, 5 + 3 * c), 2 + 3 * c);
      for (let r = 0; r < rows; ++r)
        for (let c = 0; c < Math.min(old, count); ++c) {
          const from = 2 + 3 * old + 2 * (r * old + c);
          if (from + 2 > b.length) continue;
          const to = 2 + 3 * count + 2 * (r * count + c);
          out[to] = b[from];
          out[to + 1] = b[from + 1];
        }
      return out;
    });
  }

  setRowCount(rows: number): void {
    rows = Math.max(0, Math.min(65536, Math.floor(rows)));
    this.edit((b) => this.wholeRows(b, rows));
  }

  // Inserts count rest rows before row (or deletes count rows from it).
  insertRows(row: number, count: number): void {
    this.edit((b) => {
      const channels = b[1] + 1;
      const header = 2 + 3 * channels;
      const w = this.wholeRows(b, this.rows);
      const at = header + row * channels * 2;
      const out = new Uint8Array(w.length + count * channels * 2);
      out.set(w.subarray(0, at));
      out.set(w.subarray(at), at + count * channels * 2);
      return out;
    });
  }

  deleteRows(row: number, count: number): void {
    this.edit((b) => {
      const channels = b[1] + 1;
      const header = 2 + 3 * channels;
      const w = this.wholeRows(b, this.rows);
      count = Math.max(0, Math.min(count, this.rows - row));
      const at = header + row * channels * 2;
      const out = new Uint8Array(w.length - count * channels * 2);
      out.set(w.subarray(0, at));
      out.set(w.subarray(at + count * channels * 2), at);
      return out;
    });
  }

  copy(block: Block): Clip {
    const pairs = new Uint8Array(block.rows * block.channels * 2);
    for (let r = 0; r < block.rows; ++r)
      for (let c = 0; c < block.channels; ++c) {
        const p = this.pair(block.row + r, block.channel + c) ?? [0, 0];
        pairs.set(p, 2 * (r * block.channels + c));
      }
    return { rows: block.rows, channels: block.channels, pairs };
  }

  // Clears a block to rests.
  clear(block: Block): void {
    this.edit((b) => {
      for (let r = 0; r < block.rows; ++r)
        for (let c = 0; c < block.channels; ++c)
          if (block.channel + c < this.channels && this.pair(block.row + r, block.channel + c))
            b = this.setPair(b, block.row + r, block.channel + c, 0, 0);
      return b;
    });
  }

  // Pastes a clip with its top left at a cell; what falls beyond the last
  // channel is left out, rows past the end grow the song.
  paste(row: number, channel: number, clip: Clip): void {
    this.edit((b) => {
      for (let r = 0; r < clip.rows; ++r)
        for (let c = 0; c < clip.channels && channel + c < this.channels; ++c) {
          const at = 2 * (r * clip.channels + c);
          b = this.setPair(b, row + r, channel + c, clip.pairs[at], clip.pairs[at + 1]);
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
          if (!p || (p[0] & 0x3f) === 0) continue;
          const moved = (p[0] & 0x3f) + semitones;
          if (moved < 1 || moved > 63) continue;
          b = this.setPair(b, block.row + r, block.channel + c, (p[0] & 0xc0) | moved, p[1]);
        }
      return b;
    });
  }
}
