// The studio: the song, the editor's state, the engine and playback, and
// what the page shows of them, put together. Commands (commands.ts) act
// through it; every change asks for one refresh at the next animation
// frame, which draws the grid and updates the settings, status and meters.

import { Playback } from './audio.js';
import type { Engine, SongKind, SongStructure } from './engine.js';
import { Editor } from './editor.js';
import { Grid } from './grid.js';
import {
  channelOffset, counterResetMask, decayMask, feedbackOffset, headerSize, impulseMask, maxResonance, mixOffset, noteMask,
  maxNote, resonanceMask, sampleRate, samplesPerRow, songSize, tempoOffset,
} from './layout.js';
import { Meters } from './meters.js';
import type { Loop } from './protocol.js';
import { type Block, type Field, Song, noteName } from './song.js';
import { notKept, remember, saveCurrent } from './storage.js';

export type MessageKind = 'info' | 'error' | '';

const $ = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;

// The longest row the player renders ahead: past it (256 channels at tempo
// 1 are 330000 samples a row of 84 million channel-samples) the first row
// would take seconds to come, and the page says so instead.
export const largestLiveRow = 32_000_000;

// How long after an edit the song is kept (ms).
const keepDelay = 150;

// A note the engine plays further than this from its name (in cents) is
// tinted in the grid.
export const offTune = 25;

export class Studio {
  readonly song: Song;
  readonly editor: Editor;
  readonly grid: Grid;
  readonly meters: Meters;
  playback: Playback | null = null;
  rowsHeard = 0;
  readonly tapped: Int16Array[] = [];
  tapping = false;
  // The views that refresh() brings up to date besides the grid.
  readonly views: (() => void)[] = [];
  private frame = 0;
  private messageTopic = '';
  private messageLapses = false;
  private keptOk = true;
  private pendingRecent: { song: SongStructure; text: string | undefined; id: number; timer: number } | null = null;
  private keepTimer = 0;

  constructor(readonly engine: Engine) {
    this.song = new Song((song) => engine.flattenSong(song));
    this.editor = new Editor(this.song);
    this.grid = new Grid($('grid'), $<HTMLCanvasElement>('grid-canvas'), this.song, this.editor, () => this.refresh());
    this.meters = new Meters($<HTMLCanvasElement>('scope'), $<HTMLCanvasElement>('meters'));
    this.song.onChange = () => this.changed();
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
    for (let note = 1; note <= maxNote; ++note) if (Math.abs(this.pitch(note).cents) > offTune) this.grid.offNotes.add(note);
  }

  // --- What the page shows. ---

  // Everything is drawn once at the next frame, however many changes came.
  refresh(): void {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.refreshNow();
    });
  }

  refreshNow(): void {
    this.grid.drawNow();
    for (const view of this.views) view();
    this.showStatus();
  }

  // The message line: a topic lets the settings take back what they said
  // once it no longer applies; a message that lapses (a greeting, a setting
  // refused) goes at the next edit of the song.
  say(text: string, kind: MessageKind = '', topic = '', lapses = false): void {
    const m = $('message');
    m.textContent = text;
    m.className = kind;
    this.messageTopic = topic;
    this.messageLapses = lapses;
  }

  unsay(topic: string): void {
    if (this.messageTopic === topic) this.say('');
  }

  get message(): string {
    return $('message').textContent ?? '';
  }

  private showStatus(): void {
    const p = this.playback;
    const c = this.editor.cursor;
    const state = p ? `${p.playing ? `playing row ${p.row}` : 'stopped'} · underruns ${p.underruns}` : 'stopped';
    $('status-line').textContent = `${state} · ${this.editor.editing ? 'edit' : 'jam'} mode`;
    const note = this.song.field(c.row, c.channel, 'note');
    $('tuning').textContent = note === 0 ? '' : this.tuning(note);
  }

  // What a note really plays: its frequency and how far from its name.
  tuning(note: number): string {
    const { hz, cents } = this.pitch(note);
    return `${noteName(note)} plays ${hz.toFixed(2)} Hz, ${cents >= 0 ? '+' : ''}${cents} cents from equal temperament`;
  }

  pitch(note: number): { hz: number; cents: number } {
    const hz = sampleRate / this.engine.noteCycle(note);
    const named = 440 * 2 ** ((note - 37) / 12);
    return { hz, cents: Math.round(1200 * Math.log2(hz / named)) };
  }

  // --- The song. ---

  private changed(): void {
    if (this.messageLapses) this.say('');
    this.editor.clamp();
    this.keep();
    if (this.playback?.playing) this.playback.edit(this.song.soundcode());
    // A song in the address is the one it was opened or shared as: the
    // edited song is kept in the browser, so the address lets go of it.
    if (/^#(song|sc|scz)=/.test(location.hash)) history.replaceState(null, '', location.pathname + location.search);
    this.refresh();
  }

  // Keeps the song in the browser soon after an edit (a burst of edits, or
  // a big song, is written once), and at once when the page is left; says
  // at once (and goes on saying) where the browser refuses.
  keep(): void {
    clearTimeout(this.keepTimer);
    this.keepTimer = window.setTimeout(() => this.keepNow(), keepDelay);
  }

  keepNow(): void {
    if (this.keepTimer === 0) return;
    clearTimeout(this.keepTimer);
    this.keepTimer = 0;
    const text = this.project();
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
    this.pendingRecent = { song: this.song.structure, text, id, timer: window.setTimeout(() => this.rememberNow(), 1000) };
  }

  private rememberNow(): void {
    const pending = this.pendingRecent;
    if (!pending) return;
    clearTimeout(pending.timer);
    this.pendingRecent = null;
    remember(pending.text ?? this.engine.writeSong(pending.song), pending.song.title, pending.id);
    for (const view of this.views) view();
  }

  // The song file's text of the song.
  project(): string {
    return this.engine.writeSong(this.song.structure);
  }

  private showKept(ok: boolean): void {
    if (ok === this.keptOk) return;
    this.keptOk = ok;
    const note = $('storage-note');
    note.textContent = ok ? '' : notKept;
    note.hidden = ok;
  }

  // Makes a structure the song being edited, as one undo step; throws the
  // engine's message (and keeps the current song) where it is not a song.
  loadStructure(song: SongStructure, title: string | null, keptAs = Date.now() + Math.random()): void {
    if (title !== null) song = { ...song, title: song.title || title };
    this.engine.flattenSong(song);
    this.stop();
    this.editor.reset();
    this.grid.scrollToTop();
    this.song.replace(song, keptAs);
    this.rememberSoon();
  }

  // The structure of a song file, soundcode or a score text (structure
  // found as zub_dump --song finds it), in one engine call; 'any' is a song
  // file or soundcode, by what the bytes are; throws the reader's, the
  // finder's or the converter's message.
  structureOf(bytes: Uint8Array, kind: SongKind): { song: SongStructure; warnings: string } {
    const opened = this.engine.openSong(bytes, kind);
    const lines = opened.warnings.map((w) => `line ${w.line}: ${w.message}`);
    const more = opened.warningCount - opened.warnings.length;
    if (more > 0) lines.push(`and ${more} more warning${more === 1 ? '' : 's'}`);
    return { song: opened.song, warnings: lines.join('\n') };
  }

  // Soundcode, a score text or a song file put in place of the song; returns
  // what the converter warned.
  load(bytes: Uint8Array, title: string, kind: SongKind = 'soundcode', keptAs?: number): string {
    const { song, warnings } = this.structureOf(bytes, kind);
    this.loadStructure(song, title, keptAs);
    return warnings;
  }

  // The name for files: the title without a file's extension.
  baseName(): string {
    return this.song.title.replace(/\.(sc|score|mid|midi|txt)$/i, '').replace(/[\\/:*?"<>|]+/g, '-').trim() || 'song';
  }

  // --- Entering values. ---

  private editable(): boolean {
    if (this.editor.editing) return true;
    this.say('jam mode: the note keys only play (Space for edit mode)', '', 'jam');
    return false;
  }

  enterNote(note: number): void {
    const c = this.editor.cursor;
    if (note !== 0) void this.preview(note).catch(() => {});
    if (!this.editable()) return;
    this.song.enterNote(c.row, c.channel, note, this.song.instrument(this.editor.instrument));
    this.editor.advance();
    this.grid.show(c.row, c.channel);
  }

  setFlag(field: Field, value: number | null): void {
    if (!this.editable()) return;
    const c = this.editor.cursor;
    const now = this.song.field(c.row, c.channel, field);
    this.song.setField(c.row, c.channel, field, value ?? 1 - now);
    this.editor.advance();
    this.grid.show(c.row, c.channel);
  }

  // A hex digit typed on the resonance field: the first digit gives the
  // value, the second makes it two digits. Above 3F is clamped, and said.
  resonanceDigit(d: number): void {
    if (!this.editable()) return;
    const e = this.editor, c = e.cursor;
    let value = e.resonanceDigits === 0 ? d : this.song.field(c.row, c.channel, 'resonance') * 16 + d;
    if (value > maxResonance) {
      this.say(`resonance is 00..3F: ${value.toString(16).toUpperCase()} is set as 3F`, 'error', 'resonance');
      value = maxResonance;
    } else {
      this.unsay('resonance');
    }
    this.song.setField(c.row, c.channel, 'resonance', value);
    e.resonanceDigits += 1;
    if (e.resonanceDigits === 2) {
      e.resonanceDigits = 0;
      e.advance();
      this.grid.show(c.row, c.channel);
    }
  }

  // --- Playback. ---

  ensurePlayback(): Playback {
    if (!this.playback) {
      this.playback = new Playback(this.engine.module, {
        row: (row, peaks) => {
          this.rowsHeard += 1;
          this.grid.playingRow = row;
          if (this.editor.follow) this.grid.show(row, this.editor.cursor.channel);
          if (peaks) this.meters.levels(peaks, this.editor.silenced(), this.editor.solo);
          this.refresh();
        },
        ended: () => {
          this.grid.playingRow = null;
          this.refresh();
        },
        scope: (samples) => this.meters.scope(samples),
        underrun: () => this.refresh(),
        error: (message) => this.say(message, 'error'),
        tap: (samples) => {
          if (this.tapping) this.tapped.push(samples);
        },
      });
    }
    return this.playback;
  }

  // Why the player cannot play this song live, or null where it can.
  private unplayable(): string | null {
    const rowSamples = samplesPerRow(this.song.tempoByte);
    if (rowSamples * this.song.channels <= largestLiveRow) return null;
    return `this song cannot play live: a row is ${rowSamples} samples on each of ${this.song.channels} channels, ` +
      'too long to render ahead in time (export a .wav to hear it, or raise the tempo)';
  }

  async play(fromRow = 0, loop: Loop | null = null): Promise<void> {
    const why = this.unplayable();
    if (why) {
      this.say(why, 'error', 'play');
      return;
    }
    this.unsay('play');
    const p = this.ensurePlayback();
    p.tapping = this.tapping;
    await p.play(this.song.soundcode(), fromRow, loop, this.editor.silenced());
    if (p.rate !== sampleRate)
      $('rate-note').textContent = `This browser plays at ${p.rate} Hz: the song's ${sampleRate} Hz are resampled.`;
    this.refresh();
  }

  // Loops the selection, or without one the pattern under the cursor.
  playBlock(): Promise<void> {
    if (this.editor.selection) {
      const b = this.editor.selection;
      return this.play(b.row, { from: b.row, to: b.row + b.rows });
    }
    const at = this.song.placeOf(this.editor.cursor.row);
    if (!at) return Promise.resolve();
    const rows = this.song.patterns[at.pattern]!.rows;
    return this.play(at.start, { from: at.start, to: at.start + rows });
  }

  stop(): void {
    this.playback?.stop();
    this.grid.playingRow = null;
    this.refresh();
  }

  // A note sounds as the cursor's channel would play it (its echo and the
  // cell's voice), through the same engine, while nothing plays.
  async preview(note: number): Promise<void> {
    const p = this.ensurePlayback();
    if (p.playing) return;
    const c = this.editor.cursor;
    const h = this.song.channel(c.channel);
    const [n, voice] = this.song.pair(c.row, c.channel) ?? [0, 0];
    const flags = (n & noteMask) === 0 ? 0 : n & decayMask;
    // One channel, the note's row and three rows for its echo to ring.
    const bytes = new Uint8Array(songSize(1, 4));
    bytes[tempoOffset] = this.song.tempoByte;
    bytes[channelOffset(0)] = h.delay;
    bytes[channelOffset(0) + feedbackOffset] = h.feedback;
    bytes[channelOffset(0) + mixOffset] = h.mix;
    bytes.set([counterResetMask | flags | note, voice & (impulseMask | resonanceMask)], headerSize(1));
    await p.preview(this.engine.render(bytes));
  }

  toggleListen(list: 'muted' | 'solo', c: number): void {
    const l = this.editor[list];
    l[c] = !l[c];
    this.playback?.mute(this.editor.silenced());
    this.refresh();
  }

  // --- Blocks. ---

  rows(insert: boolean, allChannels: boolean): void {
    if (!this.editable()) return;
    const b: Block = this.editor.block();
    const span = allChannels ? null : { channel: b.channel, channels: b.channels };
    if (insert) this.song.insertRows(b.row, b.rows, span);
    else this.song.deleteRows(b.row, b.rows, span);
    this.editor.anchor = null;
    this.editor.selection = null;
  }
}
