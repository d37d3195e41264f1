// What the browser keeps: the song being edited, saved after every edit and
// restored on reload, and a short list of songs recently opened or edited.
//
// The browser may refuse (storage full, or turned off): saving says so,
// and a song kept before a refused save is marked as stale, so that its
// restore does not claim to be the latest version.

import { fromBase64Url, toBase64Url } from './files.js';

const currentKey = 'zub.song';
const nameKey = 'zub.name';
const idKey = 'zub.id';
const staleKey = 'zub.stale';
const recentKey = 'zub.recent';
const zoomKey = 'zub.zoom';
const recentLength = 12;

export const notKept = 'the song could not be kept in this browser: save it as a file';

export interface Recent {
  id: number;    // one per song opened or started: its edits update it
  name: string;
  time: number;
  song: string;  // base64url
}

function safely<T>(f: () => T, otherwise: T): T {
  try {
    return f();
  } catch {
    return otherwise;  // storage full, or turned off
  }
}

// Keeps the song being edited; false where the browser refused.
export function saveCurrent(song: Uint8Array, name: string, id: number): boolean {
  try {
    localStorage.setItem(currentKey, toBase64Url(song));
    localStorage.setItem(nameKey, name);
    localStorage.setItem(idKey, String(id));
    localStorage.removeItem(staleKey);
    return true;
  } catch {
    safely(() => localStorage.setItem(staleKey, String(Date.now())), undefined);
    return false;
  }
}

export type Restored =
  | { kind: 'none' }
  | { kind: 'damaged' }
  | { kind: 'song'; song: Uint8Array; name: string; id: number; stale: boolean };

// The kept song: none, a damaged one (not base64url: the caller says so),
// or the song with its name, entry and whether later edits went unkept.
export function restoreCurrent(): Restored {
  return safely((): Restored => {
    const text = localStorage.getItem(currentKey);
    if (text === null) return { kind: 'none' };
    const song = fromBase64Url(text);
    if (song === null) return { kind: 'damaged' };
    const id = Number(localStorage.getItem(idKey) ?? 'NaN');
    return {
      kind: 'song',
      song,
      name: localStorage.getItem(nameKey) ?? 'untitled',
      id: Number.isFinite(id) ? id : Date.now(),
      stale: localStorage.getItem(staleKey) !== null,
    };
  }, { kind: 'none' });
}

export function recentSongs(): Recent[] {
  return safely(() => {
    const list = JSON.parse(localStorage.getItem(recentKey) ?? '[]') as unknown;
    return Array.isArray(list)
      ? list.filter((r): r is Recent => typeof r?.id === 'number' && typeof r?.name === 'string' &&
          typeof r?.song === 'string' && typeof r?.time === 'number')
      : [];
  }, []);
}

// Puts a song at the top of the list, in place of its own earlier entry;
// false where the browser refused.
export function remember(song: Uint8Array, name: string, id: number): boolean {
  return safely(() => {
    const list = recentSongs().filter((r) => r.id !== id);
    list.unshift({ id, name, time: Date.now(), song: toBase64Url(song) });
    localStorage.setItem(recentKey, JSON.stringify(list.slice(0, recentLength)));
    return true;
  }, false);
}

export function keptZoom(): number {
  return safely(() => Number(localStorage.getItem(zoomKey) ?? '1') || 1, 1);
}

export function keepZoom(zoom: number): void {
  safely(() => localStorage.setItem(zoomKey, String(zoom)), undefined);
}
