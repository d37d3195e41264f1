// The on-screen keyboard, for touch screens: two octaves from C of the base
// octave. A key enters its note at the cursor as the note keys do (in jam
// mode it only sounds) when it is tapped, clicked or activated (a screen
// reader's or a switch's click), never as a finger lands: a sideways swipe
// scrolls the keys instead of playing one. Every key, the black ones too,
// is a whole target wide.

import { enterNote } from './entry.js';
import { noteAbove } from './keys.js';
import { noteName } from './song.js';
import type { Studio } from './studio.js';

const black = new Set([1, 3, 6, 8, 10]);

export class Piano {
  private built = -1;

  constructor(private readonly element: HTMLElement, private readonly studio: Studio) {
    // The keyboard focus stays where it was (the grid).
    element.addEventListener('mousedown', (e) => e.preventDefault());
    element.addEventListener('click', (e) => {
      const key = (e.target as HTMLElement).closest<HTMLButtonElement>('[data-semitone]');
      if (!key || key.disabled) return;
      const note = noteAbove(Number(key.dataset.semitone), this.studio.editor.octave);
      if (note === null) return;
      this.studio.editor.cursor.field = 'note';
      enterNote(this.studio, note);
      this.studio.refresh();
    });
    studio.views.push(() => this.build());
  }

  // The keys' names follow the base octave.
  build(): void {
    const octave = this.studio.editor.octave;
    if (octave === this.built) return;
    this.built = octave;
    this.element.replaceChildren();
    for (let semitone = 0; semitone < 24; ++semitone) {
      const note = noteAbove(semitone, octave);
      const key = document.createElement('button');
      key.type = 'button';
      key.className = black.has(semitone % 12) ? 'black' : 'white';
      key.dataset.semitone = String(semitone);
      key.textContent = note === null ? '' : noteName(note);
      if (note === null) key.setAttribute('aria-label', 'no note');
      key.disabled = note === null;
      this.element.appendChild(key);
    }
  }
}
