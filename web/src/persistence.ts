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

export class Persistence {
  private keptOk = true;
  private keepTimer = 0;
  private pendingRecent: { song: SongStructure; text: string | undefined; id: number; timer: number } | null = null;
  private lastId: number;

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

  // Another song in place (opened, or back by undo) gets its recent entry
  // at once; any change is kept soon.
  private changed(_change: SongChange): void {
    if (this.song.keptAs !== this.lastId) {
      this.lastId = this.song.keptAs;
      this.rememberSoon();
    }
    this.keep();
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
    this.rememberSoon(text);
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
