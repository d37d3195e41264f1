// The page's controls: keys (through the keymap), buttons (each names its
// command, and its tooltip says the command's keys), the keyboard's focus
// (the grid's, and back to it after a click), the help panel (the keymap's
// lines), the dialogs, the toolbar's menu, the file pickers, dropping, the
// recent list, the mouse and touch on the grid, a MIDI keyboard where the
// browser has Web MIDI (asked for once MIDI input is turned on), the touch
// keys, and what a screen reader hears.

import { Announcer } from './announcer.js';
import { onChoice } from './choice.js';
import { type CommandName, type Context, commands } from './commands.js';
import { keepFocusIn, openDialog } from './dialogs.js';
import { enterNote } from './entry.js';
import { FileActions } from './file-actions.js';
import { type Focus, binding, helpLines, tooltip } from './keymap.js';
import { Menu } from './menu.js';
import { Speaker } from './speaker.js';
import { TouchKeys } from './touch-pad.js';
import { InstrumentsView } from './instruments-view.js';
import { OrderView } from './order-view.js';
import { PartView } from './part-view.js';
import { Settings } from './settings.js';
import { showStatus } from './status-view.js';
import { recentChanges, recentLabel, recentSongs } from './storage.js';
import type { Studio } from './studio.js';
import { maxNote } from './layout.js';

const $ = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;

type Run = (name: CommandName, key: KeyboardEvent | null, index: number) => void;

// Makes the controls and the views, and returns what commands act through.
export function wire(s: Studio): Context {
  const files = new FileActions(s);
  const speaker = new Speaker(s, new Announcer($('announcer')));
  const help = $<HTMLDialogElement>('help');
  const gridElement = $('grid');
  let touch: TouchKeys | null = null;
  const menu = new Menu($<HTMLButtonElement>('menu-button'), $('toolbar-menu'));
  const context: Context = {
    studio: s,
    files,
    speaker,
    openHelp: () => {
      openDialog(help, $('help-close'), () => gridElement);
      help.scrollTop = 0;
    },
    chooseFile: (midi) => $(midi ? 'midi-input' : 'file-input').click(),
    focus: (id) => {
      menu.reveal($(id));
      $(id).focus();
    },
    toggleKeyboard: () => touch?.toggle(),
    focusGrid: () => s.grid.focus(),
    leaveGrid: () => nextControl(gridElement)?.focus(),
  };
  const run: Run = (name, key, index) => {
    speaker.ran(name);
    commands[name](context, key, index);
    s.refresh();
  };
  touch = new TouchKeys($('touch'), $('touch-pad'), $('piano'), s, run);

  keepFocusIn(help);
  keepFocusIn($<HTMLDialogElement>('midi-dialog'));
  wireKeys(s, run);
  wireButtons(run);
  wireFocus(s);
  wireSpeech(s, speaker);
  fillHelp();
  wireFiles(s, files);
  wireRecent(s, files);
  wireMouse(s);
  wireMidiKeyboard(s);
  const settings = new Settings(s);
  s.views.push(() => settings.show());
  new OrderView(s);
  new InstrumentsView(s);
  new PartView(s);
  s.views.push(() => showStatus(s));
  s.views.push(() => showToggles(s, touch!));
  return context;
}

// What the keymap needs to know of the focused element.
function focusOf(target: HTMLElement): Focus {
  if (target === document.body || target.closest('#grid')) return 'grid';
  if (target.closest('#order-list')) return 'listbox';
  if (target instanceof HTMLSelectElement) return 'list';
  if (target instanceof HTMLTextAreaElement) return 'text';
  if (target instanceof HTMLInputElement && !/^(checkbox|radio|button|submit|reset|file|range|color)$/.test(target.type)) return 'text';
  return 'control';
}

// The next control after an element, in the order Tab takes.
function nextControl(after: HTMLElement): HTMLElement | null {
  const all = [...document.querySelectorAll<HTMLElement>('button, input:not([type=hidden]), select, textarea, a[href], [tabindex]')]
    .filter((c) => c.tabIndex >= 0 && !c.hasAttribute('disabled') && c.getClientRects().length > 0 && !c.closest('[hidden], dialog'));
  return all.find((c) => after.compareDocumentPosition(c) & Node.DOCUMENT_POSITION_FOLLOWING && !after.contains(c)) ?? null;
}

// Keys: the keymap decides, by where the focus is. Nothing is focused
// (the page itself): the grid takes the keys, and the focus, except Tab and
// Shift+Tab, which go on to the next control from where the page was
// clicked, as the browser moves them.
function wireKeys(s: Studio, run: Run): void {
  document.addEventListener('keydown', (e) => {
    if ($<HTMLDialogElement>('help').open || $<HTMLDialogElement>('midi-dialog').open) return;
    const target = e.target as HTMLElement;
    if (target === document.body && e.key === 'Tab') return;
    const focus = focusOf(target);
    const found = binding(e, { focus, field: s.editor.cursor.field, selection: s.editor.selection !== null });
    if (!found) return;
    e.preventDefault();
    if (target === document.body) s.grid.focus();
    run(found.binding.command, e, found.index);
  });
}

// Buttons name their command; their tooltips say its keys.
function wireButtons(run: Run): void {
  for (const button of document.querySelectorAll<HTMLElement>('[data-command]')) {
    const name = button.dataset.command as CommandName;
    const index = button.dataset.index === undefined ? undefined : Number(button.dataset.index);
    button.title = tooltip(button.title, name, index);
    button.addEventListener('click', () => run(name, null, index ?? 0));
  }
}

// After a click with the mouse (or a tap) on a button, a checkbox or a
// label, the keyboard belongs to the grid again; a click into a text or
// number field gives it to the field. A button pressed by the keyboard
// keeps the focus, so that Tab goes on from there.
function wireFocus(s: Studio): void {
  document.addEventListener('click', (e) => {
    const t = e.target as HTMLElement;
    // (The touch keys leave the focus where it was.)
    if (e.detail === 0 || t.closest('dialog, #menu-button, #touch, input:not([type=checkbox]), textarea, select, #order-list')) return;
    if (t.closest('button, input[type=checkbox], label')) s.grid.focus();
  });
  $<HTMLInputElement>('follow').addEventListener('change', (e) => {
    s.editor.follow = (e.target as HTMLInputElement).checked;
    s.refresh();
  });
}

// The speech settings in the menu, as the keys set them too.
function wireSpeech(s: Studio, speaker: Speaker): void {
  const verbosity = $<HTMLSelectElement>('verbosity'), audible = $<HTMLInputElement>('audible-cursor');
  verbosity.addEventListener('change', () => speaker.setVerbosity(verbosity.value === 'note' ? 'note' : 'full'));
  audible.addEventListener('change', () => speaker.setAudible(audible.checked));
  s.views.push(() => {
    verbosity.value = speaker.verbosity;
    audible.checked = speaker.audible;
  });
}

// The toggles say whether they are on (aria-pressed), not by colour alone.
function showToggles(s: Studio, touch: TouchKeys): void {
  const c = s.editor.cursor.channel;
  $('mute').setAttribute('aria-pressed', String(!!s.editor.muted[c]));
  $('solo').setAttribute('aria-pressed', String(!!s.editor.solo[c]));
  $('edit-mode').setAttribute('aria-pressed', String(s.editor.editing));
  $('keyboard').setAttribute('aria-pressed', String(touch.shown));
}

// The help lists the keymap: the screen reader's keys first.
function fillHelp(): void {
  for (const [id, section] of [['help-speech', 'speech'], ['help-keys', 'all']] as const) {
    const table = $(id);
    for (const [keys, what, where] of helpLines(section)) {
      const row = document.createElement('tr');
      const k = document.createElement('td'), w = document.createElement('td');
      k.textContent = keys;
      w.textContent = where === 'anywhere' ? `${what} (from anywhere)` : what;
      row.append(k, w);
      table.appendChild(row);
    }
  }
}

// Files: the two pickers, dropping, and a link put into the address.
function wireFiles(s: Studio, files: FileActions): void {
  for (const id of ['file-input', 'midi-input']) {
    const input = $<HTMLInputElement>(id);
    input.addEventListener('change', () => {
      const file = input.files?.[0];
      if (file) void files.open(file).then(() => s.refresh());
      input.value = '';
    });
  }
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    document.body.classList.remove('dragging');
    const file = e.dataTransfer?.files[0];
    if (file) void files.open(file).then(() => s.refresh());
  });
  window.addEventListener('hashchange', () => void files.fromLink().then(() => s.refresh()));
}

// The recent list: a pick opens that song.
function wireRecent(s: Studio, files: FileActions): void {
  const recent = $<HTMLSelectElement>('recent');
  onChoice(recent, (value, byMouse) => {
    const index = Number(value);
    if (Number.isInteger(index)) files.recent(index);
    if (byMouse) s.grid.focus();
    s.refresh();
  });
  s.views.push(() => showRecent(recent));
}

// The recent list, rebuilt only when this page changed it.
let recentShown = -1;
function showRecent(select: HTMLSelectElement): void {
  if (recentChanges === recentShown) return;
  recentShown = recentChanges;
  const list = recentSongs();
  while (select.options.length > 1) select.remove(1);
  list.forEach((r, i) => {
    const option = document.createElement('option');
    option.value = String(i);
    option.textContent = recentLabel(r);
    select.appendChild(option);
  });
}

// The mouse on the grid: a click puts the cursor on a cell, a drag
// selects. A finger: a tap puts the cursor there (a swipe scrolls); a long
// press starts a selection that a drag from there extends. In select mode
// a tap extends the selection.
function wireMouse(s: Studio): void {
  const scroller = $('grid');
  let dragging = false;
  let ignoreUntil = 0;  // the mouse events a long press leaves behind
  const cellOf = (e: MouseEvent) => {
    const box = scroller.getBoundingClientRect();
    return s.grid.cellAt(e.clientX - box.left, e.clientY - box.top);
  };
  const extendTo = (cell: NonNullable<ReturnType<typeof cellOf>>) => {
    s.editor.cursor = { ...cell, row: Math.min(cell.row, Math.max(s.song.rows - 1, 0)) };
    s.editor.selectFromAnchor();
    s.refresh();
  };
  scroller.addEventListener('mousedown', (e) => {
    const cell = cellOf(e);
    if (!cell || performance.now() < ignoreUntil) return;
    e.preventDefault();
    s.grid.focus();
    if (s.editor.selecting) {
      if (!s.editor.anchor) s.editor.anchor = { row: s.editor.cursor.row, channel: s.editor.cursor.channel };
      extendTo(cell);
      return;
    }
    s.editor.place(cell.row, cell.channel, cell.field);
    dragging = true;
    s.refresh();
  });
  window.addEventListener('mousemove', (e) => {
    if (!dragging) return;
    const cell = cellOf(e);
    if (cell) extendTo(cell);
  });
  window.addEventListener('mouseup', () => {
    dragging = false;
    if (!s.editor.selection && !s.editor.selecting) s.editor.anchor = null;
  });
  // A long press of a finger.
  let press: { id: number; x: number; y: number; timer: number } | null = null;
  let selecting = false;
  const end = () => {
    if (press) clearTimeout(press.timer);
    press = null;
    if (selecting) ignoreUntil = performance.now() + 600;
    selecting = false;
  };
  scroller.addEventListener('pointerdown', (e) => {
    if (e.pointerType !== 'touch' || !cellOf(e)) return;
    const cell = cellOf(e)!;
    press = { id: e.pointerId, x: e.clientX, y: e.clientY, timer: window.setTimeout(() => {
      selecting = true;
      s.grid.focus();
      s.editor.place(cell.row, cell.channel, cell.field);
      s.editor.selectBlock(cell.row, cell.channel, cell.row, cell.channel);
      s.editor.anchor = { row: cell.row, channel: cell.channel };
      s.refresh();
    }, 500) };
  });
  scroller.addEventListener('pointermove', (e) => {
    if (!press || e.pointerId !== press.id) return;
    if (selecting) {
      const cell = cellOf(e);
      if (cell) extendTo(cell);
    } else if (Math.hypot(e.clientX - press.x, e.clientY - press.y) > 8) end();
  });
  scroller.addEventListener('pointerup', end);
  scroller.addEventListener('pointercancel', end);
  // While a long press selects, the finger does not scroll.
  scroller.addEventListener('touchmove', (e) => {
    if (selecting) e.preventDefault();
  }, { passive: false });
  scroller.addEventListener('contextmenu', (e) => {
    if (press || selecting) e.preventDefault();
  });
}

// A MIDI keyboard: the browser is asked for Web MIDI only when MIDI input
// is turned on (it may ask the user).
function wireMidiKeyboard(s: Studio): void {
  const box = $<HTMLInputElement>('midi-in');
  let midi: MIDIAccess | null = null;
  const onMessage = (e: MIDIMessageEvent) => {
    const [status = 0, key = 0, velocity = 0] = e.data ?? [];
    // A note-on; MIDI key k is note k - 32, as zub_import has it.
    const note = key - 32;
    if ((status & 0xf0) === 0x90 && velocity > 0 && note >= 1 && note <= maxNote) {
      s.editor.cursor.field = 'note';
      enterNote(s, note);
      s.refresh();
    }
  };
  const listen = () => midi?.inputs.forEach((input) => {
    input.onmidimessage = box.checked ? onMessage : null;
  });
  box.addEventListener('change', () => {
    if (midi || !box.checked) {
      listen();
      return;
    }
    const access = (navigator as Navigator & { requestMIDIAccess?: () => Promise<MIDIAccess> }).requestMIDIAccess;
    if (!access) {
      s.messages.say('this browser has no Web MIDI: a MIDI keyboard cannot play here', 'error', 'midi');
      box.checked = false;
      return;
    }
    access.call(navigator).then(
      (m) => {
        midi = m;
        listen();
        m.onstatechange = listen;
        s.messages.say(`MIDI input on: ${m.inputs.size} input${m.inputs.size === 1 ? '' : 's'}`, 'info', 'midi');
      },
      () => {
        box.checked = false;
        s.messages.say('MIDI input was not allowed', 'error', 'midi');
      },
    );
  });
}
