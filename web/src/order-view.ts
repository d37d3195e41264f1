// The order list beside the grid: each position with its pattern's name,
// the cursor's position marked (aria-current) and the positions that play
// the same pattern shown as shared (an edit there changes them all). It is
// a list box: the arrows move along it, Enter (or a click) puts the cursor
// at a position, Delete removes one and Alt+Up / Alt+Down move it. Below it
// the pattern's name (Enter renames it), the pattern to use at the cursor's
// position and the pattern to play once more after it (a chorus again); the
// order's buttons run commands.

import { onChoice } from './choice.js';
import type { Studio } from './studio.js';

const $ = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;
const reason = (e: unknown) => (e instanceof Error ? e.message : String(e));

// The positions drawn at once, around the cursor's: a long order (a big
// song found as patterns) is not drawn whole at every edit.
const shownPositions = 200;

export class OrderView {
  private shown = '';
  private patternsShown = '';
  // The position the list box's focus is on (null: the cursor's).
  private active: number | null = null;

  constructor(private readonly studio: Studio) {
    const list = $('order-list');
    list.addEventListener('click', (e) => {
      const item = (e.target as HTMLElement).closest<HTMLElement>('[data-position]');
      if (!item) return;
      this.goTo(Number(item.dataset.position));
      if (e.detail > 0) this.studio.grid.focus();
    });
    list.addEventListener('keydown', (e) => this.key(e));
    list.addEventListener('blur', () => {
      this.active = null;
      this.shown = '';
      this.studio.refresh();
    });
    const name = $<HTMLInputElement>('pattern-name');
    // An empty name, or one the engine refuses, is said and the field
    // shows the pattern's name again.
    const rename = () => {
      const at = this.studio.song.placeOf(this.studio.editor.cursor.row);
      if (!at) return;
      const old = this.studio.song.patterns[at.pattern]!.name, typed = name.value.trim();
      try {
        if (typed === '') throw new Error('a pattern\'s name cannot be empty');
        this.studio.song.renamePattern(at.pattern, typed);
        this.studio.messages.unsay('rename');
      } catch (e) {
        this.studio.messages.say(`the pattern keeps its name ${old}: ${reason(e)}`, 'error', 'rename');
        name.value = old;
      }
    };
    name.addEventListener('change', rename);
    name.addEventListener('keydown', (k) => {
      if (k.key === 'Enter' || k.key === 'Escape') {
        if (k.key === 'Escape') this.shown = '';
        else rename();
        this.studio.grid.focus();
        this.studio.refresh();
      }
    });
    onChoice($<HTMLSelectElement>('use-pattern'), (value, byMouse) => {
      const at = this.studio.song.placeOf(this.studio.editor.cursor.row);
      if (at) this.studio.song.usePattern(at.position, Number(value));
      if (byMouse) this.studio.grid.focus();
      this.studio.refresh();
    });
    // A new position after the cursor's, playing an existing pattern; the
    // cursor goes to its top.
    onChoice($<HTMLSelectElement>('again-pattern'), (value, byMouse) => {
      const s = this.studio, at = s.song.placeOf(s.editor.cursor.row);
      const position = at ? at.position + 1 : 0;
      s.song.insertPosition(position - 1, Number(value));
      s.editor.place(s.song.startOf(Math.min(position, s.song.order.length - 1)), s.editor.cursor.channel, 'note');
      s.grid.show(s.editor.cursor.row, s.editor.cursor.channel);
      if (byMouse) this.studio.grid.focus();
      s.refresh();
    });
    studio.views.push(() => this.show());
  }

  // The cursor to the top of a position.
  private goTo(position: number): void {
    const s = this.studio;
    s.editor.place(s.song.startOf(Math.max(0, Math.min(s.song.order.length - 1, position))), s.editor.cursor.channel, 'note');
    s.grid.show(s.editor.cursor.row, s.editor.cursor.channel);
    s.refresh();
  }

  private key(e: KeyboardEvent): void {
    const s = this.studio, song = s.song;
    const last = song.order.length - 1;
    const here = this.active ?? song.placeOf(s.editor.cursor.row)?.position ?? 0;
    const moveTo = (p: number) => {
      this.active = Math.max(0, Math.min(last, p));
      s.refresh();
    };
    const plain = !e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey;
    if (e.altKey && !e.ctrlKey && (e.key === 'ArrowUp' || e.key === 'ArrowDown')) {
      const delta = e.key === 'ArrowUp' ? -1 : 1;
      if (here + delta >= 0 && here + delta <= last) {
        song.movePosition(here, delta);
        this.active = here + delta;
        this.goTo(here + delta);
      }
    } else if (plain && e.key === 'ArrowUp') moveTo(here - 1);
    else if (plain && e.key === 'ArrowDown') moveTo(here + 1);
    else if (plain && e.key === 'PageUp') moveTo(here - 10);
    else if (plain && e.key === 'PageDown') moveTo(here + 10);
    else if (plain && e.key === 'Home') moveTo(0);
    else if (plain && e.key === 'End') moveTo(last);
    else if (plain && (e.key === 'Enter' || e.key === ' ')) this.goTo(here);
    else if (plain && e.key === 'Delete') {
      if (song.order.length <= 1) s.messages.say('the order keeps its last position: a song plays at least one pattern', 'error');
      else {
        song.removePosition(here);
        this.active = Math.min(here, song.order.length - 1);
        this.goTo(this.active);
      }
    } else return;
    e.preventDefault();
    e.stopPropagation();
  }

  show(): void {
    const s = this.studio, song = s.song;
    const at = song.placeOf(s.editor.cursor.row);
    const active = this.active ?? at?.position ?? 0;
    const key = `${song.version}|${at?.position}|${this.active}`;
    if (key === this.shown) return;
    this.shown = key;
    const list = $('order-list');
    list.replaceChildren();
    const plays = song.plays();
    const here = active;
    const from = Math.max(0, Math.min(here - shownPositions / 2, song.order.length - shownPositions));
    const to = Math.min(song.order.length, from + shownPositions);
    // The positions not drawn, as one item each side that goes towards them.
    const more = (position: number, text: string) => {
      const item = document.createElement('li');
      item.dataset.position = String(position);
      item.id = `order-${position}`;
      item.setAttribute('role', 'option');
      item.setAttribute('aria-selected', 'false');
      item.className = 'more';
      item.textContent = text;
      list.appendChild(item);
    };
    if (from > 0) more(from - 1, `… ${from} before`);
    for (let position = from; position < to; position++) {
      const p = song.order[position]!;
      const item = document.createElement('li');
      item.dataset.position = String(position);
      item.id = `order-${position}`;
      item.setAttribute('role', 'option');
      const pattern = song.patterns[p]!;
      const shared = plays[p] ?? 0;
      item.textContent = `${String(position).padStart(2, '0')}  ${pattern.name}`;
      item.title = `position ${position}: pattern ${pattern.name}, ${pattern.rows} rows${shared > 1 ? `, played at ${shared} positions` : ''}`;
      if (shared > 1) {
        const badge = document.createElement('span');
        badge.className = 'shared';
        badge.textContent = `×${shared}`;
        item.appendChild(badge);
      }
      if (position === at?.position) item.setAttribute('aria-current', 'true');
      item.classList.toggle('current', position === at?.position);
      item.setAttribute('aria-selected', String(position === active));
      item.classList.toggle('active', position === active && this.active !== null);
      item.classList.toggle('same', at !== null && p === at.pattern && position !== at.position);
      list.appendChild(item);
    }
    if (to < song.order.length) more(to, `… ${song.order.length - to} more`);
    list.setAttribute('aria-activedescendant', `order-${active}`);
    document.getElementById(`order-${active}`)?.scrollIntoView({ block: 'nearest' });
    const name = $<HTMLInputElement>('pattern-name');
    if (document.activeElement !== name) name.value = at ? song.patterns[at.pattern]!.name : '';
    // The pattern lists change only with the patterns' names and lengths.
    const patterns = song.patterns.map((p) => `${p.name} (${p.rows} rows)`);
    const signature = patterns.join('\n');
    if (signature === this.patternsShown) return;
    this.patternsShown = signature;
    for (const [id, caption] of [['use-pattern', 'Use…'], ['again-pattern', 'Then…']] as const) {
      const select = $<HTMLSelectElement>(id);
      select.replaceChildren();
      const first = document.createElement('option');
      first.value = '';
      first.textContent = caption;
      select.appendChild(first);
      patterns.forEach((text, i) => {
        const option = document.createElement('option');
        option.value = String(i);
        option.textContent = text;
        select.appendChild(option);
      });
    }
  }
}
