// Drives the real application under the private X display of scripts/with-session:
// WebKitWebDriver for the pages, the X tools for what the window manager sees.
import { spawn, execFileSync } from "node:child_process";
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createServer } from "node:net";
import { setTimeout as sleep } from "node:timers/promises";

export const binary = process.env.VIREO_BINARY;
if (!binary) throw new Error("VIREO_BINARY must name the vireo-ai executable");

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

// Waits for a condition. The default bound is one only a hang reaches: a loaded two-core machine
// can take many seconds to start WebKit or to build a window.
export const HANG_MS = 60000;

export async function until(what, probe, timeoutMs = HANG_MS, intervalMs = 50) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(intervalMs);
  }
}

// Page storage is written after the render that shows a change, so a test that checks what was
// stored waits for that write: until the item is `written` (a test of the stored text). Returns
// the stored text.
export async function storedItem(session, key, written) {
  return until(`page storage ${key} to be written`, async () => {
    const raw = await session.run(
      "return localStorage.getItem(arguments[0])",
      key,
    );
    return written(raw) && raw;
  });
}

export function x(command, ...args) {
  return execFileSync(command, args, {
    encoding: "utf8",
    stdio: ["ignore", "pipe", "ignore"],
  });
}

// X window ids of top-level client windows whose title is exactly `title`.
// xdotool exits 1 in silence when nothing matches; a window destroyed while it looks through the
// tree makes it fail with an X error on stderr instead, and then the search is simply repeated.
export function windowsTitled(title) {
  for (let attempt = 1; ; attempt++) {
    try {
      return execFileSync(
        "xdotool",
        ["search", "--onlyvisible", "--name", `^${title}$`],
        {
          encoding: "utf8",
          stdio: ["ignore", "pipe", "pipe"],
        },
      )
        .split("\n")
        .filter(Boolean);
    } catch (error) {
      if (error.status === 1 && !error.stderr?.trim()) return [];
      if (attempt === 5) throw error;
    }
  }
}

// X window ids of visible top-level windows of the application (every title starts with its name).
export function appWindows() {
  return windowsTitled("Vireo AI.*");
}

export function windowPid(windowId) {
  return Number(x("xprop", "-id", windowId, "_NET_WM_PID").match(/= (\d+)/)[1]);
}

// True while the process exists and is not a zombie waiting to be reaped.
export function isRunning(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2)[0] !== "Z";
  } catch {
    return false;
  }
}

// The main window of one process, once it is mapped.
export function windowOf(pid, timeoutMs = HANG_MS) {
  return until(
    `the window of process ${pid}`,
    () => windowsTitled("Vireo AI").find((id) => windowPid(id) === pid),
    timeoutMs,
  );
}

export function geometry(windowId) {
  const info = x("xwininfo", "-id", windowId);
  const field = (name) =>
    Number(info.match(new RegExp(`${name}:\\s+(-?\\d+)`))[1]);
  return {
    x: field("Absolute upper-left X"),
    y: field("Absolute upper-left Y"),
    width: field("Width"),
    height: field("Height"),
  };
}

// The size of a JPEG data URL's picture and its colour at a point given as shares of its width
// and height (the middle unless told).
export function pictureFacts(url, at = [0.5, 0.5]) {
  const script = `
import base64, io, sys
from PIL import Image
image = Image.open(io.BytesIO(base64.b64decode(sys.stdin.read().split(",", 1)[1]))).convert("RGB")
x, y = (min(int(share * size), size - 1) for share, size in zip(map(float, sys.argv[1:3]), image.size))
print(image.width, image.height, *image.getpixel((x, y)))`;
  const [width, height, ...colour] = execFileSync(
    "/usr/bin/python3",
    ["-c", script, String(at[0]), String(at[1])],
    { input: url, encoding: "utf8" },
  )
    .trim()
    .split(" ")
    .map(Number);
  return { width, height, colour };
}

// Plays the user's web browser: xdg-open hands it every http(s) address. Returns a function that
// lists the addresses opened so far.
export function installCapturingBrowser() {
  const log = join(process.env.XDG_DATA_HOME, "opened-urls.txt");
  const script = join(process.env.XDG_DATA_HOME, "capture-browser.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);
  const applications = join(process.env.XDG_DATA_HOME, "applications");
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    join(applications, "vireo-test-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  mkdirSync(process.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(
    join(process.env.XDG_CONFIG_HOME, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=vireo-test-browser.desktop\nx-scheme-handler/https=vireo-test-browser.desktop\n",
  );
  return () =>
    existsSync(log)
      ? readFileSync(log, "utf8").split("\n").filter(Boolean)
      : [];
}

// A sentence spoken by espeak-ng into a WAV file; `remove()` deletes it.
export function makeSpeech(sentence) {
  const dir = mkdtempSync(join(tmpdir(), "vireo-speech-"));
  const file = join(dir, "speech.wav");
  execFileSync("espeak-ng", ["-v", "en", "-s", "160", "-w", file, sentence]);
  return { file, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// Plays a sound file on the session's default output, whose monitor the app records; resolves
// once it has been played.
export function playSound(file) {
  const player = spawn("paplay", [file], { stdio: "ignore" });
  return new Promise((resolve) => player.on("exit", resolve));
}

// Starts the application directly, outside WebDriver, and collects how it ends.
export function startApp(env = {}) {
  const child = spawn(binary, [], {
    env: { ...process.env, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) =>
    child.on("exit", (code, signal) => resolve({ code, signal, stderr })),
  );
  return { child, exited };
}

// Rests the real pointer on a hover action of a window (a button that fires after resting on it
// for its `--hover-delay`), then moves it off, so hover timers run on genuine X pointer events.
// A rest of at least the delay keeps the pointer there until the action has fired, however late
// the page hears the pointer. A shorter rest is one xdotool run, so that no overhead of the test
// lengthens it; it resolves to the rest as the page itself timed it.
export async function restOn(session, windowId, selector, ms) {
  x("xdotool", "mousemove", "5", "5");
  await sleep(100);
  const { centre, delay } = await session.run(
    `const button = document.querySelector(arguments[0]);
     const rest = (window.__rest = { entered: null, left: null });
     // Capturing, so these run before the button's own handlers.
     button.addEventListener('pointerenter', () => {
       rest.entered = performance.now();
       rest.left = null;
     }, true);
     button.addEventListener('pointerleave', () => {
       if (rest.entered !== null && rest.left === null) rest.left = performance.now();
     }, true);
     const r = button.getBoundingClientRect();
     return {
       centre: { x: r.x + r.width / 2, y: r.y + r.height / 2 },
       delay: Number(button.style.getPropertyValue('--hover-delay')),
     };`,
    selector,
  );
  if (!(delay > 0)) throw new Error(`${selector} is not a hover action`);
  const frame = geometry(windowId);
  const onButton = [
    "mousemove",
    String(Math.round(frame.x + centre.x)),
    String(Math.round(frame.y + centre.y)),
  ];
  if (ms < delay) {
    x(
      "xdotool",
      ...onButton,
      "sleep",
      String(ms / 1000),
      "mousemove",
      "5",
      "5",
    );
    const { entered, left } = await until(
      `the page to see the rest on ${selector}`,
      () => session.run("return window.__rest.left !== null && window.__rest"),
    );
    return left - entered;
  }
  x("xdotool", ...onButton);
  // Fired: the page saw the pointer rest for `ms` and the button has disarmed. An action that
  // hides the window may end the rest itself; one that ends the application takes the page along.
  await until(`the hover action ${selector}`, async () => {
    try {
      return await session.run(
        `const rest = window.__rest;
         return rest.entered !== null &&
           (rest.left ?? performance.now()) - rest.entered >= arguments[1] &&
           !document.querySelector(arguments[0])?.classList.contains('hover-arming');`,
        selector,
        ms,
      );
    } catch {
      return true;
    }
  });
  x("xdotool", "mousemove", "5", "5");
  return ms;
}

// A main window set up for an AI service on loopback (`service.endpoint()`), past the onboarding
// guide. `config` adds to or replaces fields of the stored configuration; `serviceKeys` are keys
// saved for services of their own ({ apiKey, endpoint }).
export async function configuredMain(
  service,
  { apiKey, systemPrompt = "", config = {}, serviceKeys = [] },
) {
  const session = await WebDriverSession.start();
  await until("the main window's rail", () =>
    session.run("return !!document.querySelector('.side-rail')"),
  );
  for (const key of [{ apiKey }, ...serviceKeys]) {
    const saved = await session.invoke("save_api_key", key);
    if (saved.ok !== null)
      throw new Error(`the key was not saved: ${JSON.stringify(saved)}`);
  }
  await session.run(
    `localStorage.setItem('vireo.api.config', arguments[0]);
     localStorage.setItem('vireo.onboarding.completed.v1', '1');
     window.__beforeReload = true;
     setTimeout(() => location.reload(), 0);
     return true;`,
    JSON.stringify({
      provider: "custom",
      endpoint: service.endpoint(),
      model: "text-model",
      visionModel: "vision-model",
      sttModel: "stt-model",
      lowLatency: false,
      systemPrompt,
      ...config,
    }),
  );
  // The old page answers too until the reload has begun: wait for the new one. A script that
  // meets the page while it goes is asked again.
  await until("the reloaded rail", () =>
    session
      .run(
        "return !window.__beforeReload && !!document.querySelector('.side-rail') && !document.querySelector('.onboarding-layer')",
      )
      .catch(() => false),
  );
  return session;
}

// The same, once the instance of an earlier test has gone and the service listens.
export async function freshConfiguredMain(service, options) {
  await until(
    "no instance left",
    () => windowsTitled("Vireo AI.*").length === 0,
  );
  await service.listening;
  return configuredMain(service, options);
}

// Opens a practice window from the home page and makes its page the one scripts run in; resolves
// to the window's X id.
export async function openPractice(session, launchLabel, title) {
  const mainHandle = await session.currentHandle();
  await session.clickButton("工作台");
  await session.clickButtonLeaving(launchLabel);
  const id = await until(
    `the window "${title}"`,
    () => windowsTitled(title)[0],
  );
  const handle = await until("the practice page", async () =>
    (await session.handles()).find((h) => h !== mainHandle),
  );
  await session.switchTo(handle);
  await until("the practice view", () =>
    session.run("return !!document.querySelector('.answer-content')"),
  );
  return id;
}

// Types into the practice window's question field and presses Enter, as the user does.
export function askTyped(session, question) {
  return session.run(
    `const field = document.querySelector('.question-input');
     field.value = arguments[0];
     field.dispatchEvent(new Event('input', { bubbles: true }));
     field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));`,
    question,
  );
}

// Counts the audio chunks the page hears from now on, in `window.__audioChunks`.
export function countAudioChunks(session) {
  return session.run(
    `window.__audioChunks = 0;
     window.vireo.listen('system-audio-chunk', () => window.__audioChunks++);
     return true;`,
  );
}

// The answer panel of a practice window: its text and its live state.
export function answerPanel(session) {
  return session.run(
    `return {
       answer: document.querySelector('.answer-content').textContent,
       state: document.querySelector('.live-label').textContent,
     };`,
  );
}

// Starts listening by `rest` (resting on "监听") and resolves once the first audio chunk has
// reached the page: a fresh monitor stream can take seconds to deliver, and speech played before
// it is lost.
export async function startListening(session, rest) {
  await countAudioChunks(session);
  await rest();
  let panel;
  try {
    await until(
      "listening",
      async () => (panel = await answerPanel(session)).state === "正在监听",
    );
  } catch (error) {
    // What the window shows instead, and what the app said, tell why.
    throw new Error(
      `${error.message}: the panel showed ${JSON.stringify(panel)}; the app's last words: ${session.stderrOf?.().slice(-1500)}`,
    );
  }
  await until("the first audio chunk", () =>
    session.run("return window.__audioChunks > 0"),
  );
}

// One heard question: `rest` starts listening in the practice window (the pointer's rest on
// "开始监听"); once the window listens and its capture delivers, `file` is played on the session's
// default output, and the panel is waited for until it shows `answer`.
export async function answerBySpeech(session, rest, file, answer) {
  await startListening(session, rest);
  await playSound(file);
  await until(
    "the answer to the utterance",
    async () => (await answerPanel(session)).answer === answer,
    2 * HANG_MS,
  );
}

export class WebDriverSession {
  // The driver starts the application; its standard error (the application's too) is collected
  // in `stderr`.
  static async start() {
    const port = await freePort();
    const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
      env: { ...process.env, VIREO_AUTOMATION: "1" },
      stdio: ["ignore", "ignore", "pipe"],
    });
    let stderr = "";
    driver.stderr.on("data", (chunk) => (stderr += chunk));
    // A start that fails must not leave the driver behind: it would keep the test file running.
    try {
      const base = `http://127.0.0.1:${port}`;
      await until("WebKitWebDriver", async () => {
        try {
          return (await fetch(`${base}/status`)).ok;
        } catch {
          return false;
        }
      });
      const started = Date.now();
      const session = new WebDriverSession(driver, base);
      const created = await session.request("POST", "/session", {
        capabilities: {
          alwaysMatch: { "webkitgtk:browserOptions": { binary, args: [] } },
        },
      });
      session.id = created.sessionId;
      // A command's script may wait on a slow machine; only a hang should reach the bound.
      await session.request("POST", `/session/${session.id}/timeouts`, {
        script: 2 * HANG_MS,
      });
      session.startedAt = started;
      session.stderrOf = () => stderr;
      // Windows come and go (a practice window replaces the main one): remember whose they are.
      const [main] = await until(
        "the main window",
        () => windowsTitled("Vireo AI").length && windowsTitled("Vireo AI"),
      );
      session.pid = windowPid(main);
      return session;
    } catch (error) {
      driver.kill();
      throw error;
    }
  }

  async handles() {
    return this.request("GET", `/session/${this.id}/window/handles`);
  }

  // Makes the page of the newest window the one that scripts run in.
  async switchToNewest() {
    const handles = await this.handles();
    await this.request("POST", `/session/${this.id}/window`, {
      handle: handles[handles.length - 1],
    });
    return handles[handles.length - 1];
  }

  async switchTo(handle) {
    await this.request("POST", `/session/${this.id}/window`, { handle });
  }

  async click(selector) {
    const id = await this.element(selector);
    await this.request("POST", `/session/${this.id}/element/${id}/click`, {});
  }

  async element(selector) {
    const element = await this.request("POST", `/session/${this.id}/element`, {
      using: "css selector",
      value: selector,
    });
    return Object.values(element)[0];
  }

  // Types into a field as a user would (for a file input: the path of the file to choose).
  async type(selector, text, { clear = true } = {}) {
    const id = await this.element(selector);
    if (clear)
      await this.request("POST", `/session/${this.id}/element/${id}/clear`, {});
    await this.request("POST", `/session/${this.id}/element/${id}/value`, {
      text,
    });
  }

  // Clicks the button whose text, trimmed, is `label`. A page of the main window that loads its
  // code on the first visit is there when this returns.
  async clickButton(label) {
    await this.run(
      `const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0]);
       if (!button) throw new Error('no button ' + arguments[0]);
       button.click();`,
      label,
    );
    await until(`the page opened by "${label}"`, async () => {
      try {
        return await this.run(
          `return !document.querySelector('.page-loading[aria-busy="true"]');`,
        );
      } catch {
        return true; // the click took this page away (a practice window replaced it)
      }
    });
  }

  // The same for a button whose action takes this page away (a practice window replacing the
  // main one): the page may be gone before the driver hears back from the click.
  async clickButtonLeaving(label) {
    const find = `const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0]);
       if (!button) throw new Error('no button ' + arguments[0]);`;
    await this.run(`${find} return true;`, label);
    await this.run(`${find} button.click(); return true;`, label).catch(
      () => {},
    );
  }

  async currentHandle() {
    return this.request("GET", `/session/${this.id}/window`);
  }

  // Sends a command without waiting for its answer, for commands that remove the calling window:
  // the window may be gone before the driver hears back from the script that sent it.
  async send(command, args = {}) {
    await this.run(
      "if (!window.vireo) throw new Error('no bridge'); return true",
    );
    await this.run(
      "window.vireo.invoke(arguments[0], arguments[1]).catch(() => {}); return true",
      command,
      args,
    ).catch(() => {});
  }

  constructor(driver, base) {
    this.driver = driver;
    this.base = base;
  }

  async request(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(3 * HANG_MS),
    });
    const json = await response.json();
    if (!response.ok)
      throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  run(script, ...args) {
    return this.request("POST", `/session/${this.id}/execute/sync`, {
      script,
      args,
    });
  }

  // Calls a backend command through the page's own bridge; resolves to {ok} or {error}.
  invoke(command, args = {}) {
    return this.request("POST", `/session/${this.id}/execute/async`, {
      script: `const [command, args, done] = arguments;
        window.vireo.invoke(command, args).then((ok) => done({ ok }), (error) => done({ error, type: typeof error }));`,
      args: [command, args],
    });
  }

  // Ends the session and the application it started, and waits until both are gone, so that the
  // next start is not handed over to an instance on its way out.
  async stop() {
    const pids = [...new Set([this.pid, ...appWindows().map(windowPid)])];
    try {
      await this.request("DELETE", `/session/${this.id}`);
    } catch {
      // The application may already have ended with its window.
    }
    this.driver.kill();
    for (const pid of pids) {
      try {
        process.kill(pid, "SIGTERM");
      } catch {
        // already gone
      }
    }
    await until("the application to end", () =>
      pids.every((pid) => !isRunning(pid)),
    );
  }
}
