// Rendering for playback, off the page's thread and ahead of the audio
// thread: the worker renders rows with the engine and hands them to the
// AudioWorklet over a port, keeping queued at least one whole row more than
// a fifth of a second. The worklet reports a row consumed only once it has
// played all of it, so with less queued a slow tempo (a row of 375 ms at
// tempo 40) would run dry at every row's end. An edit is heard from the next
// row rendered. Between the rows it feeds it hashes songs' samples for
// their check lines, a slice at a time.
//
// The messages are ToWorker, FromWorker, ToWorkletFeed and FromWorkletFeed
// of protocol.ts.

import { Engine, SongPlayer } from './engine.js';
import { samplesHash } from './exact.js';
import { sampleRate } from './layout.js';
import { type FromWorker, type FromWorkletFeed, type Loop, type ToWorker, type ToWorkletFeed, send, unhandled } from './protocol.js';

const aheadSeconds = 0.2;

let module: WebAssembly.Module | null = null;
let player: SongPlayer | null = null;
let port: MessagePort | null = null;
let loop: Loop | null = null;
let muted: boolean[] = [];
let queued = 0;
let ended = false;

function fail(e: unknown): void {
  send<FromWorker>(self as unknown as Worker, { type: 'error', message: e instanceof Error ? e.message : String(e) });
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
    while (player && port && !ended && queued < player.samplesPerRow + aheadSeconds * sampleRate) {
      if (loop && player.row >= loop.to) player.jump(loop.from);
      const row = player.row;
      const samples = player.nextRow();
      if (samples === null) {
        ended = true;
        send<ToWorkletFeed>(port, { type: 'end' });
        break;
      }
      const peaks = player.peaks();
      queued += samples.length;
      send<ToWorkletFeed>(port, { type: 'row', row, samples, peaks }, [samples.buffer, peaks.buffer]);
    }
  } catch (e) {
    fail(e);
  }
}

function onFeed(m: FromWorkletFeed): void {
  if (m.type !== 'consumed') return;
  queued -= m.samples;
  fill();
}

function onMessage(m: ToWorker): void {
  switch (m.type) {
    case 'start':
      player?.close();
      player = null;
      port?.close();
      module = m.module;
      port = m.port;
      loop = m.loop;
      muted = m.muted;
      queued = 0;
      ended = false;
      port.onmessage = (e: MessageEvent<FromWorkletFeed>) => onFeed(e.data);
      open(m.song, m.fromRow);
      fill();
      return;
    case 'edit':
      if (!player) return;
      // The same header: the voices go on into the edited rows. Another
      // header: start again at the next row.
      if (!player.replace(m.song)) open(m.song, player.row);
      fill();
      return;
    case 'mute':
      muted = m.muted;
      applyMutes();
      return;
    case 'hash': {
      const { id } = m;
      const reply = (samples: string | null, message: string) =>
        send<FromWorker>(self as unknown as Worker, { type: 'hashed', id, samples, message });
      samplesHash(new Engine(m.module), m.song).then((samples) => reply(samples, ''), (e: unknown) => reply(null, e instanceof Error ? e.message : String(e)));
      return;
    }
    case 'stop':
      player?.close();
      player = null;
      port?.close();
      port = null;
      return;
    default:
      unhandled(m);
  }
}

self.onmessage = (event: MessageEvent<ToWorker>) => {
  try {
    onMessage(event.data);
  } catch (e) {
    fail(e);
  }
};
