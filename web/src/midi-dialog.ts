// The MIDI import's options, asked for in a small dialog when a MIDI file
// is opened or dropped: the parts found (name, notes, the song channels
// they take), each of which can be left out or moved by octaves, and the
// channel cap, drums, transpose, the echo, the grid and in-tune. They
// become zub_import's own command-line options, so the page imports
// exactly as the program does with them (and a value the program refuses
// is refused with its message, in the dialog). The parts' channels follow
// every change of the options, as zub_import would take them.

import type { MidiPart, MidiParts } from './engine.js';

import { openDialog } from './dialogs.js';

const $ = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;

// A part's row of the dialog: whether it is imported, and by how many
// octaves it moves.
export interface PartChoice {
  selector: number;
  percussion: boolean;
  include: boolean;
  octave: string;
}

export interface MidiFields {
  channels: string;
  drums: string;
  transpose: string;
  echo: [string, string, string];
  grid: string;
  inTune: boolean;
  // The file's format (its parts are tracks, or in format 0 MIDI channels)
  // and the parts' rows.
  format?: number;
  parts?: readonly PartChoice[];
}

// zub_import's options for the dialog's fields (defaults left out): parts
// left out name the tracks (in a format 0 file the MIDI channels) kept,
// and a part moved by octaves gets --octave SELECTOR=N.
export function midiOptions(fields: MidiFields): string[] {
  const options: string[] = [];
  if (fields.channels.trim() !== '' && fields.channels.trim() !== '16') options.push('--channels', fields.channels.trim());
  if (fields.drums !== 'keep') options.push('--drums', fields.drums);
  if (fields.transpose.trim() !== '' && Number(fields.transpose) !== 0) options.push('--transpose', fields.transpose.trim());
  const echo = fields.echo.map((v) => v.trim() || '0');
  if (echo.some((v) => v !== '0')) options.push('--echo', echo.join(','));
  if (fields.grid !== 'auto') options.push('--grid', fields.grid);
  if (fields.inTune) options.push('--in-tune');
  const parts = fields.parts ?? [];
  if (parts.some((p) => !p.include)) {
    const kept = [...new Set(parts.filter((p) => p.include).map((p) => p.selector))].sort((a, b) => a - b);
    options.push(fields.format === 0 ? '--channel' : '--track', kept.join(','));
  }
  for (const p of parts)
    if (p.include && !p.percussion && p.octave.trim() !== '' && Number(p.octave) !== 0) options.push('--octave', `${p.selector}=${p.octave.trim()}`);
  return options;
}

// What the parts' table says of a part's channels.
export function channelsText(part: MidiPart): string {
  if (!part.chosen) return 'left out';
  if (part.channels === 0) return 'none';
  const first = part.firstChannel + 1;
  return part.channels === 1 ? `${first}` : `${first}–${first + part.channels - 1}`;
}

const everyPartLeftOut = 'every part is left out: keep at least one';

function allLeftOut(fields: MidiFields): boolean {
  return (fields.parts ?? []).length > 0 && !fields.parts!.some((p) => p.include);
}

interface Pending {
  file: File;
  run: (options: string[]) => Promise<string | null>;
  preview: (options: string[]) => MidiParts;
  format: number;
  parts: MidiPart[];
}

export class MidiDialog {
  private pending: Pending | null = null;

  constructor() {
    const dialog = $<HTMLDialogElement>('midi-dialog');
    $('midi-import').addEventListener('click', (e) => {
      e.preventDefault();
      void this.submit();
    });
    $('midi-cancel').addEventListener('click', (e) => {
      e.preventDefault();
      this.pending = null;
      dialog.close();
    });
    // Escape cancels, as the Cancel button does.
    dialog.addEventListener('close', () => {
      this.pending = null;
    });
    dialog.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && !(e.target instanceof HTMLButtonElement)) {
        e.preventDefault();
        void this.submit();
      }
    });
    // Every change of an option shows the channels the parts would take; a
    // track's notes and its drums are kept or left out together.
    dialog.addEventListener('change', (e) => {
      const box = e.target;
      if (box instanceof HTMLInputElement && box.classList.contains('midi-part-include') && this.pending) {
        const selector = this.pending.parts[Number(box.dataset.part)]!.selector;
        this.pending.parts.forEach((part, i) => {
          if (part.selector === selector) $<HTMLInputElement>(`midi-part-${i}`).checked = box.checked;
        });
      }
      this.refresh();
    });
  }

  // Asks for the options of a MIDI file's import; preview lists the parts
  // and their channels for a set of options, run imports with them and
  // returns null, or the message of a failure (shown in the dialog, which
  // stays open).
  ask(file: File, run: (options: string[]) => Promise<string | null>, preview: (options: string[]) => MidiParts): void {
    $('midi-file').textContent = file.name;
    $('midi-error').textContent = '';
    let found: MidiParts;
    try {
      found = preview([]);
    } catch (e) {
      found = { format: 1, parts: [], problem: e instanceof Error ? e.message : String(e), summary: '' };
    }
    this.pending = { file, run, preview, format: found.format, parts: found.parts };
    this.drawParts(found.parts);
    this.refresh();
    openDialog($<HTMLDialogElement>('midi-dialog'), $('midi-channels'), () => document.getElementById('grid'));
  }

  // The table of parts: a row each, its checkbox and octaves named after
  // it for screen readers.
  private drawParts(parts: readonly MidiPart[]): void {
    const body = $<HTMLTableSectionElement>('midi-parts-body');
    body.replaceChildren();
    parts.forEach((part, i) => {
      const row = document.createElement('tr');
      const include = document.createElement('input');
      include.type = 'checkbox';
      include.checked = true;
      include.id = `midi-part-${i}`;
      include.dataset.part = String(i);
      include.className = 'midi-part-include';
      include.setAttribute('aria-label', `import ${part.name}`);
      const name = document.createElement('label');
      name.htmlFor = include.id;
      name.textContent = part.name;
      const octave = document.createElement('input');
      octave.type = 'number';
      octave.min = '-10';
      octave.max = '10';
      octave.value = '0';
      octave.className = 'midi-part-octave';
      octave.dataset.part = String(i);
      octave.setAttribute('aria-label', `octaves for ${part.name}`);
      octave.disabled = part.percussion;
      const cells = [include, name, String(part.notes), '', octave];
      for (const content of cells) {
        const cell = document.createElement('td');
        if (typeof content === 'string') cell.textContent = content;
        else cell.append(content);
        row.append(cell);
      }
      row.children[3]!.className = 'midi-part-channels';
      body.append(row);
    });
    $('midi-parts').hidden = parts.length === 0;
  }

  private fields(): MidiFields {
    const value = (id: string) => $<HTMLInputElement>(id).value;
    const rows = [...document.querySelectorAll<HTMLTableRowElement>('#midi-parts-body tr')];
    const parts = this.pending?.parts ?? [];
    return {
      channels: value('midi-channels'),
      drums: $<HTMLSelectElement>('midi-drums').value,
      transpose: value('midi-transpose'),
      echo: [value('midi-echo-delay'), value('midi-echo-feedback'), value('midi-echo-mix')],
      grid: $<HTMLSelectElement>('midi-grid').value,
      inTune: $<HTMLInputElement>('midi-in-tune').checked,
      format: this.pending?.format ?? 1,
      parts: rows.map((row, i) => ({
        selector: parts[i]!.selector,
        percussion: parts[i]!.percussion,
        include: row.querySelector<HTMLInputElement>('.midi-part-include')!.checked,
        octave: row.querySelector<HTMLInputElement>('.midi-part-octave')!.value,
      })),
    };
  }

  // The channels the parts take with the options as they stand, and what
  // the import would say.
  private refresh(): void {
    const pending = this.pending;
    if (!pending) return;
    const fields = this.fields();
    const cells = [...document.querySelectorAll<HTMLElement>('#midi-parts-body .midi-part-channels')];
    if (allLeftOut(fields)) {
      for (const cell of cells) cell.textContent = 'left out';
      $('midi-preview').textContent = everyPartLeftOut;
      return;
    }
    let shown: MidiParts;
    try {
      shown = pending.preview(midiOptions(fields));
    } catch (e) {
      shown = { format: pending.format, parts: [], problem: e instanceof Error ? e.message : String(e), summary: '' };
    }
    cells.forEach((cell, i) => {
      const part = shown.parts[i];
      cell.textContent = part ? channelsText(part) : fields.parts?.[i]?.include ? '' : 'left out';
    });
    $('midi-preview').textContent = shown.problem ?? shown.summary;
  }

  private async submit(): Promise<void> {
    if (!this.pending) return;
    const fields = this.fields();
    if (allLeftOut(fields)) {
      $('midi-error').textContent = everyPartLeftOut;
      return;
    }
    const failure = await this.pending.run(midiOptions(fields));
    if (failure !== null) {
      $('midi-error').textContent = failure;
      return;
    }
    this.pending = null;
    $<HTMLDialogElement>('midi-dialog').close();
  }
}
