// The studio's transport: play from a row, loop a block, stop, preview a
// note, mute and solo, through the page's playback (audio.ts), which is
// started at the first need. It counts the rows heard and keeps what the
// player sent out while a script taps it.

import { Playback } from './audio.js';
import type { Editor } from './editor.js';
import type { Engine } from './engine.js';
import {
  channelOffset, counterResetMask, decayMask, feedbackOffset, headerSize, impulseMask, mixOffset, noteMask,
  resonanceMask, sampleRate, samplesPerRow, songSize, tempoOffset,
} from './layout.js';
import type { Loop } from './protocol.js';
import type { Song } from './song.js';

// The longest row the player renders ahead: past it (256 channels at tempo
// 1 are 330000 samples a row of 84 million channel-samples) the first row
// would take seconds to come, and the page says so instead.
export const largestLiveRow = 32_000_000;

// What the transport tells the page.
export interface TransportEvents {
  row(row: number, peaks: Int32Array | null): void;  // a row is heard
  stopped(): void;                                   // by stop(), or at the song's end
  scope(samples: Float32Array): void;
  changed(): void;                                   // what the page shows of it
  error(message: string, topic?: string): void;
  cleared(topic: string): void;                      // an error of that topic no longer applies
  rate(hz: number): void;                            // the browser plays at another rate
}

export class Transport {
  playback: Playback | null = null;
  rowsHeard = 0;
  // The row being heard, or null while nothing plays.
  playingRow: number | null = null;
  readonly tapped: Int16Array[] = [];
  tapping = false;

  constructor(
    private readonly engine: Engine,
    private readonly song: Song,
    private readonly editor: Editor,
    private readonly events: TransportEvents,
  ) {
    // Edits are heard from the next row rendered.
    song.onChange.push(() => {
      if (this.playback?.playing) this.playback.edit(song.soundcode());
    });
  }

  get playing(): boolean {
    return this.playback?.playing ?? false;
  }

  ensurePlayback(): Playback {
    if (!this.playback) {
      this.playback = new Playback(this.engine.module, {
        row: (row, peaks) => {
          this.rowsHeard += 1;
          this.playingRow = row;
          this.events.row(row, peaks);
        },
        ended: () => {
          this.playingRow = null;
          this.events.stopped();
        },
        scope: (samples) => this.events.scope(samples),
        underrun: () => this.events.changed(),
        error: (message) => this.events.error(message),
        tap: (samples) => {
          if (this.tapping) this.tapped.push(samples);
        },
      });
    }
    return this.playback;
  }

  // Why the player cannot play this song live, or null where it can.
  private unplayable(): string | null {
    const rowSamples = samplesPerRow(this.song.tempoByte);
    if (rowSamples * this.song.channels <= largestLiveRow) return null;
    return `this song cannot play live: a row is ${rowSamples} samples on each of ${this.song.channels} channels, ` +
      'too long to render ahead in time (export a .wav to hear it, or raise the tempo)';
  }

  async play(fromRow = 0, loop: Loop | null = null): Promise<void> {
    const why = this.unplayable();
    if (why) {
      this.events.error(why, 'play');
      return;
    }
    this.events.cleared('play');
    const p = this.ensurePlayback();
    p.tapping = this.tapping;
    await p.play(this.song.soundcode(), fromRow, loop, this.editor.silenced());
    if (p.rate !== sampleRate) this.events.rate(p.rate);
    this.events.changed();
  }

  // Loops the selection, or without one the pattern under the cursor.
  playBlock(): Promise<void> {
    if (this.editor.selection) {
      const b = this.editor.selection;
      return this.play(b.row, { from: b.row, to: b.row + b.rows });
    }
    const at = this.song.placeOf(this.editor.cursor.row);
    if (!at) return Promise.resolve();
    const rows = this.song.patterns[at.pattern]!.rows;
    return this.play(at.start, { from: at.start, to: at.start + rows });
  }

  stop(): void {
    this.playback?.stop();
    this.playingRow = null;
    this.events.stopped();
  }

  // A note sounds as the cursor's channel would play it (its echo and the
  // cell's voice), through the same engine, while nothing plays.
  async preview(note: number): Promise<void> {
    const p = this.ensurePlayback();
    if (p.playing) return;
    const c = this.editor.cursor;
    const h = this.song.channel(c.channel);
    const [n, voice] = this.song.pair(c.row, c.channel) ?? [0, 0];
    const flags = (n & noteMask) === 0 ? 0 : n & decayMask;
    // One channel, the note's row and three rows for its echo to ring.
    const bytes = new Uint8Array(songSize(1, 4));
    bytes[tempoOffset] = this.song.tempoByte;
    bytes[channelOffset(0)] = h.delay;
    bytes[channelOffset(0) + feedbackOffset] = h.feedback;
    bytes[channelOffset(0) + mixOffset] = h.mix;
    bytes.set([counterResetMask | flags | note, voice & (impulseMask | resonanceMask)], headerSize(1));
    await p.preview(this.engine.render(bytes));
  }

  toggleListen(list: 'muted' | 'solo', c: number): void {
    const l = this.editor[list];
    l[c] = !l[c];
    this.playback?.mute(this.editor.silenced());
    this.events.changed();
  }
}
