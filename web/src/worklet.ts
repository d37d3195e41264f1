// The audio thread's end of playback: an AudioWorkletProcessor that plays a
// song rendered by the engine, sample for sample, at the context's rate.
//
// The page sends {type: 'song', module, song, fromRow} on the node's port;
// the processor answers {type: 'ready'} once the song is open (a message by
// port can arrive after rendering has begun, so the page waits for it) and
// {type: 'ended', row} after the last row. Until a song is open and after it
// ends the output is silent.

import { Engine, SongPlayer } from './engine.js';

// The parts of the AudioWorklet scope used here; TypeScript's DOM library
// does not describe that scope.
declare abstract class AudioWorkletProcessor {
  readonly port: MessagePort;
  constructor();
}
declare function registerProcessor(name: string, processor: new () => AudioWorkletProcessor): void;

interface SongMessage {
  type: 'song';
  module: WebAssembly.Module;
  song: Uint8Array;
  fromRow?: number;
}

class ZubPlayerProcessor extends AudioWorkletProcessor {
  private player: SongPlayer | null = null;
  private row: Int16Array | null = null;
  private at = 0;

  constructor() {
    super();
    this.port.onmessage = (event: MessageEvent<SongMessage>) => {
      const message = event.data;
      if (message.type !== 'song') return;
      try {
        this.player?.close();
        this.player = new Engine(message.module).open(message.song);
        if (message.fromRow !== undefined) this.player.seek(message.fromRow);
        this.row = null;
        this.at = 0;
        this.port.postMessage({ type: 'ready', samplesPerRow: this.player.samplesPerRow });
      } catch (e) {
        this.player = null;
        this.port.postMessage({ type: 'error', message: e instanceof Error ? e.message : String(e) });
      }
    };
  }

  process(_inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    const out = outputs[0][0];
    let i = 0;
    while (i < out.length && this.player !== null) {
      if (this.row === null || this.at === this.row.length) {
        const row = this.player.row;
        try {
          this.row = this.player.nextRow();
        } catch (e) {
          this.row = null;
          this.port.postMessage({ type: 'error', message: e instanceof Error ? e.message : String(e) });
        }
        this.at = 0;
        if (this.row === null) {
          this.player.close();
          this.player = null;
          this.port.postMessage({ type: 'ended', row });
          break;
        }
      }
      const n = Math.min(out.length - i, this.row.length - this.at);
      for (let j = 0; j < n; ++j) out[i + j] = this.row[this.at + j] / 32768;
      i += n;
      this.at += n;
    }
    out.fill(0, i);
    for (let c = 1; c < outputs[0].length; ++c) outputs[0][c].set(out);
    return true;
  }
}

registerProcessor('zub-player', ZubPlayerProcessor);
