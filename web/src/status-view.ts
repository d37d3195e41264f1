// The status beside the grid: whether it plays (the row and the underruns),
// edit or jam mode, and what the cursor's note really plays (tuning.ts).

import type { Studio } from './studio.js';
import { tuning } from './tuning.js';

const $ = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;

export function showStatus(s: Studio): void {
  const p = s.transport.playback;
  const c = s.editor.cursor;
  const state = p ? `${p.playing ? `playing row ${p.row}` : 'stopped'} · underruns ${p.underruns}` : 'stopped';
  $('status-line').textContent = `${state} · ${s.editor.editing ? 'edit' : 'jam'} mode`;
  const note = s.song.field(c.row, c.channel, 'note');
  $('tuning').textContent = note === 0 ? '' : tuning(s.engine, note);
}
