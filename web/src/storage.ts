// What the browser keeps: the song being edited, saved after every edit and
// restored on reload, and a short list of songs recently opened or edited.
//
// The browser may refuse (storage full, or turned off): saving says so,
// and a song kept before a refused save is marked as stale, so that its
// restore does not claim to be the latest version.

import { fromBase64Url } from './files.js';

const currentKey = 'zub.project';  // the song file's text
const olderKey = 'zub.song';        // soundcode in base64url, as earlier versions kept it
const nameKey = 'zub.name';
const idKey = 'zub.id';
const staleKey = 'zub.stale';
const recentKey = 'zub.recent';
const zoomKey = 'zub.zoom';
const recentLength = 12;

export const notKept = 'the song could not be kept in this browser: save it as a file';

export interface Recent {
  id: number;        // one per song opened or started: its edits update it
  name: string;
  time: number;
  project?: string;  // the song file's text
  song?: string;     // or, as earlier versions kept it, soundcode in base64url
}

// The bytes of a recent song: a song file's text, or soundcode; throws
// where the kept copy is damaged.
export function keptBytes(r: Recent): Uint8Array {
  if (r.project !== undefined) return new TextEncoder().encode(r.project);
  const bytes = fromBase64Url(r.song ?? '');
  if (bytes === null) throw new Error('the kept copy is damaged');
  return bytes;
}

function safely<T>(f: () => T, otherwise: T): T {
  try {
    return f();
  } catch {
    return otherwise;  // storage full, or turned off
  }
}

// Keeps the song being edited (its song file's text); false where the
// browser refused.
export function saveCurrent(project: string, name: string, id: number): boolean {
  try {
    localStorage.setItem(currentKey, project);
    localStorage.removeItem(olderKey);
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

// The kept song (a song file's text, or soundcode kept by an earlier
// version): none, a damaged one (not base64url: the caller says so), or the
// song's bytes with its name, entry and whether later edits went unkept.
export function restoreCurrent(): Restored {
  return safely((): Restored => {
    const project = localStorage.getItem(currentKey);
    const text = localStorage.getItem(olderKey);
    if (project === null && text === null) return { kind: 'none' };
    const song = project !== null ? new TextEncoder().encode(project) : fromBase64Url(text!);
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
          (typeof r?.project === 'string' || typeof r?.song === 'string') && typeof r?.time === 'number')
      : [];
  }, []);
}

// Counts the changes to the list this page made, so that a view redraws
// it only when it changed (reading it parses every kept song).
export let recentChanges = 0;

// Puts a song at the top of the list, in place of its own earlier entry;
// false where the browser refused.
export function remember(project: string, name: string, id: number): boolean {
  return safely(() => {
    const list = recentSongs().filter((r) => r.id !== id);
    list.unshift({ id, name, time: Date.now(), project });
    recentChanges += 1;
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

// The page's settings for speech: the verbosity and the audible cursor.
const speechKey = 'zub-speech';

export function keptSpeech(): { verbosity: 'full' | 'note'; audible: boolean } {
  return safely(() => {
    const kept = JSON.parse(localStorage.getItem(speechKey) ?? '{}') as { verbosity?: unknown; audible?: unknown };
    return { verbosity: kept.verbosity === 'note' ? 'note' : 'full', audible: kept.audible === true };
  }, { verbosity: 'full', audible: false });
}

export function keepSpeech(speech: { verbosity: 'full' | 'note'; audible: boolean }): void {
  safely(() => localStorage.setItem(speechKey, JSON.stringify(speech)), undefined);
}
