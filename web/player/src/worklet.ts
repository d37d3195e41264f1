// The audio thread of the player: an AudioWorkletProcessor that renders
// the song with the engine a row at a time and plays it at the context's
// rate (resampled where that is not 22000 Hz).
//
// To it: {type:'play'}, {type:'stop'} (silence, back to the start),
// {type:'seek', row}. From it: {type:'row', row} as each row starts,
// {type:'ended'} after the last row, {type:'error', message}.

import { Resampler, Song, sampleRate as songRate } from './index.js';

declare abstract class AudioWorkletProcessor {
  readonly port: MessagePort;
  constructor(options?: { processorOptions?: unknown });
}
declare function registerProcessor(name: string, processor: new (options: { processorOptions: Options }) => AudioWorkletProcessor): void;
declare const sampleRate: number;

interface Options {
  module: WebAssembly.Module;
  song: Uint8Array;
  playing: boolean;
}

type Message = { type: 'play' } | { type: 'stop' } | { type: 'seek'; row: number };

class ZubPlayer extends AudioWorkletProcessor {
  private song: Song | null = null;
  private samples: Int16Array | null = null;
  private at = 0;
  private playing = false;
  private resampler = new Resampler(songRate, sampleRate);

  constructor(options: { processorOptions: Options }) {
    super(options);
    try {
      this.song = new Song(options.processorOptions.module, options.processorOptions.song);
    } catch (e) {
      this.port.postMessage({ type: 'error', message: (e as Error).message });
    }
    this.playing = options.processorOptions.playing;
    this.port.onmessage = (e: MessageEvent<Message>) => this.control(e.data);
  }

  private control(m: Message): void {
    if (m.type === 'play') this.playing = true;
    else this.restart(m.type === 'seek' ? m.row : 0, m.type === 'seek' && this.playing);
  }

  // The next rows come from row on.
  private restart(row: number, playing: boolean): void {
    this.playing = playing;
    this.samples = null;
    this.resampler = new Resampler(songRate, sampleRate);
    try {
      this.song?.seek(row);
    } catch (e) {
      this.fail(e);
    }
  }

  private fail(e: unknown): void {
    this.song = null;
    this.playing = false;
    this.port.postMessage({ type: 'error', message: (e as Error).message });
  }

  // One input sample, rendering the next row where the last is used up.
  private readonly next = (): number | null => {
    if (!this.samples || this.at >= this.samples.length) {
      const row = this.song!.row;
      this.samples = this.song!.next();
      this.at = 0;
      if (!this.samples) return null;
      this.port.postMessage({ type: 'row', row });
    }
    return this.samples[this.at++]!;
  };

  process(_inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    const out = outputs[0]![0]!;
    if (!this.playing || !this.song) return true;
    let written = 0;
    try {
      written = this.resampler.fill(out, this.next);
    } catch (e) {
      this.fail(e);
      return true;
    }
    if (written < out.length) {
      out.fill(0, written);
      this.restart(0, false);
      this.port.postMessage({ type: 'ended' });
    }
    return true;
  }
}

registerProcessor('zub-player', ZubPlayer);
