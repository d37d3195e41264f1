// What the browser keeps: the song being edited, saved after every edit and
// restored on reload, and a short list of songs recently opened or edited.

import { fromBase64Url, toBase64Url } from './files.js';

const currentKey = 'zub.song';
const nameKey = 'zub.name';
const idKey = 'zub.id';
const recentKey = 'zub.recent';
const recentLength = 12;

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

export function saveCurrent(song: Uint8Array, name: string, id: number): void {
  safely(() => {
    localStorage.setItem(currentKey, toBase64Url(song));
    localStorage.setItem(nameKey, name);
    localStorage.setItem(idKey, String(id));
  }, undefined);
}

export function restoreCurrent(): { song: Uint8Array; name: string; id: number } | null {
  return safely(() => {
    const text = localStorage.getItem(currentKey);
    const song = text === null ? null : fromBase64Url(text);
    const id = Number(localStorage.getItem(idKey) ?? 'NaN');
    return song ? { song, name: localStorage.getItem(nameKey) ?? 'untitled', id: Number.isFinite(id) ? id : Date.now() } : null;
  }, null);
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

// Puts a song at the top of the list, in place of its own earlier entry.
export function remember(song: Uint8Array, name: string, id: number): void {
  safely(() => {
    const list = recentSongs().filter((r) => r.id !== id);
    list.unshift({ id, name, time: Date.now(), song: toBase64Url(song) });
    localStorage.setItem(recentKey, JSON.stringify(list.slice(0, recentLength)));
  }, undefined);
}
