// The studio's service worker: on install it keeps every file of the page
// (the list and their digest are written into this file by the build, so a
// new build is a new worker), serves them from that copy first, and
// deletes older copies once it takes over. A new version waits until the
// page asks it to take over (the page offers a reload), so nothing is
// swapped in the middle of a session. Songs in # links need no server: the
// part after # never leaves the browser.

declare const self: ServiceWorkerGlobalScope;
export {};

// Filled in by the build (web/tools/precache.mts).
const files: string[] = ['PRECACHE_FILES'];
const version = 'PRECACHE_VERSION';
const cacheName = `zub-studio-${version}`;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(files.map((f) => new Request(f, { cache: 'reload' })))));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches.keys()
      .then((names) => Promise.all(names.filter((n) => n.startsWith('zub-studio-') && n !== cacheName).map((n) => caches.delete(n))))
      .then(() => self.clients.claim()),
  );
});

self.addEventListener('message', (event) => {
  if ((event.data as { type?: string } | null)?.type === 'take-over') void self.skipWaiting();
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(
    caches.open(cacheName).then(async (cache) => {
      const kept = await cache.match(request, { ignoreSearch: true });
      return kept ?? fetch(request);
    }),
  );
});
