// The instruments palette: each instrument's number, name, flags (counter
// reset, decay, impulse) and resonance, edited in place; the current one
// (Alt+1..Alt+9, or a click on its number) gives its flags and resonance to
// every note typed on a hold or a rest. "Apply" (Alt+I) gives them to the
// notes of the selection.

import type { SongInstrument } from './engine.js';
import { maxResonance } from './layout.js';
import type { Studio } from './studio.js';

const $ = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;

export class InstrumentsView {
  private shown = '';

  constructor(private readonly studio: Studio) {
    const table = $('instruments');
    table.addEventListener('click', (e) => {
      const pick = (e.target as HTMLElement).closest<HTMLElement>('[data-pick]');
      if (pick) {
        this.studio.editor.instrument = Number(pick.dataset.pick);
        if (e.detail > 0) this.studio.grid.focus();
        this.studio.refresh();
      }
    });
    table.addEventListener('change', (e) => {
      const input = e.target as HTMLInputElement;
      const number = Number(input.closest<HTMLElement>('[data-number]')?.dataset.number);
      const old = this.studio.song.instrument(number);
      if (!old) return;
      const changed: SongInstrument = { ...old };
      switch (input.name) {
        case 'name': changed.name = input.value; break;
        case 'reset': changed.reset = input.checked; break;
        case 'decay': changed.decay = input.checked; break;
        case 'impulse': changed.impulse = input.checked; break;
        case 'resonance': {
          const v = parseInt(input.value, 16);
          if (!/^[0-9a-f]{1,2}$/i.test(input.value) || v > maxResonance) {
            this.studio.messages.say('an instrument\'s resonance is 00..3F', 'error', 'instrument');
            this.shown = '';
            this.studio.refresh();
            return;
          }
          changed.resonance = v;
          break;
        }
      }
      this.studio.messages.unsay('instrument');
      try {
        this.studio.song.setInstrument(changed);
      } catch (err) {
        this.studio.messages.say(`the instrument stays as it was: ${err instanceof Error ? err.message : String(err)}`, 'error', 'instrument');
      }
    });
    table.addEventListener('keydown', (k) => {
      if (k.key === 'Enter' || k.key === 'Escape') this.studio.grid.focus();
    });
    studio.views.push(() => this.show());
  }

  show(): void {
    const s = this.studio;
    const key = `${s.song.version}|${s.editor.instrument}`;
    if (key === this.shown) return;
    this.shown = key;
    const table = $('instruments');
    table.replaceChildren();
    // The headers name the columns for screen readers.
    const head = document.createElement('tr');
    for (const [text, title] of [['#', 'the instrument to type with'], ['name', 'name'], ['R', 'counter reset'], ['D', 'decay'], ['I', 'impulse waveform'], ['res', 'resonance, hex 00..3F']]) {
      const th = document.createElement('th');
      th.scope = 'col';
      th.textContent = text!;
      th.title = title!;
      head.appendChild(th);
    }
    if (s.song.instruments.length > 0) table.appendChild(head);
    for (const i of s.song.instruments) {
      const row = document.createElement('tr');
      row.dataset.number = String(i.number);
      row.classList.toggle('current', i.number === s.editor.instrument);
      const pick = document.createElement('button');
      pick.dataset.pick = String(i.number);
      pick.textContent = String(i.number).padStart(2, '0');
      pick.title = i.number <= 9 ? `type with this instrument (Alt+${i.number})` : 'type with this instrument';
      pick.setAttribute('aria-label', `${pick.textContent} ${i.name}`);
      pick.setAttribute('aria-pressed', String(i.number === s.editor.instrument));
      const cell = (child: HTMLElement) => {
        const td = document.createElement('td');
        td.appendChild(child);
        row.appendChild(td);
      };
      cell(pick);
      const name = document.createElement('input');
      name.name = 'name';
      name.value = i.name;
      name.className = 'instrument-name';
      name.spellcheck = false;
      name.setAttribute('aria-label', `instrument ${i.number}: name`);
      cell(name);
      for (const [flag, letter] of [['reset', 'R'], ['decay', 'D'], ['impulse', 'I']] as const) {
        const label = document.createElement('label');
        const box = document.createElement('input');
        box.type = 'checkbox';
        box.name = flag;
        box.checked = i[flag];
        box.setAttribute('aria-label', `instrument ${i.number}: ${{ reset: 'counter reset', decay: 'decay', impulse: 'impulse waveform' }[flag]}`);
        label.append(box, letter);
        label.title = { reset: 'counter reset', decay: 'decay', impulse: 'impulse waveform' }[flag];
        cell(label);
      }
      const resonance = document.createElement('input');
      resonance.name = 'resonance';
      resonance.value = i.resonance.toString(16).toUpperCase().padStart(2, '0');
      resonance.className = 'instrument-resonance';
      resonance.maxLength = 2;
      resonance.setAttribute('aria-label', `instrument ${i.number}: resonance, hex 00 to 3F`);
      cell(resonance);
      table.appendChild(row);
    }
    const current = s.song.instrument(s.editor.instrument);
    $('instrument-current').textContent = current ? `${String(current.number).padStart(2, '0')} ${current.name}` : 'none';
  }
}
