// Screenshots on a Wayland desktop of two outputs side by side (scripts/with-session
// --wayland=sway-dual): the portal photographs both, and the app cuts out the monitor asked for as
// XWayland lays the monitors out. Each output shows the known picture, the second one reversed, so
// the colour of a picture's top left corner tells which output it shows.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";

import {
  configuredMain,
  geometry,
  openPractice,
  pictureFacts,
  until,
} from "../desktop/harness.mjs";
import {
  PICTURE_COLOURS,
  showPicture,
  untilOwnFrame,
} from "../wayland/wayland_tools.mjs";

const EXAM_TITLE = "Vireo AI · 笔试练习";
const OUTPUT_WIDTH = 1280;

const sway = (...command) =>
  execFileSync("swaymsg", command, { encoding: "utf8" });

// Sway knows a window by its title only once the title has reached it: asked until it does.
const moveToOutput = (title, output) =>
  until(`${title} on ${output}`, () => {
    try {
      sway(`[title="${title}"]`, "move", "container", "to", "output", output);
      return true;
    } catch {
      return false;
    }
  });

function assertColour(measured, expected, what) {
  assert.ok(
    measured.every(
      (value, channel) => Math.abs(value - expected[channel]) <= 14,
    ),
    `${what}: ${measured} is not ${expected}`,
  );
}

// The colour of the top left quadrant of a screenshot, away from its edges.
const cornerColour = (url) => pictureFacts(url, [0.1, 0.15]).colour;

describe("screenshots on a Wayland desktop of two outputs", () => {
  let session;
  let examWindow;
  const pictures = [];
  const service = {
    listening: Promise.resolve(),
    endpoint: () => "http://127.0.0.1:9/v1",
  };

  before(
    async () => {
      pictures.push(await showPicture("left picture"));
      pictures.push(await showPicture("right picture", { reversed: true }));
      // New windows go to the focused output, whichever sway focused first.
      await moveToOutput("left picture", "HEADLESS-1");
      await moveToOutput("right picture", "HEADLESS-2");
      sway("focus", "output", "HEADLESS-1");
      session = await configuredMain(service, { apiKey: "sk-outputs-2468" });
      examWindow = await openPractice(session, "打开笔试窗口", EXAM_TITLE);
      await untilOwnFrame(examWindow);
    },
    { timeout: 120000 },
  );
  after(async () => {
    await session?.stop();
    pictures.forEach((picture) => picture.close());
  });

  test("XWayland lists the two outputs as monitors", async () => {
    const listed = await session.invoke("list_monitors");
    assert.deepEqual(
      listed.ok.map(({ x, y, width, height }) => ({ x, y, width, height })),
      [
        { x: 0, y: 0, width: OUTPUT_WIDTH, height: 720 },
        { x: OUTPUT_WIDTH, y: 0, width: OUTPUT_WIDTH, height: 720 },
      ],
    );
  });

  test("the window's own output is photographed; without a primary one the first stands for it", async () => {
    const onFirst = await session.invoke("capture_screenshot", {
      monitor: "window",
    });
    assert.deepEqual(
      [pictureFacts(onFirst.ok).width, pictureFacts(onFirst.ok).height],
      [OUTPUT_WIDTH, 720],
    );
    assertColour(
      cornerColour(onFirst.ok),
      PICTURE_COLOURS[0],
      "the window's output, the first",
    );

    sway(
      `[title="${EXAM_TITLE}"]`,
      "move",
      "absolute",
      "position",
      String(OUTPUT_WIDTH + 400),
      "80",
    );
    await until(
      "the window on the second output",
      () => geometry(examWindow).x > OUTPUT_WIDTH,
    );
    const onSecond = await session.invoke("capture_screenshot", {
      monitor: "window",
    });
    assertColour(
      cornerColour(onSecond.ok),
      PICTURE_COLOURS[3],
      "the window's output, the second",
    );

    const primary = await session.invoke("capture_screenshot", {
      monitor: "primary",
    });
    assertColour(cornerColour(primary.ok), PICTURE_COLOURS[0], '"primary"');
  });
});
