// The touch keys under the grid: the piano and a pad of every edit that is
// no note (rest, hold, clear, the four flags, resonance and octave steps,
// undo and redo, a select mode with copy, cut, paste, rows and transpose,
// and the cursor's moves), so that a song can be written by touch alone.
// They are shown at first where the pointer is coarse (a finger); the Keys
// button (Alt+K) shows or hides them. A pad button runs the command its key
// would, as that key would run it on the grid.

import type { CommandName } from './commands.js';
import { keysFor } from './keymap.js';
import { Piano } from './piano.js';
import type { Studio } from './studio.js';

type Run = (name: CommandName, key: KeyboardEvent | null, index: number) => void;

interface PadKey {
  label: string;
  name: string;          // what a screen reader says, and the tooltip
  command: CommandName;
  index?: number;
  key?: KeyboardEventInit;  // the key press the command sees
}

export const padKeys: PadKey[] = [
  { label: 'Rest', name: 'rest', command: 'rest' },
  { label: 'Hold', name: 'hold', command: 'hold' },
  { label: 'Clear', name: 'clear the selection to rests', command: 'clearBlock' },
  { label: 'R', name: 'counter reset flag', command: 'flag', key: { code: 'KeyR' } },
  { label: 'D', name: 'decay flag', command: 'flag', key: { code: 'KeyD' } },
  { label: 'G', name: 'glide flag', command: 'flag', key: { code: 'KeyG' } },
  { label: 'I', name: 'impulse flag', command: 'flag', key: { code: 'KeyI' } },
  { label: 'Res−', name: 'resonance down', command: 'resonanceStep', index: 0 },
  { label: 'Res+', name: 'resonance up', command: 'resonanceStep', index: 1 },
  { label: 'Oct−', name: 'octave down', command: 'octave', index: 0 },
  { label: 'Oct+', name: 'octave up', command: 'octave', index: 1 },
  { label: 'Undo', name: 'undo', command: 'undo' },
  { label: 'Redo', name: 'redo', command: 'redo' },
  { label: 'Select', name: 'select mode', command: 'selectMode' },
  { label: 'Copy', name: 'copy', command: 'clipboard', index: 0 },
  { label: 'Cut', name: 'cut', command: 'clipboard', index: 1 },
  { label: 'Paste', name: 'paste', command: 'clipboard', index: 2 },
  { label: 'Ins', name: 'insert rows', command: 'rows', index: 0 },
  { label: 'Del', name: 'delete rows', command: 'rows', index: 1 },
  { label: 'Tr−', name: 'transpose down a semitone', command: 'transpose', index: 1, key: { key: 'ArrowDown' } },
  { label: 'Tr+', name: 'transpose up a semitone', command: 'transpose', index: 0, key: { key: 'ArrowUp' } },
  { label: '↑', name: 'up a row', command: 'move', key: { key: 'ArrowUp' } },
  { label: '↓', name: 'down a row', command: 'move', key: { key: 'ArrowDown' } },
  { label: '←', name: 'left a field', command: 'move', key: { key: 'ArrowLeft' } },
  { label: '→', name: 'right a field', command: 'move', key: { key: 'ArrowRight' } },
];

export class TouchKeys {
  readonly piano: Piano;
  private readonly select: HTMLButtonElement;

  constructor(private readonly element: HTMLElement, pad: HTMLElement, piano: HTMLElement, private readonly studio: Studio, run: Run) {
    this.piano = new Piano(piano, studio);
    element.hidden = !matchMedia('(pointer: coarse)').matches;
    pad.addEventListener('mousedown', (e) => e.preventDefault());
    for (const k of padKeys) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = k.label;
      if (k.label !== k.name) button.setAttribute('aria-label', `${k.label}, ${k.name}`);
      // The key that does the same on the grid.
      const keys = k.command === 'move' ? k.key!.key! : k.command === 'flag' ? k.key!.code!.replace('Key', '') : keysFor(k.command, k.index);
      button.title = keys ? `${k.name} (${keys})` : k.name;
      button.addEventListener('click', () => run(k.command, k.key ? new KeyboardEvent('keydown', k.key) : null, k.index ?? 0));
      pad.appendChild(button);
    }
    this.select = pad.querySelector<HTMLButtonElement>(`button:nth-child(${padKeys.findIndex((k) => k.command === 'selectMode') + 1})`)!;
    studio.views.push(() => this.show());
  }

  get shown(): boolean {
    return !this.element.hidden;
  }

  toggle(): void {
    this.element.hidden = !this.element.hidden;
    this.show();
  }

  private show(): void {
    this.select.setAttribute('aria-pressed', String(this.studio.editor.selecting));
    if (this.shown) this.piano.build();
  }
}
