// Rendering for playback, off the page's thread and ahead of the audio
// thread: the worker renders rows with the engine and hands them to the
// AudioWorklet through a port, keeping a little more than a fifth of a
// second queued, so that an edit is heard within a quarter of a second.
//
// From the page: {type: 'start', module, song, fromRow, loop, muted, port},
// {type: 'edit', song}, {type: 'mute', muted}, {type: 'stop'}.
// To the worklet (on port): {type: 'row', row, samples, peaks}, {type: 'end'}.
// From the worklet: {type: 'consumed', samples}.

import { Engine, SongPlayer } from './engine.js';

interface Start {
  type: 'start';
  module: WebAssembly.Module;
  song: Uint8Array;
  fromRow: number;
  loop: { from: number; to: number } | null;
  muted: boolean[];
  port: MessagePort;
}
type Message = Start | { type: 'edit'; song: Uint8Array } | { type: 'mute'; muted: boolean[] } | { type: 'stop' };

const aheadSamples = 22000 / 5;

let module: WebAssembly.Module | null = null;
let player: SongPlayer | null = null;
let port: MessagePort | null = null;
let loop: { from: number; to: number } | null = null;
let muted: boolean[] = [];
let queued = 0;
let ended = false;

function fail(e: unknown): void {
  (self as unknown as Worker).postMessage({ type: 'error', message: e instanceof Error ? e.message : String(e) });
  player?.close();
  player = null;
}

function applyMutes(): void {
  if (!player) return;
  for (let c = 0; c < player.channels; ++c) player.mute(c, muted[c] ?? false);
}

function open(song: Uint8Array, row: number): void {
  player?.close();
  player = new Engine(module!).open(song);
  applyMutes();
  if (row > 0) player.seek(row);
}

// Renders until enough is queued.
function fill(): void {
  try {
    while (player && port && !ended && queued < aheadSamples) {
      if (loop && player.row >= loop.to) player.jump(loop.from);
      const row = player.row;
      const samples = player.nextRow();
      if (samples === null) {
        ended = true;
        port.postMessage({ type: 'end' });
        break;
      }
      const peaks = player.peaks();
      queued += samples.length;
      port.postMessage({ type: 'row', row, samples, peaks }, [samples.buffer, peaks.buffer]);
    }
  } catch (e) {
    fail(e);
  }
}

self.onmessage = (event: MessageEvent<Message>) => {
  const m = event.data;
  try {
    if (m.type === 'start') {
      module = m.module;
      port = m.port;
      loop = m.loop;
      muted = m.muted;
      queued = 0;
      ended = false;
      port.onmessage = (e: MessageEvent<{ type: string; samples: number }>) => {
        if (e.data.type === 'consumed') {
          queued -= e.data.samples;
          fill();
        }
      };
      open(m.song, m.fromRow);
      fill();
    } else if (m.type === 'edit' && player) {
      // The same header: the voices go on into the edited rows. Another
      // header: start again at the next row.
      if (!player.replace(m.song)) {
        const row = player.row;
        open(m.song, row);
      }
      fill();
    } else if (m.type === 'mute') {
      muted = m.muted;
      applyMutes();
    } else if (m.type === 'stop') {
      player?.close();
      player = null;
      port?.close();
      port = null;
    }
  } catch (e) {
    fail(e);
  }
};
