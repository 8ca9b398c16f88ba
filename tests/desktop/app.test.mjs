import assert from "node:assert/strict";
import { after, before, describe, test as plainTest } from "node:test";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { basename } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { tree } from "../../bench/process_memory.mjs";

import {
  WebDriverSession,
  geometry,
  startApp,
  until,
  windowOf,
  windowsTitled,
  x,
} from "./harness.mjs";

// How many colours the screen shows in a rectangle (read with Pillow from the X server).
function coloursIn({ x: left, y: top, width, height }) {
  const script = `
import sys
from PIL import ImageGrab
box = [int(value) for value in sys.argv[1:]]
print(len(ImageGrab.grab(bbox=box, xdisplay=None).convert("RGB").getcolors(1 << 24)))
`;
  const box = [left, top, left + width, top + height].map(String);
  return Number(execFileSync("/usr/bin/python3", ["-c", script, ...box], { encoding: "utf8" }));
}

const programOf = (pid) => {
  try {
    return basename(readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0")[0]);
  } catch {
    return ""; // ended while being read
  }
};

// A hang must fail the one test that hangs, with its name, not the whole run.
const test = (name, fn) => plainTest(name, { timeout: 120000 }, fn);

describe("the main window", () => {
  let session;
  before(
    async () => {
      session = await WebDriverSession.start();
      await until("the page script", () =>
        session.run("return document.documentElement.dataset.view"),
      );
    },
    { timeout: 120000 },
  );
  after(() => session?.stop());

  test("opens as specified: title, size, no frame, centred, and its page script ran", async () => {
    assert.equal(
      await session.run("return document.documentElement.dataset.view"),
      "main",
    );
    assert.equal(await session.run("return document.title"), "Vireo AI");
    const [id] = await until(
      "the main window",
      () => windowsTitled("Vireo AI").length && windowsTitled("Vireo AI"),
    );
    const { width, height, x: left, y: top } = geometry(id);
    assert.deepEqual({ width, height }, { width: 1160, height: 760 });
    assert.deepEqual(
      { left, top },
      { left: (1920 - 1160) / 2, top: (1080 - 760) / 2 },
    );
    // GTK asks the window manager for no decorations through the Motif hints: flags 2, decorations 0.
    assert.match(x("xprop", "-id", id, "_MOTIF_WM_HINTS"), /= 0x2, 0x0, 0x0/);
    assert.match(x("xprop", "-id", id, "WM_CLASS"), /"vireo-ai", "vireo-ai"/);
  });

  test("commands round-trip through the bridge", async () => {
    assert.deepEqual(await session.invoke("api_key_present"), { ok: false });
    assert.deepEqual(
      await session.invoke("save_api_key", { apiKey: "  sk-desktop-1234  " }),
      { ok: null },
    );
    assert.deepEqual(await session.invoke("api_key_present"), { ok: true });
  });

  test("bad calls are rejected with one text and nothing runs", async () => {
    const mistyped = await session.invoke("save_api_key", { apiKey: 12345678 });
    assert.equal(mistyped.type, "string");
    assert.match(mistyped.error, /apiKey/);
    const short = await session.invoke("save_api_key", { apiKey: " 1234567 " });
    assert.deepEqual(short, { error: "API Key 长度不正确。", type: "string" });
    const unknown = await session.invoke("API_KEY_PRESENT");
    assert.equal(unknown.type, "string");
  });

  test("the message handler is out of reach of the page world", async () => {
    assert.equal(
      await session.run("return typeof window.webkit?.messageHandlers?.vireo"),
      "undefined",
    );
    assert.deepEqual(
      await session.run("return Object.keys(window.vireo).sort()"),
      ["invoke", "listen"],
    );
  });

  test("a second start hands over and leaves one window", async () => {
    const second = startApp();
    const { code } = await second.exited;
    assert.equal(code, 0);
    await sleep(300);
    assert.equal(windowsTitled("Vireo AI").length, 1);
  });
});

describe("the application process", () => {
  // Each test starts its own instance, so none may be left from before.
  before(() =>
    until(
      "no instance left",
      () => windowsTitled("Vireo AI").length === 0,
    ),
  );

  test("closing the main window ends it with code 0", async () => {
    const app = startApp();
    const id = await windowOf(app.child.pid);
    x("wmctrl", "-i", "-c", id);
    const { code, signal, stderr } = await app.exited;
    assert.deepEqual(
      { code, signal, stderr },
      { code: 0, signal: null, stderr: "" },
    );
  });

  test("draws its page with no graphics driver of its own, while its web process keeps one, and leaves the sound library for its first use", async () => {
    const app = startApp();
    try {
      const id = await windowOf(app.child.pid);
      // An undrawn window is one flat colour.
      await until("the page drawn in the window", () => coloursIn(geometry(id)) > 16);
      const loaded = (pid, library) => library.test(readFileSync(`/proc/${pid}/maps`, "utf8"));
      const driver = /libEGL_\w+\.so/;
      const webProcess = await until("the web process", () =>
        tree(app.child.pid).find((pid) => programOf(pid) === "WebKitWebProcess"),
      );
      assert.deepEqual(
        { app: loaded(app.child.pid, driver), web: loaded(webProcess, driver) },
        { app: false, web: true },
      );
      // The network libraries are not linked either, but they come soon, on a worker thread: the
      // page asks for an update check at start.
      assert.equal(loaded(app.child.pid, /libpulse/), false, "the sound library is loaded at start");
    } finally {
      app.child.kill("SIGTERM");
      await app.exited;
    }
  });

  test("a later start gives up on a frozen instance instead of hanging", async () => {
    const app = startApp();
    await windowOf(app.child.pid);
    app.child.kill("SIGSTOP");
    try {
      const started = Date.now();
      const { code, stderr } = await startApp().exited;
      assert.equal(code, 1);
      assert.match(stderr, /did not answer/);
      // The client waits 2 s for an answer; the rest is starting a process on a loaded machine,
      // and the 25 s of a blocked D-Bus uniqueness check would still fail it.
      assert.ok(Date.now() - started < 15000);
    } finally {
      app.child.kill("SIGCONT");
      app.child.kill("SIGTERM");
      await app.exited;
    }
  });
});
