// The part of the cursor's channel, beside its echo: a name for the
// channel's heading and the instrument notes typed in it take ("palette":
// none of its own, the palette's choice). Enter or leaving the name field
// takes it, Escape drops what was typed; Enter and Escape give the keys
// back to the grid.

import type { Studio } from './studio.js';

const $ = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;
const reason = (e: unknown) => (e instanceof Error ? e.message : String(e));

export class PartView {
  private channel = 0;         // the channel the fields edit (the cursor's when they took the keys)
  private instrumentsShown = '';

  constructor(private readonly studio: Studio) {
    const name = $<HTMLInputElement>('part-name');
    const instrument = $<HTMLSelectElement>('part-instrument');
    const set = (part: { instrument: number; name: string }) => {
      try {
        this.studio.song.setPart(this.channel, part);
        this.studio.messages.unsay('part');
      } catch (e) {
        this.studio.messages.say(`channel ${this.channel + 1}'s part stays as it was: ${reason(e)}`, 'error', 'part');
      }
      this.studio.refresh();
    };
    name.addEventListener('focus', () => (this.channel = this.studio.editor.cursor.channel));
    const takeName = () => set({ ...this.studio.song.part(this.channel), name: name.value.trim() });
    name.addEventListener('change', takeName);
    name.addEventListener('keydown', (k) => {
      if (k.key === 'Enter') {
        takeName();
        this.studio.grid.focus();
      } else if (k.key === 'Escape') {
        name.value = this.studio.song.part(this.channel).name;
        this.studio.grid.focus();
      }
    });
    // (A choice by the mouse gives the keys back to the grid; the arrow
    // keys go on choosing.)
    instrument.addEventListener('change', () => {
      this.channel = this.studio.editor.cursor.channel;
      set({ ...this.studio.song.part(this.channel), instrument: Number(instrument.value) });
      if (!instrument.matches(':focus-visible')) this.studio.grid.focus();
    });
    studio.views.push(() => this.show());
  }

  show(): void {
    const s = this.studio;
    const name = $<HTMLInputElement>('part-name'), instrument = $<HTMLSelectElement>('part-instrument');
    if (document.activeElement !== name) this.channel = s.editor.cursor.channel;
    const part = s.song.part(this.channel);
    if (document.activeElement !== name) name.value = part.name;
    // The choices change only with the instruments.
    const choices = s.song.instruments.map((i) => `${String(i.number).padStart(2, '0')}${i.name ? ` ${i.name}` : ''}`);
    const signature = choices.join('\n');
    if (signature !== this.instrumentsShown) {
      this.instrumentsShown = signature;
      const palette = document.createElement('option');
      palette.value = '0';
      palette.textContent = 'palette';
      instrument.replaceChildren(palette, ...s.song.instruments.map((i, n) => {
        const option = document.createElement('option');
        option.value = String(i.number);
        option.textContent = choices[n]!;
        return option;
      }));
    }
    instrument.value = String(part.instrument);
  }
}
