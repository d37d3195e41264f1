// The audio thread's end of playback: an AudioWorkletProcessor that plays
// rows of the engine's samples at the context's rate.
//
// Rows come one of two ways, by a message on the node's port:
// - {type: 'song', module, song, fromRow}: the processor renders the song
//   itself with the engine, answering {type: 'ready'} once it is open (a
//   message by port can arrive after rendering began, so the page waits for
//   it) and {type: 'ended'} after the last row;
// - {type: 'feed', port, tap}: a render worker sends {type: 'row', row,
//   samples, peaks} and {type: 'end'} on that port, and hears back
//   {type: 'consumed', samples} as rows are played.
// For the page it posts {type: 'row', row, peaks} as each row starts,
// {type: 'scope', samples} now and then, {type: 'underrun', count} when the
// rows do not arrive in time, {type: 'ended'}, and with tap on {type: 'tap',
// samples} for each row as played.
//
// A context at another rate than 22000 Hz gets the samples resampled
// (linear interpolation); at 22000 Hz every output sample is a row sample
// divided by 32768.

import { Engine, SongPlayer } from './engine.js';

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

type Control =
  | { type: 'song'; module: WebAssembly.Module; song: Uint8Array; fromRow?: number }
  | { type: 'feed'; port: MessagePort; tap: boolean };

const songRate = 22000;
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
    this.port.onmessage = (event: MessageEvent<Control>) => this.control(event.data);
  }

  private control(message: Control): void {
    try {
      this.reset();
      if (message.type === 'song') {
        this.player = new Engine(message.module).open(message.song);
        if (message.fromRow !== undefined) this.player.seek(message.fromRow);
        this.port.postMessage({ type: 'ready', samplesPerRow: this.player.samplesPerRow });
      } else {
        this.feed = message.port;
        this.tap = message.tap;
        this.feed.onmessage = (e: MessageEvent<{ type: string; row: number; samples: Int16Array; peaks: Int32Array }>) => {
          if (e.data.type === 'row') this.queue.push({ row: e.data.row, samples: e.data.samples, peaks: e.data.peaks });
          else if (e.data.type === 'end') this.ended = true;
        };
      }
    } catch (e) {
      this.player = null;
      this.port.postMessage({ type: 'error', message: e instanceof Error ? e.message : String(e) });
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

  // Makes sure queue[0] has a sample at `at`; false where none is there.
  private current(): boolean {
    while (this.queue.length > 0 && this.at >= this.queue[0].samples.length) this.finishRow();
    if (this.queue.length === 0 && this.player) {
      const row = this.player.row;
      const samples = this.player.nextRow();
      if (samples === null) {
        this.player.close();
        this.player = null;
        this.ended = true;
      } else {
        this.queue.push({ row, samples, peaks: null });
      }
    }
    if (this.queue.length === 0) return false;
    if (this.announced !== this.queue[0]) {
      this.announced = this.queue[0];
      this.port.postMessage({ type: 'row', row: this.queue[0].row, peaks: this.queue[0].peaks });
    }
    return true;
  }

  private finishRow(): void {
    const done = this.queue.shift()!;
    this.at = 0;
    this.feed?.postMessage({ type: 'consumed', samples: done.samples.length });
    if (this.tap) this.port.postMessage({ type: 'tap', samples: done.samples });
  }

  private nextSample(): number | null {
    if (!this.current()) return null;
    const v = this.queue[0].samples[this.at++];
    this.started = true;
    return v;
  }

  process(_inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    const out = outputs[0][0];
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
        const next = this.current() ? this.queue[0].samples[this.at] : this.previous;
        value = (this.previous + (next - this.previous) * this.fraction) / 32768;
      }
      out[i] = value;
      this.scope[this.scopeAt] = value;
      this.scopeAt = (this.scopeAt + 1) % scopeLength;
    }
    out.fill(0, i);
    for (let c = 1; c < outputs[0].length; ++c) outputs[0][c].set(out);
    if (starved) {
      if (this.ended) {
        if (this.started || this.player === null) this.port.postMessage({ type: 'ended' });
        this.started = false;
        this.ended = false;
        this.feed?.close();
        this.feed = null;
      } else if (this.feed && this.started) {
        this.underruns += 1;
        this.port.postMessage({ type: 'underrun', count: this.underruns });
      }
    }
    if (++this.quanta % 8 === 0 && this.started) this.port.postMessage({ type: 'scope', samples: this.scope.slice() });
    return true;
  }
}

registerProcessor('zub-player', ZubPlayerProcessor);
