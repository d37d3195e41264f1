// Keeping the song in the browser, as a listener on the song's changes:
// the song file's text is written soon after an edit (a burst of edits, or
// a big song, is written once) and at once when the page is left or
// hidden; the song's entry in the recent list a moment later. Where the
// browser refuses, the page says so at once and goes on saying it (and
// storage.ts marks the kept song as stale).

import type { Engine, SongStructure } from './engine.js';
import type { Song, SongChange } from './song.js';
import { notKept, remember, saveCurrent } from './storage.js';

// How long after an edit the song is kept (ms), and its recent entry.
const keepDelay = 150;
const rememberDelay = 1000;

const lockName = (id: number) => `zub.song.${id}`;

// Whether another tab has the song of that entry open (where the browser
// cannot tell, no).
export async function openElsewhere(id: number): Promise<boolean> {
  const locks = navigator.locks as LockManager | undefined;
  if (!locks) return false;
  const state = await locks.query();
  return (state.held ?? []).some((l) => l.name === lockName(id));
}

export class Persistence {
  private keptOk = true;
  private keepTimer = 0;
  private pendingRecent: { song: SongStructure; text: string | undefined; id: number; timer: number } | null = null;
  private lastId: number;
  private releaseLock: (() => void) | null = null;
  private entryDue = false;  // an edit since the last keep: the recent entry follows

  // note shows that the browser refused; remembered is called after the
  // recent list changed.
  constructor(
    private readonly song: Song,
    private readonly engine: Engine,
    private readonly note: HTMLElement,
    private readonly remembered: () => void,
  ) {
    this.lastId = song.keptAs;
    song.onChange.push((change) => this.changed(change));
    // Leaving the page (or hiding it, after which it may never run again)
    // writes at once what the timers would write.
    const leaving = () => {
      this.keepNow();
      this.rememberNow();
    };
    window.addEventListener('pagehide', leaving);
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden') leaving();
    });
  }

  // Any change is kept soon. An edit gets the song its recent entry;
  // another song in place (opened, or back by undo) gets one at once. A
  // reset (the song restored at start-up) is kept for the tab but has no
  // entry of its own until it is edited.
  private changed(change: SongChange): void {
    const another = this.song.keptAs !== this.lastId;
    if (another) {
      this.lastId = this.song.keptAs;
      this.holdLock();
    }
    if (change !== 'reset') {
      this.entryDue = true;
      if (another) this.rememberSoon();
    }
    this.keep();
  }

  // The song being edited is marked as open in this tab, for a new tab to
  // see (openElsewhere), until another song takes its place or the tab
  // goes.
  private holdLock(): void {
    this.releaseLock?.();
    this.releaseLock = null;
    const locks = navigator.locks as LockManager | undefined;
    if (!locks) return;
    const id = this.song.keptAs;
    void locks.request(lockName(id), { ifAvailable: true }, (lock) =>
      lock && id === this.song.keptAs ? new Promise<void>((resolve) => (this.releaseLock = resolve)) : undefined);
  }

  keep(): void {
    clearTimeout(this.keepTimer);
    this.keepTimer = window.setTimeout(() => this.keepNow(), keepDelay);
  }

  keepNow(): void {
    if (this.keepTimer === 0) return;
    clearTimeout(this.keepTimer);
    this.keepTimer = 0;
    const text = this.engine.writeSong(this.song.structure);
    const ok = saveCurrent(text, this.song.title, this.song.keptAs);
    this.showKept(ok);
    if (this.entryDue) this.rememberSoon(text);
    this.entryDue = false;
  }

  // The song's entry in the recent list, written a moment later (a burst of
  // edits, or a big song just opened, is written once). The entry gets the
  // song as it is now (its text, where the keeping has just written it); a
  // pending entry of another song (one opened and replaced within the
  // moment) is written at once, so that it is never lost.
  private rememberSoon(text?: string): void {
    const id = this.song.keptAs;
    if (this.pendingRecent && this.pendingRecent.id !== id) this.rememberNow();
    clearTimeout(this.pendingRecent?.timer);
    this.pendingRecent = { song: this.song.structure, text, id, timer: window.setTimeout(() => this.rememberNow(), rememberDelay) };
  }

  private rememberNow(): void {
    const pending = this.pendingRecent;
    if (!pending) return;
    clearTimeout(pending.timer);
    this.pendingRecent = null;
    remember(pending.text ?? this.engine.writeSong(pending.song), pending.song.title, pending.id);
    this.remembered();
  }

  private showKept(ok: boolean): void {
    if (ok === this.keptOk) return;
    this.keptOk = ok;
    this.note.textContent = ok ? '' : notKept;
    this.note.hidden = ok;
  }
}
