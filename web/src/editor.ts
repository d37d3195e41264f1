// The editor's state beside the song: where the cursor is, what is
// selected, the base octave and edit step, the clipboard, which channels are
// muted or soloed for listening, and whether note keys edit or only play.
// No page here either: it runs in node for its tests.

import { type Block, type Clip, type Field, type Song, fields } from './song.js';

export interface Cursor {
  row: number;
  channel: number;
  field: Field;
}

export const octaves = { low: 1, high: 6 };
export const steps = { low: 0, high: 16 };

export class Editor {
  cursor: Cursor = { row: 0, channel: 0, field: 'note' };
  // Where a selection by Shift+arrows or a drag started.
  anchor: { row: number; channel: number } | null = null;
  selection: Block | null = null;
  octave = 3;
  step = 1;
  clip: Clip | null = null;
  muted: boolean[] = [];
  solo: boolean[] = [];
  follow = true;
  // Edit mode: note keys enter notes; in jam mode they only sound.
  editing = true;
  // The instrument typed notes get (its number).
  instrument = 1;
  // The first of a resonance's two hex digits has been typed.
  resonanceDigits = 0;
  // Select mode (for touch): every move extends the selection from where
  // the mode began.
  selecting = false;

  constructor(readonly song: Song) {}

  // Back to the top with nothing selected, as for a song just opened.
  reset(): void {
    this.cursor = { row: 0, channel: 0, field: 'note' };
    this.anchor = null;
    this.selection = null;
    this.muted = [];
    this.solo = [];
    this.resonanceDigits = 0;
    this.selecting = false;
  }

  private get lastRow(): number {
    return Math.max(this.song.rows - 1, 0);
  }

  // Keeps the cursor and the selection inside the song after an edit.
  clamp(): void {
    const c = this.cursor;
    c.channel = Math.max(0, Math.min(this.song.channels - 1, c.channel));
    c.row = Math.max(0, Math.min(this.lastRow, c.row));
    const s = this.selection;
    if (s && (s.channel + s.channels > this.song.channels || s.row >= this.song.rows)) {
      this.selection = null;
      this.anchor = null;
    }
  }

  // The selected block, or the cursor's cell.
  block(): Block {
    return this.selection ?? { row: this.cursor.row, channel: this.cursor.channel, rows: 1, channels: 1 };
  }

  // The channels that the player leaves out: with any channel soloed, every
  // channel not soloed; else the muted ones.
  silenced(): boolean[] {
    const anySolo = this.solo.some((s) => s);
    return Array.from({ length: this.song.channels }, (_, c) => (anySolo ? !this.solo[c] : this.muted[c] ?? false));
  }

  // Moves by rows and by fields (across channels); with extend the
  // selection grows from where it started, by whole channels sideways and
  // within the pattern it started in (block edits act in one pattern).
  move(rows: number, fieldSteps: number, extend: boolean): void {
    const c = this.cursor;
    if (extend && !this.anchor) this.anchor = { row: c.row, channel: c.channel };
    if (!extend) this.anchor = null;
    c.row = Math.max(0, Math.min(this.lastRow, c.row + rows));
    const at = extend && this.anchor ? this.song.placeOf(this.anchor.row) : null;
    if (at) c.row = Math.max(at.start, Math.min(at.start + this.song.patterns[at.pattern]!.rows - 1, c.row));
    const last = this.song.channels * fields.length - 1;
    let index = c.channel * fields.length + fields.indexOf(c.field) + fieldSteps;
    if (extend && fieldSteps !== 0) index = (c.channel + Math.sign(fieldSteps)) * fields.length;
    index = Math.max(0, Math.min(last, index));
    c.channel = Math.floor(index / fields.length);
    c.field = fields[index % fields.length]!;
    this.selectFromAnchor();
    this.resonanceDigits = 0;
  }

  // The note field of the next (or previous) channel: after the last
  // comes the first.
  toChannel(delta: number): void {
    const c = this.cursor, channels = this.song.channels;
    c.channel = (((c.channel + delta) % channels) + channels) % channels;
    c.field = 'note';
    this.anchor = null;
    this.selection = null;
    this.resonanceDigits = 0;
  }

  // Puts the cursor on a cell (a click); a later extend selects from it.
  place(row: number, channel: number, field: Field): void {
    this.cursor = {
      row: Math.max(0, Math.min(this.lastRow, row)),
      channel: Math.max(0, Math.min(this.song.channels - 1, channel)),
      field,
    };
    this.anchor = { row: this.cursor.row, channel: this.cursor.channel };
    this.selection = null;
    this.resonanceDigits = 0;
  }

  // Selects the block between two cells, the cursor at its top left.
  selectBlock(row0: number, channel0: number, row1: number, channel1: number): void {
    const clampRow = (r: number) => Math.max(0, Math.min(this.lastRow, r));
    const clampChannel = (c: number) => Math.max(0, Math.min(this.song.channels - 1, c));
    const top = clampRow(Math.min(row0, row1)), bottom = clampRow(Math.max(row0, row1));
    const left = clampChannel(Math.min(channel0, channel1)), right = clampChannel(Math.max(channel0, channel1));
    this.cursor = { row: top, channel: left, field: 'note' };
    this.anchor = { row: bottom, channel: right };
    this.selectFromAnchor();
    this.resonanceDigits = 0;
  }

  // Selects the rows of the cursor's pattern: on the cursor's channel (its
  // column), or on every channel.
  selectPattern(allChannels: boolean): void {
    const at = this.song.placeOf(this.cursor.row);
    if (!at) return;
    const last = at.start + this.song.patterns[at.pattern]!.rows - 1;
    const channel = this.cursor.channel;
    if (allChannels) this.selectBlock(at.start, 0, last, this.song.channels - 1);
    else this.selectBlock(at.start, channel, last, channel);
  }

  // The first and last rows of the cursor's pattern (of the song, where the
  // song has none).
  patternRows(): [number, number] {
    const at = this.song.placeOf(this.cursor.row);
    return at ? [at.start, at.start + this.song.patterns[at.pattern]!.rows - 1] : [0, this.lastRow];
  }

  selectFromAnchor(): void {
    const c = this.cursor, a = this.anchor;
    this.selection = a && (a.row !== c.row || a.channel !== c.channel || this.selection)
      ? {
          row: Math.min(a.row, c.row),
          channel: Math.min(a.channel, c.channel),
          rows: Math.abs(a.row - c.row) + 1,
          channels: Math.abs(a.channel - c.channel) + 1,
        }
      : null;
  }

  // Runs an edit that may move the rows under the cursor (a pattern's new
  // length) and puts the cursor back on its position and its row there
  // (the last row where that one is gone); returns what the edit returned.
  keepingPlace<T>(edit: () => T): T {
    const at = this.song.placeOf(this.cursor.row);
    const result = edit();
    const pattern = at ? this.song.order[at.position] : undefined;
    if (at && pattern !== undefined) {
      this.cursor.row = this.song.startOf(at.position) + Math.min(at.row, this.song.patterns[pattern]!.rows - 1);
      this.anchor = null;
      this.selection = null;
    }
    return result;
  }

  // Down by the edit step after an entry.
  advance(): void {
    this.cursor.row = Math.min(this.cursor.row + this.step, this.lastRow);
  }
}
