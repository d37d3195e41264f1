// A song played in the browser: an AudioWorklet renders it with the engine
// on a 22000 Hz AudioContext (or, where the browser refuses that rate, at
// its own rate through the resampler).
//
//   const player = await createPlayer(bytes);
//   player.onrow = (row) => ...;
//   await player.play();

import { type Engine, loadEngine } from './engine.js';

export interface Player {
  // Starts (or goes on) playing; resolves once the sound has started.
  play(): Promise<void>;
  // Stops; the next play starts from the top.
  stop(): void;
  // The next row heard is this one, playing or not.
  seek(row: number): void;
  // Each row as it starts being heard.
  onrow: ((row: number) => void) | null;
  // After the last row (the player stops and goes back to the top).
  onended: (() => void) | null;
  // A failure of the engine while playing (a song cut inside a row pair).
  onerror: ((message: string) => void) | null;
  readonly playing: boolean;
  readonly row: number;
  readonly context: BaseAudioContext;
  // Stops and lets go of the audio context.
  close(): Promise<void>;
}

export interface PlayerOptions {
  engine?: Engine;
  // Where to play: by default a new AudioContext of 22000 Hz. An
  // OfflineAudioContext renders the song from its start.
  context?: BaseAudioContext;
}

const workletsLoaded = new WeakMap<BaseAudioContext, Promise<void>>();

export async function createPlayer(soundcode: Uint8Array, options: PlayerOptions = {}): Promise<Player> {
  const engine = options.engine ?? (await loadEngine());
  engine.open(soundcode).close();  // refused here, with the engine's message, rather than in the audio thread
  let context = options.context;
  if (!context) {
    try {
      context = new AudioContext({ sampleRate: 22000 });
    } catch {
      context = new AudioContext();
    }
  }
  const ctx = context;
  const offline = typeof OfflineAudioContext !== 'undefined' && ctx instanceof OfflineAudioContext;
  if (!workletsLoaded.has(ctx)) workletsLoaded.set(ctx, ctx.audioWorklet.addModule(new URL('worklet.js', import.meta.url)));
  await workletsLoaded.get(ctx);
  const node = new AudioWorkletNode(ctx, 'zub-player', {
    numberOfInputs: 0,
    outputChannelCount: [1],
    processorOptions: { module: engine.module, song: soundcode.slice(), playing: offline },
  });
  node.connect(ctx.destination);
  const player: Player = {
    onrow: null,
    onended: null,
    onerror: null,
    playing: offline,
    row: 0,
    context: ctx,
    async play() {
      set('playing', true);
      node.port.postMessage({ type: 'play' });
      if (!offline && ctx.state !== 'running') await (ctx as AudioContext).resume();
    },
    stop() {
      set('playing', false);
      set('row', 0);
      node.port.postMessage({ type: 'stop' });
    },
    seek(row: number) {
      node.port.postMessage({ type: 'seek', row: Math.max(0, Math.floor(row)) });
    },
    async close() {
      player.stop();
      node.disconnect();
      if (!options.context) await (ctx as AudioContext).close();
    },
  };
  const set = (key: 'playing' | 'row', value: boolean | number) => Object.defineProperty(player, key, { value, configurable: true, enumerable: true });
  node.port.onmessage = (e: MessageEvent<{ type: string; row?: number; message?: string }>) => {
    const m = e.data;
    if (m.type === 'row') {
      set('row', m.row!);
      player.onrow?.(m.row!);
    } else if (m.type === 'ended') {
      set('playing', false);
      set('row', 0);
      player.onended?.();
    } else if (m.type === 'error') {
      set('playing', false);
      player.onerror?.(m.message!);
    }
  };
  return player;
}
