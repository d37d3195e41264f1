// The studio page's start: loads the engine, makes the studio and its
// controls (controls.ts), restores the kept song (or opens the one in the
// address), registers the offline copy, and offers all of it to scripts as
// window.zub.

import { type ZubApi, engineApi, studioApi } from './api.js';
import { wire } from './controls.js';
import { type Engine, EngineError, loadEngine } from './engine.js';
import type { FileActions } from './file-actions.js';
import { structureOf } from './loading.js';
import { offerUpdates } from './offline.js';
import { newSong } from './song.js';
import type { Lapse, MessageKind } from './messages.js';
import { openElsewhere } from './persistence.js';
import { keptZoom, restoreCurrent } from './storage.js';
import { Studio } from './studio.js';

const $ = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;
let engine: Engine | null = null;
let studio: Studio | null = null;
const need = <T>(x: T | null): T => {
  if (x === null) throw new Error('the studio is still starting: await zub.ready first');
  return x;
};

// The kept song at start-up (no undo step: nothing came before it), then
// the song in the address, if any, over it. A new tab that takes the
// latest song while another tab has it open edits a copy of its own, so
// that the two never write over each other's kept song.
async function restore(s: Studio, files: FileActions): Promise<void> {
  const hash = location.hash;  // (an edit lets go of the address)
  const kept = restoreCurrent();
  let said: [string, MessageKind, Lapse] | null = null;
  let restored = false;
  if (kept.kind === 'song') {
    try {
      const { song } = structureOf(s.engine, kept.song, 'any');
      const id = kept.tab || !(await openElsewhere(kept.id)) ? kept.id : Date.now() + Math.random();
      s.song.reset({ ...song, title: song.title || kept.name }, id);
      restored = true;
      const when = kept.keptAt === null ? '' : ` at ${new Date(kept.keptAt).toLocaleString()}`;
      said = kept.stale
        ? [`your song "${kept.name}" is back as this browser last kept it${when}: the edits after that could not be kept`, 'error', 'song']
        : [`your song "${kept.name}" is back`, 'info', 'edit'];
    } catch (e) {
      said = [`the song kept in this browser is damaged (${e instanceof Error ? e.message : String(e)}): a new song is open`, 'error', 'song'];
    }
  } else if (kept.kind === 'damaged') {
    said = ['the song kept in this browser is damaged (not base64url): a new song is open', 'error', 'song'];
  }
  if (!restored) {
    s.song.reset(newSong(), Date.now());
    if (kept.kind === 'none') said = ['New here? Press Demo to hear a song, or type notes with Z S X D C V … (F1 lists the keys).', '', 'edit'];
  }
  if (said) s.messages.say(said[0], said[1], '', said[2]);
  await files.fromLink(hash);
}

async function start(): Promise<void> {
  const response = await fetch(new URL('zub.wasm', import.meta.url).href);
  if (!response.ok) throw new Error(`the engine did not load: ${response.status}`);
  engine = await loadEngine(await response.arrayBuffer());
  api.module = engine.module;
  const s = new Studio(engine);
  s.grid.zoom = keptZoom();
  const context = wire(s);
  await restore(s, context.files);
  studio = s;
  s.refreshNow();
  // The grid has the keyboard at once, unless the user went elsewhere.
  if (document.activeElement === document.body) s.grid.focus();
  setTimeout(() => s.transport.ensurePlayback().prepare(), 0);
  offerUpdates((text, reload) => {
    const note = $('update-note');
    note.hidden = false;
    $('update-text').textContent = text;
    $('update-reload').onclick = reload;
  });
}

const api = {
  ready: Promise.resolve(),
  module: null,
  EngineError,
} as unknown as ZubApi;
Object.defineProperties(api, Object.getOwnPropertyDescriptors(engineApi(() => need(engine))));
Object.defineProperties(api, Object.getOwnPropertyDescriptors(studioApi(() => need(studio))));
api.ready = start();
window.zub = api;
api.ready.catch((e: unknown) => {
  const m = $('message');
  m.textContent = e instanceof Error ? e.message : String(e);
  m.className = 'error';
});
