// The MIDI import's options, asked for in a small dialog when a MIDI file
// is opened or dropped: the channel cap, drums, transpose, the echo, the
// grid and in-tune. They become zub_import's own command-line options, so
// the page imports exactly as the program does with them (and a value the
// program refuses is refused with its message, in the dialog).

import { openDialog } from './dialogs.js';

const $ = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;

// zub_import's options for the dialog's fields (defaults left out).
export function midiOptions(fields: { channels: string; drums: string; transpose: string; echo: [string, string, string]; grid: string; inTune: boolean }): string[] {
  const options: string[] = [];
  if (fields.channels.trim() !== '' && fields.channels.trim() !== '16') options.push('--channels', fields.channels.trim());
  if (fields.drums !== 'keep') options.push('--drums', fields.drums);
  if (fields.transpose.trim() !== '' && Number(fields.transpose) !== 0) options.push('--transpose', fields.transpose.trim());
  const echo = fields.echo.map((v) => v.trim() || '0');
  if (echo.some((v) => v !== '0')) options.push('--echo', echo.join(','));
  if (fields.grid !== 'auto') options.push('--grid', fields.grid);
  if (fields.inTune) options.push('--in-tune');
  return options;
}

export class MidiDialog {
  private pending: { file: File; run: (options: string[]) => Promise<string | null> } | null = null;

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
      if (e.key === 'Enter') {
        e.preventDefault();
        void this.submit();
      }
    });
  }

  // Asks for the options of a MIDI file's import; run imports with them and
  // returns null, or the message of a failure (shown in the dialog, which
  // stays open).
  ask(file: File, run: (options: string[]) => Promise<string | null>): void {
    this.pending = { file, run };
    $('midi-file').textContent = file.name;
    $('midi-error').textContent = '';
    openDialog($<HTMLDialogElement>('midi-dialog'), $('midi-channels'), () => document.getElementById('grid'));
  }

  private async submit(): Promise<void> {
    if (!this.pending) return;
    const value = (id: string) => $<HTMLInputElement>(id).value;
    const options = midiOptions({
      channels: value('midi-channels'),
      drums: $<HTMLSelectElement>('midi-drums').value,
      transpose: value('midi-transpose'),
      echo: [value('midi-echo-delay'), value('midi-echo-feedback'), value('midi-echo-mix')],
      grid: $<HTMLSelectElement>('midi-grid').value,
      inTune: $<HTMLInputElement>('midi-in-tune').checked,
    });
    const failure = await this.pending.run(options);
    if (failure !== null) {
      $('midi-error').textContent = failure;
      return;
    }
    this.pending = null;
    $<HTMLDialogElement>('midi-dialog').close();
  }
}
