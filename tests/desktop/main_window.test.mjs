import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { after, before, describe, test as plainTest } from "node:test";

import { WebDriverSession, until, windowsTitled } from "./harness.mjs";

const test = (name, fn) => plainTest(name, { timeout: 180000 }, fn);

// Reads the page through the driver; the script is the body of a function.
const text = (session, selector) =>
  session.run(
    "return document.querySelector(arguments[0])?.textContent ?? null",
    selector,
  );

const railState = (session) => text(session, ".api-state strong");

async function startMain() {
  const session = await WebDriverSession.start();
  await until("the main window's rail", () =>
    session.run("return !!document.querySelector('.side-rail')"),
  );
  return session;
}

describe("the main window's start-up and settings", () => {
  before(async () => {
    await until(
      "no instance left",
      () => windowsTitled("Vireo AI").length === 0,
    );
    // Start without a stored key, whatever an earlier test saved.
    // secret-tool exits 1 when there was nothing to clear.
    for (const service of ["VireoAI", "OstraLocal"]) {
      spawnSync("secret-tool", [
        "clear",
        "service",
        service,
        "account",
        "openai-compatible",
      ]);
    }
  });

  let session;
  after(() => session?.stop());

  test("start-up probes the key and registers the restore shortcut; a key saved in settings is ready after a restart", async () => {
    session = await startMain();
    // The default, public service, whatever an earlier test stored: a service on loopback would
    // be ready without any key.
    await session.run(
      `localStorage.removeItem('vireo.api.config');
       window.__beforeReload = true;
       setTimeout(() => location.reload(), 0);
       return true;`,
    );
    await until("the reloaded rail", () =>
      session
        .run(
          "return !window.__beforeReload && !!document.querySelector('.side-rail')",
        )
        .catch(() => false),
    );
    assert.equal(await railState(session), "等待配置 API");

    await session.clickButton("API 设置");
    // The badge leaves "正在注册" only when the start-up registration answered;
    // it must say what the backend says about the same shortcut.
    const badge = await until("the shortcut registration", async () => {
      const label = await text(
        session,
        ".shortcut-settings-card .status-badge",
      );
      return label !== "正在注册" && label;
    });
    const direct = await session.invoke("set_restore_shortcut", {
      shortcut: "Ctrl+Alt+R",
    });
    assert.equal(
      badge,
      "ok" in direct ? "已启用" : `注册失败：${direct.error}`,
    );

    await session.run(
      `const input = document.querySelector('input[type="password"]');
       input.value = '  sk-main-window-5678  ';
       input.dispatchEvent(new Event('input', { bubbles: true }));`,
    );
    await session.clickButton("保存配置");
    await until(
      "the save",
      async () =>
        (await text(session, ".inline-notice")) === "配置已保存到本机",
    );
    assert.equal(await railState(session), "API 已就绪");
    assert.equal(
      await session.run(
        "return Object.values(localStorage).some((value) => value.includes('sk-main-window'))",
      ),
      false,
    );

    await session.stop();
    session = await startMain();
    await until(
      "the key probe",
      async () => (await railState(session)) === "API 已就绪",
    );
  });
});
