// The JavaScript half of the web frontend (main.cpp): the waits that hand the
// page's thread back to the browser, and what the PC tells the page. The page
// (index.html) supplies Module.pc, the object these report to.
mergeInto(LibraryManager.library, {
  // A timer to an absolute performance.now() time. A timer that fires late
  // does not move the next deadline; one that fires early is slept again by
  // the caller.
  web_sleep_until: function (deadline) {
    Asyncify.handleSleep(function (wakeUp) {
      setTimeout(wakeUp, Math.max(0, deadline - performance.now()));
    });
  },

  // Resumed by the page as soon as it has put a key into the PC's buffer.
  web_wait_key: function () {
    Asyncify.handleSleep(function (wakeUp) {
      Module.pc.keyWaiter = wakeUp;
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

  web_offer_file: function (name, data, size) {
    Module.pc.offer(UTF8ToString(name), HEAPU8.slice(data, data + size));
  },
});
