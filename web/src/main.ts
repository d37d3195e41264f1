// The studio page: loads the engine, puts the song model, the grid, the
// keys, playback, files, links and storage together, and offers the engine
// and the studio to scripts as window.zub (ready once `await zub.ready`
// resolves).

import { Playback } from './audio.js';
import { Converted, Engine, EngineError, SongPlayer, loadEngine } from './engine.js';
import { download, fromBase64Url, readFile, songFromLink, songLink, wavFile } from './files.js';
import { Grid } from './grid.js';
import { hexDigit, keyHelp, noteForKey } from './keys.js';
import { Block, Clip, Field, Song, fields } from './song.js';
import { recentSongs, remember, restoreCurrent, saveCurrent } from './storage.js';

export interface ZubApi {
  ready: Promise<void>;
  module: WebAssembly.Module | null;
  convert(score: Uint8Array | string): Converted;
  render(soundcode: Uint8Array): Int16Array;
  dump(soundcode: Uint8Array): string;
  open(soundcode: Uint8Array): SongPlayer;
  importMidi(midi: Uint8Array): { soundcode: Uint8Array; summary: string };
  EngineError: typeof EngineError;
  // The studio.
  load(song: Uint8Array | string): void;
  song(): Uint8Array;
  play(fromRow?: number): Promise<void>;
  stop(): void;
  readonly playing: boolean;
  readonly row: number;
  readonly underruns: number;
  // Rows heard since the page loaded: each row's first sample counts one.
  readonly rowsHeard: number;
  // The samples the player has sent to the output since the last call, row
  // by row; the first call starts listening (for the next play).
  tap(): Int16Array[];
}

declare global {
  interface Window {
    zub: ZubApi;
  }
}

const $ = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;

// --- The state of the page. ---

let engine: Engine;
let song = Song.empty();
let name = 'untitled';
let songId = Date.now();  // the song's entry in the recent list
let grid: Grid;
let playback: Playback | null = null;
let octave = 3;
let step = 1;
let clip: Clip | null = null;
let anchor: { row: number; channel: number } | null = null;
let resonanceDigits = 0;
let muted: boolean[] = [];
let solo: boolean[] = [];
let follow = true;
const tapped: Int16Array[] = [];
let tapping = false;
let rowsHeard = 0;

function say(text: string, kind: 'info' | 'error' | '' = ''): void {
  const m = $('message');
  m.textContent = text;
  m.className = kind;
}

function fieldIndex(f: Field): number {
  return fields.indexOf(f);
}

// --- The song. ---

function audible(): boolean[] {
  const anySolo = solo.some((s) => s);
  return Array.from({ length: song.channels }, (_, c) => (anySolo ? !solo[c] : muted[c] ?? false));
}

let rememberTimer = 0;
function changed(): void {
  const bytes = song.soundcode();
  saveCurrent(bytes, name, songId);
  clearTimeout(rememberTimer);
  rememberTimer = window.setTimeout(() => {
    remember(song.soundcode(), name, songId);
    showRecent();
  }, 1000);
  if (grid.cursor.channel >= song.channels) grid.cursor.channel = song.channels - 1;
  grid.song = song;
  grid.draw();
  showSettings();
  playback?.playing && playback.edit(bytes);
}

// Makes bytes the song being edited; throws the engine's message (and keeps
// the current song) where they are not a whole song.
function loadBytes(bytes: Uint8Array, newName: string, id = Date.now() + Math.random()): void {
  engine.check(bytes);
  stop();
  song = new Song(bytes);
  song.onChange = changed;
  name = newName;
  songId = id;
  muted = [];
  solo = [];
  grid.song = song;
  grid.muted = muted;
  grid.solo = solo;
  grid.cursor = { row: 0, channel: 0, field: 'note' };
  grid.selection = null;
  grid.playingRow = null;
  $('grid').scrollTo(0, 0);
  saveCurrent(bytes, name, songId);
  remember(bytes, name, songId);
  showRecent();
  showSettings();
  grid.draw();
}

// A score text or soundcode bytes, by what they are.
function loadAny(bytes: Uint8Array, newName: string, asScore: boolean): string {
  if (!asScore) {
    loadBytes(bytes, newName);
    return '';
  }
  const converted = engine.convert(bytes);
  loadBytes(converted, newName);
  return converted.warnings.map((w) => `line ${w.line}: ${w.message}`).join('\n');
}

function baseName(): string {
  return name.replace(/\.(sc|score|mid|midi|txt)$/i, '') || 'song';
}

// --- The settings bar. ---

function showSettings(): void {
  const input = (id: string, value: number) => {
    const e = $<HTMLInputElement>(id);
    if (document.activeElement !== e) e.value = String(value);
  };
  input('tempo', song.tempoByte === 0 ? 138 : song.tempoByte);
  input('channels', song.channels);
  input('rows', song.rows);
  input('octave', octave);
  input('step', step);
  const c = grid.cursor.channel;
  const h = song.channel(c);
  $('channel-number').textContent = String(c + 1);
  input('delay', h.delay);
  input('feedback', h.feedback);
  input('mix', h.mix);
  $('delay-samples').textContent = `${engine.delayLength(song.tempoByte, h.delay)} samples`;
  $('mute').classList.toggle('on', !!muted[c]);
  $('solo').classList.toggle('on', !!solo[c]);
  $('song-name').textContent = name;
  $<HTMLButtonElement>('undo').disabled = !song.canUndo();
  $<HTMLButtonElement>('redo').disabled = !song.canRedo();
}

function showRecent(): void {
  const select = $<HTMLSelectElement>('recent');
  while (select.options.length > 1) select.remove(1);
  recentSongs().forEach((r, i) => {
    const option = document.createElement('option');
    option.value = String(i);
    option.textContent = `${r.name} (${new Date(r.time).toLocaleString()})`;
    select.appendChild(option);
  });
}

function number(id: string, low: number, high: number): number | null {
  const v = Number($<HTMLInputElement>(id).value);
  return Number.isInteger(v) && v >= low && v <= high ? v : null;
}

function wireSettings(): void {
  const on = (id: string, f: () => void) => $(id).addEventListener('change', () => {
    f();
    showSettings();
  });
  on('tempo', () => { const v = number('tempo', 1, 255); if (v !== null && v !== (song.tempoByte || 138)) song.setTempo(v); });
  on('channels', () => { const v = number('channels', 1, 256); if (v !== null) song.setChannelCount(v); });
  on('rows', () => { const v = number('rows', 0, 65536); if (v !== null) song.setRowCount(v); });
  on('octave', () => { const v = number('octave', 1, 6); if (v !== null) octave = v; });
  on('step', () => { const v = number('step', 0, 16); if (v !== null) step = v; });
  const echo = () => {
    const d = number('delay', 0, 255), f = number('feedback', 0, 255), m = number('mix', 0, 255);
    if (d !== null && f !== null && m !== null) song.setChannelHeader(grid.cursor.channel, { delay: d, feedback: f, mix: m });
  };
  on('delay', echo);
  on('feedback', echo);
  on('mix', echo);
  // Enter or Escape in a field hands the keyboard back to the grid.
  for (const e of document.querySelectorAll<HTMLInputElement>('.settings input'))
    e.addEventListener('keydown', (k) => {
      if (k.key === 'Enter' || k.key === 'Escape') {
        e.dispatchEvent(new Event('change'));
        e.blur();
      }
    });
}

// --- Moving and selecting. ---

function move(rows: number, fieldSteps: number, extend: boolean): void {
  const c = grid.cursor;
  if (extend && !anchor) anchor = { row: c.row, channel: c.channel };
  if (!extend) anchor = null;
  c.row = Math.max(0, Math.min(Math.max(song.rows - 1, 0), c.row + rows));
  let index = c.channel * fields.length + fieldIndex(c.field) + fieldSteps;
  index = Math.max(0, Math.min(song.channels * fields.length - 1, index));
  if (extend && fieldSteps !== 0) index = (c.channel + Math.sign(fieldSteps)) * fields.length;
  index = Math.max(0, Math.min(song.channels * fields.length - 1, index));
  c.channel = Math.floor(index / fields.length);
  c.field = fields[index % fields.length];
  select();
  resonanceDigits = 0;
  grid.show(c.row, c.channel);
  showSettings();
  grid.draw();
}

// The note field of the next (or previous) channel.
function toChannel(delta: number): void {
  const c = grid.cursor;
  c.channel = Math.max(0, Math.min(song.channels - 1, c.channel + delta));
  c.field = 'note';
  anchor = null;
  grid.selection = null;
  resonanceDigits = 0;
  grid.show(c.row, c.channel);
}

function select(): void {
  const c = grid.cursor;
  grid.selection = anchor
    ? {
        row: Math.min(anchor.row, c.row),
        channel: Math.min(anchor.channel, c.channel),
        rows: Math.abs(anchor.row - c.row) + 1,
        channels: Math.abs(anchor.channel - c.channel) + 1,
      }
    : null;
}

function block(): Block {
  return grid.selection ?? { row: grid.cursor.row, channel: grid.cursor.channel, rows: 1, channels: 1 };
}

function advance(): void {
  const c = grid.cursor;
  c.row = Math.min(c.row + step, Math.max(song.rows - 1, 0));
  grid.show(c.row, c.channel);
  grid.draw();
}

// --- Entering values. ---

async function preview(note: number): Promise<void> {
  const p = ensurePlayback();
  if (p.playing) return;
  const h = song.channel(grid.cursor.channel);
  const [, voice] = song.pair(grid.cursor.row, grid.cursor.channel) ?? [0, 0];
  const bytes = Uint8Array.from([song.tempoByte, 0, h.delay, h.feedback, h.mix, 0x80 | note, voice, 0, 0, 0, 0]);
  await p.preview(engine.render(bytes));
}

function enterNote(note: number): void {
  const c = grid.cursor;
  song.enterNote(c.row, c.channel, note);
  if (note !== 0) void preview(note).catch(() => {});
  advance();
}

function toggleFlag(value: number | null): void {
  const c = grid.cursor;
  const now = song.field(c.row, c.channel, c.field);
  song.setField(c.row, c.channel, c.field, value ?? 1 - now);
  advance();
}

function enterResonanceDigit(d: number): void {
  const c = grid.cursor;
  const now = resonanceDigits === 0 ? 0 : song.field(c.row, c.channel, 'resonance');
  song.setField(c.row, c.channel, 'resonance', ((now << 4) | d) & 0x3f);
  resonanceDigits += 1;
  if (resonanceDigits === 2) {
    resonanceDigits = 0;
    advance();
  }
}

// --- Block editing. ---

function copy(): void {
  clip = song.copy(block());
  say(`copied ${clip.rows} × ${clip.channels} cells`);
}

function cut(): void {
  copy();
  song.clear(block());
}

function paste(): void {
  if (!clip) return;
  song.paste(grid.cursor.row, grid.cursor.channel, clip);
}

function deleteRows(): void {
  const b = block();
  song.deleteRows(b.row, b.rows);
  anchor = null;
  grid.selection = null;
}

// --- Playback. ---

function ensurePlayback(): Playback {
  if (!playback) {
    playback = new Playback(engine.module, {
      row: (row, peaks) => {
        rowsHeard += 1;
        grid.playingRow = row;
        if (follow) grid.show(row, grid.cursor.channel);
        grid.draw();
        if (peaks) drawMeters(peaks);
        showStatus();
      },
      ended: () => {
        grid.playingRow = null;
        grid.draw();
        showStatus();
      },
      scope: drawScope,
      underrun: () => showStatus(),
      error: (message) => say(message, 'error'),
      tap: (samples) => {
        if (tapping) tapped.push(samples);
      },
    });
  }
  return playback;
}

async function play(fromRow = 0, loop: { from: number; to: number } | null = null): Promise<void> {
  const p = ensurePlayback();
  p.tapping = tapping;
  await p.play(song.soundcode(), fromRow, loop, audible());
  if (p.rate !== 22000)
    $('rate-note').textContent = `This browser plays at ${p.rate} Hz: the song's 22000 Hz are resampled.`;
  showStatus();
}

function stop(): void {
  playback?.stop();
  grid.playingRow = null;
  grid.draw();
  showStatus();
}

function showStatus(): void {
  const p = playback;
  $('status-line').textContent = p
    ? `${p.playing ? `playing row ${p.row}` : 'stopped'} · underruns ${p.underruns}`
    : 'stopped';
}

function drawScope(samples: Float32Array): void {
  const canvas = $<HTMLCanvasElement>('scope');
  const g = canvas.getContext('2d')!;
  g.fillStyle = '#0a0c0f';
  g.fillRect(0, 0, canvas.width, canvas.height);
  g.strokeStyle = '#3fb950';
  g.beginPath();
  for (let i = 0; i < samples.length; ++i) {
    const x = (i / samples.length) * canvas.width;
    const y = canvas.height / 2 - samples[i] * canvas.height * 2;
    if (i === 0) g.moveTo(x, y);
    else g.lineTo(x, y);
  }
  g.stroke();
}

function drawMeters(peaks: Int32Array): void {
  const canvas = $<HTMLCanvasElement>('meters');
  const g = canvas.getContext('2d')!;
  g.fillStyle = '#0a0c0f';
  g.fillRect(0, 0, canvas.width, canvas.height);
  const width = canvas.width / Math.max(1, peaks.length);
  for (let c = 0; c < peaks.length; ++c) {
    const db = peaks[c] > 0 ? 20 * Math.log10(peaks[c] / 32768) : -60;
    const h = Math.max(0, (db + 60) / 60) * canvas.height;
    g.fillStyle = db > -6 ? '#f85149' : '#2f81f7';
    g.fillRect(c * width + 0.5, canvas.height - h, Math.max(1, width - 1), h);
  }
}

function toggle(list: boolean[], c: number): void {
  list[c] = !list[c];
  playback?.mute(audible());
  showSettings();
  grid.draw();
}

// --- Files and links. ---

async function openFile(file: File): Promise<void> {
  try {
    const bytes = await readFile(file);
    if (/\.midi?$/i.test(file.name)) {
      const imported = engine.importMidi(bytes);
      loadBytes(imported.soundcode, file.name.replace(/\.midi?$/i, '.sc'));
      say(`imported ${file.name}: ${imported.summary}`, 'info');
      return;
    }
    const warnings = loadAny(bytes, file.name, /\.(score|txt)$/i.test(file.name));
    say(warnings ? `opened ${file.name}, with warnings:\n${warnings}` : `opened ${file.name}`, warnings ? '' : 'info');
  } catch (e) {
    say(`${file.name} did not load: ${e instanceof Error ? e.message : String(e)}`, 'error');
  }
}

async function loadFromLink(): Promise<boolean> {
  try {
    const bytes = await songFromLink(location.hash);
    if (bytes === null) return false;
    loadBytes(bytes, 'shared song');
    say('loaded the song from the link', 'info');
    return true;
  } catch (e) {
    say(`the link's song did not load: ${e instanceof Error ? e.message : String(e)}`, 'error');
    return true;
  }
}

async function copyLink(): Promise<void> {
  const hash = await songLink(song.soundcode());
  history.replaceState(null, '', hash);
  try {
    await navigator.clipboard.writeText(location.href);
    say(`link copied (${location.href.length} characters)`, 'info');
  } catch {
    say(`the link is in the address bar (${location.href.length} characters)`, 'info');
  }
}

async function loadDemo(): Promise<void> {
  try {
    const response = await fetch(new URL('demo.score', import.meta.url).href);
    loadAny(new Uint8Array(await response.arrayBuffer()), 'demo', true);
    say('the demo song: press F5 to play it', 'info');
  } catch (e) {
    say(`the demo did not load: ${e instanceof Error ? e.message : String(e)}`, 'error');
  }
}

function wireFiles(): void {
  const fileInput = $<HTMLInputElement>('file-input'), midiInput = $<HTMLInputElement>('midi-input');
  $('open').addEventListener('click', () => fileInput.click());
  $('import-midi').addEventListener('click', () => midiInput.click());
  for (const input of [fileInput, midiInput])
    input.addEventListener('change', () => {
      const file = input.files?.[0];
      if (file) void openFile(file);
      input.value = '';
    });
  $('new').addEventListener('click', () => {
    loadBytes(Song.empty().soundcode(), 'untitled');
    say('a new song: 4 channels, 64 rows', 'info');
  });
  $('demo').addEventListener('click', () => void loadDemo());
  $('save-sc').addEventListener('click', () => download(song.soundcode(), `${baseName()}.sc`, 'application/octet-stream'));
  $('save-score').addEventListener('click', () =>
    download(new TextEncoder().encode(engine.dump(song.soundcode())), `${baseName()}.score`, 'text/plain'));
  $('export-wav').addEventListener('click', () => {
    try {
      download(wavFile(engine.render(song.soundcode())), `${baseName()}.wav`, 'audio/wav');
    } catch (e) {
      say(`the export failed: ${e instanceof Error ? e.message : String(e)}`, 'error');
    }
  });
  $('copy-link').addEventListener('click', () => void copyLink());
  $<HTMLSelectElement>('recent').addEventListener('change', (e) => {
    const select = e.target as HTMLSelectElement;
    const r = recentSongs()[Number(select.value)];
    select.value = '';
    if (!r) return;
    try {
      const bytes = fromBase64Url(r.song);
      if (bytes === null) throw new Error('the kept copy is damaged');
      loadBytes(bytes, r.name);
    } catch (err) {
      say(`${r.name} did not load: ${err instanceof Error ? err.message : String(err)}`, 'error');
    }
  });
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    document.body.classList.remove('dragging');
    const file = e.dataTransfer?.files[0];
    if (file) void openFile(file);
  });
  window.addEventListener('hashchange', () => void loadFromLink());
}

// --- The keyboard and the mouse. ---

function onKey(e: KeyboardEvent): void {
  const target = e.target as HTMLElement;
  if (target.closest('input, select, textarea')) return;
  const help = $<HTMLDialogElement>('help');
  if (help.open) return;
  const ctrl = e.ctrlKey || e.metaKey;
  const c = grid.cursor;
  let handled = true;
  if (ctrl && e.code === 'KeyZ') e.shiftKey ? song.redo() : song.undo();
  else if (ctrl && e.code === 'KeyY') song.redo();
  else if (ctrl && e.code === 'KeyC') copy();
  else if (ctrl && e.code === 'KeyX') cut();
  else if (ctrl && e.code === 'KeyV') paste();
  else if (ctrl && e.shiftKey && e.code === 'KeyS') $('save-score').click();
  else if (ctrl && e.code === 'KeyS') $('save-sc').click();
  else if (ctrl && e.shiftKey && e.code === 'KeyO') $('import-midi').click();
  else if (ctrl && e.code === 'KeyO') $('open').click();
  else if (ctrl && e.code === 'KeyE') $('export-wav').click();
  else if (ctrl && e.shiftKey && e.code === 'KeyL') $('copy-link').click();
  else if (e.altKey && e.code === 'KeyN') $('new').click();
  else if (e.altKey && e.code === 'KeyD') $('demo').click();
  else if (e.altKey && e.code === 'KeyR') $<HTMLSelectElement>('recent').focus();
  else if (e.altKey && e.code === 'KeyF') {
    const box = $<HTMLInputElement>('follow');
    box.checked = !box.checked;
    follow = box.checked;
  } else if (e.altKey && e.code === 'KeyT') $<HTMLInputElement>('tempo').focus();
  else if (ctrl && (e.key === 'ArrowUp' || e.key === 'ArrowDown'))
    song.transpose(block(), (e.key === 'ArrowUp' ? 1 : -1) * (e.shiftKey ? 12 : 1));
  else if (e.key === 'F1' || e.key === '?') openHelp();
  else if (e.key === 'F5') void play(0);
  else if (e.key === 'F6' || e.key === 'Enter') void play(c.row);
  else if (e.key === 'F7') {
    const b = block();
    void play(b.row, { from: b.row, to: b.row + b.rows });
  } else if (e.key === 'F8' || e.key === 'Escape') stop();
  else if (e.key === 'F9') toggle(muted, c.channel);
  else if (e.key === 'F10') toggle(solo, c.channel);
  else if (e.key === 'ArrowUp') move(-1, 0, e.shiftKey);
  else if (e.key === 'ArrowDown') move(1, 0, e.shiftKey);
  else if (e.key === 'ArrowLeft') move(0, -1, e.shiftKey);
  else if (e.key === 'ArrowRight') move(0, 1, e.shiftKey);
  else if (e.key === 'PageUp') move(-16, 0, e.shiftKey);
  else if (e.key === 'PageDown') move(16, 0, e.shiftKey);
  else if (e.key === 'Home') move(-c.row, 0, e.shiftKey);
  else if (e.key === 'End') move(song.rows, 0, e.shiftKey);
  else if (e.key === 'Tab') toChannel(e.shiftKey ? -1 : 1);
  else if (e.code === 'BracketLeft') octave = Math.max(1, octave - 1);
  else if (e.code === 'BracketRight') octave = Math.min(6, octave + 1);
  else if (e.code === 'Minus') step = Math.max(0, step - 1);
  else if (e.code === 'Equal') step = Math.min(16, step + 1);
  else if (e.key === 'Insert') song.insertRows(c.row, grid.selection ? grid.selection.rows : 1);
  else if (e.key === 'Delete' && e.shiftKey) deleteRows();
  else if ((e.key === 'Delete' || e.code === 'Period') && grid.selection) song.clear(grid.selection);
  else if ((e.key === 'Delete' || e.code === 'Period') && c.field === 'note') enterNote(0);
  else if (ctrl || e.altKey) handled = false;
  else if (c.field === 'note') {
    const note = noteForKey(e.code, octave);
    if (note !== null && !e.repeat) enterNote(note);
    else handled = note !== null;
  } else if (c.field === 'resonance') {
    const d = hexDigit(e.key);
    if (d !== null) enterResonanceDigit(d);
    else handled = false;
  } else {
    const letters: Partial<Record<Field, string>> = { reset: 'KeyR', decay: 'KeyD', glide: 'KeyG', wave: 'KeyI' };
    if (e.key === '1') toggleFlag(1);
    else if (e.key === '0' || e.key === 'Delete' || e.code === 'Period') toggleFlag(0);
    else if (e.key === ' ' || e.code === letters[c.field]) toggleFlag(null);
    else handled = false;
  }
  if (handled) {
    e.preventDefault();
    showSettings();
    grid.draw();
  }
}

function wireMouse(): void {
  const scroller = $('grid');
  let dragging = false;
  const cellOf = (e: MouseEvent) => {
    const box = scroller.getBoundingClientRect();
    return grid.cellAt(e.clientX - box.left, e.clientY - box.top);
  };
  scroller.addEventListener('mousedown', (e) => {
    const cell = cellOf(e);
    if (!cell) return;
    e.preventDefault();
    (document.activeElement as HTMLElement | null)?.blur?.();
    grid.cursor = { ...cell, row: Math.min(cell.row, Math.max(song.rows - 1, 0)) };
    anchor = { row: grid.cursor.row, channel: grid.cursor.channel };
    grid.selection = null;
    dragging = true;
    resonanceDigits = 0;
    showSettings();
    grid.draw();
  });
  window.addEventListener('mousemove', (e) => {
    if (!dragging || !anchor) return;
    const cell = cellOf(e);
    if (!cell) return;
    grid.cursor = { ...cell, row: Math.min(cell.row, Math.max(song.rows - 1, 0)) };
    if (grid.cursor.row !== anchor.row || grid.cursor.channel !== anchor.channel) select();
    grid.draw();
  });
  window.addEventListener('mouseup', () => {
    dragging = false;
    if (!grid.selection) anchor = null;
  });
}

// The help opens at its top: its first keys are the ones a newcomer needs.
function openHelp(): void {
  const help = $<HTMLDialogElement>('help');
  help.showModal();
  help.focus();
  help.scrollTop = 0;
}

function wireButtons(): void {
  const click = (id: string, f: () => void) => $(id).addEventListener('click', () => {
    f();
    showSettings();
    grid.draw();
    (document.activeElement as HTMLElement | null)?.blur?.();
  });
  click('undo', () => song.undo());
  click('redo', () => song.redo());
  click('play', () => void play(0));
  click('play-cursor', () => void play(grid.cursor.row));
  click('loop', () => {
    const b = block();
    void play(b.row, { from: b.row, to: b.row + b.rows });
  });
  click('stop', stop);
  click('mute', () => toggle(muted, grid.cursor.channel));
  click('solo', () => toggle(solo, grid.cursor.channel));
  click('help-button', openHelp);
  $<HTMLInputElement>('follow').addEventListener('change', (e) => (follow = (e.target as HTMLInputElement).checked));
  const table = $('help-keys');
  for (const [keys, what] of keyHelp) {
    const row = document.createElement('tr');
    const k = document.createElement('td'), w = document.createElement('td');
    k.textContent = keys;
    w.textContent = what;
    row.append(k, w);
    table.appendChild(row);
  }
}

function wireMidiKeyboard(): void {
  const access = (navigator as Navigator & { requestMIDIAccess?: () => Promise<MIDIAccess> }).requestMIDIAccess;
  if (!access) return;
  access.call(navigator).then(
    (midi) => {
      const listen = () => midi.inputs.forEach((input) => {
        input.onmidimessage = (e: MIDIMessageEvent) => {
          const [status, key, velocity] = e.data ?? [];
          if ((status & 0xf0) === 0x90 && velocity > 0 && key - 32 >= 1 && key - 32 <= 63) {
            grid.cursor.field = 'note';
            enterNote(key - 32);
            showSettings();
            grid.draw();
          }
        };
      });
      listen();
      midi.onstatechange = listen;
    },
    () => {},
  );
}

// --- Start. ---

async function start(): Promise<void> {
  const response = await fetch(new URL('zub.wasm', import.meta.url).href);
  if (!response.ok) throw new Error(`the engine did not load: ${response.status}`);
  engine = await loadEngine(await response.arrayBuffer());
  api.module = engine.module;
  grid = new Grid($('grid'), $<HTMLCanvasElement>('grid-canvas'), song);
  song.onChange = changed;
  wireSettings();
  wireFiles();
  wireMouse();
  wireButtons();
  wireMidiKeyboard();
  document.addEventListener('keydown', onKey);
  if (!(await loadFromLink())) {
    const kept = restoreCurrent();
    let restored = false;
    if (kept) {
      try {
        loadBytes(kept.song, kept.name, kept.id);
        restored = true;
        say(`your song "${kept.name}" is back`, 'info');
      } catch {
        restored = false;
      }
    }
    if (!restored) {
      loadBytes(Song.empty().soundcode(), 'untitled');
      say('New here? Press Demo to hear a song, or type notes with Z S X D C V … (F1 lists the keys).');
    }
  }
  showSettings();
  showStatus();
  grid.draw();
}

const api: ZubApi = {
  ready: Promise.resolve(),
  module: null,
  convert: (score) => engine.convert(score),
  render: (soundcode) => engine.render(soundcode),
  dump: (soundcode) => engine.dump(soundcode),
  open: (soundcode) => engine.open(soundcode),
  importMidi: (midi) => engine.importMidi(midi),
  EngineError,
  load: (s) => {
    if (typeof s === 'string') loadAny(new TextEncoder().encode(s), 'script song', true);
    else loadBytes(s, 'script song');
  },
  song: () => song.soundcode(),
  play: (fromRow = 0) => play(fromRow),
  stop,
  get playing() {
    return playback?.playing ?? false;
  },
  get row() {
    return playback?.row ?? 0;
  },
  get underruns() {
    return playback?.underruns ?? 0;
  },
  get rowsHeard() {
    return rowsHeard;
  },
  tap: () => {
    tapping = true;
    return tapped.splice(0);
  },
};
api.ready = start();
window.zub = api;
api.ready.catch((e: unknown) => say(e instanceof Error ? e.message : String(e), 'error'));
