// The studio's commands by name: what a key of the keymap (keymap.ts) or a
// button (data-command in index.html) does. A command gets the key press
// that ran it (null for a click), so that one command can serve a pair of
// keys ("[" and "]"), and the index of that key in its binding.

import type { FileActions } from './file-actions.js';
import { maxResonance } from './layout.js';
import type { Speaker } from './speaker.js';
import { editRows, enterNote, resonanceDigit, setFlag } from './entry.js';
import { beyondNotes, noteForKey } from './keys.js';
import { octaves, steps } from './editor.js';
import type { Studio } from './studio.js';
import { zoomRange } from './grid.js';
import { keepZoom } from './storage.js';

export interface Context {
  studio: Studio;
  files: FileActions;
  // The page's parts that commands open or focus.
  openHelp(): void;
  chooseFile(midi: boolean): void;
  focus(id: string): void;
  toggleKeyboard(): void;
  // What a screen reader hears; the grid's focus, to it and away from it.
  speaker: Speaker;
  focusGrid(): void;
  leaveGrid(): void;
}

export type Command = (c: Context, key: KeyboardEvent | null, index: number) => void;

const flagFields = { KeyR: 'reset', KeyD: 'decay', KeyG: 'glide', KeyI: 'wave' } as const;

export const commands = {
  // Home and End go to the ends of the cursor's pattern, with Ctrl to the
  // song's; with Shift they select, in the pattern.
  move: ({ studio }, key) => {
    const e = studio.editor, extend = (key?.shiftKey ?? false) || e.selecting, whole = key?.ctrlKey || key?.metaKey;
    const [first, last] = e.patternRows();
    switch (key?.key) {
      case 'ArrowUp': e.move(-1, 0, extend); break;
      case 'ArrowDown': e.move(1, 0, extend); break;
      case 'ArrowLeft': e.move(0, -1, extend); break;
      case 'ArrowRight': e.move(0, 1, extend); break;
      case 'PageUp': e.move(-16, 0, extend); break;
      case 'PageDown': e.move(16, 0, extend); break;
      case 'Home': e.move((whole ? 0 : first) - e.cursor.row, 0, extend); break;
      case 'End': e.move((whole ? studio.song.rows : last) - e.cursor.row, 0, extend); break;
      default: return;
    }
    studio.grid.show(e.cursor.row, e.cursor.channel);
  },
  nextChannel: ({ studio }, _key, index) => {
    studio.editor.toChannel(index === 0 ? 1 : -1);
    studio.grid.show(studio.editor.cursor.row, studio.editor.cursor.channel);
  },
  selectColumn: ({ studio }) => studio.editor.selectPattern(false),
  selectPattern: ({ studio }) => studio.editor.selectPattern(true),
  note: ({ studio }, key) => {
    if (!key || key.repeat) return;
    const note = noteForKey(key.code, studio.editor.octave);
    const beyond = beyondNotes(key.code, studio.editor.octave);
    if (note !== null) enterNote(studio, note);
    else if (beyond) studio.messages.say(beyond, 'error');
  },
  rest: ({ studio }) => enterNote(studio, 0),
  toggleEdit: ({ studio }) => {
    studio.editor.editing = !studio.editor.editing;
    studio.messages.say(studio.editor.editing ? 'edit mode: note keys enter notes' : 'jam mode: note keys only play (Space to edit again)', 'info', 'jam');
  },
  octave: ({ studio }, _key, index) => {
    const e = studio.editor;
    e.octave = Math.max(octaves.low, Math.min(octaves.high, e.octave + (index === 0 ? -1 : 1)));
  },
  step: ({ studio }, _key, index) => {
    const e = studio.editor;
    e.step = Math.max(steps.low, Math.min(steps.high, e.step + (index === 0 ? -1 : 1)));
  },
  clearBlock: ({ studio }) => {
    if (studio.editor.editing) studio.song.clear(studio.editor.block());
    else enterNote(studio, 0);
  },
  // 1 or 0 set or clear the cursor's flag; Delete or . clears it; a
  // flag's letter toggles that flag of the cell.
  flag: ({ studio }, key) => {
    const field = studio.editor.cursor.field;
    if (!key) return;
    if (key.code === 'Digit1') setFlag(studio, field, 1);
    else if (key.code === 'Digit0' || key.key === 'Delete' || key.code === 'Period') setFlag(studio, field, 0);
    else {
      const letter = flagFields[key.code as keyof typeof flagFields];
      if (letter) setFlag(studio, letter, null);
    }
  },
  resonance: ({ studio }, key) => {
    const digit = key ? /^(Digit|Key)([0-9A-F])$/.exec(key.code) : null;
    if (digit) resonanceDigit(studio, parseInt(digit[2]!, 16));
  },
  clipboard: ({ studio }, _key, index) => {
    const e = studio.editor, song = studio.song;
    if (index === 2) {
      if (e.clip) song.paste(e.cursor.row, e.cursor.channel, e.clip);
      else studio.messages.say('nothing is copied yet: Ctrl+C copies the block', 'error');
      return;
    }
    e.clip = song.copy(e.block());
    if (index === 1) song.clear(e.block());
    studio.messages.say(`${index === 1 ? 'cut' : 'copied'} ${e.clip.rows} × ${e.clip.channels} cells`);
  },
  transpose: ({ studio }, key) => {
    const up = key?.key === 'ArrowUp';
    studio.song.transpose(studio.editor.block(), (up ? 1 : -1) * (key?.shiftKey ? 12 : 1));
  },
  rows: ({ studio }, key, index) => editRows(studio, index === 0, key?.ctrlKey || key?.metaKey || false),
  undo: ({ studio }) => studio.song.undo(),
  redo: ({ studio }) => studio.song.redo(),
  play: ({ studio }) => void studio.transport.play(0),
  playCursor: ({ studio }) => void studio.transport.play(studio.editor.cursor.row),
  loop: ({ studio }) => void studio.transport.playBlock(),
  stop: ({ studio }) => studio.transport.stop(),
  mute: ({ studio }) => studio.transport.toggleListen('muted', studio.editor.cursor.channel),
  solo: ({ studio }) => studio.transport.toggleListen('solo', studio.editor.cursor.channel),
  open: (c) => c.chooseFile(false),
  importMidi: (c) => c.chooseFile(true),
  saveSc: ({ files }) => files.saveSc(),
  saveScore: ({ files }) => files.saveScore(),
  exportWav: ({ files }) => files.exportWav(),
  exportMidi: ({ files }) => files.exportMidi(),
  copyLink: ({ files }) => void files.copyLink(),
  newSong: ({ files }) => files.newSong(),
  demo: ({ files }) => void files.demo(),
  recent: (c) => c.focus('recent'),
  settings: (c) => c.focus('tempo'),
  follow: ({ studio }) => {
    studio.editor.follow = !studio.editor.follow;
  },
  keyboard: (c) => c.toggleKeyboard(),
  zoom: ({ studio }, _key, index) => {
    const g = studio.grid;
    g.zoom = Math.max(zoomRange.low, Math.min(zoomRange.high, Math.round((g.zoom + (index === 0 ? 0.125 : -0.125)) * 1000) / 1000));
    keepZoom(g.zoom);
    studio.messages.say(`grid at ${Math.round(g.zoom * 100)} %`, '', 'zoom');
  },
  help: (c) => c.openHelp(),
  saveSong: ({ files }) => files.saveSong(),
  hold: ({ studio }) => {
    if (studio.editor.editing) studio.song.hold(studio.editor.block());
    studio.editor.advance();
  },
  instrument: ({ studio }, key) => {
    const n = Number(/^Digit(\d)$/.exec(key?.code ?? '')?.[1] ?? NaN);
    if (!studio.song.instrument(n)) {
      studio.messages.say(`there is no instrument ${n}`, 'error', 'instrument');
      return;
    }
    studio.editor.instrument = n;
    studio.messages.unsay('instrument');
  },
  applyInstrument: ({ studio }) => {
    const i = studio.song.instrument(studio.editor.instrument);
    if (i) studio.song.applyInstrument(studio.editor.block(), i);
    else studio.messages.say(`there is no instrument ${studio.editor.instrument} to apply`, 'error');
  },
  addPattern: ({ studio }) => atPosition(studio, (p) => studio.song.addPattern(p), 1),
  duplicatePattern: ({ studio }) => atPosition(studio, (p) => studio.song.duplicatePattern(p), 1),
  removePosition: ({ studio }) => {
    if (studio.song.order.length <= 1) studio.messages.say('the order keeps its last position: a song plays at least one pattern', 'error');
    else atPosition(studio, (p) => studio.song.removePosition(p), 0);
  },
  movePosition: ({ studio }, _key, index) => atPosition(studio, (p) => studio.song.movePosition(p, index === 0 ? -1 : 1), index === 0 ? -1 : 1),
  makeUnique: ({ studio }) => atPosition(studio, (p) => studio.song.makeUnique(p), 0),
  position: ({ studio }, _key, index) => atPosition(studio, () => {}, index === 0 ? -1 : 1),
  // The touch pad's steps of the cursor's resonance.
  resonanceStep: ({ studio }, _key, index) => {
    const c = studio.editor.cursor, now = studio.song.field(c.row, c.channel, 'resonance');
    const to = Math.max(0, Math.min(maxResonance, now + (index === 0 ? -1 : 1)));
    if (studio.editor.editing && to !== now) studio.song.setField(c.row, c.channel, 'resonance', to);
  },
  // Select mode (for touch): moves and taps extend the selection from the
  // cursor's cell; off again, the selection stays for the block's edits.
  selectMode: ({ studio }) => {
    const e = studio.editor;
    e.selecting = !e.selecting;
    if (e.selecting) {
      e.anchor = { row: e.cursor.row, channel: e.cursor.channel };
      e.selection = null;
    }
  },
  readRow: (c) => c.speaker.readRow(),
  readPosition: (c) => c.speaker.readPosition(),
  verbosity: (c) => c.speaker.setVerbosity(c.speaker.verbosity === 'full' ? 'note' : 'full'),
  audibleCursor: (c) => c.speaker.setAudible(!c.speaker.audible),
  leaveGrid: (c) => c.leaveGrid(),
  toGrid: (c) => c.focusGrid(),
} satisfies Record<string, Command>;

// Runs an order edit at the cursor's position, then puts the cursor at the
// top of the position `then` away from it (clamped to the order).
function atPosition(studio: Studio, edit: (position: number) => void, then: number): void {
  const at = studio.song.placeOf(studio.editor.cursor.row);
  if (!at) {
    if (studio.song.order.length === 0) studio.song.addPattern(0);
    return;
  }
  edit(at.position);
  const position = Math.max(0, Math.min(studio.song.order.length - 1, at.position + then));
  studio.editor.place(studio.song.startOf(position), studio.editor.cursor.channel, 'note');
  studio.grid.show(studio.editor.cursor.row, studio.editor.cursor.channel);
}

export type CommandName = keyof typeof commands;
