// The order list beside the grid: each position with its pattern's name,
// the cursor's position marked and the positions that play the same pattern
// shown as shared (an edit there changes them all). A click goes to a
// position. Below it the pattern's name (Enter renames it), the pattern to
// use at the cursor's position and the pattern to play once more after it
// (a chorus again); the order's buttons run commands.

import type { Studio } from './studio.js';

const $ = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;
const reason = (e: unknown) => (e instanceof Error ? e.message : String(e));

// The positions drawn at once, around the cursor's: a long order (a big
// song found as patterns) is not drawn whole at every edit.
const shownPositions = 200;

export class OrderView {
  private shown = '';
  private patternsShown = '';

  constructor(private readonly studio: Studio) {
    const list = $('order-list');
    list.addEventListener('click', (e) => {
      const item = (e.target as HTMLElement).closest<HTMLElement>('[data-position]');
      if (!item) return;
      const s = this.studio;
      s.editor.place(s.song.startOf(Number(item.dataset.position)), s.editor.cursor.channel, 'note');
      s.grid.show(s.editor.cursor.row, s.editor.cursor.channel);
      (document.activeElement as HTMLElement | null)?.blur?.();
      s.refresh();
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
        name.blur();
        this.studio.refresh();
      }
    });
    const use = $<HTMLSelectElement>('use-pattern');
    use.addEventListener('change', () => {
      const at = this.studio.song.placeOf(this.studio.editor.cursor.row);
      if (at && use.value !== '') this.studio.song.usePattern(at.position, Number(use.value));
      use.value = '';
      use.blur();
      this.studio.refresh();
    });
    // A new position after the cursor's, playing an existing pattern; the
    // cursor goes to its top.
    const again = $<HTMLSelectElement>('again-pattern');
    again.addEventListener('change', () => {
      const s = this.studio, at = s.song.placeOf(s.editor.cursor.row);
      const position = at ? at.position + 1 : 0;
      if (again.value !== '') {
        s.song.insertPosition(position - 1, Number(again.value));
        s.editor.place(s.song.startOf(Math.min(position, s.song.order.length - 1)), s.editor.cursor.channel, 'note');
        s.grid.show(s.editor.cursor.row, s.editor.cursor.channel);
      }
      again.value = '';
      again.blur();
      s.refresh();
    });
    studio.views.push(() => this.show());
  }

  show(): void {
    const s = this.studio, song = s.song;
    const at = song.placeOf(s.editor.cursor.row);
    const key = `${song.version}|${at?.position}`;
    if (key === this.shown) return;
    this.shown = key;
    const list = $('order-list');
    list.replaceChildren();
    const plays = song.plays();
    const here = at?.position ?? 0;
    const from = Math.max(0, Math.min(here - shownPositions / 2, song.order.length - shownPositions));
    const to = Math.min(song.order.length, from + shownPositions);
    // The positions not drawn, as one item each side that goes towards them.
    const more = (position: number, text: string) => {
      const item = document.createElement('li');
      item.dataset.position = String(position);
      item.className = 'more';
      item.textContent = text;
      list.appendChild(item);
    };
    if (from > 0) more(from - 1, `… ${from} before`);
    for (let position = from; position < to; position++) {
      const p = song.order[position]!;
      const item = document.createElement('li');
      item.dataset.position = String(position);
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
      item.classList.toggle('current', position === at?.position);
      item.classList.toggle('same', at !== null && p === at.pattern && position !== at.position);
      list.appendChild(item);
    }
    if (to < song.order.length) more(to, `… ${song.order.length - to} more`);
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
