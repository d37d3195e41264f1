// The settings bar: the song's title, tempo, channel and row counts, the
// base octave and edit step, and the cursor's channel's echo. A value is
// taken on Enter or when the field is left; one outside its range is
// refused with a message (and the field shows the song's value again);
// Escape drops what was typed. Either way the keyboard goes back to the
// grid. An echo whose length wraps gets the converter's own warning beside
// the delay field.

import { octaves, steps } from './editor.js';
import { defaultTempo, maxChannels, maxRows, tempoFromByte } from './layout.js';
import type { Studio } from './studio.js';

const $ = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;

// What a field edits: the cursor's pattern (and its position) and channel
// as they were when the field took the keyboard, so that a value taken
// later (Enter, Tab or leaving the field) goes where it was typed, even
// where the edit moves the cursor's row into another pattern.
interface Target {
  position: number | null;
  pattern: number | null;
  channel: number;
}

interface NumberField {
  id: string;
  what: string;
  low: number;
  high: number;
  value(s: Studio, t: Target): number;
  set(s: Studio, v: number, t: Target): void;
}

const echoOf = (s: Studio, t: Target) => s.song.channel(t.channel);

const numberFields: NumberField[] = [
  { id: 'tempo', what: 'tempo', low: 1, high: 255, value: (s) => tempoFromByte(s.song.tempoByte),
    set: (s, v) => { if (v !== tempoFromByte(s.song.tempoByte)) s.song.setTempo(v === defaultTempo && s.song.tempoByte === 0 ? 0 : v); } },
  { id: 'channels', what: 'the channel count', low: 1, high: maxChannels, value: (s) => s.song.channels, set: setChannels },
  { id: 'rows', what: 'the pattern\'s row count', low: 1, high: maxRows,
    value: (s, t) => (t.pattern === null ? 0 : s.song.patterns[t.pattern]?.rows ?? 0), set: setRows },
  { id: 'octave', what: 'the octave', low: octaves.low, high: octaves.high, value: (s) => s.editor.octave, set: (s, v) => { s.editor.octave = v; } },
  { id: 'step', what: 'the edit step', low: steps.low, high: steps.high, value: (s) => s.editor.step, set: (s, v) => { s.editor.step = v; } },
  { id: 'delay', what: 'the echo delay', low: 0, high: 255, value: (s, t) => echoOf(s, t).delay,
    set: (s, v, t) => s.song.setChannelHeader(t.channel, { ...echoOf(s, t), delay: v }) },
  { id: 'feedback', what: 'the echo feedback', low: 0, high: 255, value: (s, t) => echoOf(s, t).feedback,
    set: (s, v, t) => s.song.setChannelHeader(t.channel, { ...echoOf(s, t), feedback: v }) },
  { id: 'mix', what: 'the echo mix', low: 0, high: 255, value: (s, t) => echoOf(s, t).mix,
    set: (s, v, t) => s.song.setChannelHeader(t.channel, { ...echoOf(s, t), mix: v }) },
];

const plural = (n: number, one: string) => `${n} ${one}${n === 1 ? '' : 's'}`;

// A pattern's length; the cursor stays on its position and row. Notes cut
// off the end are said, with the way back.
function setRows(s: Studio, rows: number, t: Target): void {
  if (t.pattern === null) return;
  const pattern = s.song.patterns[t.pattern]!;
  const cut = s.editor.keepingPlace(() => s.song.setPatternLength(t.pattern!, rows));
  if (cut > 0)
    s.messages.say(`pattern ${pattern.name} is ${plural(rows, 'row')} now: ${plural(cut, 'note')} past its end ${cut === 1 ? 'was' : 'were'} cut (Ctrl+Z brings them back)`);
}

// The channel count; the notes of channels removed are said, with the way
// back.
function setChannels(s: Studio, count: number): void {
  const old = s.song.channels;
  const gone = s.song.setChannelCount(count);
  if (gone > 0) {
    const which = old - count === 1 ? `channel ${old}` : `channels ${count + 1} to ${old}`;
    s.messages.say(`${plural(count, 'channel')} now: ${plural(gone, 'note')} of ${which} ${gone === 1 ? 'is' : 'are'} gone (Ctrl+Z brings them back)`);
  }
}

export class Settings {
  private target: Target = { position: null, pattern: null, channel: 0 };

  constructor(private readonly studio: Studio) {
    for (const f of numberFields) {
      const input = $<HTMLInputElement>(f.id);
      input.addEventListener('focus', () => (this.target = this.cursorTarget()));
      input.addEventListener('change', () => this.take(f, input));
      input.addEventListener('keydown', (k) => {
        if (k.key === 'Enter') {
          this.take(f, input);
          this.studio.grid.focus();
        } else if (k.key === 'Escape') {
          input.value = String(f.value(this.studio, this.target));
          this.studio.messages.unsay(f.id);
          this.studio.grid.focus();
        }
      });
    }
    const title = $<HTMLInputElement>('title');
    const takeTitle = () => {
      const typed = title.value.trim();
      if (typed === this.studio.song.title) return;
      if (typed === '') {
        this.studio.messages.say(`a song's title cannot be empty: it stays "${this.studio.song.title}"`, 'error', 'title');
        title.value = this.studio.song.title;
        return;
      }
      this.studio.messages.unsay('title');
      this.studio.song.setTitle(typed);
    };
    title.addEventListener('change', takeTitle);
    title.addEventListener('keydown', (k) => {
      if (k.key === 'Enter') {
        takeTitle();
        this.studio.grid.focus();
      } else if (k.key === 'Escape') {
        title.value = this.studio.song.title;
        this.studio.grid.focus();
      }
    });
  }

  private cursorTarget(): Target {
    const s = this.studio, at = s.song.placeOf(s.editor.cursor.row);
    return { position: at?.position ?? null, pattern: at?.pattern ?? null, channel: s.editor.cursor.channel };
  }

  private take(f: NumberField, input: HTMLInputElement): void {
    const t = this.target;
    if (input.value === String(f.value(this.studio, t))) return;
    const v = Number(input.value);
    if (input.value.trim() === '' || !Number.isInteger(v) || v < f.low || v > f.high) {
      this.studio.messages.say(`${f.what} is ${f.low}..${f.high}: "${input.value}" is not taken`, 'error', f.id);
      input.value = String(f.value(this.studio, t));
      return;
    }
    this.studio.messages.unsay(f.id);
    f.set(this.studio, v, t);
    this.studio.refresh();
  }

  private warned = { header: '', warning: '' };

  // What the converter warns of the cursor's channel's echo, if anything
  // (a one-channel header of the same tempo and delay, converted).
  private echoWarning(): string {
    const s = this.studio;
    const header = `${s.song.tempoByte} 1 ${s.song.channel(s.editor.cursor.channel).delay} 0 0\n`;
    if (header !== this.warned.header) {
      const w = s.engine.convert(header).warnings.find((w) => w.message.startsWith('echo of channel 0: '));
      this.warned = { header, warning: w ? w.message.slice('echo of channel 0: '.length) : '' };
    }
    return this.warned.warning;
  }

  show(): void {
    const s = this.studio;
    const focused = numberFields.some((f) => document.activeElement === $(f.id));
    if (!focused) this.target = this.cursorTarget();
    for (const f of numberFields) {
      const input = $<HTMLInputElement>(f.id);
      if (document.activeElement !== input) input.value = String(f.value(s, this.target));
    }
    const title = $<HTMLInputElement>('title');
    if (document.activeElement !== title) title.value = s.song.title;
    document.title = `${s.song.title} · zub studio`;
    $('song-name').textContent = s.song.title;
    const c = s.editor.cursor.channel;
    const h = s.song.channel(c);
    $('channel-number').textContent = String(c + 1);
    const warning = this.echoWarning();
    const delay = $('delay-samples');
    delay.textContent = warning ? `echo wraps: ${warning}` : `${s.engine.delayLength(s.song.tempoByte, h.delay)} samples`;
    delay.classList.toggle('warning', warning !== '');
    $('mute').classList.toggle('on', !!s.editor.muted[c]);
    $('solo').classList.toggle('on', !!s.editor.solo[c]);
    $('edit-mode').classList.toggle('on', s.editor.editing);
    $('edit-mode').textContent = s.editor.editing ? '● Edit' : '○ Jam';
    $<HTMLInputElement>('follow').checked = s.editor.follow;
    $<HTMLButtonElement>('undo').disabled = !s.song.canUndo();
    $<HTMLButtonElement>('redo').disabled = !s.song.canRedo();
  }
}
