// Files and links, all in the browser: reading what a user opens or drops,
// saving and exporting through a download, and songs in the address.

import { sampleRate } from './layout.js';

// base64url without padding, and back; null for text that is not.
export function toBase64Url(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export function fromBase64Url(text: string): Uint8Array | null {
  if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) return null;
  const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/') + '='.repeat((4 - (text.length % 4)) % 4));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

// The largest song the page takes, from a file or a link: past it, "song
// too large", said before a file is read whole or a link inflated further.
export const largestSong = 64 * 1024 * 1024;
export const tooLarge = 'song too large';

// Bytes through a (de)compression stream, stopping past limit bytes.
async function through(bytes: Uint8Array, stream: CompressionStream | DecompressionStream, limit = Infinity): Promise<Uint8Array> {
  const reader = new Blob([bytes as BlobPart]).stream().pipeThrough(stream).getReader();
  const chunks: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > limit) {
      await reader.cancel();
      throw new Error(tooLarge);
    }
    chunks.push(value);
  }
  const out = new Uint8Array(size);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

// A link longer than this is too long for most chat messages.
export const longLink = 2000;

// The address part that carries a song: #song= and its song file's text
// deflated (deflate-raw) in base64url.
export async function songLink(text: string): Promise<string> {
  return '#song=' + toBase64Url(await through(new TextEncoder().encode(text), new CompressionStream('deflate-raw')));
}

// The song in an address's hash: a song file (#song=) or, as older links
// have it, soundcode (#sc= plain, #scz= deflated); null where it carries
// none; throws with a message where it carries a broken one.
export async function songFromLink(hash: string): Promise<{ bytes: Uint8Array; kind: 'song' | 'soundcode' } | null> {
  const match = /^#(song|sc|scz)=(.*)$/s.exec(hash);
  if (!match) return null;
  const bytes = fromBase64Url(match[2]!);
  if (bytes === null) throw new Error('the link\'s song is not valid base64url');
  if (match[1] === 'sc') {
    if (bytes.length > largestSong) throw new Error(tooLarge);
    return { bytes, kind: 'soundcode' };
  }
  try {
    return { bytes: await through(bytes, new DecompressionStream('deflate-raw'), largestSong), kind: match[1] === 'song' ? 'song' : 'soundcode' };
  } catch (e) {
    if (e instanceof Error && e.message === tooLarge) throw e;
    throw new Error('the link\'s song does not inflate');
  }
}

// A WAV file of 16-bit mono samples at 22000 Hz, as zub_render writes.
export function wavFile(samples: Int16Array): Uint8Array {
  const data = samples.length * 2;
  const out = new Uint8Array(44 + data);
  const view = new DataView(out.buffer);
  const text = (at: number, s: string) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF');
  view.setUint32(4, 36 + data, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);       // PCM
  view.setUint16(22, 1, true);       // mono
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, 2 * sampleRate, true);   // bytes per second
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  text(36, 'data');
  view.setUint32(40, data, true);
  for (let i = 0; i < samples.length; ++i) view.setInt16(44 + 2 * i, samples[i]!, true);
  return out;
}

// Offers bytes as a download under a name.
export function download(bytes: Uint8Array, name: string, type: string): void {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
}

// A file's bytes, refused before reading where it is larger than any song.
export async function readFile(file: File): Promise<Uint8Array> {
  if (file.size > largestSong) throw new Error(tooLarge);
  return new Uint8Array(await file.arrayBuffer());
}
