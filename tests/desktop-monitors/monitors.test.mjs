// The exam road on a desktop of two monitors (scripts/with-session --display=dual): DUMMY0 on the
// left is the primary one, DUMMY1 lies right of it. Each is painted a colour of its own, so the
// picture a question sends tells which monitor it shows.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test as plainTest } from "node:test";

import { STREAMED_ANSWER, startAiService } from "../desktop/ai_service.mjs";
import {
  answerPanel as panel,
  freshConfiguredMain,
  geometry,
  openPractice,
  pictureFacts,
  restOn,
  until,
  x,
} from "../desktop/harness.mjs";

const test = (name, fn) => plainTest(name, { timeout: 180000 }, fn);

const EXAM_TITLE = "Vireo AI · 笔试练习";
const MONITOR_WIDTH = 1280;
const LEFT = [200, 40, 40];
const RIGHT = [40, 60, 210];

// The root window left of x = 1280 in one colour and right of it in another: a bitmap one pixel
// high and as wide as the desktop, which the server repeats down the screen.
function paintMonitors(dir) {
  const width = 2 * MONITOR_WIDTH;
  const bytes = [];
  for (let i = 0; i < width / 8; i++)
    bytes.push(i < MONITOR_WIDTH / 8 ? "0xff" : "0x00");
  const file = join(dir, "monitors.xbm");
  writeFileSync(
    file,
    `#define monitors_width ${width}\n#define monitors_height 1\n` +
      `static unsigned char monitors_bits[] = {\n${bytes.join(",")}};\n`,
  );
  const hex = ([r, g, b]) =>
    `#${[r, g, b].map((v) => v.toString(16).padStart(2, "0")).join("")}`;
  x("xsetroot", "-bitmap", file, "-fg", hex(LEFT), "-bg", hex(RIGHT));
}

function assertColour(measured, expected, what) {
  // JPEG keeps a flat colour within a few steps.
  assert.ok(
    measured.every(
      (value, channel) => Math.abs(value - expected[channel]) <= 12,
    ),
    `${what}: ${measured} is not ${expected}`,
  );
}

const imagesOf = (request) =>
  request.body.messages
    .at(-1)
    .content.filter((part) => part.type === "image_url")
    .map((part) => part.image_url.url);

describe("screenshots on a desktop of two monitors", () => {
  let session;
  let examWindow;
  let dir;
  const service = startAiService();

  before(
    async () => {
      dir = mkdtempSync(join(tmpdir(), "vireo-monitors-"));
      paintMonitors(dir);
      session = await freshConfiguredMain(service, {
        apiKey: "sk-monitors-1357",
      });
    },
    { timeout: 180000 },
  );
  after(async () => {
    await session?.stop();
    service.server.close();
    x("xsetroot", "-solid", "white");
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test("the settings page lists both monitors with their sizes", async () => {
    await session.clickButton("API 设置");
    const options = await until("the monitors in the list", async () => {
      const texts = await session.run(
        "return [...document.querySelectorAll('#screenshot-monitor option')].map((o) => o.textContent)",
      );
      return texts.length === 4 ? texts : undefined;
    });
    assert.deepEqual(options, [
      "跟随练习窗口",
      "主显示器",
      "DUMMY0（1280×720，主显示器）",
      "DUMMY1（1280×720）",
    ]);
  });

  const ask = async (what) => {
    const before = service.requests.length;
    await restOn(
      session,
      examWindow,
      '[aria-label="查题，悬停 1.2 秒执行"]',
      1500,
    );
    await until(what, async () => {
      const { answer, state } = await panel(session);
      return (
        service.requests.length > before &&
        answer === STREAMED_ANSWER &&
        state === "已完成"
      );
    });
    assert.equal(service.requests.length, before + 1);
    const images = imagesOf(service.requests[before]);
    assert.equal(images.length, 1);
    return pictureFacts(images[0]);
  };

  test('"查题" photographs the monitor that holds the practice window', async () => {
    examWindow = await openPractice(session, "打开笔试窗口", EXAM_TITLE);
    const first = geometry(examWindow);
    assert.ok(
      first.x + first.width <= MONITOR_WIDTH &&
        first.x + first.width > MONITOR_WIDTH - 40,
      `the window starts at the top right of the primary monitor: ${JSON.stringify(first)}`,
    );
    const onPrimary = await ask("the answer about the primary monitor");
    assert.deepEqual([onPrimary.width, onPrimary.height], [1280, 720]);
    assertColour(onPrimary.colour, LEFT, "the window's monitor, the primary");

    x("xdotool", "windowmove", examWindow, String(MONITOR_WIDTH + 500), "60");
    await until(
      "the window on the second monitor",
      () => geometry(examWindow).x > MONITOR_WIDTH,
    );
    const onSecond = await ask("the answer about the second monitor");
    assert.deepEqual([onSecond.width, onSecond.height], [1280, 720]);
    assertColour(onSecond.colour, RIGHT, "the window's monitor, the second");
  });

  test('"primary" and a monitor by name are taken wherever the window is', async () => {
    assert.ok(
      geometry(examWindow).x > MONITOR_WIDTH,
      "the window is still on the second monitor",
    );
    const primary = await session.invoke("capture_screenshot", {
      monitor: "primary",
    });
    assertColour(pictureFacts(primary.ok).colour, LEFT, '"primary"');
    const named = await session.invoke("capture_screenshot", {
      monitor: "DUMMY1",
    });
    assertColour(pictureFacts(named.ok).colour, RIGHT, '"DUMMY1"');

    const before = service.requests.length;
    const asked = await session.invoke("capture_and_stream", {
      config: JSON.parse(
        await session.run("return localStorage.getItem('vireo.api.config')"),
      ),
      prompt: "",
      monitor: "primary",
    });
    assert.equal(asked.ok, STREAMED_ANSWER);
    assertColour(
      pictureFacts(imagesOf(service.requests[before])[0]).colour,
      LEFT,
      "asked about the primary",
    );
  });

  test("an unknown monitor falls back to the primary, and the footer says so", async () => {
    const taken = await session.invoke("capture_screenshot", {
      monitor: "HDMI-9",
    });
    assertColour(pictureFacts(taken.ok).colour, LEFT, "the fallback");
    const notice = "没有找到显示器“HDMI-9”，已截取主显示器。";
    await until("the notice in the footer", () =>
      session.run(
        "return document.querySelector('.practice-footer').textContent.includes(arguments[0])",
        notice,
      ),
    );
    // The next screenshot of a monitor that is there takes the notice away.
    await session.invoke("capture_screenshot", { monitor: "window" });
    await until(
      "the notice gone",
      async () =>
        !(await session.run(
          "return document.querySelector('.practice-footer').textContent.includes(arguments[0])",
          notice,
        )),
    );
    const refused = await session.invoke("capture_screenshot", { monitor: "" });
    assert.match(String(refused.error), /monitor/);
  });
});
