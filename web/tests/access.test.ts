// The studio for everyone: axe-core on each state of the page, the focus
// model (Tab leaves every control, the grid keeps its keys, the dialogs
// keep and give back the focus), the browser's own keys left alone, what a
// screen reader hears, the canvas colours, forced colours and reflow.
// The phone and touch are in touch.test.ts.

import { type Page, expect, test } from '@playwright/test';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { darkColours, mustRead } from '../src/grid-colours.ts';
import { examples } from './fixtures.ts';
import { axe, barred, contrast, over, smallTargets } from './access-helpers.ts';
import { pairAt, press, song, studio } from './page-helpers.ts';

const announced = (page: Page) => page.locator('#announcer');
const focused = (page: Page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName || '');

test('the canvas colours read: text and marks 4.5:1, the cursor, selection and playing row 3:1', () => {
  const failing: string[] = [];
  for (const { colour, on, under, ratio } of mustRead) {
    const background = under ? over(darkColours[on], darkColours[under]) : darkColours[on];
    const r = contrast(darkColours[colour], background);
    if (r < ratio) failing.push(`${colour} on ${on}: ${r.toFixed(2)}`);
  }
  expect(failing).toEqual([]);
  expect(mustRead.length).toBeGreaterThan(60);
});

// The states axe-core checks, each set up as a person would.
const states: [string, { width: number; height: number; touch?: boolean }, (page: Page) => Promise<void>][] = [
  ['the fresh page', { width: 1280, height: 800 }, async () => {}],
  ['the demo', { width: 1280, height: 800 }, async (page) => {
    await page.click('#demo');
    await expect(page.locator('#message')).toContainText('demo');
  }],
  ['the help open', { width: 1280, height: 800 }, async (page) => {
    await press(page, 'F1');
    await expect(page.locator('#help')).toBeVisible();
  }],
  ['the MIDI dialog open', { width: 1280, height: 800 }, async (page) => {
    await page.setInputFiles('#midi-input', join(examples, 'tune.mid'));
    await expect(page.locator('#midi-dialog')).toBeVisible();
  }],
  ['a phone of 390 px', { width: 390, height: 844, touch: true }, async () => {}],
  ['a phone of 390 px, menu open, with the demo', { width: 390, height: 844, touch: true }, async (page) => {
    await page.tap('#menu-button');
    await page.tap('#demo');
    await expect(page.locator('#message')).toContainText('demo');
    await page.tap('#menu-button');
  }],
];

for (const [name, viewport, setUp] of states)
  test(`axe-core finds no critical, serious or landmark violation: ${name}`, async ({ browser }) => {
    const context = await browser.newContext({ viewport: { width: viewport.width, height: viewport.height }, hasTouch: viewport.touch, isMobile: viewport.touch });
    const page = await context.newPage();
    await studio(page);
    await setUp(page);
    const violations = await axe(page);
    console.log(`axe-core, ${name}: ${violations.length} rules violated${violations.map((v) => `, ${v.id} (${v.impact}) ${v.nodes}`).join('')}`);
    expect(violations.filter(barred).map((v) => `${v.id}: ${v.targets.join(', ')}`)).toEqual([]);
    await context.close();
  });

test('Tab leaves every toolbar control in turn, and the grid\'s keys stay in the grid', async ({ page }) => {
  await studio(page);
  const bytes = await song(page);
  const controls = await page.evaluate(() => [...document.querySelectorAll<HTMLElement>('.toolbar button, .toolbar select, .toolbar input:not([hidden])')]
    .filter((c) => c.getClientRects().length > 0 && !(c as HTMLButtonElement).disabled).map((c) => c.id));
  expect(controls.length).toBeGreaterThan(20);
  await page.focus(`#${controls[0]}`);
  const visited = [controls[0]];
  const ring = () => page.evaluate(() => getComputedStyle(document.activeElement!).outlineStyle);
  for (let i = 1; i < controls.length; ++i) {
    await press(page, 'Tab');
    visited.push(await focused(page));
    // The focus is always visible.
    expect(await ring(), visited[i]).not.toBe('none');
  }
  expect(visited).toEqual(controls);
  // Shift+Tab goes back the same way.
  await press(page, 'Shift+Tab', 'Shift+Tab');
  expect(await focused(page)).toBe(controls[controls.length - 3]);
  // Tab out of the toolbar reaches the settings, not the next channel.
  await page.focus(`#${controls[controls.length - 1]}`);
  await press(page, 'Tab');
  expect(await focused(page)).toBe('title');
  expect(await page.evaluate(() => window.zub.cursor.channel)).toBe(0);
  // Enter and Space on a button are the button's: ? opens the help, it
  // does not play.
  await page.focus('#help-button');
  await press(page, 'Enter');
  await expect(page.locator('#help')).toBeVisible();
  expect(await page.evaluate(() => window.zub.playing)).toBe(false);
  await press(page, 'Escape');
  await expect(page.locator('#help')).toBeHidden();
  expect(await focused(page)).toBe('help-button');
  // Letters typed on a button are no notes.
  await press(page, 'KeyZ', 'KeyX', 'Space');
  expect(await song(page)).toEqual(bytes);
});

test('the grid: one focusable widget with a name; Alt+Q leaves it, Alt+G comes back from anywhere', async ({ page }) => {
  await studio(page);
  const grid = page.locator('#grid');
  await expect(grid).toBeFocused();
  await expect(grid).toHaveAttribute('aria-label', 'pattern editor');
  // Tab inside the grid is the next channel.
  await press(page, 'Tab');
  expect(await page.evaluate(() => window.zub.cursor.channel)).toBe(1);
  await expect(grid).toBeFocused();
  await press(page, 'Alt+KeyQ');
  await expect(grid).not.toBeFocused();
  const next = await focused(page);
  expect(next).not.toBe('');
  // A note key on the control it left for is no note.
  const left = await song(page);
  await press(page, 'KeyZ');
  expect(await song(page)).toEqual(left);
  // Tab after a click on the page's text (nothing focused) goes on to the
  // next control from there, as the browser moves it, and Shift+Tab back,
  // never the grid's next or previous channel.
  await page.click('#order-caption');
  expect(await focused(page)).toBe('BODY');
  await press(page, 'Tab');
  expect(await focused(page)).toBe('order-list');
  await page.click('#status-line');
  expect(await focused(page)).toBe('BODY');
  await press(page, 'Shift+Tab');
  expect(await focused(page)).not.toBe('BODY');
  expect(await page.evaluate(() => window.zub.cursor.channel)).toBe(1);
  // From a field, too: the field keeps what was typed.
  await page.focus('#title');
  await press(page, 'Alt+KeyG');
  await expect(grid).toBeFocused();
  await press(page, 'KeyZ');
  expect(pairAt(await song(page), 0, 1)).toEqual([0x80 | 16, 0]);
  // The help says so first.
  await press(page, 'F1');
  const first = await page.locator('#help-speech tr').allTextContents();
  expect(first.join('\n')).toContain('Alt+Q');
  expect(first.join('\n')).toContain('Alt+G');
});

test('the page leaves the browser its own keys, on the grid and elsewhere', async ({ page }) => {
  await studio(page);
  await page.evaluate(() => {
    (window as unknown as { taken: string[] }).taken = [];
    window.addEventListener('keydown', (e) => {
      if (e.defaultPrevented) (window as unknown as { taken: string[] }).taken.push(`${e.ctrlKey ? 'Ctrl+' : ''}${e.altKey ? 'Alt+' : ''}${e.key}`);
    });
  });
  const keys = ['F3', 'F6', 'F7', 'F11', 'F12', 'Alt+KeyD', 'Alt+KeyE', 'Alt+KeyF', 'Control+KeyL', 'Control+Equal', 'Control+Minus', 'Control+Digit0'];
  for (const where of ['#grid', '#play', '#title']) {
    await page.focus(where);
    for (const k of keys) await press(page, k);
  }
  expect(await page.evaluate(() => (window as unknown as { taken: string[] }).taken)).toEqual([]);
  // A chord a field uses is the field's: Ctrl+Z in the title undoes the
  // typing there, not the song's last edit.
  await page.focus('#grid');
  await press(page, 'KeyZ');
  const edited = await song(page);
  await page.focus('#title');
  await press(page, 'End', 'KeyX', 'Control+KeyZ');
  expect(await song(page)).toEqual(edited);
  await expect(page.locator('#title')).toBeFocused();
  // Bare function keys act only on the grid.
  await page.focus('#play');
  await press(page, 'F9');
  await expect(page.locator('#mute')).toHaveAttribute('aria-pressed', 'false');
  await page.focus('#grid');
  await press(page, 'F9');
  await expect(page.locator('#mute')).toHaveAttribute('aria-pressed', 'true');
});

test('a screen reader hears each move, edit, undo, redo, play and stop, note first', async ({ page }) => {
  await studio(page);
  await expect(page.locator('#message')).toHaveAttribute('role', 'status');
  await expect(announced(page)).toHaveAttribute('aria-live', 'polite');
  const hears = async (keys: string[], text: string) => {
    await press(page, ...keys);
    await expect(announced(page)).toHaveText(text);
  };
  await hears(['KeyZ'], 'C-3 R... 00');
  await hears(['ArrowUp'], 'C-3 R... 00, row 0, channel 1');
  await hears(['ArrowRight'], 'reset on');
  await hears(['Tab'], 'hold, row 0, channel 2');
  await hears(['Control+KeyZ'], 'undo: hold, row 0, channel 1');
  await hears(['Control+KeyY'], 'redo: C-3 R... 00, row 0, channel 1');
  await hears(['Control+KeyY'], 'nothing to redo');
  await hears(['BracketRight'], 'octave 4');
  await hears(['Equal'], 'step 2');
  await hears(['F9'], 'channel 2 muted');
  await hears(['F9'], 'channel 2 heard');
  await hears(['F2'], 'row 0: 1 C-3 R... 00; 2 hold; 3 hold; 4 hold');
  await hears(['F4'], 'pattern A, position 0 of 1, row 0 of 64, channel 2; stopped');
  await hears(['F5'], 'playing from the start');
  await hears(['Escape'], 'stopped');
  await hears(['Control+Enter'], 'playing from row 0, pattern A');
  await hears(['Alt+Period'], 'stopped');
  // The note only: the cell at each move.
  await hears(['Alt+KeyV'], 'speech: the note only');
  await hears(['Shift+Tab'], 'C-3 R... 00');
  await hears(['Alt+KeyV'], 'speech: cell, row and channel');
  // A burst of moves is said once, as where it ends.
  const changes = await page.evaluate(() => {
    const counter = { n: 0 };
    new MutationObserver(() => (counter.n += 1)).observe(document.getElementById('announcer')!, { childList: true, characterData: true, subtree: true });
    (window as unknown as { changes: typeof counter }).changes = counter;
  });
  void changes;
  await press(page, ...Array(10).fill('ArrowDown'));
  await expect(announced(page)).toHaveText('hold, row 10, channel 1');
  expect(await page.evaluate(() => (window as unknown as { changes: { n: number } }).changes.n)).toBeLessThanOrEqual(2);
});

test('each dialog takes the focus, keeps it and gives it back; Escape closes it', async ({ page }) => {
  await studio(page);
  // The help, from the grid: Close comes first, at the top.
  await press(page, 'F1');
  const help = page.locator('#help');
  await expect(help).toBeVisible();
  await expect(page.locator('#help-close')).toBeFocused();
  const top = await page.evaluate(() => document.getElementById('help-close')!.getBoundingClientRect().top - document.getElementById('help')!.getBoundingClientRect().top);
  expect(top).toBeLessThan(40);
  for (let i = 0; i < 3; ++i) {
    await press(page, 'Tab');
    expect(await page.evaluate(() => document.getElementById('help')!.contains(document.activeElement))).toBe(true);
  }
  await press(page, 'Shift+Tab');
  expect(await page.evaluate(() => document.getElementById('help')!.contains(document.activeElement))).toBe(true);
  await press(page, 'Escape');
  await expect(help).toBeHidden();
  await expect(page.locator('#grid')).toBeFocused();
  // The MIDI import's options, from its button: the first option has the
  // focus; Tab goes round inside; Escape cancels, and the button has the
  // focus again.
  const bytes = await song(page);
  await page.focus('#import-midi');
  await page.setInputFiles('#midi-input', join(examples, 'tune.mid'));
  const dialog = page.locator('#midi-dialog');
  await expect(dialog).toBeVisible();
  await expect(page.locator('#midi-channels')).toBeFocused();
  for (let i = 0; i < 12; ++i) {
    await press(page, 'Tab');
    expect(await page.evaluate(() => document.getElementById('midi-dialog')!.contains(document.activeElement))).toBe(true);
  }
  // Shift+Tab on its first control goes round to its last (Cancel), Tab
  // there back to the first.
  const firstControl = await page.evaluate(() => {
    const first = document.querySelector<HTMLElement>('#midi-dialog input, #midi-dialog select, #midi-dialog button')!;
    first.focus();
    return first.id || first.getAttribute('aria-label');
  });
  await press(page, 'Shift+Tab');
  expect(await focused(page)).toBe('midi-cancel');
  await press(page, 'Tab');
  expect(await page.evaluate(() => document.activeElement!.id || document.activeElement!.getAttribute('aria-label'))).toBe(firstControl);
  await press(page, 'Escape');
  await expect(dialog).toBeHidden();
  await expect(page.locator('#import-midi')).toBeFocused();
  expect(await song(page)).toEqual(bytes);
});

test('the order is a list box: arrows, Enter, Delete and Alt+Up / Alt+Down', async ({ page }) => {
  await studio(page);
  await page.evaluate(() => window.zub.loadProject('zubsong 1\ntempo 120\nchannels 1\npattern A 2\nC-3 R... 00\n... .... ..\npattern B 2\nD-3 R... 00\n... .... ..\npattern C 2\nE-3 R... 00\n... .... ..\norder A B C\n'));
  const list = page.locator('#order-list');
  await expect(list).toHaveAttribute('role', 'listbox');
  await page.focus('#order-list');
  await expect(page.locator('#order-list [aria-current=true]')).toHaveAttribute('id', 'order-0');
  await press(page, 'ArrowDown');
  await expect(list).toHaveAttribute('aria-activedescendant', 'order-1');
  await press(page, 'ArrowDown', 'ArrowDown');
  await expect(list).toHaveAttribute('aria-activedescendant', 'order-2');
  await press(page, 'ArrowUp');
  await expect(list).toHaveAttribute('aria-activedescendant', 'order-1');
  await press(page, 'ArrowDown');
  expect(await page.evaluate(() => window.zub.cursor.position)).toBe(0);
  await press(page, 'Enter');
  expect(await page.evaluate(() => window.zub.cursor.position)).toBe(2);
  await expect(page.locator('#order-list [aria-current=true]')).toHaveAttribute('id', 'order-2');
  await press(page, 'Alt+ArrowUp');
  expect(await page.evaluate(() => window.zub.order())).toEqual(['A', 'C', 'B']);
  await expect(list).toHaveAttribute('aria-activedescendant', 'order-1');
  await press(page, 'Home', 'Delete');
  expect(await page.evaluate(() => window.zub.order())).toEqual(['C', 'B']);
  await expect(list).toBeFocused();
  await press(page, 'Control+KeyZ');
  expect(await page.evaluate(() => window.zub.order())).toEqual(['A', 'C', 'B']);
});

test('with the mouse unplugged: a song written, played, saved and exported by keys alone', async ({ page }) => {
  await studio(page);
  // Three notes, a rest, the tempo from the settings and back.
  await press(page, 'KeyZ', 'KeyC', 'KeyB', 'Period', 'Alt+KeyT');
  await expect(page.locator('#tempo')).toBeFocused();
  await press(page, 'Control+KeyA', 'Digit9', 'Digit0', 'Enter');
  await expect(page.locator('#grid')).toBeFocused();
  // A second pattern, a note in it, and the order by its list box.
  await press(page, 'Alt+KeyP', 'KeyQ');
  expect(await page.evaluate(() => window.zub.order())).toEqual(['A', 'B']);
  const bytes = await song(page);
  expect(bytes[0]).toBe(90);
  expect([0, 1, 2, 3].map((r) => pairAt(bytes, r, 0))).toEqual([[0x80 | 16, 0], [0x80 | 20, 0], [0x80 | 23, 0], [0, 0]]);
  // Play from the start from anywhere, and stop.
  await press(page, 'Alt+KeyQ', 'Control+Shift+Enter');
  await expect.poll(() => page.evaluate(() => window.zub.rowsHeard)).toBeGreaterThan(1);
  await press(page, 'Alt+Period');
  expect(await page.evaluate(() => window.zub.playing)).toBe(false);
  // Save and export, by their keys and by Tab and Enter on a button.
  const [saved] = await Promise.all([page.waitForEvent('download'), press(page, 'Control+KeyS')]);
  expect(readFileSync(await saved.path(), 'utf8')).toBe(await page.evaluate(() => window.zub.project()));
  const [wav] = await Promise.all([page.waitForEvent('download'), press(page, 'Control+KeyE')]);
  expect(wav.suggestedFilename()).toBe('untitled.wav');
  await page.focus('#export-mid');
  const [mid] = await Promise.all([page.waitForEvent('download'), press(page, 'Enter')]);
  expect(mid.suggestedFilename()).toBe('untitled.mid');
  await press(page, 'Alt+KeyG');
  await expect(page.locator('#grid')).toBeFocused();
});

test('forced colours: the grid in the system\'s colours, the toggles and the order position still marked', async ({ page }) => {
  await page.emulateMedia({ forcedColors: 'active' });
  await studio(page);
  const [canvas, pixel, highlight, edit, before] = await page.evaluate(() => {
    const probe = document.createElement('span');
    document.body.appendChild(probe);
    const of = (c: string) => {
      probe.style.color = c;
      return getComputedStyle(probe).color;
    };
    const g = (document.getElementById('grid-canvas') as HTMLCanvasElement).getContext('2d')!;
    const ratio = window.devicePixelRatio || 1;
    const [r, gr, b] = g.getImageData(Math.round(700 * ratio), Math.round(200 * ratio), 1, 1).data;
    return [of('Canvas'), `rgb(${r}, ${gr}, ${b})`, of('Highlight'), getComputedStyle(document.getElementById('edit-mode')!).backgroundColor,
      getComputedStyle(document.querySelector('#order-list [aria-current=true]')!, '::before').content];
  });
  expect(pixel).toBe(canvas);
  expect(edit).toBe(highlight);
  expect(before).toBe('"▶ "');
});

test('reduced motion: the scope stands still while playing', async ({ page }) => {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await studio(page);
  await press(page, 'KeyZ', 'F5');
  await expect.poll(() => page.evaluate(() => window.zub.rowsHeard)).toBeGreaterThan(3);
  await press(page, 'Escape');
  const drawn = await page.evaluate(() => {
    const s = document.getElementById('scope') as HTMLCanvasElement;
    return s.getContext('2d')!.getImageData(0, 0, s.width, s.height).data.some((v) => v !== 0);
  });
  expect(drawn).toBe(false);
});

test('Web MIDI is asked for only when MIDI input is turned on', async ({ page }) => {
  await page.addInitScript(() => {
    const w = window as unknown as { midiAsked: number };
    w.midiAsked = 0;
    Object.defineProperty(navigator, 'requestMIDIAccess', {
      value: () => {
        w.midiAsked += 1;
        return Promise.resolve({ inputs: new Map(), onstatechange: null });
      },
    });
  });
  await studio(page);
  await press(page, 'KeyZ', 'F5', 'Escape');
  expect(await page.evaluate(() => (window as unknown as { midiAsked: number }).midiAsked)).toBe(0);
  await page.focus('#midi-in');
  await press(page, 'Space');
  await expect(page.locator('#message')).toHaveText('MIDI input on: 0 inputs');
  expect(await page.evaluate(() => (window as unknown as { midiAsked: number }).midiAsked)).toBe(1);
});

test('the lists by keyboard: the arrows pass over the entries, Enter takes one', async ({ page }) => {
  await studio(page);
  await page.evaluate(() => window.zub.loadProject('zubsong 1\ntempo 120\nchannels 1\npattern A 2\nC-3 R... 00\n... .... ..\npattern B 2\nD-3 R... 00\n... .... ..\norder A\n'));
  await page.focus('#use-pattern');
  await press(page, 'ArrowDown', 'ArrowDown');
  expect(await page.evaluate(() => window.zub.order())).toEqual(['A']);
  await press(page, 'Enter');
  expect(await page.evaluate(() => window.zub.order())).toEqual(['B']);
  await expect(page.locator('#use-pattern')).toHaveValue('');
  await expect(page.locator('#use-pattern')).toBeFocused();
  // Then…: browsing and leaving takes nothing.
  await page.focus('#again-pattern');
  await press(page, 'ArrowDown', 'Tab');
  expect(await page.evaluate(() => window.zub.order())).toEqual(['B']);
  await page.focus('#again-pattern');
  await press(page, 'ArrowDown', 'Enter');
  expect(await page.evaluate(() => window.zub.order())).toEqual(['B', 'A']);
});

test('the audible cursor plays the note it lands on, and no tap, row count or export sees it', async ({ page }) => {
  await studio(page);
  // (Notes typed would be previewed: the song comes from a script.)
  await page.evaluate(() => window.zub.loadProject('zubsong 1\ntempo 120\nchannels 2\npattern A 3\nC-3 R... 00  ... .... ..\nD-3 R... 00  ... .... ..\n... .... ..  ... .... ..\norder A\n'));
  await press(page, 'ArrowDown', 'ArrowDown', 'Alt+KeyA');
  await expect(announced(page)).toHaveText('audible cursor on');
  expect(await page.evaluate(() => window.zub.tap())).toEqual([]);
  const previews = await page.evaluate(() => {
    const w = window as unknown as { previews: number };
    w.previews = 0;
    const start = AudioBufferSourceNode.prototype.start;
    AudioBufferSourceNode.prototype.start = function (...a: Parameters<typeof start>) {
      w.previews += 1;
      return start.apply(this, a);
    };
    return w.previews;
  });
  expect(previews).toBe(0);
  await press(page, 'ArrowUp');
  await expect(announced(page)).toHaveText('D-3 R... 00, row 1, channel 1');
  await press(page, 'ArrowUp');
  await expect(announced(page)).toHaveText('C-3 R... 00, row 0, channel 1');
  await press(page, 'Tab');
  await expect(announced(page)).toHaveText('hold, row 0, channel 2');
  await expect.poll(() => page.evaluate(() => (window as unknown as { previews: number }).previews), { timeout: 20_000 }).toBe(2);
  await page.waitForTimeout(300);
  expect(await page.evaluate(() => [window.zub.rowsHeard, window.zub.tap().length])).toEqual([0, 0]);
  // Kept for the next visit.
  await page.reload();
  await page.evaluate(() => window.zub.ready);
  await expect(page.locator('#audible-cursor')).toBeChecked();
});
