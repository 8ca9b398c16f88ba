// The appearance editor in the real application: its live preview is a real
// exam window that lives exactly as long as the page is shown.
import assert from "node:assert/strict";
import { after, before, describe, test as plainTest } from "node:test";
import util from "node:util";

import {
  WebDriverSession,
  geometry,
  storedItem,
  until,
  windowsTitled,
} from "./harness.mjs";

const test = (name, fn) => plainTest(name, { timeout: 120000 }, fn);

const EXAM_TITLE = "Vireo AI · 笔试练习";
const SCREEN_WIDTH = 1920;
const visiblePreview = () => windowsTitled(EXAM_TITLE)[0];

// Clicks the button whose text (or aria label) is `label`, in the current page.
const clickButton = (session, label) =>
  session.run(
    `const button = [...document.querySelectorAll('button')].find((b) =>
       b.textContent.trim() === arguments[0] || b.getAttribute('aria-label') === arguments[0]);
     if (!button) throw new Error('no button ' + arguments[0]);
     button.click();`,
    label,
  );

const typeSize = (session, label, value) =>
  session.run(
    `const field = [...document.querySelectorAll('.size-inputs label')].find((l) =>
       l.querySelector('.field-label').textContent === arguments[0]).querySelector('input');
     field.value = arguments[1];
     field.dispatchEvent(new Event('input', { bubbles: true }));`,
    label,
    value,
  );

describe("the appearance editor", () => {
  let session;
  before(
    async () => {
      session = await WebDriverSession.start();
      await until("the main window's rail", () =>
        session.run("return !!document.querySelector('.side-rail')"),
      );
      // A profile left by another test may still show the first-start guide.
      await session.run(
        "document.querySelector('.onboarding-modal .text-button')?.click()",
      );
    },
    { timeout: 120000 },
  );
  after(() => session?.stop());

  test("entering opens the preview at the top right, changes reach it, leaving closes it", async () => {
    const main = await session.currentHandle();
    // The main window writes its style after its first render.
    const style = JSON.parse(await storedItem(session, "vireo.window.style", Boolean));
    assert.equal(visiblePreview(), undefined);

    await clickButton(session, "窗口外观");
    const id = await until("the preview window", visiblePreview);
    const placed = geometry(id);
    assert.deepEqual(
      { x: placed.x, y: placed.y, width: placed.width, height: placed.height },
      {
        x: SCREEN_WIDTH - style.width - 28,
        y: 72,
        width: style.width,
        height: style.height,
      },
    );
    assert.equal(windowsTitled("Vireo AI").length, 1, "the main window stays");
    await until("the opened status", async () =>
      (await session.run(
        "return document.querySelector('.live-preview-status')?.textContent",
      )) === "右侧已打开真实的笔试悬浮窗口",
    );

    const preview = await until("the preview's page", async () =>
      (await session.handles()).find((handle) => handle !== main),
    );
    await session.switchTo(preview);
    await until("the preview page", async () =>
      session.run("return !!document.querySelector('.practice-shell.appearance-preview')"),
    );
    assert.equal(
      await session.run("return document.querySelector('.practice-shell').classList.contains('dark')"),
      false,
    );

    // A theme change reaches the window through the pushed style.
    await session.switchTo(main);
    await clickButton(session, "深海");
    await session.switchTo(preview);
    await until("the dark theme in the preview", () =>
      session.run("return document.querySelector('.practice-shell').classList.contains('dark')"),
    );

    // A size change resizes it in place once typing has settled.
    await session.switchTo(main);
    await typeSize(session, "宽度", String(style.width + 40));
    await until("the new width", () => geometry(id).width === style.width + 40);
    assert.equal(geometry(id).y, 72);

    // Put the look back for the tests that follow, then leave the page.
    await clickButton(session, "雾白");
    await typeSize(session, "宽度", String(style.width));
    await clickButton(session, "工作台");
    await until("the preview to close", () => !visiblePreview());
    await until("its page to go", async () =>
      (await session.handles()).every((handle) => handle === main),
    );
    const isStyle = (raw) => util.isDeepStrictEqual(JSON.parse(raw), style);
    await storedItem(session, "vireo.window.style", isStyle);
  });

  test("leaving before the preview has appeared still leaves no preview behind", async () => {
    // The page's bridge traffic tells when the window's fate is settled: the open has answered
    // and a close sent after that answer has answered too. Heard on the way down to the
    // document, before the bridge itself acts on an answer and sends the next command.
    await session.run(
      `const traffic = (window.__previewTraffic = []);
       window.addEventListener('vireo-bridge-invoke', (event) => {
         const { id, message } = JSON.parse(event.detail);
         traffic.push({ id, command: JSON.parse(message).command });
       }, true);
       window.addEventListener('vireo-bridge-reply', (event) => {
         traffic.push({ id: JSON.parse(event.detail).id, answered: true });
       }, true);
       return true;`,
    );
    await session.request("POST", `/session/${session.id}/execute/async`, {
      script: `const done = arguments[0];
        const rail = (label) => [...document.querySelectorAll('.rail-button')]
          .find((b) => b.textContent === label).click();
        // Leave as soon as the page has been drawn and has asked for the window: a fixed delay
        // could leave before it asks on a busy machine.
        window.addEventListener('vireo-bridge-invoke', function leave(event) {
          if (JSON.parse(JSON.parse(event.detail).message).command !== 'show_appearance_preview') return;
          window.removeEventListener('vireo-bridge-invoke', leave, true);
          setTimeout(() => {
            const entered = !!document.querySelector('.live-preview-card');
            rail('工作台');
            done(entered);
          });
        }, true);
        rail('窗口外观');`,
      args: [],
    }).then((entered) => assert.equal(entered, true));
    await until("the open and a later close to be answered", () =>
      session.run(
        `const traffic = window.__previewTraffic;
         const answered = (id) => traffic.findIndex((e) => e.answered && e.id === id);
         const sent = (command) => traffic.filter((e) => e.command === command);
         const [open] = sent('show_appearance_preview');
         const opened = open ? answered(open.id) : -1;
         return opened >= 0 && sent('close_appearance_preview')
           .some((close) => traffic.indexOf(close) > opened && answered(close.id) >= 0);`,
      ),
    );
    // The close has answered; the X server may take a moment to unmap.
    await until("no preview", () => !visiblePreview());
    await until("the main window alone", () => windowsTitled("Vireo AI").length === 1);
  });
});
