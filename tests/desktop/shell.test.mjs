import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, test as plainTest } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { WebDriverSession, installCapturingBrowser, until, windowsTitled } from "./harness.mjs";

const test = (name, fn) => plainTest(name, { timeout: 120000 }, fn);

const storedKey = () => {
  try {
    return execFileSync("secret-tool", ["lookup", "service", "VireoAI", "account", "openai-compatible"], {
      encoding: "utf8",
    });
  } catch {
    return "";
  }
};

// Every file under `dir` whose bytes contain `needle`.
function filesContaining(dir, needle) {
  const found = [];
  if (!existsSync(dir)) return found;
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    const info = statSync(path, { throwIfNoEntry: false });
    if (!info) continue;
    if (info.isDirectory()) found.push(...filesContaining(path, needle));
    else if (info.isFile() && readFileSync(path).includes(needle)) found.push(path);
  }
  return found;
}

describe("the shell's boundaries", () => {
  let session;
  let server;
  const reports = [];
  let served = 0;
  let opened;

  before(
    async () => {
      server = createServer((request, response) => {
        if (request.url.startsWith("/report")) {
          reports.push(decodeURIComponent(request.url.slice("/report?".length)));
          response.end();
          return;
        }
        served++;
        response.setHeader("content-type", "text/html");
        response.end(`<script>
          const report = (what) => fetch("/report?" + encodeURIComponent(what));
          report("vireo:" + typeof window.vireo + " handler:" + typeof window.webkit?.messageHandlers?.vireo);
          parent.postMessage({ vireoBridge: "invoke", id: 1, message: JSON.stringify({
            command: "save_api_key", args: { apiKey: "sk-from-another-origin" } }) }, "*");
        </script>`);
      });
      await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
      opened = installCapturingBrowser();
      session = await WebDriverSession.start();
      await until("the page script", () => session.run("return document.documentElement.dataset.view"));
    },
    { timeout: 120000 },
  );
  after(async () => {
    await session?.stop();
    server?.close();
  });

  test("a frame from another origin cannot reach a command", async () => {
    assert.deepEqual(await session.invoke("save_api_key", { apiKey: "sk-owner-key-0001" }), { ok: null });
    const { port } = server.address();
    await session.run(
      `const frame = document.createElement("iframe");
       frame.src = arguments[0];
       document.body.append(frame);
       return true`,
      `http://127.0.0.1:${port}/frame.html`,
    );
    await sleep(1500);
    // Either the frame never loads, or it loads without the bridge and its messages are ignored.
    for (const report of reports) assert.equal(report, "vireo:undefined handler:undefined");
    assert.deepEqual(opened(), [], "a frame nobody clicked must not open the browser");
    assert.equal(storedKey(), "sk-owner-key-0001");
    assert.equal(await session.run("return document.documentElement.dataset.view"), "main");
    console.log(`# the frame was ${served ? "loaded without the bridge" : "refused"}`);
  });

  test("an inline script put into the page does not run, and the page keeps working", async () => {
    await session.run(
      `window.__violations = [];
       document.addEventListener("securitypolicyviolation", (event) =>
         window.__violations.push(event.violatedDirective));
       const script = document.createElement("script");
       script.textContent = "window.__inlineRan = true";
       document.head.append(script);
       const image = document.createElement("img");
       image.setAttribute("onerror", "window.__handlerRan = true");
       image.src = "missing.png";
       document.body.append(image);
       return true`,
    );
    await until("the refusals", () =>
      session.run("return window.__violations.length >= 2 && window.__violations"),
    );
    assert.equal(await session.run("return window.__inlineRan === true || window.__handlerRan === true"), false);
    assert.ok((await session.run("return window.__violations")).every((d) => d.startsWith("script-src")));
    assert.equal(typeof (await session.invoke("api_key_present")).ok, "boolean");
    assert.equal(await session.run("return document.documentElement.dataset.view"), "main");
  });

  test("the API key is kept out of page storage, the web data directory and the logs", async () => {
    const canary = "sk-canary-5b8e1f0c9d";
    assert.deepEqual(await session.invoke("save_api_key", { apiKey: ` ${canary} ` }), { ok: null });
    assert.equal(storedKey(), canary);
    const pageStorage = await session.run(
      "return JSON.stringify(Object.entries(localStorage)) + JSON.stringify(Object.entries(sessionStorage))",
    );
    assert.ok(!pageStorage.includes(canary));
    await sleep(500);
    for (const dir of [process.env.XDG_DATA_HOME, process.env.XDG_CACHE_HOME, process.env.XDG_CONFIG_HOME])
      assert.deepEqual(filesContaining(dir, canary), [], `the key was written under ${dir}`);
    assert.ok(!session.stderrOf().includes(canary));
  });

  test("web addresses the user clicks open in the browser, never in the application", async () => {
    await session.run('location.href = "https://example.org/unasked"; return true');
    await session.run(
      `for (const [id, target] of [["same", ""], ["blank", "_blank"]]) {
         const link = document.createElement("a");
         link.id = id; link.href = "https://example.org/" + id; link.target = target;
         link.textContent = id; link.style = "position:fixed;left:10px;z-index:99999;top:" + (id === "same" ? 10 : 40) + "px";
         document.body.append(link);
       }
       return true`,
    );
    await session.click("#same");
    await session.click("#blank");
    await until("the browser to be asked twice", () => opened().length === 2);
    assert.deepEqual(opened().sort(), ["https://example.org/blank", "https://example.org/same"]);
    assert.equal(await session.run("return location.href"), "vireo://app/index.html");
    assert.equal((await session.handles()).length, 1);
  });

  // Last: the driver gives up its session when the page it drives dies.
  test("a crashed page is loaded again in the same window", async () => {
    const [window] = windowsTitled("Vireo AI");
    const webProcesses = () =>
      execFileSync("ps", ["-o", "pid=,args=", "--ppid", String(session.pid)], { encoding: "utf8" })
        .split("\n")
        .filter((line) => line.includes("WebKitWebProcess"))
        .map((line) => Number(line.trim().split(" ")[0]));
    const crashed = webProcesses();
    assert.equal(crashed.length, 1);
    process.kill(crashed[0], "SIGKILL");
    // A view starts a web process only to load a page: a new one means the page is loading again.
    const [reloaded] = await until("a new web process", () => {
      const now = webProcesses().filter((pid) => !crashed.includes(pid));
      return now.length && now;
    });
    assert.ok(reloaded);
    await sleep(500);
    assert.deepEqual(windowsTitled("Vireo AI"), [window]);
    process.kill(session.pid, 0);
  });
});
