// The audio thread's end of playback: an AudioWorkletProcessor that plays
// rows of the engine's samples at the context's rate.
//
// Rows come one of two ways (ToWorklet in protocol.ts):
// - 'song': the processor renders the song itself with the engine,
//   answering 'ready' once it is open (a message by port can arrive after
//   rendering began, so the page waits for it) and 'ended' after the last
//   row;
// - 'feed': a render worker sends rows on a port of their own and hears
//   back 'consumed' as each row has been played whole.
// For the page (FromWorklet) it posts 'row' as each row starts, 'scope' now
// and then, 'underrun' when the rows do not arrive in time, 'ended', and
// with tap on 'tap' for each row as played.
//
// A context at another rate than 22000 Hz gets the samples resampled
// (linear interpolation); at 22000 Hz every output sample is a row sample
// divided by 32768.

import { Engine, SongPlayer } from './engine.js';
import { sampleRate as songRate } from './layout.js';
import { type FromWorklet, type FromWorkletFeed, type ToWorklet, type ToWorkletFeed, send, unhandled } from './protocol.js';

// The parts of the AudioWorklet scope used here; TypeScript's DOM library
// does not describe that scope.
declare abstract class AudioWorkletProcessor {
  readonly port: MessagePort;
  constructor();
}
declare function registerProcessor(name: string, processor: new () => AudioWorkletProcessor): void;
declare const sampleRate: number;

interface Row {
  row: number;
  samples: Int16Array;
  peaks: Int32Array | null;
}

const scopeLength = 512;

class ZubPlayerProcessor extends AudioWorkletProcessor {
  private player: SongPlayer | null = null;  // rendering here
  private feed: MessagePort | null = null;   // or rows from a worker
  private queue: Row[] = [];
  private at = 0;              // the next sample of queue[0]
  private fraction = 0;        // resampling: the position between at - 1 and at
  private previous = 0;        // the sample before queue[0][at]
  private ended = false;
  private started = false;
  private underruns = 0;
  private tap = false;
  private announced: Row | null = null;
  private scope = new Float32Array(scopeLength);
  private scopeAt = 0;
  private quanta = 0;

  constructor() {
    super();
    this.port.onmessage = (event: MessageEvent<ToWorklet>) => this.control(event.data);
  }

  private say(message: FromWorklet): void {
    send<FromWorklet>(this.port, message);
  }

  private control(message: ToWorklet): void {
    try {
      this.reset();
      switch (message.type) {
        case 'song':
          this.player = new Engine(message.module).open(message.song);
          if (message.fromRow !== undefined) this.player.seek(message.fromRow);
          this.say({ type: 'ready', samplesPerRow: this.player.samplesPerRow });
          return;
        case 'feed':
          this.feed = message.port;
          this.tap = message.tap;
          this.feed.onmessage = (e: MessageEvent<ToWorkletFeed>) => this.fed(e.data);
          return;
        default:
          unhandled(message);
      }
    } catch (e) {
      this.player = null;
      this.say({ type: 'error', message: e instanceof Error ? e.message : String(e) });
    }
  }

  private fed(m: ToWorkletFeed): void {
    switch (m.type) {
      case 'row':
        this.queue.push({ row: m.row, samples: m.samples, peaks: m.peaks });
        return;
      case 'end':
        this.ended = true;
        return;
      default:
        unhandled(m);
    }
  }

  private reset(): void {
    this.player?.close();
    this.player = null;
    this.feed?.close();
    this.feed = null;
    this.queue = [];
    this.at = 0;
    this.fraction = 0;
    this.previous = 0;
    this.ended = false;
    this.started = false;
    this.underruns = 0;
    this.announced = null;
  }

  // The row that has a sample at `at`, rendering or taking the next where
  // needed; null where none is there.
  private current(): Row | null {
    let row = this.queue[0];
    while (row && this.at >= row.samples.length) {
      this.finishRow();
      row = this.queue[0];
    }
    if (!row && this.player) {
      const index = this.player.row;
      const samples = this.player.nextRow();
      if (samples === null) {
        this.player.close();
        this.player = null;
        this.ended = true;
      } else {
        row = { row: index, samples, peaks: null };
        this.queue.push(row);
      }
    }
    if (!row) return null;
    if (this.announced !== row) {
      this.announced = row;
      this.say({ type: 'row', row: row.row, peaks: row.peaks });
    }
    return row;
  }

  private finishRow(): void {
    const done = this.queue.shift()!;
    this.at = 0;
    if (this.feed) send<FromWorkletFeed>(this.feed, { type: 'consumed', samples: done.samples.length });
    if (this.tap) this.say({ type: 'tap', samples: done.samples });
  }

  private nextSample(): number | null {
    const row = this.current();
    if (!row) return null;
    this.started = true;
    return row.samples[this.at++]!;
  }

  process(_inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    const channels = outputs[0] ?? [];
    const out = channels[0];
    if (!out) return true;
    const step = songRate / sampleRate;
    let i = 0;
    let starved = false;
    for (; i < out.length; ++i) {
      let value: number;
      if (step === 1) {
        const v = this.nextSample();
        if (v === null) { starved = true; break; }
        value = v / 32768;
      } else {
        // Linear interpolation between the sample before and the next one.
        this.fraction += step;
        let ok = true;
        while (this.fraction >= 1) {
          const v = this.nextSample();
          if (v === null) { ok = false; break; }
          this.previous = v;
          this.fraction -= 1;
        }
        if (!ok) { starved = true; break; }
        const next = this.current()?.samples[this.at] ?? this.previous;
        value = (this.previous + (next - this.previous) * this.fraction) / 32768;
      }
      out[i] = value;
      this.scope[this.scopeAt] = value;
      this.scopeAt = (this.scopeAt + 1) % scopeLength;
    }
    out.fill(0, i);
    for (const other of channels.slice(1)) other.set(out);
    if (starved) {
      if (this.ended) {
        if (this.started || this.player === null) this.say({ type: 'ended' });
        this.started = false;
        this.ended = false;
        this.feed?.close();
        this.feed = null;
      } else if (this.feed && this.started) {
        this.underruns += 1;
        this.say({ type: 'underrun', count: this.underruns });
      }
    }
    if (++this.quanta % 8 === 0 && this.started) this.say({ type: 'scope', samples: this.scope.slice() });
    return true;
  }
}

registerProcessor('zub-player', ZubPlayerProcessor);
