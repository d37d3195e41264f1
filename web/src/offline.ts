// Working offline: the page registers its service worker (sw.ts), which
// keeps the page, its scripts, the worklet and zub.wasm and serves them
// from there. A new version is never swapped in mid-session: once one has
// installed and waits, the page offers to reload into it.

export function offerUpdates(offer: (text: string, reload: () => void) => void): void {
  if (!('serviceWorker' in navigator)) return;
  const waiting = (worker: ServiceWorker) =>
    offer('A new version of the studio is ready.', () => {
      navigator.serviceWorker.addEventListener('controllerchange', () => location.reload());
      worker.postMessage({ type: 'take-over' });
    });
  navigator.serviceWorker.register(new URL('sw.js', import.meta.url).href, { type: 'module' }).then(
    (registration) => {
      if (registration.waiting && navigator.serviceWorker.controller) waiting(registration.waiting);
      registration.addEventListener('updatefound', () => {
        const installing = registration.installing;
        installing?.addEventListener('statechange', () => {
          // Installed while an older version runs the page: offer it.
          if (installing.state === 'installed' && navigator.serviceWorker.controller) waiting(installing);
        });
      });
    },
    () => {},  // no offline copy (a private window, say): the page works on
  );
}
