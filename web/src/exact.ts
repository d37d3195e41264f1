// Exactness: the SHA-256 of a song's soundcode and of its samples (the
// bytes `zub_render SONG -` writes), as a song file's check line holds
// them and `zub_render --hash` prints the second. The hashing is
// @noble/hashes', fed a row at a time as the engine renders it, so that
// nothing of a song is kept but a row; it also works where crypto.subtle
// does not (a page served over plain http from another host is no secure
// context).

import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex } from '@noble/hashes/utils.js';
import type { Engine, SongPlayer } from './engine.js';

// The samples' bytes as the programs write them: 16-bit little-endian.
const littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;
function sampleBytes(samples: Int16Array): Uint8Array {
  if (littleEndian) return new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
  const bytes = new Uint8Array(samples.length * 2);
  const view = new DataView(bytes.buffer);
  samples.forEach((s, i) => view.setInt16(2 * i, s, true));
  return bytes;
}

export function soundcodeHash(soundcode: Uint8Array): string {
  return bytesToHex(sha256(soundcode));
}

// The soundcode of what zub_render takes: a song file (bytes told apart by
// their first line as the programs tell them, or a string, which is one)
// flattened, soundcode as it is; throws the song file reader's message.
export function soundcodeOf(engine: Engine, song: Uint8Array | string): Uint8Array {
  if (typeof song === 'string' || engine.looksLikeSongFile(song)) return engine.flattenSong(song);
  if (song instanceof Uint8Array) return song;
  throw new TypeError('a song is a Uint8Array (soundcode or a song file) or a song file\'s text');
}

// Renders soundcode and hashes its samples, sliceMs of rendering at a time;
// between slices it awaits pause(), so that the thread answers its other
// messages (a worker feeding the player) while a long song is hashed.
export async function samplesHash(engine: Engine, soundcode: Uint8Array, pause: () => Promise<void> = nextTask,
                                  sliceMs = 20): Promise<string> {
  const player = engine.open(soundcode);
  try {
    const hash = sha256.create();
    while (!hashRows(player, hash, Date.now() + sliceMs)) await pause();
    return bytesToHex(hash.digest());
  } finally {
    player.close();
  }
}

// The same at once, for a caller that cannot wait.
export function samplesHashNow(engine: Engine, soundcode: Uint8Array): string {
  const player = engine.open(soundcode);
  try {
    const hash = sha256.create();
    hashRows(player, hash, Infinity);
    return bytesToHex(hash.digest());
  } finally {
    player.close();
  }
}

// Feeds the hash the player's rows (at least one) until the time given;
// true once the song has ended.
function hashRows(player: SongPlayer, hash: ReturnType<typeof sha256.create>, until: number): boolean {
  do {
    const samples = player.nextRow();
    if (samples === null) return true;
    hash.update(sampleBytes(samples));
  } while (Date.now() < until);
  return false;
}

function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
