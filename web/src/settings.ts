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

interface NumberField {
  id: string;
  what: string;
  low: number;
  high: number;
  value(s: Studio): number;
  set(s: Studio, v: number): void;
}

const echoOf = (s: Studio) => s.song.channel(s.editor.cursor.channel);
const patternOf = (s: Studio) => {
  const at = s.song.placeOf(s.editor.cursor.row);
  return at ? s.song.patterns[at.pattern] : undefined;
};

const numberFields: NumberField[] = [
  { id: 'tempo', what: 'tempo', low: 1, high: 255, value: (s) => tempoFromByte(s.song.tempoByte),
    set: (s, v) => { if (v !== tempoFromByte(s.song.tempoByte)) s.song.setTempo(v === defaultTempo && s.song.tempoByte === 0 ? 0 : v); } },
  { id: 'channels', what: 'the channel count', low: 1, high: maxChannels, value: (s) => s.song.channels, set: (s, v) => s.song.setChannelCount(v) },
  { id: 'rows', what: 'the pattern\'s row count', low: 1, high: maxRows, value: (s) => patternOf(s)?.rows ?? 0,
    set: (s, v) => { const at = s.song.placeOf(s.editor.cursor.row); if (at) s.song.setPatternLength(at.pattern, v); } },
  { id: 'octave', what: 'the octave', low: octaves.low, high: octaves.high, value: (s) => s.editor.octave, set: (s, v) => { s.editor.octave = v; } },
  { id: 'step', what: 'the edit step', low: steps.low, high: steps.high, value: (s) => s.editor.step, set: (s, v) => { s.editor.step = v; } },
  { id: 'delay', what: 'the echo delay', low: 0, high: 255, value: (s) => echoOf(s).delay,
    set: (s, v) => s.song.setChannelHeader(s.editor.cursor.channel, { ...echoOf(s), delay: v }) },
  { id: 'feedback', what: 'the echo feedback', low: 0, high: 255, value: (s) => echoOf(s).feedback,
    set: (s, v) => s.song.setChannelHeader(s.editor.cursor.channel, { ...echoOf(s), feedback: v }) },
  { id: 'mix', what: 'the echo mix', low: 0, high: 255, value: (s) => echoOf(s).mix,
    set: (s, v) => s.song.setChannelHeader(s.editor.cursor.channel, { ...echoOf(s), mix: v }) },
];

export class Settings {
  constructor(private readonly studio: Studio) {
    for (const f of numberFields) {
      const input = $<HTMLInputElement>(f.id);
      input.addEventListener('change', () => this.take(f, input));
      input.addEventListener('keydown', (k) => {
        if (k.key === 'Enter') {
          this.take(f, input);
          input.blur();
        } else if (k.key === 'Escape') {
          input.value = String(f.value(this.studio));
          this.studio.messages.unsay(f.id);
          input.blur();
        }
      });
    }
    const title = $<HTMLInputElement>('title');
    const takeTitle = () => this.studio.song.setTitle(title.value.trim() || 'untitled');
    title.addEventListener('change', takeTitle);
    title.addEventListener('keydown', (k) => {
      if (k.key === 'Enter') {
        takeTitle();
        title.blur();
      } else if (k.key === 'Escape') {
        title.value = this.studio.song.title;
        title.blur();
      }
    });
  }

  private take(f: NumberField, input: HTMLInputElement): void {
    if (input.value === String(f.value(this.studio))) return;
    const v = Number(input.value);
    if (input.value.trim() === '' || !Number.isInteger(v) || v < f.low || v > f.high) {
      this.studio.messages.say(`${f.what} is ${f.low}..${f.high}: "${input.value}" is not taken`, 'error', f.id, true);
      input.value = String(f.value(this.studio));
      return;
    }
    this.studio.messages.unsay(f.id);
    f.set(this.studio, v);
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
    for (const f of numberFields) {
      const input = $<HTMLInputElement>(f.id);
      if (document.activeElement !== input) input.value = String(f.value(s));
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
