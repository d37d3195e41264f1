// The pattern grid: rows (16th notes) down, channels across, drawn on a
// canvas that covers only the visible part of a scrolling area, so that a
// song of 256 channels and thousands of rows scrolls as smoothly as a small
// one: only what is visible is drawn.
//
// A cell reads "C-3 RDGI 3F": the note (--- for a rest), the counter reset,
// decay, glide and impulse-waveform flags (a dot where clear) and the
// resonance in two hex digits. A note that the engine plays more than 25
// cents off its name is tinted and marked "~". Channels that are not heard
// (muted, or not soloed while another is) have a background of their own.
// The heading gives each channel's number and listening state, and its
// echo (delay, feedback, mix) beneath. The cursor, the selection and the
// row being heard are edged in lines that stand out from the background,
// and a "▶" marks the row being heard. The colours are grid-colours.ts's,
// or the system's under forced colours.
//
// The grid is one focusable widget (the scrolling area), named for screen
// readers; what they hear of it is in speech.ts.

import type { Cursor, Editor } from './editor.js';
import { type GridColours, darkColours, systemColours } from './grid-colours.js';
import { type Field, type Song, fields } from './song.js';
import { cellChars, channelHeading, formatCell } from './speech.js';

const base = { font: 13, charWidth: 8, rowHeight: 18, headHeight: 34, numberWidth: 48 };
export const zoomRange = { low: 0.75, high: 2 };

// Where each field's characters stand in a cell, and how many.
const fieldSpans: Record<Field, [number, number]> = {
  note: [0, 3], reset: [4, 1], decay: [5, 1], glide: [6, 1], wave: [7, 1], resonance: [9, 2],
};

// A cell as the grid shows it; a hold is "... .... .." (the grid draws a
// bar where it sounds on).
export function cellText(song: Song, row: number, channel: number): string {
  const cell = song.cell(row, channel);
  return cell === null ? '' : formatCell(cell);
}


// The grid's sizes in CSS pixels at its zoom.
interface Metrics {
  font: number;
  charWidth: number;
  rowHeight: number;
  headHeight: number;
  numberWidth: number;
  cellWidth: number;
}

// What one drawing sees: the context, the sizes, the rows and channels in
// view and where they are on the canvas.
interface View {
  g: CanvasRenderingContext2D;
  m: Metrics;
  width: number;
  height: number;
  firstRow: number;
  lastRow: number;
  firstChannel: number;
  lastChannel: number;
  x(channel: number): number;
  y(row: number): number;
  silenced: boolean[];
}

export class Grid {
  playingRow: number | null = null;
  zoom = 1;
  // Notes more than 25 cents off their name, by note (set by the studio).
  offNotes = new Set<number>();
  private readonly context: CanvasRenderingContext2D;
  private readonly spacer: HTMLElement;
  private colours: GridColours = darkColours;
  private cursorShown = '';

  constructor(
    private readonly scroller: HTMLElement,
    private readonly canvas: HTMLCanvasElement,
    private readonly song: Song,
    private readonly editor: Editor,
    refresh: () => void,
  ) {
    this.context = canvas.getContext('2d')!;
    this.spacer = document.createElement('div');
    this.spacer.className = 'grid-spacer';
    scroller.appendChild(this.spacer);
    scroller.addEventListener('scroll', refresh);
    new ResizeObserver(refresh).observe(scroller);
    scroller.addEventListener('mousemove', (e) => this.explainHeading(e));
    const forced = matchMedia('(forced-colors: active)');
    const choose = () => {
      this.colours = forced.matches ? systemColours((name) => resolveColour(scroller, name)) : darkColours;
      refresh();
    };
    forced.addEventListener('change', choose);
    choose();
  }

  private get m(): Metrics {
    const z = this.zoom;
    return {
      font: base.font * z, charWidth: base.charWidth * z, rowHeight: Math.round(base.rowHeight * z),
      headHeight: Math.round(base.headHeight * z), numberWidth: Math.round(base.numberWidth * z),
      cellWidth: cellChars * base.charWidth * z,
    };
  }

  get cellWidth(): number {
    return this.m.cellWidth;
  }

  // The keyboard to the grid.
  focus(): void {
    this.scroller.focus({ preventScroll: true });
  }

  scrollToTop(): void {
    this.scroller.scrollTo(0, 0);
  }

  // Draws what is visible: the rows' beats, the marks (playing row,
  // selection, cursor), the cells, the channels not heard, and the row
  // numbers and channel headings that stay put over them.
  drawNow(): void {
    this.fit();
    this.keepCursorInView();
    const v = this.view();
    this.drawBeats(v);
    this.drawMarks(v);
    this.drawCells(v);
    this.drawChannels(v);
    this.drawRowNumbers(v);
    this.drawHeadings(v);
  }

  // Sizes the canvas to the scrolling area and the spacer to the song.
  private fit(): void {
    const m = this.m, song = this.song;
    const width = this.scroller.clientWidth, height = this.scroller.clientHeight;
    const ratio = window.devicePixelRatio || 1;
    if (this.canvas.width !== Math.round(width * ratio) || this.canvas.height !== Math.round(height * ratio)) {
      this.canvas.width = Math.round(width * ratio);
      this.canvas.height = Math.round(height * ratio);
      this.canvas.style.width = `${width}px`;
      this.canvas.style.height = `${height}px`;
    }
    const fullWidth = m.numberWidth + song.channels * m.cellWidth;
    const fullHeight = m.headHeight + (song.rows + 1) * m.rowHeight;
    this.spacer.style.width = `${fullWidth}px`;
    this.spacer.style.height = `${Math.max(0, fullHeight - height)}px`;
  }

  // Once the cursor has moved (or the zoom changed), it is brought into
  // view, whatever moved it: a key, a click, an order jump, an edit.
  private keepCursorInView(): void {
    const c = this.editor.cursor, key = `${c.row} ${c.channel} ${this.zoom}`;
    if (key === this.cursorShown) return;
    this.cursorShown = key;
    if (!this.inView(c.row, c.channel)) this.show(c.row, c.channel);
    this.keepCursorInWindow(c.row);
  }

  // Where the page itself scrolls (a phone, a page zoomed in), the cursor's
  // row is brought into the window as well while the grid has the
  // keyboard, clear of the toolbar and the touch keys where they stay on
  // screen.
  private keepCursorInWindow(row: number): void {
    if (document.activeElement !== this.scroller) return;
    const m = this.m, box = this.scroller.getBoundingClientRect();
    const top = box.top + m.headHeight + row * m.rowHeight - this.scroller.scrollTop, bottom = top + m.rowHeight;
    let above = 0, below = window.innerHeight;
    for (const stays of document.querySelectorAll<HTMLElement>('.toolbar, .touch')) {
      if (stays.hidden || getComputedStyle(stays).position !== 'sticky') continue;
      const r = stays.getBoundingClientRect();
      if (r.bottom <= box.top + m.headHeight) above = Math.max(above, r.bottom);
      else if (r.top >= box.top) below = Math.min(below, r.top);
    }
    // (Whole pixels: the window scrolls by those.)
    if (bottom > below) window.scrollBy(0, Math.ceil(bottom - below));
    else if (top - m.headHeight < above) window.scrollBy(0, Math.floor(top - m.headHeight - above));
  }

  // Whether a cell is wholly in view, below the headings and right of the
  // row numbers.
  private inView(row: number, channel: number): boolean {
    const m = this.m, s = this.scroller;
    const y = m.headHeight + row * m.rowHeight - s.scrollTop, x = m.numberWidth + channel * m.cellWidth - s.scrollLeft;
    return y >= m.headHeight && y + m.rowHeight <= s.clientHeight && x >= m.numberWidth && x + m.cellWidth <= s.clientWidth;
  }

  // Clears the canvas, and says which rows and channels are in view.
  private view(): View {
    const m = this.m, song = this.song;
    const width = this.scroller.clientWidth, height = this.scroller.clientHeight;
    const ratio = window.devicePixelRatio || 1;
    const g = this.context;
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.font = `${m.font}px ui-monospace, "DejaVu Sans Mono", monospace`;
    g.textBaseline = 'middle';
    g.fillStyle = this.colours.background;
    g.fillRect(0, 0, width, height);

    const left = this.scroller.scrollLeft, top = this.scroller.scrollTop;
    return {
      g, m, width, height,
      firstRow: Math.max(0, Math.floor(top / m.rowHeight)),
      lastRow: Math.min(song.rows, Math.ceil((top + height) / m.rowHeight)),
      firstChannel: Math.max(0, Math.floor(left / m.cellWidth)),
      lastChannel: Math.min(song.channels - 1, Math.floor((left + width) / m.cellWidth)),
      x: (c: number) => m.numberWidth + c * m.cellWidth - left,
      y: (r: number) => m.headHeight + r * m.rowHeight - top,
      silenced: this.editor.silenced(),
    };
  }

  // Beats and bars count from each pattern's first row; the channels not
  // heard have a background of their own.
  private drawBeats({ g, m, width, height, firstRow, lastRow, firstChannel, lastChannel, x, y, silenced }: View): void {
    const song = this.song, colours = this.colours;
    const patternRow = (r: number) => song.placeOf(r)?.row ?? r;
    for (let r = firstRow; r <= lastRow && r < song.rows + 1; ++r) {
      const pr = patternRow(r);
      if (pr % 16 === 0) g.fillStyle = colours.bar;
      else if (pr % 4 === 0) g.fillStyle = colours.beat;
      else continue;
      g.fillRect(m.numberWidth, y(r), width, m.rowHeight);
    }
    g.fillStyle = colours.silenced;
    for (let c = firstChannel; c <= lastChannel; ++c) if (silenced[c]) g.fillRect(x(c), m.headHeight, m.cellWidth, height);
  }

  // The row being heard (lines above and below it), the selection (a fill
  // and its edge), and the cursor's cell (edged) and field (filled, only
  // outlined in jam mode).
  private drawMarks({ g, m, width, x, y }: View): void {
    const editor = this.editor, colours = this.colours, line = Math.max(2, Math.round(2 * this.zoom));
    if (this.playingRow !== null) {
      g.fillStyle = colours.playing;
      g.fillRect(0, y(this.playingRow), width, line);
      g.fillRect(0, y(this.playingRow + 1) - line, width, line);
    }
    const s = editor.selection;
    if (s) {
      g.fillStyle = colours.selection;
      g.fillRect(x(s.channel), y(s.row), s.channels * m.cellWidth, s.rows * m.rowHeight);
      g.strokeStyle = colours.selectionEdge;
      g.lineWidth = line;
      g.strokeRect(x(s.channel) + line / 2, y(s.row) + line / 2, s.channels * m.cellWidth - line, s.rows * m.rowHeight - line);
    }
    const cursor = editor.cursor;
    const cx = x(cursor.channel), cy = y(cursor.row);
    g.fillStyle = colours.cursorCell;
    g.fillRect(cx, cy, m.cellWidth, m.rowHeight);
    g.strokeStyle = colours.cursor;
    g.lineWidth = 1;
    g.strokeRect(cx + 0.5, cy + 0.5, m.cellWidth - 1, m.rowHeight - 1);
    const [fieldAt, fieldLength] = fieldSpans[cursor.field];
    const fx = cx + 4 * this.zoom + fieldAt * m.charWidth - 1, fw = fieldLength * m.charWidth + 2;
    if (editor.editing) {
      g.fillStyle = colours.cursor;
      g.fillRect(fx, cy + 2, fw, m.rowHeight - 4);
    } else {
      g.strokeStyle = colours.jam;
      g.lineWidth = 2;
      g.strokeRect(fx + 1, cy + 3, fw - 2, m.rowHeight - 6);
    }
    g.lineWidth = 1;
  }

  // Each visible cell's text, field by field in its colour (the cursor's
  // field in the colour that reads on the cursor); a hold as a bar down
  // the note where the note sounds on; "~" after a note off its name.
  private drawCells({ g, m, firstRow, lastRow, firstChannel, lastChannel, x, y }: View): void {
    const song = this.song, colours = this.colours, cursor = this.editor.cursor, editing = this.editor.editing;
    for (let r = firstRow; r <= lastRow && r < song.rows; ++r) {
      for (let c = firstChannel; c <= lastChannel; ++c) {
        const text = cellText(song, r, c);
        const xx = x(c) + 4 * this.zoom, yy = y(r) + m.rowHeight / 2;
        const note = song.field(r, c, 'note');
        const onCursor = editing && r === cursor.row && c === cursor.channel;
        if (text.startsWith('...')) {
          g.fillStyle = colours.dim;
          g.fillText(note !== 0 ? `    ${text.slice(4)}` : text, xx, yy);
          if (onCursor) {
            const [at, length] = fieldSpans[cursor.field];
            g.fillStyle = colours.cursorText;
            if (note === 0 || cursor.field !== 'note') g.fillText(text.slice(at, at + length), xx + at * m.charWidth, yy);
          }
          if (note !== 0) {
            g.fillStyle = colours.held;
            g.fillRect(xx + m.charWidth * 1.5 - 1.5 * this.zoom, y(r), 3 * this.zoom, m.rowHeight);
          }
          continue;
        }
        for (const f of fields) {
          const [at, length] = fieldSpans[f];
          const part = text.slice(at, at + length);
          g.fillStyle = onCursor && f === cursor.field ? colours.cursorText
            : part.startsWith('-') || part === '.' ? colours.dim
            : f === 'note' ? (this.offNotes.has(note) ? colours.offNote : colours.note)
            : f === 'resonance' ? colours.resonance : colours.flag;
          g.fillText(part, xx + at * m.charWidth, yy);
        }
        if (this.offNotes.has(note)) {
          g.fillStyle = onCursor && cursor.field === 'note' ? colours.cursorText : colours.offNote;
          g.fillText('~', xx + 3 * m.charWidth, yy);
        }
      }
    }
  }

  // Lines between the channels.
  private drawChannels({ g, height, firstChannel, lastChannel, x }: View): void {
    g.strokeStyle = this.colours.grid;
    g.beginPath();
    for (let c = firstChannel; c <= lastChannel + 1; ++c) {
      g.moveTo(x(c) + 0.5, 0);
      g.lineTo(x(c) + 0.5, height);
    }
    g.stroke();
  }

  // The row numbers at the left stay put. Each pattern's first row: a line
  // across and its name in place of the row number; the other rows are
  // numbered within their pattern.
  private drawRowNumbers({ g, m, width, height, firstRow, lastRow, y }: View): void {
    const song = this.song, cursor = this.editor.cursor, colours = this.colours;
    g.fillStyle = colours.head;
    g.fillRect(0, 0, m.numberWidth, height);
    for (let r = firstRow; r <= lastRow && r < song.rows; ++r) {
      const at = song.placeOf(r)!;
      if (at.row === 0) {
        g.fillStyle = colours.boundary;
        g.fillRect(0, y(r), width, Math.max(1, this.zoom));
        g.fillStyle = colours.patternName;
        const name = song.patterns[at.pattern]!.name;
        g.fillText(name.length > 5 ? `${name.slice(0, 4)}…` : name, 4 * this.zoom, y(r) + m.rowHeight / 2);
        continue;
      }
      g.fillStyle = r === cursor.row ? colours.text : at.row % 4 === 0 ? colours.headText : colours.dim;
      g.fillText(String(at.row).padStart(4, ' '), 6 * this.zoom, y(r) + m.rowHeight / 2);
    }
    if (this.playingRow !== null && this.playingRow >= firstRow && this.playingRow <= lastRow) {
      g.fillStyle = colours.head;
      g.fillRect(0, y(this.playingRow), 12 * this.zoom, m.rowHeight);
      g.fillStyle = colours.playing;
      g.fillText('▶', 1, y(this.playingRow) + m.rowHeight / 2);
    }
  }

  // The channel headings on top stay put: number and listening state over
  // the echo.
  private drawHeadings({ g, m, width, firstChannel, lastChannel, x, silenced }: View): void {
    const editor = this.editor, cursor = editor.cursor, colours = this.colours;
    g.fillStyle = colours.head;
    g.fillRect(0, 0, width, m.headHeight);
    const small = `${Math.round(11 * this.zoom)}px ui-monospace, "DejaVu Sans Mono", monospace`;
    for (let c = firstChannel; c <= lastChannel; ++c) {
      const [name, echo] = channelHeading(this.song, editor, c);
      g.font = `bold ${m.font}px ui-monospace, "DejaVu Sans Mono", monospace`;
      g.fillStyle = editor.solo[c] ? colours.solo : editor.muted[c] ? colours.muted : c === cursor.channel ? colours.text : colours.headText;
      g.fillText(name, x(c) + 4 * this.zoom, m.headHeight * 0.3);
      g.font = small;
      g.fillStyle = silenced[c] ? colours.dim : colours.headText;
      g.fillText(echo, x(c) + 4 * this.zoom, m.headHeight * 0.72);
    }
  }

  // The channel whose heading is under a point of the view, if any.
  private headingAt(viewX: number, viewY: number): number | null {
    const m = this.m;
    const xx = viewX + this.scroller.scrollLeft - m.numberWidth;
    if (viewY >= m.headHeight || xx < 0) return null;
    const c = Math.floor(xx / m.cellWidth);
    return c < this.song.channels ? c : null;
  }

  private explainHeading(e: MouseEvent): void {
    const box = this.scroller.getBoundingClientRect();
    const c = this.headingAt(e.clientX - box.left, e.clientY - box.top);
    if (c === null) {
      this.scroller.title = '';
      return;
    }
    const h = this.song.channel(c), part = this.song.part(c), i = this.song.instrument(part.instrument);
    const plays = part.name || i ? ` (${[part.name, i ? `instrument ${i.number}${i.name ? ` ${i.name}` : ''}` : ''].filter((t) => t).join(', ')})` : '';
    this.scroller.title = `channel ${c + 1}${plays}: echo delay ${h.delay} 16ths, feedback ${h.feedback}, mix ${h.mix}`;
  }

  // The cell and field under a point of the scrolling area's view.
  cellAt(viewX: number, viewY: number): Cursor | null {
    const m = this.m;
    const xx = viewX + this.scroller.scrollLeft - m.numberWidth;
    const yy = viewY + this.scroller.scrollTop - m.headHeight;
    if (xx < 0 || viewY < m.headHeight) return null;
    const channel = Math.floor(xx / m.cellWidth);
    const row = Math.floor(yy / m.rowHeight);
    if (channel >= this.song.channels || row < 0) return null;
    const char = Math.floor((xx - channel * m.cellWidth - 4 * this.zoom) / m.charWidth);
    let field: Field = 'note';
    for (const f of fields) if (char >= fieldSpans[f][0]) field = f;
    return { row, channel, field };
  }

  // Scrolls so that a cell is in view (rows: keep a margin when following).
  show(row: number, channel: number): void {
    const m = this.m, s = this.scroller;
    const top = m.headHeight + row * m.rowHeight, left = m.numberWidth + channel * m.cellWidth;
    if (top - m.headHeight < s.scrollTop + m.rowHeight) s.scrollTop = Math.max(0, top - m.headHeight - 2 * m.rowHeight);
    else if (top + m.rowHeight > s.scrollTop + s.clientHeight - m.rowHeight) s.scrollTop = top + 3 * m.rowHeight - s.clientHeight;
    if (left - m.numberWidth < s.scrollLeft) s.scrollLeft = left - m.numberWidth;
    else if (left + m.cellWidth > s.scrollLeft + s.clientWidth) s.scrollLeft = left + m.cellWidth - s.clientWidth;
  }
}

// A system colour (Canvas, CanvasText, Highlight, ...) as the page's style
// resolves it now.
function resolveColour(within: HTMLElement, name: string): string {
  const probe = document.createElement('span');
  probe.style.color = name;
  probe.hidden = true;
  within.appendChild(probe);
  const colour = getComputedStyle(probe).color;
  probe.remove();
  return colour;
}
