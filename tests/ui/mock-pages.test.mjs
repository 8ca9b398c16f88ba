// The mock exam and mock interview pages as the mock-test site serves them: the
// built UI behind a plain static server, over https (self-signed, made for the
// run) and over plain http, in headless chromium with fake capture devices.
import assert from "node:assert/strict";
import { after, before, describe, test as plainTest } from "node:test";

import { launchBrowser } from "./harness.mjs";
import { HOST_RULES, serveStatic } from "./static-server.mjs";

const test = (name, fn) => plainTest(name, { timeout: 180000 }, fn);

let https;
let http;
let browser;

before(async () => {
  https = await serveStatic({ secure: true });
  http = await serveStatic({ secure: false });
  browser = await launchBrowser({
    args: [
      HOST_RULES,
      // Grants camera, microphone and screen sharing without a prompt and
      // feeds them from built-in test patterns and tones.
      "--use-fake-ui-for-media-stream",
      "--use-fake-device-for-media-stream",
    ],
  });
});
after(async () => {
  await browser?.close();
  await https?.close();
  await http?.close();
});

// A fresh tab on `url`. Every request the page makes and every download is
// collected, to show that nothing recorded leaves the browser.
async function open(url, { beforeLoad } = {}) {
  const context = await browser.newContext({
    ignoreHTTPSErrors: true,
    viewport: { width: 1280, height: 800 },
    locale: "zh-CN",
  });
  context.setDefaultTimeout(90000);
  if (beforeLoad) await beforeLoad(context);
  const page = await context.newPage();
  const errors = [];
  const requests = [];
  const downloads = [];
  page.on("pageerror", (error) => errors.push(error));
  page.on("request", (request) =>
    requests.push(`${request.method()} ${request.url()}`),
  );
  page.on("download", (download) => downloads.push(download.url()));
  await page.goto(url);
  await page.waitForSelector(".mock-site");
  return { page, context, errors, requests, downloads };
}

async function finish({ context, errors }) {
  assert.deepEqual(errors.map(String), [], "no script errors on the page");
  await context.close();
}

// Only the page and its own static files were fetched (reads of the page's
// own in-memory objects aside): no upload, no download.
function assertNothingLeft({ requests, downloads }, origin) {
  const ownFile = new RegExp(
    `^GET ${origin}/(desktop/mock-(exam|interview)/|assets/[^/]+)$`,
  );
  const inMemory = `GET blob:${origin}/`;
  const foreign = requests.filter(
    (line) => !ownFile.test(line) && !line.startsWith(inMemory),
  );
  assert.deepEqual(foreign, [], "only the page's own files were requested");
  assert.deepEqual(downloads, [], "nothing was downloaded");
}

const text = (locator) => locator.textContent();
const button = (page, name) => page.getByRole("button", { name, exact: true });
const isFullscreen = (page) =>
  page.evaluate(() => document.fullscreenElement !== null);

// Gets from the scene step to the exam board, without recording.
async function beginWithoutRecording(page) {
  await button(page, "下一步：阅读须知").click();
  await page.locator(".accept-row input").check();
  await button(page, "进入全屏并开始").click();
  await page.locator(".exam-board").waitFor();
}

describe("mock exam", () => {
  test("https: grant, preview, record, switches and exits, submit, score, again", async () => {
    const opened = await open(`${https.origin}/desktop/mock-exam/`);
    const { page } = opened;
    assert.equal(await page.evaluate(() => window.isSecureContext), true);
    assert.deepEqual(
      await page.locator(".mock-progress li.active").allTextContents(),
      ["1选择场景"],
    );

    await page.locator(".scene-card", { hasText: "财会专业" }).click();
    assert.equal(
      await page.locator(".scene-card.selected").count(),
      1,
      "one scene is chosen",
    );
    assert.match(
      await page.locator(".scene-card.selected").getAttribute("class"),
      /\bamber\b/,
    );
    await button(page, "下一步：阅读须知").click();
    assert.match(await text(page.locator(".notice-summary")), /财会专业/);

    const begin = button(page, "进入全屏并开始");
    assert.equal(await begin.isDisabled(), true, "rules not accepted yet");
    await page.locator(".accept-row input").check();
    assert.equal(await begin.isEnabled(), true);
    await page.locator(".record-option input").check();
    assert.equal(await begin.isDisabled(), true, "no source granted yet");
    assert.equal(
      await text(page.locator(".record-permission-state")),
      "浏览器会让你选择屏幕或窗口。",
    );

    await button(page, "授权录屏来源").click();
    const granted = button(page, "录屏来源已授权");
    await granted.waitFor();
    assert.equal(await granted.isDisabled(), true);
    assert.equal(
      await text(page.locator(".record-permission-state")),
      "已准备好，可在下方确认录制画面。",
    );
    // The live preview shows moving frames of the captured screen.
    await page.waitForFunction(() => {
      const video = document.querySelector(".recording-preview video");
      return video?.muted && video.videoWidth > 0 && !video.paused;
    });

    await begin.click();
    await page.locator(".exam-board").waitFor();
    assert.equal(await isFullscreen(page), true);
    assert.deepEqual(
      await page.locator(".mock-progress li.active").allTextContents(),
      ["1选择场景", "2阅读须知", "3模拟答题"],
    );
    assert.equal(await text(page.locator(".exam-monitor-chip.ok")), "全屏中");
    assert.equal(await text(page.locator(".recording-indicator")), "录屏中");
    await page
      .locator(".recording-preview.floating", { hasText: "当前录制画面" })
      .waitFor();
    assert.match(
      await text(page.locator(".exam-timer")),
      /^剩余时间(30:00|29:5\d)$/,
    );

    // Switching away reports both a blur and a hidden page; one switch counts.
    await page.evaluate(() => {
      window.dispatchEvent(new Event("blur"));
      Object.defineProperty(document, "visibilityState", {
        configurable: true,
        get: () => "hidden",
      });
      document.dispatchEvent(new Event("visibilitychange"));
    });
    const lock = page.locator(".exam-lock-overlay");
    await lock.waitFor();
    assert.equal(
      await text(page.locator(".exam-monitor-chip.neutral")),
      "切屏 1",
    );
    assert.match(await text(lock), /已记录切屏 1 次 · 退出全屏 0 次/);
    await button(page, "恢复全屏并继续").click();
    await lock.waitFor({ state: "detached" });

    // Until the page is back in view and focused, another blur is the same switch.
    await page.evaluate(() => window.dispatchEvent(new Event("blur")));
    await page.waitForTimeout(150);
    assert.equal(
      await text(page.locator(".exam-monitor-chip.neutral")),
      "切屏 1",
    );
    assert.equal(await lock.count(), 0);
    await page.evaluate(() => {
      delete document.visibilityState;
      document.dispatchEvent(new Event("visibilitychange"));
      window.dispatchEvent(new Event("focus"));
    });
    await page.evaluate(() => window.dispatchEvent(new Event("blur")));
    await page
      .locator(".exam-monitor-chip.neutral", { hasText: "切屏 2" })
      .waitFor();
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await lock.waitFor({ state: "detached" });

    // Leaving full screen counts an exit and locks until it is restored.
    await page.evaluate(() => document.exitFullscreen());
    await lock.waitFor();
    assert.equal(
      await text(page.locator(".exam-monitor-chip.warn")),
      "请恢复全屏",
    );
    assert.match(await text(lock), /已记录切屏 2 次 · 退出全屏 1 次/);
    await button(page, "恢复全屏并继续").click();
    await lock.waitFor({ state: "detached" });
    assert.equal(await isFullscreen(page), true);
    await page.locator(".exam-monitor-chip.ok").waitFor();

    // 3 of 5 right: A, B, A (wrong), B, A (wrong).
    const previous = button(page, "上一题");
    const next = button(page, "下一题");
    assert.equal(await previous.isDisabled(), true);
    const picks = ["let", "无响应内容", "正确", "二分查找", "每次返回随机结果"];
    for (const [index, option] of picks.entries()) {
      assert.match(
        await text(page.locator(".question-sheet .question-kicker")),
        new RegExp(`^(单项选择|判断题) · 第 ${index + 1} 题$`),
      );
      await page.locator(".option-list button", { hasText: option }).click();
      if (index < picks.length - 1) await next.click();
    }
    assert.equal(await next.isDisabled(), true, "last question");
    assert.equal(await text(page.locator(".exam-nav-count")), "已答 5 / 5");
    // A later click changes the choice; going back finds it.
    await page.locator(".exam-nav button", { hasText: "3" }).click();
    assert.equal(
      await text(page.locator(".option-list button.selected")),
      "A正确",
    );
    assert.equal(await page.locator(".exam-nav button.answered").count(), 5);

    await button(page, "提交答卷").click();
    await page.locator(".result-step").waitFor();
    await page.waitForFunction(() => document.fullscreenElement === null);
    assert.equal(
      await text(page.locator(".result-step .mock-lead")),
      "你答对了 3 / 5 道演示题。结果仅用于流程演示。",
    );
    assert.equal(await text(page.locator(".score-card strong")), "60");
    assert.equal(await page.locator(".mock-progress li.active").count(), 0);
    await page
      .locator(".exam-result-stats", { hasText: "已自动清除" })
      .waitFor();
    assert.deepEqual(
      await page.locator(".exam-result-stats strong").allTextContents(),
      ["2", "1", "已自动清除"],
      "submitting left full screen without counting an exit",
    );
    const log = await page.locator(".monitor-log li").allTextContents();
    assert.equal(log.length, 3);
    assert.deepEqual(
      log.map((line) => line.replace(/^\d\d:\d\d:\d\d · /, "")),
      ["窗口失焦", "窗口失焦", "退出全屏"],
    );
    assert.equal(await page.locator("video").count(), 0, "no capture shown");

    await button(page, "再练一次").click();
    await page.locator(".scene-step").waitFor();
    assert.match(
      await text(page.locator(".scene-card.selected")),
      /财会专业/,
      "the scene stays",
    );
    await button(page, "下一步：阅读须知").click();
    assert.equal(await page.locator(".accept-row input").isChecked(), false);
    assert.equal(await page.locator(".record-option input").isChecked(), false);
    assert.equal(await page.locator(".mock-error").count(), 0);
    await page.locator(".accept-row input").check();
    await button(page, "进入全屏并开始").click();
    await page.locator(".exam-board").waitFor();
    assert.equal(
      await text(page.locator(".exam-monitor-chip.neutral")),
      "切屏 0",
    );
    assert.equal(await text(page.locator(".exam-nav-count")), "已答 0 / 5");

    assertNothingLeft(opened, https.origin);
    await finish(opened);
  });

  test("the countdown stops at 00:00 and the exam stays open", async () => {
    const opened = await open(`${https.origin}/desktop/mock-exam/`, {
      beforeLoad: (context) => context.clock.install(),
    });
    const { page } = opened;
    await beginWithoutRecording(page);
    await page.clock.runFor(30 * 60 * 1000 + 5000);
    assert.equal(await text(page.locator(".exam-timer strong")), "00:00");
    await page.locator(".option-list button", { hasText: "let" }).click();
    await button(page, "提交答卷").click();
    assert.equal(await text(page.locator(".score-card strong")), "20");
    await finish(opened);
  });

  test("http: the record option shows the HTTP notice; the exam runs without recording", async () => {
    // The site answers the path without its slash with a redirect.
    const opened = await open(`${http.origin}/desktop/mock-exam`);
    const { page } = opened;
    assert.equal(page.url(), `${http.origin}/desktop/mock-exam/`);
    assert.equal(await page.evaluate(() => window.isSecureContext), false);
    await button(page, "下一步：阅读须知").click();
    await page.locator(".accept-row input").check();
    await page.locator(".record-option input").check();
    assert.equal(
      await text(page.locator(".mock-error")),
      "当前页面通过 HTTP 打开，浏览器禁止屏幕录制。请使用服务器提供的 HTTPS 地址重新打开。",
    );
    assert.equal(
      await text(page.locator(".record-permission-state")),
      "当前是 HTTP 页面，请改用服务器的 HTTPS 地址。",
    );
    assert.equal(await button(page, "授权录屏来源").isDisabled(), true);
    assert.equal(await button(page, "进入全屏并开始").isDisabled(), true);

    await page.locator(".record-option input").uncheck();
    await button(page, "进入全屏并开始").click();
    await page.locator(".exam-board").waitFor();
    assert.equal(await page.locator(".recording-indicator").count(), 0);
    await button(page, "提交答卷").click();
    assert.deepEqual(
      await page.locator(".exam-result-stats strong").allTextContents(),
      ["0", "0", "未录制"],
    );
    assert.equal(await page.locator(".monitor-log").count(), 0);
    await finish(opened);
  });
});

// The object URL of the answer player of the current question.
const playerUrl = (page) =>
  page.locator(".interview-answer-grid audio").getAttribute("src");
const urlAlive = (page, url) =>
  page.evaluate(
    (address) =>
      fetch(address).then(
        () => true,
        () => false,
      ),
    url,
  );

async function recordFor(page, milliseconds) {
  await button(page, "开始录制回答").click();
  const stop = button(page, "停止并保存在本页");
  await stop.waitFor();
  await page.waitForTimeout(milliseconds);
  await stop.click();
  await button(page, "开始录制回答").waitFor();
}

describe("mock interview", () => {
  test("https: voices, rate, recordings with replacement, notes, review, again", async () => {
    const opened = await open(`${https.origin}/desktop/mock-interview/`);
    const { page } = opened;
    await page.locator(".interview-intro").waitFor();

    const offered = await page
      .locator(".interview-voice option")
      .evaluateAll((options) =>
        options.map((option) => [option.value, option.textContent]),
      );
    const chinese = await page.evaluate(() =>
      speechSynthesis
        .getVoices()
        .filter((voice) => voice.lang.toLowerCase().startsWith("zh"))
        .map((voice) => voice.name),
    );
    assert.deepEqual(offered[0], ["", "系统默认中文语音"]);
    assert.deepEqual(
      offered.slice(1).map(([, name]) => name),
      chinese,
      "one option per Chinese voice (none in headless chromium)",
    );
    assert.equal(await text(page.locator(".interview-rate output")), "0.95×");
    await page.locator(".interview-rate input").fill("1.1");
    assert.equal(await text(page.locator(".interview-rate output")), "1.10×");

    await button(page, "开始模拟面试").click();
    await page.locator(".interview-room").waitFor();
    assert.equal(
      await text(page.locator(".interview-room .mock-eyebrow")),
      "QUESTION 1 / 5",
    );
    assert.equal(await text(page.locator(".interview-room h1")), "开场问题");
    assert.equal(await text(page.locator(".interview-rate output")), "1.10×");
    assert.equal(
      await text(page.locator(".answer-status").first()),
      "尚未录音",
    );

    // While recording, the status runs and moving on is not possible.
    await button(page, "开始录制回答").click();
    await page.locator(".answer-status.recording").waitFor();
    assert.match(
      await text(page.locator(".answer-status.recording")),
      /^录制中 00:0\d$/,
    );
    assert.equal(await button(page, "下一题").isDisabled(), true);
    assert.equal(await button(page, "上一题").isDisabled(), true);
    await page
      .locator(".answer-status.recording", { hasText: "录制中 00:01" })
      .waitFor();
    await page.waitForTimeout(300);
    await button(page, "停止并保存在本页").click();
    await page
      .locator(".answer-status", { hasText: /^已录 \d+ 秒$/ })
      .waitFor();
    const seconds = Number(
      (await text(page.locator(".answer-status").first())).match(/\d+/)[0],
    );
    assert.ok(seconds >= 1, `listed ${seconds} s`);
    const first = await playerUrl(page);
    assert.match(first, /^blob:/);
    const firstSize = await page.evaluate(
      (address) =>
        fetch(address)
          .then((response) => response.blob())
          .then((blob) => blob.size),
      first,
    );
    assert.ok(firstSize > 0, "the recording holds audio data");

    // A short second take replaces the first and frees it.
    await recordFor(page, 300);
    assert.equal(
      await text(page.locator(".answer-status").first()),
      "已录 1 秒",
    );
    const second = await playerUrl(page);
    assert.notEqual(second, first);
    assert.equal(
      await urlAlive(page, first),
      false,
      "the first take is released",
    );
    assert.equal(await urlAlive(page, second), true);

    await page.getByLabel("文字复盘").fill("补充量化结果");
    await button(page, "下一题").click();
    assert.equal(
      await text(page.locator(".interview-room .mock-eyebrow")),
      "QUESTION 2 / 5",
    );
    assert.equal(await page.getByLabel("文字复盘").inputValue(), "");
    await page.getByLabel("文字复盘").fill("   ");
    await button(page, "上一题").click();
    assert.equal(
      await page.getByLabel("文字复盘").inputValue(),
      "补充量化结果",
    );
    assert.equal(await playerUrl(page), second);
    for (let step = 0; step < 4; step += 1)
      await button(page, "下一题").click();
    assert.equal(
      await page.locator(".interview-nav").textContent(),
      " 上一题完成并复盘 ",
    );

    await button(page, "完成并复盘").click();
    await page.locator(".interview-result").waitFor();
    assert.equal(
      await text(page.locator(".interview-result .mock-lead")),
      "共完成 5 道问题，保存了 1 段本地回答录音和 1 条文字复盘。",
    );
    const metas = await page.locator(".review-meta").allTextContents();
    assert.deepEqual(metas, [
      "本地录音 1 秒 · 补充量化结果",
      "未录音 · 未填写文字复盘",
      "未录音 · 未填写文字复盘",
      "未录音 · 未填写文字复盘",
      "未录音 · 未填写文字复盘",
    ]);
    assert.equal(
      await page.locator(".interview-review-list audio").getAttribute("src"),
      second,
    );

    await button(page, "再练一次").click();
    await page.locator(".interview-intro").waitFor();
    assert.equal(
      await urlAlive(page, second),
      false,
      "again releases every recording",
    );
    assert.equal(
      await text(page.locator(".interview-rate output")),
      "1.10×",
      "the rate stays",
    );
    await button(page, "开始模拟面试").click();
    assert.equal(
      await text(page.locator(".answer-status").first()),
      "尚未录音",
    );
    assert.equal(await page.getByLabel("文字复盘").inputValue(), "");

    assertNothingLeft(opened, https.origin);
    await finish(opened);
  });

  test("http: recording asks for HTTPS; notes still work", async () => {
    const opened = await open(`${http.origin}/desktop/mock-interview/`);
    const { page } = opened;
    await button(page, "开始模拟面试").click();
    await button(page, "开始录制回答").click();
    assert.equal(
      await text(page.locator(".interview-room .mock-error")),
      "麦克风录音需要 HTTPS 安全连接，请使用服务器提供的 HTTPS 地址。",
    );
    assert.equal(await page.locator(".answer-status.recording").count(), 0);
    await page.getByLabel("文字复盘").fill("先写要点");
    await button(page, "下一题").click();
    assert.equal(
      await page.locator(".interview-room .mock-error").count(),
      0,
      "moving clears the error",
    );
    await finish(opened);
  });
});
