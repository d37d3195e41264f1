// The page's controls: keys (through the keymap), buttons (each names its
// command, and its tooltip says the command's keys), the help panel (the
// keymap's lines), the file pickers, dropping, the recent list, the mouse
// on the grid, a MIDI keyboard where the browser has Web MIDI, and the
// on-screen keyboard.

import { type CommandName, type Context, commands } from './commands.js';
import { enterNote } from './entry.js';
import { FileActions } from './file-actions.js';
import { binding, helpLines, tooltip } from './keymap.js';
import { Piano } from './piano.js';
import { InstrumentsView } from './instruments-view.js';
import { OrderView } from './order-view.js';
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
  const piano = new Piano($('piano'), s);
  const context: Context = {
    studio: s,
    files,
    openHelp: () => {
      const help = $<HTMLDialogElement>('help');
      help.showModal();
      help.focus();
      help.scrollTop = 0;
    },
    chooseFile: (midi) => $(midi ? 'midi-input' : 'file-input').click(),
    focus: (id) => $(id).focus(),
    toggleKeyboard: () => piano.toggle(),
  };
  const run: Run = (name, key, index) => {
    commands[name](context, key, index);
    s.refresh();
  };
  wireKeys(s, run);
  wireButtons(run);
  wireFocus(s);
  fillHelp();
  wireFiles(s, files);
  wireRecent(s, files);
  wireMouse(s);
  wireMidiKeyboard(s);
  const settings = new Settings(s);
  s.views.push(() => settings.show());
  new OrderView(s);
  new InstrumentsView(s);
  s.views.push(() => showStatus(s));
  return context;
}

// Keys: the keymap decides. The function keys never reach the browser
// (no F5 reload) while the studio has the focus.
function wireKeys(s: Studio, run: Run): void {
  document.addEventListener('keydown', (e) => {
    const target = e.target as HTMLElement;
    if ($<HTMLDialogElement>('help').open || $<HTMLDialogElement>('midi-dialog').open) return;
    const inField = target.closest('input:not([type=checkbox]), textarea') !== null;
    const found = binding(e, { inField, field: s.editor.cursor.field, selection: s.editor.selection !== null });
    if (/^F\d+$/.test(e.key)) e.preventDefault();
    if (!found) return;
    e.preventDefault();
    if (inField) (target as HTMLInputElement).blur();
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

// After a click on a button, a checkbox or a list, the keyboard belongs
// to the grid again; a click into a text or number field gives it to the
// field (a click on a field's label reaches the field itself next).
function wireFocus(s: Studio): void {
  document.addEventListener('click', (e) => {
    const t = e.target as HTMLElement;
    if (t.closest('dialog') || t.closest('input:not([type=checkbox]), textarea')) return;
    if (t.closest('button, input[type=checkbox], label')) (document.activeElement as HTMLElement | null)?.blur?.();
  });
  $<HTMLInputElement>('follow').addEventListener('change', (e) => {
    s.editor.follow = (e.target as HTMLInputElement).checked;
    (e.target as HTMLElement).blur();
  });
  $<HTMLInputElement>('normalize').addEventListener('change', (e) => (e.target as HTMLElement).blur());
}

// The help lists the keymap.
function fillHelp(): void {
  const table = $('help-keys');
  for (const [keys, what] of helpLines()) {
    const row = document.createElement('tr');
    const k = document.createElement('td'), w = document.createElement('td');
    k.textContent = keys;
    w.textContent = what;
    row.append(k, w);
    table.appendChild(row);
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
  recent.addEventListener('change', () => {
    const index = Number(recent.value);
    recent.value = '';
    recent.blur();
    if (recent.selectedIndex >= 0 && Number.isInteger(index)) files.recent(index);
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

function wireMouse(s: Studio): void {
  const scroller = $('grid');
  let dragging = false;
  const cellOf = (e: MouseEvent) => {
    const box = scroller.getBoundingClientRect();
    return s.grid.cellAt(e.clientX - box.left, e.clientY - box.top);
  };
  scroller.addEventListener('mousedown', (e) => {
    const cell = cellOf(e);
    if (!cell) return;
    e.preventDefault();
    (document.activeElement as HTMLElement | null)?.blur?.();
    s.editor.place(cell.row, cell.channel, cell.field);
    dragging = true;
    s.refresh();
  });
  window.addEventListener('mousemove', (e) => {
    if (!dragging) return;
    const cell = cellOf(e);
    if (!cell) return;
    s.editor.cursor = { ...cell, row: Math.min(cell.row, Math.max(s.song.rows - 1, 0)) };
    s.editor.selectFromAnchor();
    s.refresh();
  });
  window.addEventListener('mouseup', () => {
    dragging = false;
    if (!s.editor.selection) s.editor.anchor = null;
  });
}

function wireMidiKeyboard(s: Studio): void {
  const access = (navigator as Navigator & { requestMIDIAccess?: () => Promise<MIDIAccess> }).requestMIDIAccess;
  if (!access) return;
  access.call(navigator).then(
    (midi) => {
      const listen = () => midi.inputs.forEach((input) => {
        input.onmidimessage = (e: MIDIMessageEvent) => {
          const [status = 0, key = 0, velocity = 0] = e.data ?? [];
          // A note-on; MIDI key k is note k - 32, as zub_import has it.
          const note = key - 32;
          if ((status & 0xf0) === 0x90 && velocity > 0 && note >= 1 && note <= maxNote) {
            s.editor.cursor.field = 'note';
            enterNote(s, note);
            s.refresh();
          }
        };
      });
      listen();
      midi.onstatechange = listen;
    },
    () => {},
  );
}
