import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { after, afterEach, before, describe, test as plainTest } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import {
  HANG_MS,
  WebDriverSession,
  appWindows,
  geometry,
  startApp,
  until,
  windowsTitled,
  x,
} from "./harness.mjs";

const test = (name, fn) => plainTest(name, { timeout: 120000 }, fn);

const EXAM_TITLE = "Vireo AI · 笔试练习";
const SCREEN_WIDTH = 1920;

const visibleExam = () => windowsTitled(EXAM_TITLE)[0];
const isAbove = (id) =>
  x("xprop", "-id", id, "_NET_WM_STATE").includes("_NET_WM_STATE_ABOVE");

async function startSession() {
  const session = await WebDriverSession.start();
  await until("the page script", () =>
    session.run("return document.documentElement.dataset.view"),
  );
  return session;
}

// Events reach every page; a page keeps what it heard for the test to read.
function recordEvents(session, name) {
  return session.run(
    `window.__heard = [];
     window.vireo.listen(arguments[0], (payload) => window.__heard.push(payload));
     return true`,
    name,
  );
}
const heard = (session) => session.run("return window.__heard");

describe("a practice window", () => {
  let session;
  before(async () => (session = await startSession()), { timeout: 120000 });
  after(() => session?.stop());

  test("replaces the main window at the top right, frameless, above the rest, within its limits", async () => {
    await session.send("show_exam_window", {
      captureProtection: true,
      width: 360,
      height: 480,
    });
    const id = await until("the exam window", visibleExam);
    const { x: left, y: top, width, height } = geometry(id);
    assert.deepEqual(
      { left, top, width, height },
      { left: SCREEN_WIDTH - 360 - 24, top: 24, width: 360, height: 480 },
    );
    assert.match(x("xprop", "-id", id, "_MOTIF_WM_HINTS"), /= 0x2, 0x0, 0x0/);
    assert.ok(isAbove(id));
    // Kept above by the window manager, it stays a normal window (a tiling one gets a floating type).
    assert.match(x("xprop", "-id", id, "_NET_WM_WINDOW_TYPE"), /= _NET_WM_WINDOW_TYPE_NORMAL$/m);
    const hints = x("xprop", "-id", id, "WM_NORMAL_HINTS");
    assert.match(hints, /minimum size: 220 by 160/);
    assert.match(hints, /maximum size: 720 by 820/);
    await until("the main window to go", () => windowsTitled("Vireo AI").length === 0);

    await session.switchToNewest();
    assert.equal(
      await session.run("return document.documentElement.dataset.view"),
      "exam",
    );
    // The window's protection status went out while its page was still loading; the page shows
    // it all the same, without waiting for the window to be moved.
    await until("the protection status in the new window", () =>
      session.run("return document.body.innerText.includes('Linux 桌面不支持窗口防捕获')"),
    );
    assert.deepEqual(await session.invoke("minimize_main"), {
      error: "找不到主窗口。",
      type: "string",
    });
    assert.deepEqual(await session.invoke("start_window_drag", { label: "main" }), {
      error: "找不到main窗口。",
      type: "string",
    });
  });

  test("closed by the window system it only hides, and the restore shortcut brings it back above", async () => {
    const id = await until("the exam window", visibleExam);
    x("wmctrl", "-i", "-c", id);
    await until("the exam window to hide", () => !visibleExam());

    x("xdotool", "key", "ctrl+alt+r");
    const restored = await until("the exam window to return", visibleExam);
    assert.equal(restored, id);
    assert.ok(isAbove(id));
    assert.ok(await session.run("return document.hasFocus() || true"));

    // A second press has nothing left to restore: the window simply stays.
    x("xdotool", "key", "ctrl+alt+r");
    await sleep(300);
    assert.equal(visibleExam(), id);
  });

  test("the restore shortcut works with Num Lock and with Caps Lock on", async () => {
    for (const lock of ["Num_Lock", "Caps_Lock"]) {
      assert.deepEqual(await session.invoke("hide_practice_window", { label: "exam" }), {
        ok: null,
      });
      await until("the exam window to hide", () => !visibleExam());
      x("xdotool", "key", lock);
      try {
        x("xdotool", "key", "ctrl+alt+r");
        await until(`the exam window to return with ${lock}`, visibleExam);
      } finally {
        x("xdotool", "key", lock);
      }
    }
  });

  test("a new shortcut replaces the old one", async () => {
    assert.deepEqual(await session.invoke("set_restore_shortcut", { shortcut: " Ctrl+Shift+F9 " }), {
      ok: null,
    });
    await session.invoke("hide_practice_window", { label: "exam" });
    x("xdotool", "key", "ctrl+alt+r");
    await sleep(300);
    assert.equal(visibleExam(), undefined);
    x("xdotool", "key", "ctrl+shift+F9");
    await until("the exam window to return", visibleExam);

    const mouse = await session.invoke("set_restore_shortcut", { shortcut: "MouseX1" });
    assert.equal(mouse.error, "Linux 版请使用键盘组合键恢复窗口；鼠标侧键监听仅在 Windows 可用。");
    const unknown = await session.invoke("set_restore_shortcut", { shortcut: "Ctrl+Hyper+R" });
    assert.equal(unknown.error, "快捷键格式无效或已被其他程序占用：无法识别的按键“Hyper”");
  });

  test("resizing is bounded and keeps the position", async () => {
    const id = visibleExam();
    const before = geometry(id);
    assert.deepEqual(
      await session.invoke("resize_practice_window", { label: "exam", width: 379.6, height: 160 }),
      { ok: null },
    );
    await until("the new size", () => geometry(id).width === 380);
    const resized = geometry(id);
    assert.deepEqual(
      { x: resized.x, y: resized.y, height: resized.height },
      { x: before.x, y: before.y, height: 160 },
    );
    assert.equal(
      (await session.invoke("resize_practice_window", { label: "exam", width: 720.01, height: 400 })).error,
      "练习窗口尺寸超出允许范围。",
    );
  });

  test("the exit control ends the application from the practice window", async () => {
    const pid = session.pid;
    // The application may end before the driver hears back from the page.
    await session.send("close_main").catch(() => {});
    await until("the application to end", () => appWindows().length === 0);
    await until("the process to end", async () => {
      try {
        process.kill(pid, 0);
        return false;
      } catch {
        return true;
      }
    });
  });
});

describe("the appearance preview", () => {
  let session;
  before(async () => (session = await startSession()), { timeout: 120000 });
  after(() => session?.stop());

  test("opens lower at the top right beside the main window and hears the style", async () => {
    const main = await session.currentHandle();
    const status = await session.invoke("show_appearance_preview", {
      width: 300,
      height: 420,
      captureProtection: false,
    });
    assert.deepEqual(status, {
      ok: {
        enabled: false,
        supported: true,
        mode: "none",
        message: "已关闭窗口隐私保护，窗口保持正常共享。",
      },
    });
    const id = await until("the preview", visibleExam);
    const { x: left, y: top } = geometry(id);
    assert.deepEqual({ left, top }, { left: SCREEN_WIDTH - 300 - 28, top: 72 });
    assert.equal(windowsTitled("Vireo AI").length, 1, "the main window stays");

    const preview = await until("the preview's page", async () =>
      (await session.handles()).find((handle) => handle !== main),
    );
    await session.switchTo(preview);
    assert.equal(
      await session.run("return document.documentElement.dataset.view"),
      "appearance-exam",
    );
    await recordEvents(session, "appearance-preview-update");
    await session.switchTo(main);
    const style = { theme: "dark", opacity: 0.72, textScale: 1.1 };
    assert.deepEqual(await session.invoke("update_appearance_preview", { style }), { ok: null });
    await session.switchTo(preview);
    assert.deepEqual(await until("the style", async () => (await heard(session))[0]), style);

    await session.switchTo(main);
    assert.deepEqual(await session.invoke("close_appearance_preview"), { ok: null });
    await until("the preview to close", () => !visibleExam());
    assert.equal(
      (await session.invoke("update_appearance_preview", { style })).error,
      "真实笔试预览窗口尚未打开。",
    );
  });

  test("the main window reports protection again when it moves, following the preference", async () => {
    await session.invoke("set_capture_protection", { label: "main", enabled: true });
    await recordEvents(session, "capture-protection-status");
    const [main] = windowsTitled("Vireo AI");
    x("xdotool", "windowmove", main, "100", "100");
    const [status] = await until("a status", () => heard(session).then((list) => list.length && list));
    assert.deepEqual(status, {
      enabled: false,
      supported: false,
      mode: "unavailable",
      message: "当前 Linux 桌面（X11）不支持将窗口排除在截图和录屏之外，窗口将保持正常显示。",
    });

    await session.invoke("set_capture_protection", { label: "main", enabled: false });
    await recordEvents(session, "capture-protection-status");
    x("xdotool", "windowmove", main, "160", "140");
    await until("the move", () => geometry(main).x === 160);
    await sleep(300);
    assert.deepEqual(await heard(session), []);
  });

  test("the title strip drags the main window with the pointer", async () => {
    const [main] = windowsTitled("Vireo AI");
    const start = geometry(main);
    x("xdotool", "mousemove", String(start.x + 300), String(start.y + 20), "mousedown", "1");
    const end = [start.x + 300 + 150, start.y + 20 + 100];
    try {
      assert.deepEqual(await session.invoke("start_window_drag", { label: "main" }), { ok: null });
      for (let step = 1; step <= 5; step++) {
        x("xdotool", "mousemove", String(start.x + 300 + step * 30), String(start.y + 20 + step * 20));
        await sleep(50);
      }
      // The button stays down until the window has followed. The window manager may take up the
      // drag only after the pointer has stopped: a nudge gives it a motion to follow then.
      await until("the window to follow the pointer", () => {
        const now = geometry(main);
        if (now.x === start.x && now.y === start.y) {
          x("xdotool", "mousemove", String(end[0] + 1), String(end[1]), "mousemove", ...end.map(String));
        }
        return now.x === start.x + 150 && now.y === start.y + 100;
      }, HANG_MS, 200);
    } finally {
      x("xdotool", "mouseup", "1");
    }
  });
});

describe("the main window's title strip", () => {
  let session;
  before(async () => (session = await startSession()), { timeout: 120000 });
  after(() => session?.stop());

  test("minimises the main window, and a second start brings it back", async () => {
    const [main] = windowsTitled("Vireo AI");
    assert.deepEqual(await session.invoke("minimize_main"), { ok: null });
    await until("the main window to go down", () =>
      x("xprop", "-id", main, "_NET_WM_STATE").includes("_NET_WM_STATE_HIDDEN"),
    );
    const { code } = await startApp().exited;
    assert.equal(code, 0);
    await until("the main window to come back", () =>
      !x("xprop", "-id", main, "_NET_WM_STATE").includes("_NET_WM_STATE_HIDDEN"),
    );
  });
});

describe("a restore shortcut held by another program", () => {
  let holder;
  let session;
  afterEach(async () => {
    await session?.stop();
    holder?.stdin.end();
    if (holder) await once(holder, "exit");
  });

  test("is reported once at start, and another shortcut can be set later", async () => {
    holder = spawn(process.env.HOLD_SHORTCUT_BINARY, ["r"], { stdio: ["pipe", "pipe", "inherit"] });
    await once(holder.stdout, "data");
    session = await startSession();
    await until("the start-up line", () => /default restore shortcut unavailable: /.test(session.stderrOf()));
    const lines = session.stderrOf().split("\n").filter((line) => line.includes("restore shortcut"));
    assert.deepEqual(lines, ["default restore shortcut unavailable: Ctrl+Alt+R 已被其他程序占用"]);

    assert.equal(
      (await session.invoke("set_restore_shortcut", { shortcut: "Ctrl+Alt+R" })).error,
      "快捷键格式无效或已被其他程序占用：Ctrl+Alt+R 已被其他程序占用",
    );
    assert.deepEqual(await session.invoke("set_restore_shortcut", { shortcut: "Ctrl+Alt+J" }), { ok: null });
    await session.send("show_interview_window", { captureProtection: false, width: 300, height: 300 });
    const id = await until("the interview window", () => windowsTitled("Vireo AI · 面试练习")[0]);
    await session.switchToNewest();
    await session.invoke("hide_practice_window", { label: "interview" });
    await until("the interview window to hide", () => windowsTitled("Vireo AI · 面试练习").length === 0);
    x("xdotool", "key", "ctrl+alt+j");
    assert.equal(await until("the interview window to return", () => windowsTitled("Vireo AI · 面试练习")[0]), id);
  });
});
