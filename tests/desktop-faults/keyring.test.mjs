// The Secret Service going away while the application runs: the key commands report it within
// their bound, the rest of the application carries on, and once the service is back the key is
// still there. Runs in a session without a keyring of its own, so that this test can stop and
// start the daemon with a password it knows.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { performance } from "node:perf_hooks";

import { HANG_MS, WebDriverSession, until, x } from "../desktop/harness.mjs";

const password = "fault-test-password";

function startKeyring() {
  const output = execFileSync("gnome-keyring-daemon", ["--unlock", "--components=secrets"], {
    input: password,
    encoding: "utf8",
  });
  for (const line of output.split("\n")) {
    const match = line.match(/^([A-Z_]+)=(.*)$/);
    if (match) process.env[match[1]] = match[2];
  }
  return until("the Secret Service", () => keyringPid() !== null);
}

function keyringPid() {
  try {
    const reply = execFileSync(
      "dbus-send",
      ["--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:org.freedesktop.secrets"],
      { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] },
    );
    return Number(reply.match(/uint32 (\d+)/)[1]);
  } catch {
    return null;
  }
}

describe("the Secret Service disappears mid-run", () => {
  let session;
  before(
    async () => {
      await startKeyring();
      session = await WebDriverSession.start();
      await until("the page script", () => session.run("return document.documentElement.dataset.view"));
    },
    { timeout: 120000 },
  );
  after(async () => {
    await session?.stop();
    const pid = keyringPid();
    if (pid) process.kill(pid, "SIGTERM");
  });

  test("the key commands fail in time, the app stays usable, and the key survives", { timeout: 240000 }, async () => {
    assert.deepEqual(await session.invoke("save_api_key", { apiKey: "sk-survives-the-fault" }), { ok: null });
    process.kill(keyringPid(), "SIGKILL");
    await until("the service to be gone", () => keyringPid() === null);

    // Each call gives up after 4 s; the bound leaves room for a loaded machine and stays well
    // short of the 25 s a call without its own deadline would wait for D-Bus.
    const timed = async (call) => {
      const started = performance.now();
      const outcome = await call();
      const took = performance.now() - started;
      assert.ok(took < 15000, `the call took ${Math.round(took)} ms`);
      return outcome;
    };
    const present = await timed(() => session.invoke("api_key_present"));
    const save = await timed(() => session.invoke("save_api_key", { apiKey: "sk-written-while-gone" }));
    assert.equal(present.type, "string");
    assert.match(present.error, /^无法(访问系统安全凭据存储|读取 API Key 状态)：/);
    assert.match(save.error, /^无法(访问系统安全凭据存储|保存 API Key)：/);
    // Everything else still answers.
    assert.equal(
      (await session.invoke("update_appearance_preview", { style: {} })).error,
      "真实笔试预览窗口尚未打开。",
    );

    await startKeyring();
    await until("the key to be readable again", async () => (await session.invoke("api_key_present")).ok === true, HANG_MS, 250);
    const stored = execFileSync("secret-tool", ["lookup", "service", "VireoAI", "account", "openai-compatible"], {
      encoding: "utf8",
    });
    assert.equal(stored, "sk-survives-the-fault");
  });
});

// A keyring locked behind the person's back (automatic login leaves the login keyring locked):
// the start-up probe only reports it; saving the key asks through the desktop's own prompt,
// which the person answers or dismisses.
describe("a locked keyring", () => {
  let session;
  const login = "/org/freedesktop/secrets/collection/login";
  const lockLogin = () =>
    execFileSync("gdbus", ["call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
      "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock", `['${login}']`]);
  const loginLocked = () =>
    execFileSync("gdbus", ["call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", login,
      "--method", "org.freedesktop.DBus.Properties.Get", "org.freedesktop.Secret.Collection", "Locked"],
    { encoding: "utf8" }).includes("true");
  // The keyring's prompter is started by the bus, which must know the display to show it on.
  const prompter = () => {
    try {
      return execFileSync("xdotool", ["search", "--onlyvisible", "--class", "gcr-prompter"], {
        encoding: "utf8",
        stdio: ["ignore", "pipe", "ignore"],
      }).trim().split("\n").filter(Boolean).at(-1);
    } catch {
      return undefined;
    }
  };
  const saveInPage = (apiKey) =>
    session.run(
      `window.__saved = undefined;
       window.vireo.invoke("save_api_key", { apiKey: arguments[0] }).then(
         (ok) => (window.__saved = { ok }), (error) => (window.__saved = { error }));
       return true`,
      apiKey,
    );
  const saved = () => until("the save to end", () => session.run("return window.__saved"), 3 * HANG_MS);

  before(
    async () => {
      execFileSync("dbus-update-activation-environment", ["DISPLAY"]);
      await startKeyring();
      session = await WebDriverSession.start();
      await until("the page script", () => session.run("return document.documentElement.dataset.view"));
    },
    { timeout: 120000 },
  );
  after(async () => {
    await session?.stop();
    const pid = keyringPid();
    if (pid) process.kill(pid, "SIGTERM");
  });

  test("the probe reports it, and saving unlocks it through the prompt", { timeout: 300000 }, async () => {
    lockLogin();
    assert.ok(loginLocked());
    assert.deepEqual(await session.invoke("api_key_present"), {
      error: "无法读取 API Key 状态：系统钥匙环已锁定。保存 API Key、测试连接或提问时会请求解锁。",
      type: "string",
    });
    assert.ok(loginLocked(), "the probe left the keyring locked");

    await saveInPage("sk-after-unlocking");
    const dialog = await until("the unlock prompt", prompter, HANG_MS, 250);
    x("xdotool", "windowactivate", "--sync", dialog);
    x("xdotool", "type", "--delay", "20", password);
    x("xdotool", "key", "Return");
    assert.deepEqual(await saved(), { ok: null });
    assert.equal(loginLocked(), false);
    const stored = execFileSync("secret-tool", ["lookup", "service", "VireoAI", "account", "openai-compatible"], {
      encoding: "utf8",
    });
    assert.equal(stored, "sk-after-unlocking");
  });

  test("a dismissed prompt says so, and the keyring stays locked", { timeout: 300000 }, async () => {
    lockLogin();
    await saveInPage("sk-never-saved-0");
    const dialog = await until("the unlock prompt", prompter, HANG_MS, 250);
    x("xdotool", "windowactivate", "--sync", dialog);
    x("xdotool", "key", "Escape");
    assert.deepEqual(await saved(), {
      error: "无法保存 API Key：系统钥匙环已锁定，解锁已取消。请重试，并在弹出的窗口中输入钥匙环密码。",
    });
    assert.ok(loginLocked());
  });
});
