// The JavaScript half of the web frontend (main.cpp): the waits that hand the
// page's thread back to the browser, and what the PC tells the page. The page
// (index.html) supplies Module.pc, the object these report to.
mergeInto(LibraryManager.library, {
  // A timer to an absolute performance.now() time. A timer that fires late
  // does not move the next deadline; one that fires early is slept again by
  // the caller. The browser cuts a delay to whole milliseconds, and holds a
  // timer set from a chain of timers to at least 4 ms: a delay cut short
  // would wake the PC early and its second sleep would come 4 ms late, so
  // the delay is rounded up (a past deadline's, below 0, counts as 0).
  web_sleep_until: function (deadline) {
    Asyncify.handleSleep(function (wakeUp) {
      setTimeout(wakeUp, Math.ceil(deadline - performance.now()));
    });
  },

  // Resumed by the page as soon as it has put a key into the PC's buffer.
  web_wait_key: function () {
    Asyncify.handleSleep(function (wakeUp) {
      Module.pc.waitKey(wakeUp);
    });
  },

  // The program has ended: its stack stays unwound for good.
  web_halt: function (status) {
    Asyncify.handleSleep(function () {
      Module.pc.halted(status);
    });
  },

  web_ready: function (origin) {
    Module.pc.ready(origin);
  },

  web_retrace: function (frame, mode) {
    Module.pc.retrace(frame, mode);
  },

  web_standard_output: function (text, length) {
    Module.pc.output(HEAPU8.slice(text, text + length));
  },

  web_standard_error: function (text, length) {
    Module.pc.error(HEAPU8.slice(text, text + length));
  },

  // __builtin_return_address, which locates a run-time error: the module
  // offset of a call, read from the stack as the browser shows it
  // ("wasm-function[N]:0x1234"). Level 0 is the caller of the function that
  // asks; where the optimiser has inlined that function into the whole
  // chain up to the entry, the innermost call there.
  emscripten_return_address__deps: [],
  emscripten_return_address: function (level) {
    var offsets = [];
    String(new Error().stack).split("\n").forEach(function (frame) {
      var found = /wasm-function\[\d+\]:0x([0-9a-f]+)/.exec(frame);
      if (found) offsets.push(parseInt(found[1], 16));
    });
    if (offsets.length === 0) return 0;
    return offsets[Math.min(level + 1, offsets.length - 1)];
  },

  web_offer_file: function (name, data, size) {
    Module.pc.offer(UTF8ToString(name), HEAPU8.slice(data, data + size));
  },
});
