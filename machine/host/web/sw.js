"use strict";
// Keeps the page's files, so that after one visit the page opens without a
// network. The build writes the version, a digest of the files: a new
// build is a new worker, which keeps the new files and drops the old ones.
var KEPT = "nalvi-@NALVI_WEB_VERSION@";
var FILES = ["./", "index.html", "nalvi.js", "nalvi.wasm", "manifest.webmanifest", "icon.svg"];

self.addEventListener("install", function (event) {
  event.waitUntil(caches.open(KEPT).then(function (cache) {
    // Past the browser's own cache, which may still hold the old files.
    return cache.addAll(FILES.map(function (name) { return new Request(name, { cache: "reload" }); }));
  }).then(function () { return self.skipWaiting(); }));
});

self.addEventListener("activate", function (event) {
  event.waitUntil(caches.keys().then(function (names) {
    return Promise.all(names.filter(function (name) {
      return name.indexOf("nalvi-") === 0 && name !== KEPT;
    }).map(function (name) { return caches.delete(name); }));
  }).then(function () { return self.clients.claim(); }));
});

self.addEventListener("fetch", function (event) {
  if (event.request.method !== "GET") return;
  event.respondWith(caches.open(KEPT).then(function (cache) {
    return cache.match(event.request, { ignoreSearch: true });
  }).then(function (kept) { return kept || fetch(event.request); }));
});
