// The pattern grid: rows (16th notes) down, channels across, drawn on a
// canvas that covers only the visible part of a scrolling area, so that a
// song of 256 channels and thousands of rows scrolls as smoothly as a small
// one: only what is visible is drawn.
//
// A cell reads "C-3 RDGI 3F": the note (--- for a rest), the counter reset,
// decay, glide and impulse-waveform flags (a dot where clear) and the
// resonance in two hex digits.

import { Block, Field, Song, fields, noteName } from './song.js';

export interface Cursor {
  row: number;
  channel: number;
  field: Field;
}

const font = '13px ui-monospace, "DejaVu Sans Mono", monospace';
const charWidth = 8;
const rowHeight = 18;
const headHeight = 22;
const numberWidth = 48;
const cellChars = 12;
export const cellWidth = cellChars * charWidth;

// Where each field's characters stand in a cell, and how many.
const fieldSpans: Record<Field, [number, number]> = {
  note: [0, 3], reset: [4, 1], decay: [5, 1], glide: [6, 1], wave: [7, 1], resonance: [9, 2],
};

const colours = {
  background: '#121418', grid: '#1f232a', beat: '#181c22', bar: '#1c2129', text: '#c9d1d9', dim: '#58606b',
  note: '#e6edf3', flag: '#f0a04b', resonance: '#7fb8ff', head: '#0d1014', headText: '#9aa4ae',
  cursor: '#2f81f7', cursorCell: '#1d2a3d', selection: 'rgba(47, 129, 247, 0.22)', playing: 'rgba(63, 185, 80, 0.25)',
  muted: '#f85149', solo: '#3fb950',
};

export function cellText(song: Song, row: number, channel: number): string {
  const pair = song.pair(row, channel);
  if (!pair) return '';
  const [n, v] = pair;
  const hex = (v & 0x3f).toString(16).toUpperCase().padStart(2, '0');
  return `${noteName(n & 0x3f)} ${n & 0x80 ? 'R' : '.'}${n & 0x40 ? 'D' : '.'}${v & 0x80 ? 'G' : '.'}${v & 0x40 ? 'I' : '.'} ${hex}`;
}

export class Grid {
  song: Song;
  cursor: Cursor = { row: 0, channel: 0, field: 'note' };
  selection: Block | null = null;
  playingRow: number | null = null;
  muted: boolean[] = [];
  solo: boolean[] = [];
  private readonly context: CanvasRenderingContext2D;
  private readonly spacer: HTMLElement;
  private frame = 0;

  constructor(private readonly scroller: HTMLElement, private readonly canvas: HTMLCanvasElement, song: Song) {
    this.song = song;
    this.context = canvas.getContext('2d')!;
    this.spacer = document.createElement('div');
    this.spacer.className = 'grid-spacer';
    scroller.appendChild(this.spacer);
    scroller.addEventListener('scroll', () => this.draw());
    new ResizeObserver(() => this.draw()).observe(scroller);
  }

  // Draws at the next frame (several changes in one frame draw once).
  draw(): void {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.drawNow();
    });
  }

  drawNow(): void {
    const width = this.scroller.clientWidth, height = this.scroller.clientHeight;
    const ratio = window.devicePixelRatio || 1;
    if (this.canvas.width !== Math.round(width * ratio) || this.canvas.height !== Math.round(height * ratio)) {
      this.canvas.width = Math.round(width * ratio);
      this.canvas.height = Math.round(height * ratio);
      this.canvas.style.width = `${width}px`;
      this.canvas.style.height = `${height}px`;
    }
    const fullWidth = numberWidth + this.song.channels * cellWidth;
    const fullHeight = headHeight + (this.song.rows + 1) * rowHeight;
    this.spacer.style.width = `${fullWidth}px`;
    this.spacer.style.height = `${Math.max(0, fullHeight - height)}px`;

    const g = this.context;
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.font = font;
    g.textBaseline = 'middle';
    g.fillStyle = colours.background;
    g.fillRect(0, 0, width, height);

    const left = this.scroller.scrollLeft, top = this.scroller.scrollTop;
    const firstRow = Math.max(0, Math.floor(top / rowHeight));
    const lastRow = Math.min(this.song.rows, Math.ceil((top + height) / rowHeight));
    const firstChannel = Math.max(0, Math.floor(left / cellWidth));
    const lastChannel = Math.min(this.song.channels - 1, Math.floor((left + width) / cellWidth));
    const x = (c: number) => numberWidth + c * cellWidth - left;
    const y = (r: number) => headHeight + r * rowHeight - top;

    for (let r = firstRow; r <= lastRow && r < this.song.rows + 1; ++r) {
      const yy = y(r);
      if (r % 16 === 0) g.fillStyle = colours.bar;
      else if (r % 4 === 0) g.fillStyle = colours.beat;
      else continue;
      g.fillRect(numberWidth, yy, width, rowHeight);
    }
    if (this.playingRow !== null) {
      g.fillStyle = colours.playing;
      g.fillRect(0, y(this.playingRow), width, rowHeight);
    }
    if (this.selection) {
      const s = this.selection;
      g.fillStyle = colours.selection;
      g.fillRect(x(s.channel), y(s.row), s.channels * cellWidth, s.rows * rowHeight);
    }
    // The cursor's cell, and its field.
    const cx = x(this.cursor.channel), cy = y(this.cursor.row);
    g.fillStyle = colours.cursorCell;
    g.fillRect(cx, cy, cellWidth, rowHeight);
    const [fieldAt, fieldLength] = fieldSpans[this.cursor.field];
    g.fillStyle = colours.cursor;
    g.fillRect(cx + 4 + fieldAt * charWidth - 1, cy + 1, fieldLength * charWidth + 2, rowHeight - 2);

    for (let r = firstRow; r <= lastRow && r < this.song.rows; ++r) {
      for (let c = firstChannel; c <= lastChannel; ++c) {
        const text = cellText(this.song, r, c);
        const xx = x(c) + 4, yy = y(r) + rowHeight / 2;
        for (const f of fields) {
          const [at, length] = fieldSpans[f];
          const part = text.slice(at, at + length);
          g.fillStyle = part.startsWith('-') || part === '.' ? colours.dim
            : f === 'note' ? colours.note : f === 'resonance' ? colours.resonance : colours.flag;
          g.fillText(part, xx + at * charWidth, yy);
        }
      }
    }
    g.strokeStyle = colours.grid;
    g.beginPath();
    for (let c = firstChannel; c <= lastChannel + 1; ++c) {
      g.moveTo(x(c) + 0.5, 0);
      g.lineTo(x(c) + 0.5, height);
    }
    g.stroke();

    // The row numbers at the left and the channel headings on top stay put.
    g.fillStyle = colours.head;
    g.fillRect(0, 0, numberWidth, height);
    for (let r = firstRow; r <= lastRow && r < this.song.rows; ++r) {
      g.fillStyle = r === this.cursor.row ? colours.text : r % 4 === 0 ? colours.headText : colours.dim;
      g.fillText(String(r).padStart(4, ' '), 6, y(r) + rowHeight / 2);
    }
    g.fillStyle = colours.head;
    g.fillRect(0, 0, width, headHeight);
    for (let c = firstChannel; c <= lastChannel; ++c) {
      const h = this.song.channel(c);
      const state = this.solo[c] ? ' S' : this.muted[c] ? ' M' : '';
      g.fillStyle = this.solo[c] ? colours.solo : this.muted[c] ? colours.muted : c === this.cursor.channel ? colours.text : colours.headText;
      g.fillText(`${c + 1}${state} ${h.delay}/${h.feedback}/${h.mix}`, x(c) + 4, headHeight / 2);
    }
  }

  // The cell and field under a point of the scrolling area's view.
  cellAt(viewX: number, viewY: number): Cursor | null {
    const xx = viewX + this.scroller.scrollLeft - numberWidth;
    const yy = viewY + this.scroller.scrollTop - headHeight;
    if (xx < 0 || viewY < headHeight) return null;
    const channel = Math.floor(xx / cellWidth);
    const row = Math.floor(yy / rowHeight);
    if (channel >= this.song.channels || row < 0) return null;
    const char = Math.floor((xx - channel * cellWidth - 4) / charWidth);
    let field: Field = 'note';
    for (const f of fields) if (char >= fieldSpans[f][0]) field = f;
    return { row, channel, field };
  }

  // Scrolls so that a cell is in view (rows: keep a margin when following).
  show(row: number, channel: number): void {
    const s = this.scroller;
    const top = headHeight + row * rowHeight, left = numberWidth + channel * cellWidth;
    if (top - headHeight < s.scrollTop + rowHeight) s.scrollTop = Math.max(0, top - headHeight - 2 * rowHeight);
    else if (top + rowHeight > s.scrollTop + s.clientHeight - rowHeight) s.scrollTop = top + 3 * rowHeight - s.clientHeight;
    if (left - numberWidth < s.scrollLeft) s.scrollLeft = left - numberWidth;
    else if (left + cellWidth > s.scrollLeft + s.clientWidth) s.scrollLeft = left + cellWidth - s.clientWidth;
  }

}
