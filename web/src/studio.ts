// The studio: the parts of the page put together. The song (song.ts), the
// editor's state (editor.ts), the grid, the meters, the message line, the
// transport and the keeping in the browser each do their own work; here
// they are made and connected. Every change asks for one refresh at the
// next animation frame, which draws the grid and brings the views (the
// settings, the order, the instruments, the status, ...) up to date.

import { CheckLine } from './check-line.js';
import type { Engine } from './engine.js';
import { Editor } from './editor.js';
import { Grid } from './grid.js';
import { sampleRate } from './layout.js';
import { MessageLine } from './messages.js';
import { Meters } from './meters.js';
import { Persistence } from './persistence.js';
import { Song } from './song.js';
import { Transport } from './transport.js';
import { offTuneNotes } from './tuning.js';

const $ = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;

export class Studio {
  readonly song: Song;
  readonly editor: Editor;
  readonly grid: Grid;
  readonly meters: Meters;
  readonly messages: MessageLine;
  readonly transport: Transport;
  readonly persistence: Persistence;
  readonly checkLine: CheckLine;
  // The views that refresh() brings up to date besides the grid.
  readonly views: (() => void)[] = [];
  private frame = 0;

  constructor(readonly engine: Engine) {
    const refresh = () => this.refresh();
    this.song = new Song((song) => engine.flattenSong(song));
    this.editor = new Editor(this.song);
    this.messages = new MessageLine($('message'), () => this.song.keptAs);
    this.grid = new Grid($('grid'), $<HTMLCanvasElement>('grid-canvas'), this.song, this.editor, refresh);
    this.grid.offNotes = offTuneNotes(engine);
    this.meters = new Meters($<HTMLCanvasElement>('scope'), $<HTMLCanvasElement>('meters'));
    // What follows a change of the song, in this order: the message that
    // lapses goes, the cursor stays inside the song, then the transport
    // and the keeping hear of it.
    this.song.onChange.push(() => {
      this.messages.songChanged();
      this.editor.clamp();
    });
    this.transport = new Transport(engine, this.song, this.editor, {
      row: (row, peaks) => {
        if (this.editor.follow) this.grid.show(row, this.editor.cursor.channel);
        if (peaks) this.meters.levels(peaks, this.editor.silenced(), this.editor.solo);
        refresh();
      },
      stopped: () => {
        this.meters.silence(this.editor.silenced(), this.editor.solo);
        refresh();
      },
      scope: (samples) => this.meters.scope(samples),
      changed: refresh,
      error: (message, topic = '') => this.messages.say(message, 'error', topic),
      cleared: (topic) => this.messages.unsay(topic),
      rate: (hz) => {
        $('rate-note').textContent = `This browser plays at ${hz} Hz: the song's ${sampleRate} Hz are resampled.`;
      },
    });
    this.persistence = new Persistence(this.song, engine, $('storage-note'), () => {
      for (const view of this.views) view();
    });
    this.checkLine = new CheckLine(engine, this.song, this.messages, $('exact-mark'),
      (soundcode) => this.transport.ensurePlayback().hashSamples(soundcode));
    this.song.onChange.push(() => {
      // A song in the address is the one it was opened or shared as: the
      // edited song is kept in the browser, so the address lets go of it.
      if (/^#(song|sc|scz)=/.test(location.hash)) history.replaceState(null, '', location.pathname + location.search);
      refresh();
    });
  }

  // Everything is drawn once at the next frame, however many changes came.
  refresh(): void {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.refreshNow();
    });
  }

  refreshNow(): void {
    this.grid.playingRow = this.transport.playingRow;
    this.grid.drawNow();
    for (const view of this.views) view();
  }
}
