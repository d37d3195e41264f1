// What the studio tells a screen reader, and the audible cursor. After
// every refresh the speaker compares the studio with what it was at the
// last one and says what changed, through the live region (announcer.ts),
// in the words of speech.ts: an undo or redo what came back, an edit the
// cell's new content, a move the cell, row and channel (or the note only,
// as the verbosity says), and the octave, step, instrument, mute, solo,
// follow, select mode and playing or stopping. A refresh with nothing new
// (the rows heard while playing) says nothing. With the audible cursor on,
// a move onto a note plays it briefly, as a preview that no tap, row count
// or export ever sees.

import type { Announcer } from './announcer.js';
import type { CommandName } from './commands.js';
import type { SongStructure } from './engine.js';
import { noteMask } from './layout.js';
import { HOLD, cellNote } from './song.js';
import { keepSpeech, keptSpeech } from './storage.js';
import { type Said, type Verbosity, changeWords, moveWords, positionWords, rowWords, said } from './speech.js';
import type { Studio } from './studio.js';

interface Snapshot {
  song: SongStructure;
  keptAs: number;
  at: Said;
  selection: string;
  octave: number;
  step: number;
  instrument: number;
  muted: boolean;
  solo: boolean;
  follow: boolean;
  selecting: boolean;
  playing: boolean;
}

export class Speaker {
  verbosity: Verbosity = 'full';
  audible = false;
  private last: Snapshot;
  // The command since the last refresh, if any (null: a click, the piano,
  // a script).
  private command: CommandName | null = null;

  constructor(private readonly studio: Studio, private readonly announcer: Announcer) {
    ({ verbosity: this.verbosity, audible: this.audible } = keptSpeech());
    this.last = this.snapshot();
    studio.views.push(() => this.update());
  }

  setVerbosity(verbosity: Verbosity): void {
    this.verbosity = verbosity;
    keepSpeech({ verbosity, audible: this.audible });
    this.say(verbosity === 'full' ? 'speech: cell, row and channel' : 'speech: the note only');
  }

  setAudible(audible: boolean): void {
    this.audible = audible;
    keepSpeech({ verbosity: this.verbosity, audible });
    this.say(audible ? 'audible cursor on' : 'audible cursor off');
  }

  // A command ran: the next update says what it did in its words.
  ran(command: CommandName): void {
    this.command = command;
  }

  say(text: string): void {
    this.announcer.say(text);
  }

  readRow(): void {
    this.say(rowWords(this.studio.song, this.studio.editor));
  }

  readPosition(): void {
    this.say(positionWords(this.studio.song, this.studio.editor, this.studio.transport.playingRow));
  }

  private snapshot(): Snapshot {
    const s = this.studio, e = s.editor, c = e.cursor.channel, sel = e.selection;
    return {
      song: s.song.structure, keptAs: s.song.keptAs, at: said(s.song, e.cursor),
      selection: sel ? `${sel.row} ${sel.channel} ${sel.rows} ${sel.channels}` : '',
      octave: e.octave, step: e.step, instrument: e.instrument, muted: !!e.muted[c], solo: !!e.solo[c],
      follow: e.follow, selecting: e.selecting, playing: s.transport.playing,
    };
  }

  update(): void {
    const before = this.last, now = this.snapshot(), command = this.command;
    this.last = now;
    this.command = null;
    const text = this.words(before, now, command);
    if (text) this.say(text);
  }

  private words(before: Snapshot, now: Snapshot, command: CommandName | null): string {
    const s = this.studio, song = s.song, e = s.editor;
    const moved = before.at.row !== now.at.row || before.at.channel !== now.at.channel || before.at.field !== now.at.field;
    const pattern = song.placeOf(e.cursor.row)?.pattern ?? -1;
    if (command === 'play' || command === 'playCursor' || command === 'loop') return this.playWords(command);
    if (command === 'stop') return before.playing || now.playing ? 'stopped' : '';
    if (before.song !== now.song) {
      if (command === 'undo' || command === 'redo') {
        const what = before.keptAs !== now.keptAs ? `song ${now.song.title}` : changeWords(before.song, now.song, pattern, true);
        return `${command}: ${what}`;
      }
      // A song opened in place of another: the message line says so.
      if (before.keptAs !== now.keptAs) return '';
      const change = changeWords(before.song, now.song, pattern, false);
      return before.at.position !== now.at.position ? `${change}; ${moveWords(song, e, before.at, 'full')}` : change;
    }
    if (command === 'undo' || command === 'redo') return `nothing to ${command}`;
    const parts: string[] = [];
    if (moved) {
      parts.push(moveWords(song, e, before.at, this.verbosity));
      if (this.audible) this.preview();
    }
    if (before.selection !== now.selection && now.selection !== '' && e.selection) {
      const b = e.selection;
      parts.push(`selected ${b.rows} row${b.rows === 1 ? '' : 's'} × ${b.channels} channel${b.channels === 1 ? '' : 's'}`);
    }
    if (before.octave !== now.octave) parts.push(`octave ${now.octave}`);
    if (before.step !== now.step) parts.push(`step ${now.step}`);
    if (before.instrument !== now.instrument) {
      const i = song.instrument(now.instrument);
      parts.push(`instrument ${now.instrument}${i ? ` ${i.name}` : ''}`);
    }
    if (!moved && before.muted !== now.muted) parts.push(`channel ${e.cursor.channel + 1} ${now.muted ? 'muted' : 'heard'}`);
    if (!moved && before.solo !== now.solo) parts.push(`channel ${e.cursor.channel + 1} ${now.solo ? 'solo' : 'not solo'}`);
    if (before.follow !== now.follow) parts.push(`follow ${now.follow ? 'on' : 'off'}`);
    if (before.selecting !== now.selecting) parts.push(`select mode ${now.selecting ? 'on' : 'off'}`);
    if (before.playing && !now.playing) parts.push('stopped');
    return parts.join('; ');
  }

  private playWords(command: 'play' | 'playCursor' | 'loop'): string {
    const s = this.studio, e = s.editor, song = s.song;
    if (command === 'play') return 'playing from the start';
    const at = song.placeOf(e.cursor.row);
    if (!at) return '';
    const name = song.patterns[at.pattern]!.name;
    if (command === 'playCursor') return `playing from row ${at.row}, pattern ${name}`;
    const b = e.selection;
    if (!b) return `looping pattern ${name}`;
    const first = song.placeOf(b.row)!;
    return `looping rows ${first.row} to ${first.row + b.rows - 1} of pattern ${song.patterns[first.pattern]!.name}`;
  }

  // The cursor's note, heard briefly.
  private preview(): void {
    const s = this.studio, c = s.editor.cursor, cell = s.song.cell(c.row, c.channel);
    if (cell === null || cell === HOLD || s.transport.playing) return;
    const note = cellNote(cell) & noteMask;
    if (note !== 0) void s.transport.preview(note).catch(() => {});
  }
}
