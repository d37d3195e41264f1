// Playback in the page: an AudioContext at 22000 Hz where the browser gives
// one (else at its own rate, resampled in the worklet, which the page then
// says), the AudioWorklet that plays, and the render worker that feeds it
// (the messages of protocol.ts).

import { sampleRate } from './layout.js';
import { type FromWorker, type FromWorklet, type Loop, type ToWorker, type ToWorklet, type ToWorkletFeed, send, unhandled } from './protocol.js';

export interface PlaybackEvents {
  row(row: number, peaks: Int32Array | null): void;
  ended(): void;
  scope(samples: Float32Array): void;
  underrun(count: number): void;
  error(message: string): void;
  tap?(samples: Int16Array): void;
}

export class Playback {
  private context: AudioContext | null = null;
  private node: AudioWorkletNode | null = null;
  private worker: Worker | null = null;
  private feeding = false;  // the worker renders for the worklet
  playing = false;
  row = 0;
  underruns = 0;
  tapping = false;

  constructor(private readonly module: WebAssembly.Module, private readonly events: PlaybackEvents) {}

  // The context's rate once playback has begun (22000 unless resampled).
  get rate(): number {
    return this.context?.sampleRate ?? sampleRate;
  }

  private heard(m: FromWorklet): void {
    switch (m.type) {
      case 'row':
        this.row = m.row;
        this.events.row(m.row, m.peaks);
        return;
      case 'ended':
        this.finish();
        this.events.ended();
        return;
      case 'scope':
        this.events.scope(m.samples);
        return;
      case 'underrun':
        this.underruns += 1;
        this.events.underrun(this.underruns);
        return;
      case 'tap':
        this.events.tap?.(m.samples);
        return;
      case 'error':
        this.events.error(m.message);
        return;
      case 'ready':
        return;  // only a worklet that renders by itself says it
      default:
        unhandled(m);
    }
  }

  private async ready(): Promise<AudioWorkletNode> {
    if (this.context && this.node) {
      if (this.context.state === 'suspended') await this.context.resume();
      return this.node;
    }
    let context: AudioContext;
    try {
      context = new AudioContext({ sampleRate, latencyHint: 'interactive' });
    } catch {
      context = new AudioContext({ latencyHint: 'interactive' });
    }
    await context.audioWorklet.addModule(new URL('worklet.js', import.meta.url).href);
    const node = new AudioWorkletNode(context, 'zub-player', { outputChannelCount: [1] });
    node.connect(context.destination);
    node.port.onmessage = (event: MessageEvent<FromWorklet>) => this.heard(event.data);
    this.context = context;
    this.node = node;
    if (context.state === 'suspended') await context.resume();
    return node;
  }

  // Starts the render worker ahead of the first play.
  prepare(): void {
    this.renderer();
  }

  // The render worker, started once and kept for the next play (so that
  // pressing play fetches and compiles nothing).
  private renderer(): Worker {
    if (!this.worker) {
      this.worker = new Worker(new URL('render-worker.js', import.meta.url).href, { type: 'module' });
      this.worker.onmessage = (e: MessageEvent<FromWorker>) => {
        const m = e.data;
        if (m.type === 'error') this.events.error(m.message);
        else if (m.type === 'hashed') this.hashed(m.id, m.samples, m.message);
        else unhandled(m);
      };
    }
    return this.worker;
  }

  // The SHA-256 of a song's samples, hashed by the render worker beside
  // its playing (zub_render --hash's text).
  hashSamples(song: Uint8Array): Promise<string> {
    const id = ++this.hashes;
    return new Promise((resolve, reject) => {
      this.pendingHashes.set(id, { resolve, reject });
      send<ToWorker>(this.renderer(), { type: 'hash', id, module: this.module, song });
    });
  }

  private hashes = 0;
  private readonly pendingHashes = new Map<number, { resolve(samples: string): void; reject(e: Error): void }>();

  private hashed(id: number, samples: string | null, message: string): void {
    const pending = this.pendingHashes.get(id);
    this.pendingHashes.delete(id);
    if (samples === null) pending?.reject(new Error(message));
    else pending?.resolve(samples);
  }

  // Plays a song from a row, looping rows from..to (exclusive) if given.
  async play(song: Uint8Array, fromRow: number, loop: Loop | null, muted: boolean[]): Promise<void> {
    const node = await this.ready();
    this.stopFeeding();
    const channel = new MessageChannel();
    send<ToWorklet>(node.port, { type: 'feed', port: channel.port2, tap: this.tapping }, [channel.port2]);
    send<ToWorker>(this.renderer(), { type: 'start', module: this.module, song, fromRow, loop, muted, port: channel.port1 }, [channel.port1]);
    this.feeding = true;
    this.row = fromRow;
    this.playing = true;
  }

  // An edited song, heard from the next row that is rendered.
  edit(song: Uint8Array): void {
    if (this.worker && this.feeding) send<ToWorker>(this.worker, { type: 'edit', song });
  }

  mute(muted: boolean[]): void {
    if (this.worker && this.feeding) send<ToWorker>(this.worker, { type: 'mute', muted });
  }

  private stopFeeding(): void {
    if (this.worker && this.feeding) send<ToWorker>(this.worker, { type: 'stop' });
    this.feeding = false;
  }

  private finish(): void {
    this.stopFeeding();
    this.playing = false;
  }

  stop(): void {
    this.finish();
    if (!this.node) return;
    // An empty feed silences the worklet at once.
    const channel = new MessageChannel();
    send<ToWorklet>(this.node.port, { type: 'feed', port: channel.port2, tap: false }, [channel.port2]);
    send<ToWorkletFeed>(channel.port1, { type: 'end' });
  }

  // A short sound through the same engine, for previewing a note.
  async preview(samples: Int16Array): Promise<void> {
    await this.ready();
    const context = this.context!;
    const buffer = new AudioBuffer({ length: Math.max(1, samples.length), sampleRate, numberOfChannels: 1 });
    const data = buffer.getChannelData(0);
    for (let i = 0; i < samples.length; ++i) data[i] = samples[i]! / 32768;
    const source = new AudioBufferSourceNode(context, { buffer });
    source.connect(context.destination);
    source.start();
  }
}
