// Every key the studio answers, in one table: the keys, when they apply,
// the command they run and what the help says of them. The table drives the
// dispatch of key presses, the help panel and the tooltips of the buttons
// (a button names its command), so the three cannot disagree.
//
// Keys are written as they are shown: modifiers first ("Ctrl+Shift+Z"),
// then a letter, digit or sign (matched by its position on the keyboard, so
// any layout works: "Z" is the key right of the left Shift) or a key's name
// ("F5", "Enter", "ArrowUp", "Space").
//
// The grid owns its keys: bare keys, the function keys and the grid's own
// chords act only while the grid has the focus. Everywhere else Tab, Enter,
// Space and the arrows are the browser's and the control's. The chords
// marked "anywhere" (undo, save, play, ...) work from every control,
// except where the focused control uses that very key (Ctrl+Z in a text
// field is the field's undo). The browser's own keys (F3, F6, F7, F11,
// F12, Alt+D, Alt+E, Alt+F, Ctrl+L, Ctrl+=, Ctrl+-, Ctrl+0) are never
// bound.

import type { CommandName } from './commands.js';
import type { Field } from './song.js';

// When a binding applies: on the grid (the default), on the grid on the
// cursor's field or with a selection, or from anywhere.
export type When = 'grid' | 'anywhere' | 'note' | 'flag' | 'resonance' | 'selection';

export interface Binding {
  keys: string[];
  when?: When;
  command: CommandName;
  help: string;
  label?: string;  // how the help shows the keys, where not keys.join(' / ')
  speech?: true;   // listed first in the help, for screen-reader users
}

export const noteKeyNames = ['Z', 'S', 'X', 'D', 'C', 'V', 'G', 'B', 'H', 'N', 'J', 'M'];
export const upperNoteKeyNames = ['Q', '2', 'W', '3', 'E', 'R', '5', 'T', '6', 'Y', '7', 'U', 'I'];
const arrows = ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight'];

export const keymap: Binding[] = [
  { keys: arrows, command: 'move', help: 'move between rows, channels and a cell\'s fields', label: 'Arrow keys' },
  { keys: ['Tab', 'Shift+Tab'], command: 'nextChannel', help: 'next / previous channel (after the last comes the first)' },
  { keys: ['PageUp', 'PageDown'], command: 'move', help: 'sixteen rows up / down', },
  { keys: ['Home', 'End'], command: 'move', help: 'first / last row of the pattern' },
  { keys: ['Ctrl+Home', 'Ctrl+End'], command: 'move', help: 'first / last row of the song' },
  { keys: noteKeyNames, when: 'note', command: 'note', help: 'notes C to B of the base octave (on the note field)', label: noteKeyNames.join(' ') },
  { keys: upperNoteKeyNames, when: 'note', command: 'note', help: 'notes of the next octave', label: upperNoteKeyNames.join(' ') },
  { keys: ['Space'], command: 'toggleEdit', help: 'edit mode on / off (off: note keys only play, to jam along)' },
  { keys: ['[', ']'], command: 'octave', help: 'base octave down / up' },
  { keys: ['-', '='], command: 'step', help: 'edit step down / up' },
  { keys: ['Delete', '.'], when: 'selection', command: 'clearBlock', help: 'clear the selection to rests' },
  { keys: ['Delete', '.'], when: 'note', command: 'rest', help: 'a rest', label: 'Delete or .' },
  { keys: ['Backspace'], command: 'hold', help: 'back to a hold (the note above sounds on), or the selection' },
  { keys: ['1', '0'], when: 'flag', command: 'flag', help: 'set / clear a flag (on its field)' },
  { keys: ['Delete', '.'], when: 'flag', command: 'flag', help: 'clear a flag', label: 'Delete or .' },
  { keys: ['R', 'D', 'G', 'I'], when: 'flag', command: 'flag', help: 'toggle the counter reset, decay, glide or impulse flag (on its field)', label: 'R D G I' },
  { keys: [...'0123456789ABCDEF'], when: 'resonance', command: 'resonance', help: 'resonance, two hex digits 00..3F (on the resonance field)', label: '0-9 A-F' },
  { keys: arrows.map((k) => `Shift+${k}`), command: 'move', help: 'select a block in the pattern (or drag with the mouse)', label: 'Shift+arrows' },
  { keys: ['Shift+PageUp', 'Shift+PageDown', 'Shift+Home', 'Shift+End'], command: 'move', help: 'select sixteen rows up / down, or to the pattern\'s first / last row' },
  { keys: ['Alt+C'], command: 'selectColumn', help: 'select the channel\'s column in the pattern' },
  { keys: ['Ctrl+A'], command: 'selectPattern', help: 'select the whole pattern' },
  { keys: ['Ctrl+C', 'Ctrl+X', 'Ctrl+V'], command: 'clipboard', help: 'copy / cut / paste the block' },
  { keys: ['Ctrl+ArrowUp', 'Ctrl+ArrowDown'], command: 'transpose', help: 'transpose the block (or the cell) a semitone', label: 'Ctrl+Up / Ctrl+Down' },
  { keys: ['Ctrl+Shift+ArrowUp', 'Ctrl+Shift+ArrowDown'], command: 'transpose', help: 'transpose an octave', label: 'Ctrl+Shift+Up / Down' },
  { keys: ['Insert', 'Shift+Delete'], command: 'rows', help: 'insert / delete rows (as many as selected) on the selected channels; the rows below move' },
  { keys: ['Ctrl+Insert', 'Ctrl+Shift+Delete'], command: 'rows', help: 'insert / delete rows on all channels' },
  { keys: [...'123456789'].map((d) => `Alt+${d}`), command: 'instrument', help: 'type with instrument 1 .. 9', label: 'Alt+1 .. Alt+9' },
  { keys: ['Alt+I'], command: 'applyInstrument', help: 'give the current instrument\'s flags and resonance to the selection\'s notes' },
  { keys: ['Ctrl+PageUp', 'Ctrl+PageDown'], command: 'position', help: 'the previous / next position of the order' },
  { keys: ['Alt+P'], command: 'addPattern', help: 'a new pattern of holds, played after this position' },
  { keys: ['Alt+U'], command: 'duplicatePattern', help: 'a copy of this pattern, played after it' },
  { keys: ['Alt+M'], command: 'makeUnique', help: 'make this position\'s pattern its own (a copy)' },
  { keys: ['Alt+Delete'], command: 'removePosition', help: 'remove this position from the order' },
  { keys: ['Alt+ArrowUp', 'Alt+ArrowDown'], command: 'movePosition', help: 'move this position up / down the order', label: 'Alt+Up / Alt+Down' },
  { keys: ['Enter'], command: 'playCursor', help: 'play from the cursor row' },
  { keys: ['F5'], command: 'play', help: 'play from the start' },
  { keys: ['F8', 'Escape'], command: 'stop', help: 'stop', label: 'F8 or Escape' },
  { keys: ['F9'], command: 'mute', help: 'mute the cursor\'s channel (for listening; the song stays)' },
  { keys: ['F10'], command: 'solo', help: 'solo the cursor\'s channel (more can be soloed)' },
  { keys: ['F1', '?'], command: 'help', help: 'this help', label: 'F1 or ?' },
  // For screen readers (and everyone), first in the help.
  { keys: ['Alt+Q'], command: 'leaveGrid', help: 'leave the grid for the next control (Tab in the grid is the next channel)', speech: true },
  { keys: ['Alt+G'], when: 'anywhere', command: 'toGrid', help: 'back to the grid', speech: true },
  { keys: ['F2'], command: 'readRow', help: 'read the row under the cursor, every channel', speech: true },
  { keys: ['F4'], command: 'readPosition', help: 'read the position: pattern, row, channel and what is playing', speech: true },
  { keys: ['Alt+V'], when: 'anywhere', command: 'verbosity', help: 'what a move says: the cell, row and channel, or the note only', speech: true },
  { keys: ['Alt+A'], when: 'anywhere', command: 'audibleCursor', help: 'the audible cursor: a note is heard as the cursor moves onto it', speech: true },
  // From anywhere.
  { keys: ['Ctrl+Z'], when: 'anywhere', command: 'undo', help: 'undo every edit, also a song opened in place of another' },
  { keys: ['Ctrl+Shift+Z', 'Ctrl+Y'], when: 'anywhere', command: 'redo', help: 'redo', label: 'Ctrl+Shift+Z or Ctrl+Y' },
  { keys: ['Ctrl+Shift+Enter'], when: 'anywhere', command: 'play', help: 'play from the start' },
  { keys: ['Ctrl+Enter'], when: 'anywhere', command: 'playCursor', help: 'play from the cursor row' },
  { keys: ['Alt+L'], when: 'anywhere', command: 'loop', help: 'loop the selection, or the pattern under the cursor' },
  { keys: ['Alt+.'], when: 'anywhere', command: 'stop', help: 'stop' },
  { keys: ['Ctrl+O'], when: 'anywhere', command: 'open', help: 'open a .zubsong, .sc or .score file' },
  { keys: ['Ctrl+Shift+O'], when: 'anywhere', command: 'importMidi', help: 'import a MIDI file' },
  { keys: ['Ctrl+S'], when: 'anywhere', command: 'saveSong', help: 'save the song file (.zubsong)' },
  { keys: ['Ctrl+Shift+S'], when: 'anywhere', command: 'saveSc', help: 'export the soundcode (.sc)' },
  { keys: ['Ctrl+Alt+S'], when: 'anywhere', command: 'saveScore', help: 'export the score text (.score)' },
  { keys: ['Ctrl+E'], when: 'anywhere', command: 'exportWav', help: 'export a .wav file' },
  { keys: ['Ctrl+Shift+E'], when: 'anywhere', command: 'exportMidi', help: 'export a .mid file (a Standard MIDI File of the notes)' },
  { keys: ['Ctrl+Shift+L'], when: 'anywhere', command: 'copyLink', help: 'copy a link to the song' },
  { keys: ['Alt+N'], when: 'anywhere', command: 'newSong', help: 'a new song' },
  { keys: ['Alt+Shift+D'], when: 'anywhere', command: 'demo', help: 'the demo song' },
  { keys: ['Alt+R'], when: 'anywhere', command: 'recent', help: 'the recent songs' },
  { keys: ['Alt+T'], when: 'anywhere', command: 'settings', help: 'the song settings (Tab on from there; Enter back to the grid, Escape too, dropping what was typed)' },
  { keys: ['Alt+Shift+F'], when: 'anywhere', command: 'follow', help: 'follow the row being heard, or not' },
  { keys: ['Alt+K'], when: 'anywhere', command: 'keyboard', help: 'the touch keys (piano and pad), shown or hidden' },
  { keys: ['Alt+=', 'Alt+-'], when: 'anywhere', command: 'zoom', help: 'the grid larger / smaller (kept for the next visit)' },
];

// Where the keyboard focus is, as far as keys go: the grid, a text or
// number field, a list (a select), the order's list box, or another
// control (a button, a checkbox) or none.
export type Focus = 'grid' | 'text' | 'list' | 'listbox' | 'control';

// What decides whether a binding applies.
export interface KeyContext {
  focus: Focus;
  field: Field;             // the cursor's field
  selection: boolean;
}

// The chords a focused control uses itself, which no binding takes from it.
function takenBy(focus: Focus, e: KeyPress): boolean {
  const ctrl = e.ctrlKey || e.metaKey;
  switch (focus) {
    case 'text':
      return ctrl && (/^Key[ZYACXV]$/.test(e.code) || /^(Arrow|Home|End|Backspace|Delete)/.test(e.key));
    case 'list':
    case 'listbox':
      return e.altKey && (e.key === 'ArrowUp' || e.key === 'ArrowDown');
    default:
      return false;
  }
}

const named = /^(F\d+|Enter|Escape|Tab|Home|End|PageUp|PageDown|Insert|Delete|Backspace|Arrow(Up|Down|Left|Right))$/;
const signs: Record<string, string> = { '[': 'BracketLeft', ']': 'BracketRight', '-': 'Minus', '=': 'Equal', '.': 'Period', Space: 'Space' };

interface Chord {
  ctrl: boolean;
  shift: boolean | null;  // null: either (a sign that takes Shift to type)
  alt: boolean;
  key: string | null;     // matched against KeyboardEvent.key
  code: string | null;    // or against KeyboardEvent.code
}

export function parseChord(text: string): Chord {
  const parts = text.split('+');
  // "Ctrl+=" and "Ctrl+-" end in their sign; "Ctrl++" does not occur.
  const base = parts.pop()!;
  const has = (m: string) => parts.includes(m);
  const chord: Chord = { ctrl: has('Ctrl'), shift: has('Shift'), alt: has('Alt'), key: null, code: null };
  if (base === '?') return { ...chord, shift: null, key: '?' };
  if (named.test(base)) return { ...chord, key: base };
  if (signs[base]) return { ...chord, code: signs[base]! };
  if (/^[A-Z]$/.test(base)) return { ...chord, code: `Key${base}` };
  if (/^[0-9]$/.test(base)) return { ...chord, code: `Digit${base}` };
  throw new Error(`no such key in the keymap: ${text}`);
}

const chords = new Map<string, Chord>();
function chordOf(text: string): Chord {
  let c = chords.get(text);
  if (!c) chords.set(text, (c = parseChord(text)));
  return c;
}

export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export function matches(text: string, e: KeyPress): boolean {
  const c = chordOf(text);
  if (c.ctrl !== (e.ctrlKey || e.metaKey) || c.alt !== e.altKey) return false;
  if (c.shift !== null && c.shift !== e.shiftKey) return false;
  return c.key !== null ? e.key === c.key : e.code === c.code;
}

function applies(when: When, context: KeyContext): boolean {
  if (context.focus !== 'grid') return when === 'anywhere';
  switch (when) {
    case 'grid':
    case 'anywhere':
      return true;
    case 'note':
      return context.field === 'note';
    case 'resonance':
      return context.field === 'resonance';
    case 'flag':
      return context.field !== 'note' && context.field !== 'resonance';
    case 'selection':
      return context.selection;
  }
}

// The binding for a key press, and which of its keys it was (its index).
export function binding(e: KeyPress, context: KeyContext): { binding: Binding; index: number } | null {
  if (takenBy(context.focus, e)) return null;
  for (const b of keymap) {
    if (!applies(b.when ?? 'grid', context)) continue;
    const index = b.keys.findIndex((k) => matches(k, e));
    if (index >= 0) return { binding: b, index };
  }
  return null;
}

// The help panel's lines: keys as shown, what they do, and where they
// work; the screen reader's keys, or all the others.
export function helpLines(section: 'speech' | 'all' = 'all'): [string, string, string][] {
  return keymap.filter((b) => b.help !== '' && (b.speech === true) === (section === 'speech'))
    .map((b) => [b.label ?? b.keys.join(' / '), b.help, b.when === 'anywhere' ? 'anywhere' : 'grid']);
}

// The keys of a command, for a button's tooltip ("F5 or Ctrl+Shift+Enter"),
// or its keys at one index of their bindings (one button of a pair).
export function keysFor(command: CommandName, index?: number): string {
  const all = keymap.filter((k) => k.command === command && k.help !== '');
  const keys = all.map((b) => (index === undefined ? b.label ?? b.keys.join(' / ') : b.keys[index] ?? '')).filter((k) => k !== '');
  return keys.join(' or ');
}

// A button's tooltip: what it does and its keys.
export function tooltip(title: string, command: CommandName, index?: number): string {
  const keys = keysFor(command, index);
  return keys ? `${title} (${keys})` : title;
}
