// The toolbar's menu: on a wide screen its controls stand in the toolbar;
// on a narrow one they fold behind "More" (Play, Stop and Edit stay in
// sight), and the song's settings with them. A command chosen from the
// open menu closes it, and so does Escape, which gives the focus back to
// "More".

export class Menu {
  constructor(private readonly button: HTMLButtonElement, private readonly menu: HTMLElement) {
    button.addEventListener('click', () => this.show(!this.open));
    menu.addEventListener('click', (e) => {
      if (!this.open || !(e.target as HTMLElement).closest('button')) return;
      this.show(false);
      // Chosen by the keyboard: the focus stays in sight, on "More".
      if (e.detail === 0) button.focus();
    });
    menu.addEventListener('keydown', (e) => {
      if (e.key === 'Escape' && this.open) {
        e.stopPropagation();
        this.show(false);
        button.focus();
      }
    });
  }

  // Opens the menu where an element it folds is out of sight.
  reveal(element: HTMLElement): void {
    if (element.getClientRects().length === 0) this.show(true);
  }

  get open(): boolean {
    return this.menu.classList.contains('open');
  }

  show(open: boolean): void {
    this.menu.classList.toggle('open', open);
    document.body.classList.toggle('menu-open', open);
    this.button.setAttribute('aria-expanded', String(open));
    if (open && getComputedStyle(this.button).display !== 'none' && this.menu.contains(document.activeElement) === false && document.activeElement === this.button)
      this.menu.querySelector<HTMLElement>('button, select, input')?.focus();
  }
}
