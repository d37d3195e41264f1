// A list (a select) that runs an action when an entry is chosen: by a
// click, by Enter or Space on it (or its popup), but never as the arrows
// pass over its entries while it is closed (where the browser changes its
// value at each arrow), which would open every recent song or use every
// pattern on the way. The list shows its caption again after each choice.

const browsing = /^(ArrowUp|ArrowDown|ArrowLeft|ArrowRight|PageUp|PageDown|Home|End)$/;

export function onChoice(select: HTMLSelectElement, act: (value: string, byMouse: boolean) => void): void {
  let browsed = false;
  const choose = (byMouse: boolean) => {
    browsed = false;
    const value = select.value;
    select.value = '';
    if (value !== '') act(value, byMouse);
  };
  select.addEventListener('keydown', (e) => {
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    if (browsing.test(e.key) || e.key.length === 1 && e.key !== ' ') browsed = true;
    else if ((e.key === 'Enter' || e.key === ' ') && browsed) {
      e.preventDefault();
      choose(false);
    } else if (e.key === 'Escape' && browsed) {
      browsed = false;
      select.value = '';
    }
  });
  select.addEventListener('change', () => {
    if (!browsed) choose(true);
  });
  select.addEventListener('blur', () => {
    if (browsed) {
      browsed = false;
      select.value = '';
    }
  });
}
