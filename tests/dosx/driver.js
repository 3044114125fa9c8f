#!/usr/bin/env node
// Runs one DOSBox-X (the WebAssembly build of the emulators package) headless
// under Node, driven by JSON lines on standard input, one reply line each on
// standard output:
//
//   {"op": "start", "conf": TEXT, "files": {NAME: BASE64}, "log": PATH}
//   {"op": "keys", "combos": [[CODE, ...], ...], "delay": MS}
//        each combo pressed together, released in reverse order
//   {"op": "frame"}          -> {"width", "height", "rgb": BASE64} (or width 0)
//   {"op": "console"}        -> {"text"}: what DOS wrote to its console so far
//   {"op": "wait_console", "text", "timeout"} -> {"found": true|false}
//   {"op": "read", "name"}   -> {"data": BASE64} or {"data": null}
//   {"op": "files"}          -> {"names": [...]} on drive C:
//   {"op": "quit"}
//
// Every reply has "ok"; a failure has "ok": false and "error". Messages of
// the emulator go to the log file as they come, so a failed or hung run can
// show them. The end of standard input ends the run.
"use strict";

const fs = require("fs");
const path = require("path");
const readline = require("readline");

const dist = path.join(__dirname, "node_modules", "emulators", "dist");

const out = process.stdout.write.bind(process.stdout);
function reply(object) {
  out(JSON.stringify(object) + "\n");
}

let log = null;
const early = [];
function note(line) {
  line = line.endsWith("\n") ? line : line + "\n";
  if (log !== null) fs.appendFileSync(log, line);
  else early.push(line);
}

// The library and the emulator print as they like: to the log, never into
// the replies.
for (const name of ["log", "info", "warn", "error", "debug"]) {
  console[name] = (...args) => note("[" + name + "] " + args.join(" "));
}
process.stdout.write = (chunk, ...rest) => {
  note("[stdout] " + chunk);
  const done = rest.find((r) => typeof r === "function");
  if (done) done();
  return true;
};

let ci = null;
let width = 0;
let height = 0;
let rgb = null;
let consoleText = "";
const consoleWaiters = [];

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

async function start(command) {
  log = command.log || null;
  if (log !== null) fs.writeFileSync(log, early.join(""));
  let emulators;
  try {
    require(path.join(dist, "emulators.js"));
    emulators = global.emulators;
  } catch (e) {
    throw new Error("the emulators package is not installed in " + path.dirname(dist) +
                    " (npm ci in tests/dosx): " + e.message);
  }
  emulators.pathPrefix = dist + path.sep;
  // Copies: the library sends each file's whole ArrayBuffer, and a Buffer
  // of a small file is a view into a shared pool.
  const init = [command.conf];
  for (const [name, data] of Object.entries(command.files || {})) {
    init.push({path: name, contents: new Uint8Array(Buffer.from(data, "base64"))});
  }
  ci = await emulators.dosboxXNode(init);
  const events = ci.events();
  events.onMessage((type, ...args) => note("[" + type + "] " + args.join(" ")));
  events.onStdout((text) => {
    consoleText += text;
    note("[console] " + text);
    for (const waiter of consoleWaiters.slice()) waiter();
  });
  events.onFrameSize((w, h) => {
    width = w;
    height = h;
    note("[frame size] " + w + "x" + h);
  });
  events.onFrame((frameRgb, frameRgba) => {
    if (frameRgb !== null) {
      rgb = frameRgb;
    } else if (frameRgba !== null) {
      const out = new Uint8Array(frameRgba.length / 4 * 3);
      for (let i = 0, j = 0; i < frameRgba.length; i += 4, j += 3) {
        out[j] = frameRgba[i];
        out[j + 1] = frameRgba[i + 1];
        out[j + 2] = frameRgba[i + 2];
      }
      rgb = out;
    }
  });
  events.onExit(() => note("[exit]"));
  return {};
}

async function keys(command) {
  const delay = command.delay || 20;
  for (const combo of command.combos) {
    for (const code of combo) {
      ci.sendKeyEvent(code, true);
      await sleep(delay);
    }
    for (const code of combo.slice().reverse()) {
      ci.sendKeyEvent(code, false);
      await sleep(delay);
    }
  }
  return {};
}

function waitConsole(command) {
  return new Promise((resolve) => {
    const check = () => {
      if (!consoleText.includes(command.text)) return false;
      clearTimeout(timer);
      consoleWaiters.splice(consoleWaiters.indexOf(check), 1);
      resolve({found: true});
      return true;
    };
    const timer = setTimeout(() => {
      consoleWaiters.splice(consoleWaiters.indexOf(check), 1);
      resolve({found: false});
    }, (command.timeout || 10) * 1000);
    consoleWaiters.push(check);
    check();
  });
}

async function driveNames() {
  const tree = await ci.fsTree();
  return (tree.nodes || []).filter((n) => n.nodes === null).map((n) => n.name);
}

async function read(command) {
  const wanted = command.name.toUpperCase();
  const name = (await driveNames()).find((n) => n.toUpperCase() === wanted);
  if (name === undefined) return {data: null};
  const data = await ci.fsReadFile(name);
  return {data: Buffer.from(data).toString("base64")};
}

const operations = {
  start,
  keys,
  frame: async () => {
    const expected = width * height * 3;
    if (rgb === null || rgb.length !== expected) return {width: 0, height: 0, rgb: ""};
    return {width, height, rgb: Buffer.from(rgb).toString("base64")};
  },
  console: async () => ({text: consoleText}),
  wait_console: waitConsole,
  read,
  files: async () => ({names: await driveNames()}),
  quit: async () => {
    if (ci !== null) await Promise.race([ci.exit(), sleep(2000)]);
    reply({ok: true});
    process.exit(0);
  },
};

async function main() {
  const lines = readline.createInterface({input: process.stdin});
  for await (const line of lines) {
    if (line.trim() === "") continue;
    let command;
    try {
      command = JSON.parse(line);
    } catch (e) {
      reply({ok: false, error: "not JSON: " + e.message});
      continue;
    }
    const operation = operations[command.op];
    if (operation === undefined) {
      reply({ok: false, error: "no operation " + JSON.stringify(command.op)});
      continue;
    }
    if (command.op !== "start" && ci === null) {
      reply({ok: false, error: "the emulator has not been started"});
      continue;
    }
    try {
      reply(Object.assign({ok: true}, await operation(command)));
    } catch (e) {
      note("[driver] " + (e && e.stack ? e.stack : e));
      reply({ok: false, error: String(e && e.message ? e.message : e)});
    }
  }
  process.exit(0);
}

main();
