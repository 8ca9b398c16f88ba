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

export async function until(what, probe, timeoutMs = 10000, intervalMs = 50) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(intervalMs);
  }
}

export function x(command, ...args) {
  return execFileSync(command, args, {
    encoding: "utf8",
    stdio: ["ignore", "pipe", "ignore"],
  });
}

// X window ids of top-level client windows whose title is exactly `title`.
export function windowsTitled(title) {
  try {
    return x("xdotool", "search", "--onlyvisible", "--name", `^${title}$`)
      .split("\n")
      .filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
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
export function windowOf(pid, timeoutMs = 15000) {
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

// Rests the real pointer on an element of a window for `ms` milliseconds, then moves it off, so
// hover timers run on genuine X pointer events.
export async function restOn(session, windowId, selector, ms) {
  x("xdotool", "mousemove", "5", "5");
  await sleep(100);
  const centre = await session.run(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`,
    selector,
  );
  const frame = geometry(windowId);
  x(
    "xdotool",
    "mousemove",
    String(Math.round(frame.x + centre.x)),
    String(Math.round(frame.y + centre.y)),
  );
  await sleep(ms);
  x("xdotool", "mousemove", "5", "5");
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
    session.startedAt = started;
    session.stderrOf = () => stderr;
    // Windows come and go (a practice window replaces the main one): remember whose they are.
    const [main] = await until(
      "the main window",
      () => windowsTitled("Vireo AI").length && windowsTitled("Vireo AI"),
    );
    session.pid = windowPid(main);
    return session;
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

  // Clicks the button whose text, trimmed, is `label`.
  clickButton(label) {
    return this.run(
      `const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0]);
       if (!button) throw new Error('no button ' + arguments[0]);
       button.click();`,
      label,
    );
  }

  async currentHandle() {
    return this.request("GET", `/session/${this.id}/window`);
  }

  // Sends a command without waiting for its answer, for commands that remove the calling window.
  send(command, args = {}) {
    return this.run(
      "window.vireo.invoke(arguments[0], arguments[1]).catch(() => {}); return true",
      command,
      args,
    );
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
      signal: AbortSignal.timeout(30000),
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
    await until(
      "the application to end",
      () => pids.every((pid) => !isRunning(pid)),
      10000,
    );
  }
}
