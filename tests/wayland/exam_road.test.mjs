// The exam road of the real app on a Wayland desktop: the question is on the screen in a native
// Wayland window, the app's windows live on XWayland, the real pointer rests on "查题", and the
// picture reaches the AI service through the desktop's screenshot portal. The same road runs on
// X11 too (scripts/with-session --display), to compare the two.
import assert from "node:assert/strict";
import { existsSync, readdirSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import {
  configuredMain,
  geometry,
  openPractice,
  startApp,
  until,
  windowsTitled,
  x,
} from "../desktop/harness.mjs";
import {
  jpegFacts,
  KEY_CODES,
  onGnome,
  onKde,
  onWayland,
  realPointer,
  restOn,
  screenSize,
  showPicture,
  storeScreenshotPermission,
  untilOwnFrame,
  waylandDesktop,
} from "./wayland_tools.mjs";

const EXAM_TITLE = "Vireo AI · 笔试练习";
const BUTTON = '[aria-label="查题，悬停 1.2 秒执行"]';
const REST_MS = 1200;
const REFUSED = "截图权限被拒绝。请在系统设置中允许本应用截图后重试。";

// What each desktop lets the app do: GNOME and KDE keep a window above others, sway does not; KDE
// offers a shortcut service, which binds the restore shortcut for us (GNOME has one from 48 on),
// X11 grabs keys for everyone.
const TRAITS = {
  x11: { windowSystem: "x11", keepAbove: true, restoreShortcut: "global" },
  sway: {
    windowSystem: "wayland",
    keepAbove: false,
    restoreShortcut: "focused",
  },
  GNOME: {
    windowSystem: "wayland",
    keepAbove: true,
    restoreShortcut: "focused",
  },
  KDE: {
    windowSystem: "wayland",
    keepAbove: true,
    restoreShortcut: "desktop",
  },
};
// Desktops that put a window where it asks to be: the practice window's top-right corner, 24
// pixels in from the screen's edges.
const HONOURS_PLACEMENT = { x11: true, KDE: true }[waylandDesktop ?? "x11"];
const PRACTICE_MARGIN = 24;
const traits = TRAITS[waylandDesktop ?? "x11"];

// Streams a short answer and keeps every request with the moment it arrived.
function aiService() {
  const requests = [];
  const server = createServer((request, response) => {
    // A connection opened ahead of the question.
    if (request.method === "HEAD") {
      response.writeHead(405);
      response.end();
      return;
    }
    const arrivedAt = performance.now();
    const chunks = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", () => {
      requests.push({
        arrivedAt,
        url: request.url,
        body: JSON.parse(Buffer.concat(chunks).toString()),
      });
      response.writeHead(200, { "content-type": "text/event-stream" });
      response.write('data: {"choices":[{"delta":{"content":"看到了"}}]}\n\n');
      response.end("data: [DONE]\n\n");
    });
  });
  return {
    requests,
    server,
    listening: new Promise((resolve) => server.listen(0, "127.0.0.1", resolve)),
    endpoint: () => `http://127.0.0.1:${server.address().port}/v1`,
  };
}

function screenshotFiles() {
  const home = process.env.HOME;
  return [home, join(home, "Pictures"), "/tmp"]
    .filter((dir) => existsSync(dir))
    .flatMap((dir) =>
      readdirSync(dir)
        .filter((name) => /^Screenshot.*\.png$/.test(name))
        .map((name) => join(dir, name)),
    );
}

function jpegOf(request) {
  const url = request.body.messages.at(-1).content.at(-1).image_url.url;
  const prefix = "data:image/jpeg;base64,";
  assert.ok(url.startsWith(prefix));
  return Buffer.from(url.slice(prefix.length), "base64");
}

describe("the exam road on a Wayland desktop", () => {
  let session;
  let picture;
  let pointer;
  let examWindow;
  // What the settings page said next to the restore shortcut, read before the exam window
  // replaced the main window.
  let shortcutNote;
  const service = aiService();

  before(
    async () => {
      assert.ok(
        process.env.DISPLAY,
        "run under scripts/with-session --wayland=… (or --display)",
      );
      await service.listening;
      if (onGnome) storeScreenshotPermission(true);
      picture = await showPicture();
      pointer = await realPointer();
      session = await configuredMain(service, { apiKey: "sk-wayland-1357" });
      if (traits.restoreShortcut !== "global") {
        await session.clickButton("API 设置");
        // The desktop's shortcut service answers a moment after start: until then the note
        // tells of the shortcut our own windows hear.
        const settled =
          traits.restoreShortcut === "desktop" ? "快捷键已登记到桌面" : "";
        shortcutNote = await until("the restore shortcut's note", () =>
          session.run(
            `const note = document.querySelector('.restore-shortcut-note');
             const text = note?.querySelector('.field-note').textContent;
             return text?.includes(arguments[0]) && {
               text,
               command: note.querySelector('.copy-command code')?.textContent,
               copy: note.querySelector('.copy-command-button')?.textContent,
             };`,
            settled,
          ),
        ).catch((error) => error.message);
      }
      examWindow = await openPractice(session, "打开笔试窗口", EXAM_TITLE);
      // The picture fills the output behind it; the exam window keeps its own size above it
      // instead of sharing the output with it.
      await untilOwnFrame(examWindow);
    },
    { timeout: 120000 },
  );
  after(async () => {
    await session?.stop();
    await pointer?.close();
    picture?.close();
    service.server.close();
  });

  // Rests the compositor's pointer on "查题" long enough to ask, as a user does who waits there
  // for the answer; resolves with the moment the rest was complete. The next rest begins by
  // moving the pointer off.
  const restOnAsk = () =>
    restOn(session, pointer, examWindow, BUTTON, REST_MS, { stay: true });
  const hideExamWindow = async () => {
    assert.deepEqual(
      await session.invoke("hide_practice_window", { label: "exam" }),
      { ok: null },
    );
    await until(
      "the exam window to hide",
      () => windowsTitled(EXAM_TITLE).length === 0,
    );
  };
  // Hides the exam window and brings it back with the desktop's restore shortcut (KWin only).
  const hideAndRestoreByShortcut = async () => {
    await hideExamWindow();
    await pointer.pressKeys([KEY_CODES.Ctrl, KEY_CODES.Alt, KEY_CODES.R]);
    examWindow = await until(
      "the exam window to come back",
      () => windowsTitled(EXAM_TITLE)[0],
    );
    await untilOwnFrame(examWindow);
  };
  const answered = () =>
    session.run(
      `return document.querySelector('.live-label').textContent === '已完成' &&
         document.querySelector('.answer-content').textContent === '看到了'`,
    );

  test(
    'resting on "查题" sends the picture on the screen, not a black one, at most 1600 wide',
    { timeout: 90000 },
    async () => {
      const before = service.requests.length;
      await restOnAsk();
      const request = await until(
        "the question to reach the service",
        () => service.requests[before],
        70000,
      );
      assert.equal(request.url, "/v1/chat/completions");
      assert.equal(request.body.model, "vision-model");

      const facts = jpegFacts(jpegOf(request));
      assert.equal(facts.format, "JPEG");
      // One monitor: the whole screen, at most 1600 wide.
      const screen = screenSize();
      const width = Math.min(screen.width, 1600);
      assert.deepEqual(
        { width: facts.width, height: facts.height },
        { width, height: Math.round((screen.height * width) / screen.width) },
      );
      if (onWayland) assert.deepEqual(screen, { width: 1280, height: 720 });
      // On Wayland the picture fills the output (below GNOME's black top bar, 32 of 720 rows); a
      // bare X server shows black around it.
      const blackAtMost = { GNOME: 0.08, sway: 0.05 }[waylandDesktop] ?? 0.9;
      assert.ok(facts.black < blackAtMost, `black share ${facts.black}`);
      facts.shares.forEach((share, i) =>
        assert.ok(
          share > 0.05,
          `picture colour ${i} covers only ${share} of the screenshot`,
        ),
      );
      await until("the answer in the exam window", () =>
        session.run(
          "return document.querySelector('.answer-content').textContent === '看到了'",
        ),
      );
      assert.deepEqual(screenshotFiles(), [], "the portal's files are removed");
      assert.ok(
        windowsTitled(EXAM_TITLE).length === 1,
        "the exam window is back",
      );
      // Hidden for the screenshot and shown again, it is placed and drawn as when it opened.
      await untilOwnFrame(examWindow);
    },
  );

  // Every capture hides the window under the resting pointer and shows it again. After each
  // answer the pointer leaves and comes back straight onto the button, and each rest asks once;
  // one that stays on the button after its answer asks nothing more.
  test(
    "three questions in a row, the pointer coming straight onto the button each time",
    { timeout: 240000 },
    async () => {
      for (let question = 1; question <= 3; question += 1) {
        const before = service.requests.length;
        await restOnAsk();
        await until(
          `question ${question} to reach the service`,
          () => service.requests[before],
          70000,
        );
        await until(`the answer to question ${question}`, answered);
        await untilOwnFrame(examWindow);
      }
      // Long enough for two more rests, had the pointer that stays been taken for a new one.
      const asked = service.requests.length;
      await sleep(2 * REST_MS + 500);
      assert.equal(service.requests.length, asked);
      assert.equal(
        await session.run(
          "return document.querySelector(arguments[0]).classList.contains('hover-arming')",
          BUTTON,
        ),
        false,
      );
      await pointer.moveTo(2, 2);
    },
  );

  // GNOME asks the user before an application's first screenshot; a user who said no gets the
  // reason in the window, and nothing reaches the service.
  test(
    "a screenshot the desktop refuses is reported, and nothing is sent",
    { timeout: 90000, skip: !onGnome && "only GNOME asks before a screenshot" },
    async () => {
      storeScreenshotPermission(false);
      try {
        const before = service.requests.length;
        await restOnAsk();
        await until("the refusal in the exam window", () =>
          session.run(
            "return document.querySelector('.answer-content').textContent.includes(arguments[0])",
            REFUSED,
          ),
        );
        assert.equal(service.requests.length, before);
        assert.deepEqual(screenshotFiles(), []);
        await until(
          "the exam window to be back",
          () => windowsTitled(EXAM_TITLE).length === 1,
        );
      } finally {
        storeScreenshotPermission(true);
      }
    },
  );

  // (What the settings page makes of the traits is tested with the page's own tests.)
  test(
    "the practice window tells what this desktop cannot do",
    { timeout: 90000 },
    async () => {
      assert.deepEqual(await session.invoke("desktop_traits", {}), {
        ok: traits,
      });
      // Where nothing keeps it above, it is a window that a tiling compositor floats.
      assert.match(
        x("xprop", "-id", examWindow, "_NET_WM_WINDOW_TYPE"),
        traits.keepAbove
          ? /= _NET_WM_WINDOW_TYPE_NORMAL$/m
          : /= _NET_WM_WINDOW_TYPE_UTILITY$/m,
      );
      // Where the window manager keeps it above, it says so in the window's state.
      if (traits.keepAbove)
        await until("the window manager to keep the window above", () =>
          x("xprop", "-id", examWindow, "_NET_WM_STATE").includes(
            "_NET_WM_STATE_ABOVE",
          ),
        );
      if (HONOURS_PLACEMENT) {
        const screen = screenSize();
        const frame = await untilOwnFrame(examWindow);
        assert.deepEqual(
          { x: frame.x, y: frame.y },
          {
            x: screen.width - frame.width - PRACTICE_MARGIN,
            y: PRACTICE_MARGIN,
          },
        );
      }
      // Until the page has the desktop's answer it says "本地桌面" on every desktop.
      const keepAbove = traits.keepAbove
        ? "本地桌面"
        : "当前桌面不支持窗口置顶";
      await until(`the footer to say "${keepAbove}"`, () =>
        session.run(
          "return document.querySelector('.practice-footer').lastElementChild.textContent === arguments[0]",
          keepAbove,
        ),
      );
      const { ok: protection } = await session.invoke(
        "set_capture_protection",
        {
          label: "exam",
          enabled: true,
        },
      );
      assert.equal(
        protection.message,
        `当前 Linux 桌面（${onWayland ? "Wayland" : "X11"}）不支持将窗口排除在截图和录屏之外，窗口将保持正常显示。`,
      );
    },
  );

  // Without a shortcut service the restore shortcut only works while one of our windows has focus;
  // a desktop shortcut that starts the app again works always, and the settings say so.
  test(
    "without a shortcut service, settings offer the command, and a second start shows the hidden window",
    {
      timeout: 120000,
      skip:
        traits.restoreShortcut !== "focused" &&
        "this desktop has a shortcut for everyone",
    },
    async () => {
      assert.equal(typeof shortcutNote, "object", shortcutNote);
      assert.match(
        shortcutNote.text,
        /没有提供全局快捷键接口.*运行 vireo-ai 的自定义快捷键/,
      );
      assert.deepEqual(
        { command: shortcutNote.command, copy: shortcutNote.copy },
        { command: "vireo-ai", copy: "复制命令" },
      );

      await hideExamWindow();
      const { code } = await startApp().exited;
      assert.equal(code, 0);
      examWindow = await until(
        "the exam window to come back",
        () => windowsTitled(EXAM_TITLE)[0],
      );
    },
  );

  // From the end of the pointer's rest to the request reaching the service, on this desktop.
  test(
    "the time from the end of the rest to the request",
    { timeout: 600000 },
    async (t) => {
      const rounds = Number(process.env.VIREO_MEASURE_ROUNDS ?? 0);
      if (!rounds) return t.skip("set VIREO_MEASURE_ROUNDS to measure");
      const times = [];
      for (let i = 0; i < rounds; i += 1) {
        const before = service.requests.length;
        const restEnds = await restOnAsk();
        const request = await until(
          "the question",
          () => service.requests[before],
          70000,
        );
        times.push(request.arrivedAt - restEnds);
        await until("the answer", () =>
          session.run(
            "return document.querySelector('.live-label').textContent === '已完成'",
          ),
        );
      }
      times.sort((a, b) => a - b);
      const median = (times[(rounds - 1) >> 1] + times[rounds >> 1]) / 2;
      console.log(
        `rest end → request: median ${median.toFixed(0)} ms of ${rounds} (${times.map((v) => v.toFixed(0)).join(", ")})`,
      );
    },
  );

  // (After the measurement: under KWin the rests after a window comes back by the shortcut are the
  // todo case below.)
  // With the desktop's shortcut service the restore shortcut reaches the app while no window of
  // its own is on the screen: the keys go through the compositor's own input path to the
  // desktop's shortcut service, which tells the app through the portal.
  test(
    "with a shortcut service, the settings say so, and the desktop's key press shows the hidden window",
    {
      timeout: 120000,
      skip:
        traits.restoreShortcut !== "desktop" ||
        (waylandDesktop !== "KDE" && "only KWin's keys can be pressed here"),
    },
    async () => {
      assert.equal(typeof shortcutNote, "object", shortcutNote);
      assert.equal(
        shortcutNote.text,
        "快捷键已登记到桌面的全局快捷键服务；实际按键以系统设置中的为准，可在那里修改。",
      );
      assert.ok(!shortcutNote.command, "no command is offered");

      await hideAndRestoreByShortcut();
    },
  );

  // Brought back by the shortcut while the pointer rests over another program's window, the exam
  // window must not take the place where the pointer last left it for a new rest on "查题".
  // XWayland under KWin enters the window there by itself; the app hands such an entry on as a
  // leave, but KWin (5.27) does not always tell XWayland that the pointer left the window after
  // it came in that way, and then the window still asks.
  test(
    "brought back under a pointer that rests elsewhere, the window asks nothing by itself",
    {
      timeout: 120000,
      skip: !onKde && "only KWin's keys can be pressed here",
      todo:
        onKde &&
        "KWin does not report the pointer leaving after XWayland's own entry",
    },
    async () => {
      // The pointer crosses "查题" on its way to the picture, where it rests: XWayland still
      // places it where it left the window when the window comes back.
      const centre = await session.run(
        `const r = document.querySelector(arguments[0]).getBoundingClientRect();
         return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`,
        BUTTON,
      );
      const frame = geometry(examWindow);
      await pointer.moveTo(frame.x + centre.x, frame.y + centre.y);
      await pointer.moveTo(2, 2);
      const hovered = () =>
        session.run(
          "return document.querySelector(arguments[0]).matches(':hover')",
          BUTTON,
        );
      await until(
        "the page to see the pointer leave",
        async () => !(await hovered()),
        15000,
      );
      const asked = service.requests.length;

      await hideAndRestoreByShortcut();
      // Back under a pointer that rests elsewhere, it asks nothing by itself: long enough for two
      // rests, had the pointer's old place been taken for a new one.
      await sleep(2 * REST_MS + 500);
      assert.equal(service.requests.length, asked);
      assert.equal(await hovered(), false);
    },
  );
});
