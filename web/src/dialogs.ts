// The page's dialogs (the help, the MIDI import's options): modal, the
// focus moved into them and kept there (Tab and Shift+Tab go round), and
// back where it was when they close by the keyboard (Escape too); closed
// by a click, the keyboard goes to the grid, as after any click.

const focusable = 'button, input:not([type=hidden]), select, textarea, a[href], [tabindex]:not([tabindex="-1"])';

const back = new WeakMap<HTMLDialogElement, HTMLElement | null>();
const clicked = new WeakSet<HTMLDialogElement>();

// Opens a dialog with the focus on `first` (or its first control); when it
// closes the focus goes back to what had it, or to `fallback` where that
// was nothing.
export function openDialog(dialog: HTMLDialogElement, first: HTMLElement | null, fallback: () => HTMLElement | null): void {
  if (!dialog.open) {
    const was = document.activeElement instanceof HTMLElement && document.activeElement !== document.body ? document.activeElement : null;
    back.set(dialog, was);
    clicked.delete(dialog);
    dialog.showModal();
    dialog.addEventListener('close', () => {
      const to = clicked.has(dialog) ? null : back.get(dialog);
      (to && to.isConnected ? to : fallback())?.focus({ preventScroll: true });
    }, { once: true });
  }
  (first ?? dialog.querySelector<HTMLElement>(focusable))?.focus();
}

// Tab from a dialog's last control goes to its first, Shift+Tab from the
// first to the last.
export function keepFocusIn(dialog: HTMLDialogElement): void {
  dialog.addEventListener('click', (e) => {
    if ((e.target as HTMLElement).closest('button')) {
      if (e.detail > 0) clicked.add(dialog);
      else clicked.delete(dialog);
    }
  });
  dialog.addEventListener('keydown', (e) => {
    if (e.key !== 'Tab') return;
    const controls = [...dialog.querySelectorAll<HTMLElement>(focusable)].filter((c) => !c.hasAttribute('disabled') && c.getClientRects().length > 0);
    if (controls.length === 0) return;
    const first = controls[0]!, last = controls[controls.length - 1]!;
    if (e.shiftKey && document.activeElement === first) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && document.activeElement === last) {
      e.preventDefault();
      first.focus();
    }
  });
}
