// What the browser keeps: each tab's song (in the tab's session storage:
// a reload opens that tab's song, and an edit in one tab never touches
// another's), the song kept last by any tab (where a new tab starts), a
// short list of songs recently opened or edited, and the grid's zoom.
//
// The browser may refuse (storage full, or turned off): saving says so. A
// kept song carries the time it was kept and a mark that it is the latest;
// the mark is taken away (which never needs room) before the song is
// written again and put back once all of it is in, so that a restore after
// a refused save knows, even with the storage full to the last byte, that
// the edits after that time were lost.

import { fromBase64Url } from './files.js';

const currentKey = 'zub.project';  // the song file's text
const olderKey = 'zub.song';        // soundcode in base64url, as earlier versions kept it
const nameKey = 'zub.name';
const idKey = 'zub.id';
const keptAtKey = 'zub.kept';       // when it was kept (ms since 1970)
const latestKey = 'zub.latest';     // present while the kept song is the latest
const staleKey = 'zub.stale';       // set by earlier versions where a save was refused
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

// This tab's storage, and the one all tabs share.
const tabStore = (): Storage => sessionStorage;
const sharedStore = (): Storage => localStorage;

function keepIn(store: Storage, project: string, name: string, id: number): boolean {
  try {
    store.removeItem(latestKey);
    store.setItem(currentKey, project);
    store.removeItem(olderKey);
    store.setItem(nameKey, name);
    store.setItem(idKey, String(id));
    store.setItem(keptAtKey, String(Date.now()));
    store.removeItem(staleKey);
    store.setItem(latestKey, '1');
    return true;
  } catch {
    return false;
  }
}

// Keeps the song being edited (its song file's text) as this tab's and as
// the latest of all tabs; false where the browser refused. The very song
// this tab kept last (a reload's) is not written again, so that it does not
// become the latest of all tabs.
export function saveCurrent(project: string, name: string, id: number): boolean {
  const same = safely(() => {
    const t = tabStore();
    return t.getItem(latestKey) !== null && t.getItem(idKey) === String(id) && t.getItem(nameKey) === name && t.getItem(currentKey) === project;
  }, false);
  if (same) return true;
  const tab = keepIn(tabStore(), project, name, id);
  return keepIn(sharedStore(), project, name, id) && tab;
}

export type Restored =
  | { kind: 'none' }
  | { kind: 'damaged' }
  | { kind: 'song'; song: Uint8Array; name: string; id: number; stale: boolean; keptAt: number | null; tab: boolean };

function restoreFrom(store: Storage, tab: boolean): Restored {
  const project = store.getItem(currentKey);
  const text = store.getItem(olderKey);
  if (project === null && text === null) return { kind: 'none' };
  const song = project !== null ? new TextEncoder().encode(project) : fromBase64Url(text!);
  if (song === null) return { kind: 'damaged' };
  const id = Number(store.getItem(idKey) ?? 'NaN');
  const keptAt = Number(store.getItem(keptAtKey) ?? 'NaN');
  return {
    kind: 'song',
    song,
    name: store.getItem(nameKey) ?? 'untitled',
    id: Number.isFinite(id) ? id : Date.now(),
    // (A song kept by an earlier version has no time: its stale mark says.)
    stale: Number.isFinite(keptAt) ? store.getItem(latestKey) === null : store.getItem(staleKey) !== null,
    keptAt: Number.isFinite(keptAt) ? keptAt : null,
    tab,
  };
}

// The kept song: this tab's (a reload), else the latest of any tab (a new
// tab): none, a damaged one (not base64url: the caller says so), or the
// song's bytes with its name, entry, whether later edits went unkept and
// when it was kept (a song file's text, or soundcode kept by an earlier
// version).
export function restoreCurrent(): Restored {
  return safely((): Restored => {
    const tab = safely(() => restoreFrom(tabStore(), true), { kind: 'none' } as Restored);
    return tab.kind !== 'none' ? tab : restoreFrom(sharedStore(), false);
  }, { kind: 'none' });
}

export function recentSongs(): Recent[] {
  return safely(() => {
    const list = JSON.parse(sharedStore().getItem(recentKey) ?? '[]') as unknown;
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
    sharedStore().setItem(recentKey, JSON.stringify(list.slice(0, recentLength)));
    return true;
  }, false);
}

export function keptZoom(): number {
  return safely(() => Number(sharedStore().getItem(zoomKey) ?? '1') || 1, 1);
}

export function keepZoom(zoom: number): void {
  safely(() => sharedStore().setItem(zoomKey, String(zoom)), undefined);
}

// A recent entry as the list shows it: its name, when it was kept and how
// large it is, so that two songs of one name can be told apart.
export function recentLabel(r: Recent): string {
  const size = new TextEncoder().encode(r.project ?? r.song ?? '').length;
  return `${r.name} (${new Date(r.time).toLocaleString()}, ${size} bytes)`;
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
