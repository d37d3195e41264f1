// Playback in the page: an AudioContext at 22000 Hz where the browser gives
// one (else at its own rate, resampled in the worklet, which the page then
// says), the AudioWorklet that plays, and the render worker that feeds it.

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
  playing = false;
  row = 0;
  underruns = 0;
  tapping = false;

  constructor(private readonly module: WebAssembly.Module, private readonly events: PlaybackEvents) {}

  // The context's rate once playback has begun (22000 unless resampled).
  get rate(): number {
    return this.context?.sampleRate ?? 22000;
  }

  private async ready(): Promise<void> {
    if (this.context) {
      if (this.context.state === 'suspended') await this.context.resume();
      return;
    }
    let context: AudioContext;
    try {
      context = new AudioContext({ sampleRate: 22000, latencyHint: 'interactive' });
    } catch {
      context = new AudioContext({ latencyHint: 'interactive' });
    }
    await context.audioWorklet.addModule(new URL('worklet.js', import.meta.url).href);
    const node = new AudioWorkletNode(context, 'zub-player', { outputChannelCount: [1] });
    node.connect(context.destination);
    node.port.onmessage = (event: MessageEvent<{ type: string; row: number; peaks: Int32Array | null; samples: Float32Array & Int16Array; count: number; message: string }>) => {
      const m = event.data;
      if (m.type === 'row') {
        this.row = m.row;
        this.events.row(m.row, m.peaks);
      } else if (m.type === 'ended') {
        this.finish();
        this.events.ended();
      } else if (m.type === 'scope') {
        this.events.scope(m.samples);
      } else if (m.type === 'underrun') {
        this.underruns += 1;
        this.events.underrun(this.underruns);
      } else if (m.type === 'tap') {
        this.events.tap?.(m.samples);
      } else if (m.type === 'error') {
        this.events.error(m.message);
      }
    };
    this.context = context;
    this.node = node;
    if (context.state === 'suspended') await context.resume();
  }

  // Plays a song from a row, looping rows from..to (exclusive) if given.
  async play(song: Uint8Array, fromRow: number, loop: { from: number; to: number } | null, muted: boolean[]): Promise<void> {
    await this.ready();
    this.stopFeeding();
    const channel = new MessageChannel();
    this.worker = new Worker(new URL('render-worker.js', import.meta.url).href, { type: 'module' });
    this.worker.onmessage = (e: MessageEvent<{ type: string; message: string }>) => {
      if (e.data.type === 'error') this.events.error(e.data.message);
    };
    this.node!.port.postMessage({ type: 'feed', port: channel.port2, tap: this.tapping }, [channel.port2]);
    this.worker.postMessage({ type: 'start', module: this.module, song, fromRow, loop, muted, port: channel.port1 }, [channel.port1]);
    this.row = fromRow;
    this.playing = true;
  }

  // An edited song, heard from the next row that is rendered.
  edit(song: Uint8Array): void {
    this.worker?.postMessage({ type: 'edit', song });
  }

  mute(muted: boolean[]): void {
    this.worker?.postMessage({ type: 'mute', muted });
  }

  private stopFeeding(): void {
    if (this.worker) {
      this.worker.postMessage({ type: 'stop' });
      this.worker.terminate();
      this.worker = null;
    }
  }

  private finish(): void {
    this.stopFeeding();
    this.playing = false;
  }

  stop(): void {
    this.finish();
    // An empty feed silences the worklet at once.
    const channel = new MessageChannel();
    this.node?.port.postMessage({ type: 'feed', port: channel.port2, tap: false }, [channel.port2]);
    channel.port1.postMessage({ type: 'end' });
  }

  // A short sound through the same engine, for previewing a note.
  async preview(samples: Int16Array): Promise<void> {
    await this.ready();
    const buffer = new AudioBuffer({ length: Math.max(1, samples.length), sampleRate: 22000, numberOfChannels: 1 });
    const data = buffer.getChannelData(0);
    for (let i = 0; i < samples.length; ++i) data[i] = samples[i] / 32768;
    const source = new AudioBufferSourceNode(this.context!, { buffer });
    source.connect(this.context!.destination);
    source.start();
  }
}
