// The messages between the page, the render worker and the AudioWorklet,
// one discriminated union per direction, used by the sender and the
// receiver alike: a message that one end sends and the other does not read
// does not compile.
//
// The page starts a worker per play; the worker renders rows ahead and
// sends them to the worklet over a port of their own (a feed); the worklet
// plays them, tells the worker what it consumed, and tells the page which
// row is heard. The worklet can also render a song itself (for the tests'
// OfflineAudioContext).

export interface Loop {
  from: number;  // first row of the loop
  to: number;    // the row after its last
}

// The page to the render worker.
export type ToWorker =
  | { type: 'start'; module: WebAssembly.Module; song: Uint8Array; fromRow: number; loop: Loop | null; muted: boolean[]; port: MessagePort }
  | { type: 'edit'; song: Uint8Array }
  | { type: 'mute'; muted: boolean[] }
  | { type: 'stop' }
  // The SHA-256 of a song's samples, for its check line (beside playback).
  | { type: 'hash'; id: number; module: WebAssembly.Module; song: Uint8Array };

// The render worker to the page.
export type FromWorker =
  | { type: 'error'; message: string }
  | { type: 'hashed'; id: number; samples: string | null; message: string };

// The render worker to the worklet, on the feed.
export type ToWorkletFeed =
  | { type: 'row'; row: number; samples: Int16Array; peaks: Int32Array }
  | { type: 'end' };

// The worklet to the render worker, on the feed.
export type FromWorkletFeed = { type: 'consumed'; samples: number };

// The page to the worklet, on the node's port.
export type ToWorklet =
  | { type: 'song'; module: WebAssembly.Module; song: Uint8Array; fromRow?: number }
  | { type: 'feed'; port: MessagePort; tap: boolean };

// The worklet to the page, on the node's port.
export type FromWorklet =
  | { type: 'ready'; samplesPerRow: number }
  | { type: 'row'; row: number; peaks: Int32Array | null }
  | { type: 'scope'; samples: Float32Array }
  | { type: 'underrun'; count: number }
  | { type: 'ended' }
  | { type: 'tap'; samples: Int16Array }
  | { type: 'error'; message: string };

// A port or worker that carries one direction's messages.
interface Poster {
  postMessage(message: unknown, transfer: Transferable[]): void;
}

export function send<T>(to: Poster, message: T, transfer: Transferable[] = []): void {
  to.postMessage(message, transfer);
}

// Every message type handled: the compiler names the one a switch missed.
export function unhandled(message: never): never {
  throw new Error(`unexpected message ${JSON.stringify(message)}`);
}
