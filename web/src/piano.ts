// The on-screen keyboard, for touch screens: two octaves from C of the base
// octave. A key enters its note at the cursor as the note keys do (in jam
// mode it only sounds). It is shown at first where the pointer is coarse (a
// finger), and Alt+K or its button shows or hides it.

import { enterNote } from './entry.js';
import { noteAbove } from './keys.js';
import { noteName } from './song.js';
import type { Studio } from './studio.js';

const black = new Set([1, 3, 6, 8, 10]);

export class Piano {
  private built = -1;

  constructor(private readonly element: HTMLElement, private readonly studio: Studio) {
    element.hidden = !matchMedia('(pointer: coarse)').matches;
    element.addEventListener('pointerdown', (e) => {
      const key = (e.target as HTMLElement).closest<HTMLElement>('[data-semitone]');
      if (!key) return;
      e.preventDefault();  // the keyboard focus stays where it was
      const note = noteAbove(Number(key.dataset.semitone), this.studio.editor.octave);
      if (note === null) return;
      this.studio.editor.cursor.field = 'note';
      enterNote(this.studio, note);
      this.studio.refresh();
    });
    studio.views.push(() => this.build());
  }

  toggle(): void {
    this.element.hidden = !this.element.hidden;
    this.build();
  }

  // The keys' names follow the base octave.
  private build(): void {
    const octave = this.studio.editor.octave;
    if (this.element.hidden || octave === this.built) return;
    this.built = octave;
    this.element.replaceChildren();
    for (let semitone = 0; semitone < 24; ++semitone) {
      const note = noteAbove(semitone, octave);
      const key = document.createElement('button');
      key.type = 'button';
      key.tabIndex = -1;
      key.className = black.has(semitone % 12) ? 'black' : 'white';
      key.dataset.semitone = String(semitone);
      key.textContent = note === null ? '' : noteName(note);
      key.disabled = note === null;
      this.element.appendChild(key);
    }
  }
}
