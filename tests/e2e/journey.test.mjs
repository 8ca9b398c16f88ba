// One user's way through the product, in order, in the real app under a private desktop: the
// first start with its update notice, settings, the knowledge base, the appearance editor, the
// mock-test page, an exam question, hiding and restoring, quitting, starting again with everything
// kept, an interview question from played speech, and a second start handing over. Each step
// builds on the one before; a failure stops the rest.
//
// The test build's service and release site are http://vireo-ai.test, a name that never
// resolves; the app runs with http_proxy aimed at a loopback server that plays both.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { createServer } from "node:http";
import { after, before, describe, test as plainTest } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import {
  STREAMED_ANSWER,
  startAiService,
  wavFacts,
} from "../desktop/ai_service.mjs";
import {
  WebDriverSession,
  answerBySpeech,
  answerPanel,
  binary,
  geometry,
  installCapturingBrowser,
  isRunning,
  makeSpeech,
  openPractice as openPracticeWindow,
  restOn,
  until,
  windowsTitled,
  x,
} from "../desktop/harness.mjs";

// Steps depend on each other: after a failure the later ones are skipped rather than failed.
let broken = false;
const test = (name, fn) =>
  plainTest(name, { timeout: 240000 }, async (t) => {
    if (broken) return t.skip("an earlier step failed");
    try {
      await fn();
    } catch (error) {
      broken = true;
      throw error;
    }
  });

const SCREEN_WIDTH = 1920;
const EXAM_TITLE = "Vireo AI · 笔试练习";
const INTERVIEW_TITLE = "Vireo AI · 面试练习";
const SYSTEM_PROMPT = "回答时先给结论，再给理由。";
const DOCX = new URL(
  "../../ui/src/knowledge/fixtures/resume.docx",
  import.meta.url,
).pathname;

const text = (session, selector) =>
  session.run(
    "return document.querySelector(arguments[0])?.textContent.trim() ?? null",
    selector,
  );
const pageHas = (session, words) =>
  session.run("return document.body.textContent.includes(arguments[0])", words);
const notice = (session) => text(session, ".inline-notice");
const updateNotice = (session) =>
  session.run(
    "return !!document.querySelector('[aria-label^=\"发现Vireo AI\"]')",
  );

const SITE = "http://vireo-ai.test";
const MOCK_SITE = "https://mock.vireo-ai.test/";
const NEW_VERSION = "9.9.0";

// The product's service and its release site, reached through the app's HTTP proxy setting.
function startSites() {
  const pkg = Buffer.alloc(4096, 1);
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(request.url);
    const json = (value) => {
      response.setHeader("content-type", "application/json");
      response.end(JSON.stringify(value));
    };
    if (request.url === `${SITE}/api/updates/linux/latest.json`) {
      json({
        version: NEW_VERSION,
        publishedAt: "2026-12-10",
        notes: [
          "练习窗口支持深色主题",
          "修复服务器内部缓存问题",
          "资料库检索更快",
        ],
        url: `/d/vireo-ai_${NEW_VERSION}_amd64.deb`,
        sha256: createHash("sha256").update(pkg).digest("hex"),
        size: pkg.length,
      });
    } else if (request.url === `${SITE}/api/client-config`) {
      json({ mockBaseUrl: MOCK_SITE });
    } else {
      response.statusCode = 404;
      response.end();
    }
  });
  return {
    server,
    requests,
    listening: new Promise((resolve) => server.listen(0, "127.0.0.1", resolve)),
  };
}

async function startMain() {
  const session = await WebDriverSession.start();
  await until("the main window's rail", () =>
    session.run("return !!document.querySelector('.side-rail')"),
  );
  return session;
}

// Opens a practice window from the home page; the main window gives way to it.
async function openPractice(session, launchLabel, title) {
  const id = await openPracticeWindow(session, launchLabel, title);
  await until(
    "the main window to go",
    () => windowsTitled("Vireo AI").length === 0,
  );
  return id;
}

async function hideAndRestore(session, id, title, key) {
  await restOn(session, id, '[aria-label="隐藏窗口，悬停 1.5 秒执行"]', 1800);
  await until("the window to hide", () => windowsTitled(title).length === 0);
  x("xdotool", "key", key);
  assert.equal(
    await until("the window to return", () => windowsTitled(title)[0]),
    id,
  );
}

async function quitFrom(session, id) {
  const pid = session.pid;
  await restOn(session, id, '[aria-label="退出软件，悬停 1.5 秒执行"]', 1800);
  await until("the application to end", () => !isRunning(pid));
}

describe("a user's way through Vireo AI", () => {
  const service = startAiService({ transcript: "你在星河大学学过哪些语言？" });
  const sites = startSites();
  let opened;
  let session;
  let speech;

  before(
    async () => {
      await service.listening;
      await sites.listening;
      // Inherited by the app through the driver; the AI service on loopback is reached directly.
      process.env.http_proxy = `http://127.0.0.1:${sites.server.address().port}`;
      process.env.no_proxy = "127.0.0.1,localhost";
      opened = installCapturingBrowser();
      speech = makeSpeech("Which languages did you study at university?");
    },
    { timeout: 120000 },
  );
  after(async () => {
    await session?.stop();
    service.server.close();
    sites.server.close();
    speech?.remove();
  });

  test("first start: the guide, then the service set up in settings and its connection tested", async () => {
    session = await startMain();
    assert.ok(
      await session.run("return !!document.querySelector('.onboarding-modal')"),
    );
    for (let step = 0; step < 3; step++) await session.clickButton("下一步");
    await session.clickButton("开始使用");
    await until(
      "the guide to close",
      async () =>
        !(await session.run(
          "return !!document.querySelector('.onboarding-modal')",
        )),
    );

    // The start-up update check waited for the guide; now its notice comes up.
    await until("the update notice", () => updateNotice(session));
    assert.ok(await pageHas(session, `发现新版 v${NEW_VERSION}`));
    assert.ok(await pageHas(session, "练习窗口支持深色主题"));
    assert.equal(
      await pageHas(session, "修复服务器内部缓存问题"),
      false,
      "internal notes are left out",
    );
    await session.clickButton("打开发布页下载");
    await until("the download page in the browser", () =>
      opened().includes(`${SITE}/downloads/`),
    );
    await until("the notice to go", async () => !(await updateNotice(session)));
    assert.equal(await text(session, ".api-state strong"), "等待配置 API");

    await session.clickButton("API 设置");
    await session.run(
      `[...document.querySelectorAll('.provider-option')]
         .find((b) => b.querySelector('strong').textContent === '自定义 OpenAI 兼容服务').click();`,
    );
    await session.type('input[type="url"]', service.endpoint());
    await session.type('input[list="text-models"]', "text-model");
    await session.type('input[list="vision-models"]', "vision-model");
    await session.type('input[list="stt-models"]', "stt-model");
    await session.type("textarea", SYSTEM_PROMPT);
    await session.type('input[type="password"]', "sk-journey-97531");
    await session.clickButton("保存配置");
    await until(
      "the save",
      async () => (await notice(session)) === "配置已保存到本机",
    );
    assert.equal(await text(session, ".api-state strong"), "API 已就绪");
    // A service on loopback needs no key to be ready: the key itself must have been kept.
    assert.deepEqual(await session.invoke("api_key_present"), { ok: true });

    await session.clickButton("测试连接");
    const tested = await until("the connection test", async () => {
      const shown = await notice(session);
      // Each service's test names its host, since the page tests several.
      return (
        shown?.startsWith(`${new URL(service.endpoint()).host}：连接成功`) &&
        shown
      );
    });
    assert.match(tested, /OK/);
    const probe = service.requests.at(-1).body;
    assert.equal(probe.model, "text-model");
    assert.equal(probe.stream, false);
  });

  test("a .docx made by LibreOffice joins the knowledge base", async () => {
    await session.clickButton("资料库");
    await until("the sample résumé", () => pageHas(session, "演示简历"));
    await session.type(".knowledge-file-input", DOCX, { clear: false });
    await until("the import", () => pageHas(session, "已导入 1 个文件。"));
    assert.ok(await pageHas(session, "星河大学"));
  });

  test("the appearance editor restyles its live preview window, which goes when the page is left", async () => {
    const main = await session.currentHandle();
    await session.clickButton("窗口外观");
    const id = await until(
      "the preview window",
      () => windowsTitled(EXAM_TITLE)[0],
    );
    assert.equal(geometry(id).y, 72);
    const preview = await until("the preview's page", async () =>
      (await session.handles()).find((handle) => handle !== main),
    );
    await session.clickButton("深海");
    await session.switchTo(preview);
    await until("the dark theme in the preview", () =>
      session.run(
        "return document.querySelector('.practice-shell')?.classList.contains('dark')",
      ),
    );
    await session.switchTo(main);
    await session.clickButton("工作台");
    await until(
      "the preview to close",
      () => windowsTitled(EXAM_TITLE).length === 0,
    );
  });

  test("the mock-test page opens the mock exam in the browser", async () => {
    await session.clickButton("模拟测试");
    await session.click(".test-launch-card.exam");
    await until("the mock exam in the browser", () =>
      opened().includes(`${MOCK_SITE}desktop/mock-exam/`),
    );
    assert.ok(sites.requests.includes(`${SITE}/api/client-config`));
  });

  test('the road of one exam question: resting on "查题" answers from the display and the knowledge base', async () => {
    const id = await openPractice(session, "打开笔试窗口", EXAM_TITLE);
    assert.ok(
      await session.run(
        "return document.querySelector('.practice-shell').classList.contains('dark')",
      ),
      "the chosen theme",
    );
    const frame = geometry(id);
    assert.equal(frame.y, 24);
    assert.equal(frame.x + frame.width, SCREEN_WIDTH - 24);

    const before = service.requests.length;
    await restOn(session, id, '[aria-label="查题，悬停 1.2 秒执行"]', 1500);
    await until("the streamed answer", async () => {
      const { answer, state } = await answerPanel(session);
      return (
        service.requests.length > before &&
        answer === STREAMED_ANSWER &&
        state === "已完成"
      );
    });
    const asked = service.requests.slice(before);
    assert.equal(asked.length, 1);
    const { body, authorization } = asked[0];
    assert.equal(
      authorization,
      "Bearer sk-journey-97531",
      "the key from the keyring",
    );
    assert.equal(body.model, "vision-model");
    assert.deepEqual(body.messages[0], {
      role: "system",
      content: SYSTEM_PROMPT,
    });
    const [prompt, image] = body.messages[1].content;
    assert.match(prompt.text, /^【本地知识库】\n/);
    assert.match(
      prompt.text,
      /星河大学/,
      "the imported résumé is in front of the question",
    );
    assert.match(image.image_url.url, /^data:image\/jpeg;base64,\/9j\//);
  });

  test('"隐藏" hides the practice window and Ctrl+Alt+R brings it back; "退出" ends the app', async () => {
    const id = windowsTitled(EXAM_TITLE)[0];
    await hideAndRestore(session, id, EXAM_TITLE, "ctrl+alt+r");
    await quitFrom(session, id);
    await session.stop();
    session = undefined;
  });

  test("after a restart the key, the settings, the history and the knowledge base are all there", async () => {
    session = await startMain();
    await until(
      "the key probe",
      async () => (await text(session, ".api-state strong")) === "API 已就绪",
    );
    assert.deepEqual(await session.invoke("api_key_present"), { ok: true });
    assert.equal(
      await session.run("return !!document.querySelector('.onboarding-modal')"),
      false,
      "the guide is not shown again",
    );
    // The update check runs again but the dismissed version is not announced twice.
    const checks = () =>
      sites.requests.filter((url) => url.endsWith("/latest.json")).length;
    await until("the second update check", () => checks() === 2);
    await sleep(300);
    assert.equal(await updateNotice(session), false);
    assert.equal(
      await session.run(
        "return JSON.parse(localStorage.getItem('vireo.window.style')).theme",
      ),
      "dark",
    );

    await session.clickButton("API 设置");
    assert.equal(
      await session.run(
        "return document.querySelector('input[type=\"url\"]').value",
      ),
      service.endpoint(),
    );
    assert.equal(
      await session.run("return document.querySelector('textarea').value"),
      SYSTEM_PROMPT,
    );
    await session.clickButton("练习记录");
    await until("the exam record", () => pageHas(session, STREAMED_ANSWER));
    assert.ok(await pageHas(session, "截图内容"));
    await session.clickButton("资料库");
    await until("the imported file", () => pageHas(session, "星河大学"));
  });

  test("a restore shortcut recorded in settings replaces the default", async () => {
    await session.clickButton("API 设置");
    await session.click(".shortcut-recorder");
    // Keys go to the window that has the X focus.
    x("xdotool", "windowactivate", "--sync", windowsTitled("Vireo AI")[0]);
    x("xdotool", "key", "ctrl+alt+k");
    await until(
      "the new shortcut",
      async () =>
        (await text(session, ".shortcut-recorder strong")) === "Ctrl + Alt + K",
    );
    await until(
      "its registration",
      async () =>
        (await text(session, ".shortcut-settings-card .status-badge")) ===
        "已启用",
    );
  });

  test("the interview road: played speech is transcribed and answered with the knowledge base", async () => {
    const id = await openPractice(session, "打开面试窗口", INTERVIEW_TITLE);

    // Hidden and restored with the recorded shortcut; the old one does nothing any more.
    await restOn(session, id, '[aria-label="隐藏窗口，悬停 1.5 秒执行"]', 1800);
    await until(
      "the window to hide",
      () => windowsTitled(INTERVIEW_TITLE).length === 0,
    );
    x("xdotool", "key", "ctrl+alt+r");
    await sleep(400);
    assert.equal(windowsTitled(INTERVIEW_TITLE).length, 0);
    x("xdotool", "key", "ctrl+alt+k");
    await until(
      "the window to return",
      () => windowsTitled(INTERVIEW_TITLE)[0],
    );

    const before = service.requests.length;
    await answerBySpeech(
      session,
      () =>
        restOn(session, id, '[aria-label="开始监听，悬停 1.5 秒执行"]', 1800),
      speech.file,
      STREAMED_ANSWER,
    );
    const [transcription, chat] = service.requests.slice(before);
    const { seconds, ...format } = wavFacts(transcription.form[1].data);
    assert.deepEqual(format, {
      riff: "RIFF",
      channels: 1,
      rate: 16000,
      bits: 16,
    });
    assert.ok(seconds > 1 && seconds < 6, `utterance of ${seconds} s`);
    const question = chat.body.messages.at(-1).content;
    assert.match(question, /星河大学/);
    assert.ok(
      question.endsWith("【当前问题】\n你在星河大学学过哪些语言？"),
      question,
    );
  });

  test("a second start hands over to the running app and shows its window", async () => {
    const id = windowsTitled(INTERVIEW_TITLE)[0];
    await restOn(session, id, '[aria-label="隐藏窗口，悬停 1.5 秒执行"]', 1800);
    await until(
      "the window to hide",
      () => windowsTitled(INTERVIEW_TITLE).length === 0,
    );
    const second = spawn(binary, [], { stdio: "ignore" });
    const code = await new Promise((resolve) => second.on("exit", resolve));
    assert.equal(code, 0);
    assert.equal(
      await until(
        "the window shown again",
        () => windowsTitled(INTERVIEW_TITLE)[0],
      ),
      id,
    );
  });
});
