// The knowledge page and the practice view in headless chromium: the built UI
// in preview mode, and the "#exam" window with a stand-in desktop bridge where
// a test needs to hold a reply back.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, describe, test as plainTest } from "node:test";

import {
  GUIDE_DONE,
  launchBrowser,
  openPage,
  serveDist,
  uiDir,
} from "./harness.mjs";

const test = (name, fn) => plainTest(name, { timeout: 180000 }, fn);
const fixture = (name) => resolve(uiDir, "src/knowledge/fixtures", name);

let server;
let browser;

before(async () => {
  server = await serveDist();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function open(path, options = {}) {
  return openPage(browser, `${server.origin}${path}`, {
    storage: GUIDE_DONE,
    ...options,
  });
}

async function finish({ context, errors }) {
  assert.deepEqual(errors.map(String), [], "no script errors on the page");
  await context.close();
}

const cardTitles = (page) =>
  page
    .locator(".resource-grid .resource-card:not(.resource-add) h3")
    .allTextContents();

async function openKnowledge(page) {
  await page.getByRole("button", { name: "工作台" }).click();
  await page.getByRole("button", { name: "资料库" }).click();
  await page
    .locator(".knowledge-summary")
    .getByText(/共 \d+ 条资料|知识库为空/)
    .waitFor();
}

describe("knowledge page", () => {
  test("sample résumé on first open and again after deleting it", async () => {
    const opened = await open("/index.html");
    const { page } = opened;
    await openKnowledge(page);
    assert.match((await cardTitles(page)).join(), /^演示简历｜.+｜.+$/);
    assert.match(
      await page
        .locator(".resource-card:not(.resource-add) .resource-meta")
        .first()
        .textContent(),
      /^SAMPLE-RESUME · \d+ (B|KB)$/,
    );
    await page.getByRole("button", { name: "删除" }).click();
    await page.getByText("知识库为空，请新建文本或导入文件。").waitFor();
    assert.deepEqual(await cardTitles(page), []);
    await openKnowledge(page);
    assert.equal((await cardTitles(page)).length, 1);
    const ids = await page.evaluate(
      () =>
        new Promise((done) => {
          const request = indexedDB.open("vireo-knowledge-v1");
          request.onsuccess = () => {
            const db = request.result;
            const all = db
              .transaction("entries")
              .objectStore("entries")
              .getAllKeys();
            all.onsuccess = () => {
              db.close();
              done(all.result);
            };
          };
        }),
    );
    assert.deepEqual(ids, ["vireo-default-sample-resume"]);
    await finish(opened);
  });

  test("import text, .docx and .pdf, refuse another type, search, and edit", async () => {
    const opened = await open("/index.html");
    const { page } = opened;
    await openKnowledge(page);
    const chooser = page.locator("input.knowledge-file-input");
    await chooser.setInputFiles([
      {
        name: "岗位说明.md",
        mimeType: "text/markdown",
        buffer: Buffer.from("# 后端\n熟悉 Redis 集群"),
      },
      {
        name: "resume.docx",
        mimeType:
          "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
        buffer: readFileSync(fixture("resume.docx")),
      },
      {
        // Read by the PDF library's worker, a file of the built UI.
        name: "resume.pdf",
        mimeType: "application/pdf",
        buffer: readFileSync(fixture("resume.pdf")),
      },
    ]);
    await page.getByText("已导入 3 个文件。").waitFor();
    assert.deepEqual((await cardTitles(page)).slice(0, 3), [
      "resume.pdf",
      "resume.docx",
      "岗位说明.md",
    ]);
    assert.match(
      await page
        .locator(".resource-card", { hasText: "resume.pdf" })
        .locator("p")
        .textContent(),
      /^个人简历\n\n姓名：王小明，学校：星河大学/,
    );
    await chooser.setInputFiles([
      {
        name: "cv.rtf",
        mimeType: "application/rtf",
        buffer: Buffer.from("{\\rtf1}"),
      },
    ]);
    await page
      .getByText(
        "cv.rtf：仅支持 TXT、Markdown、CSV、JSON、LOG、DOCX 和 PDF 文件。",
      )
      .waitFor();

    await page.getByPlaceholder("搜索标题或正文…").fill("  熟悉 REDIS ");
    assert.deepEqual(await cardTitles(page), ["岗位说明.md"]);
    await page.getByPlaceholder("搜索标题或正文…").fill("");

    await page.locator(".resource-card", { hasText: "resume.docx" }).dblclick();
    const dialog = page.getByRole("dialog", { name: "编辑知识资料" });
    await dialog.getByPlaceholder("例如：后端岗位说明").fill("   ");
    await dialog.getByRole("button", { name: "保存到知识库" }).click();
    await page.getByText("Error: 资料标题不能为空。").waitFor();
    await dialog.getByPlaceholder("例如：后端岗位说明").fill("我的简历");
    await dialog.getByRole("button", { name: "保存到知识库" }).click();
    await dialog.waitFor({ state: "detached" });
    // The list is read again from the store after the dialog has gone.
    await page.waitForFunction(
      (selector) =>
        document.querySelector(selector)?.textContent === "我的简历",
      ".resource-grid .resource-card:not(.resource-add) h3",
      { timeout: 60000 },
    );
    assert.match(
      await page.locator(".knowledge-count").textContent(),
      /^4 条 · \d+ (B|KB)$/,
    );
    await finish(opened);
  });

  plainTest(
    "a deleted entry can be taken back with 撤销; the editor asks before dropping typed text",
    { timeout: 90000 },
    async () => {
      const opened = await open("/index.html");
      const { page } = opened;
      await openKnowledge(page);
      await page.getByRole("button", { name: "新建文本" }).click();
      const created = page.getByRole("dialog", { name: "新建知识资料" });
      await created.getByPlaceholder("例如：后端岗位说明").fill("面试笔记");
      await created
        .getByPlaceholder("粘贴岗位描述、项目经历、复习笔记或其他资料…")
        .fill("Redis 持久化");
      await created.getByRole("button", { name: "保存到知识库" }).click();
      await created.waitFor({ state: "detached" });

      const card = page.locator(".resource-card", { hasText: "面试笔记" });
      await card.getByRole("button", { name: "删除" }).click();
      await card.waitFor({ state: "detached" });
      const undo = page.locator(".undo-notice", {
        hasText: "已删除“面试笔记”",
      });
      await undo.getByRole("button", { name: "撤销" }).click();
      await card.waitFor();
      await page.getByText("已恢复“面试笔记”").waitFor();
      assert.equal(await page.locator(".undo-notice").count(), 0);

      // Left alone, the offer goes after its few seconds and the entry stays gone.
      await card.getByRole("button", { name: "删除" }).click();
      await undo.waitFor();
      await undo.waitFor({ state: "detached", timeout: 30000 });
      assert.equal(await card.count(), 0);

      // Unchanged, the backdrop closes the editor at once.
      const sample = page.locator(".resource-card", { hasText: "演示简历" });
      await sample.dblclick();
      const editor = page.getByRole("dialog", { name: "编辑知识资料" });
      await page
        .locator(".knowledge-backdrop")
        .click({ position: { x: 5, y: 5 } });
      await editor.waitFor({ state: "detached" });

      // Changed, the backdrop, the close button and 取消 ask first.
      await sample.dblclick();
      const body = editor.getByPlaceholder(
        "粘贴岗位描述、项目经历、复习笔记或其他资料…",
      );
      await body.fill("刚刚写下的内容");
      const question = editor.getByRole("alert");
      await page
        .locator(".knowledge-backdrop")
        .click({ position: { x: 5, y: 5 } });
      await question.getByText("有未保存的修改，关闭后将丢失。").waitFor();
      await question.getByRole("button", { name: "继续编辑" }).click();
      await question.waitFor({ state: "detached" });
      assert.equal(await body.inputValue(), "刚刚写下的内容");
      await editor.getByRole("button", { name: "取消" }).click();
      await question.getByRole("button", { name: "放弃修改" }).click();
      await editor.waitFor({ state: "detached" });
      await sample.dblclick();
      assert.notEqual(await body.inputValue(), "刚刚写下的内容");
      await finish(opened);
    },
  );

  test("导出资料库 downloads a backup that 导入备份 restores after the entries are gone", async () => {
    const opened = await open("/index.html");
    const { page } = opened;
    await openKnowledge(page);
    await page.locator("input.knowledge-file-input").setInputFiles([
      {
        name: "笔记.md",
        mimeType: "text/markdown",
        buffer: Buffer.from("Redis 集群"),
      },
    ]);
    await page.getByText("已导入 1 个文件。").waitFor();
    const before = await cardTitles(page);

    const [download] = await Promise.all([
      page.waitForEvent("download"),
      page.getByRole("button", { name: "导出资料库" }).click(),
    ]);
    assert.match(
      download.suggestedFilename(),
      /^vireo-资料库备份-\d{8}-\d{4}\.json$/,
    );
    const dir = await mkdtemp(join(tmpdir(), "vireo-backup-"));
    const saved = join(dir, "backup.json");
    await download.saveAs(saved);
    const backup = JSON.parse(readFileSync(saved, "utf8"));
    assert.equal(backup.format, "vireo-knowledge-backup");
    assert.equal(backup.entries.length, before.length);

    for (const title of before) {
      await page
        .locator(".resource-card", { hasText: title })
        .getByRole("button", { name: "删除" })
        .click();
    }
    await page.getByText("知识库为空，请新建文本或导入文件。").waitFor();
    await page.locator("input.knowledge-backup-input").setInputFiles(saved);
    await page
      .getByText(
        `已从备份恢复：新增 ${before.length} 条、更新 0 条资料，0 条练习记录。`,
      )
      .waitFor();
    assert.deepEqual(await cardTitles(page), before);
    await rm(dir, { recursive: true, force: true });
    await finish(opened);
  });
});

describe("exam practice view", () => {
  test("resting 1.1 s does nothing; 1.2 s asks and the answer lands in the history", async () => {
    const opened = await open("/index.html", {
      storage: { ...GUIDE_DONE, "vireo.capture-protection.default-on.v1": "1" },
    });
    const { page } = opened;
    await page.getByRole("button", { name: "打开笔试窗口" }).click();
    const ask = page.getByRole("button", { name: "查题，悬停 1.2 秒执行" });
    await ask.waitFor();
    // The pointer is driven by the page's own timers, so leaving at 1.1 s
    // always comes before the 1.2 s mark, however loaded the machine is.
    const early = await ask.evaluate(
      (button) =>
        new Promise((done) => {
          const label = () => document.querySelector(".live-state").textContent;
          button.dispatchEvent(new PointerEvent("pointerenter"));
          setTimeout(
            () => button.dispatchEvent(new PointerEvent("pointerleave")),
            1100,
          );
          setTimeout(() => done(label()), 1600);
        }),
    );
    assert.equal(early, "就绪");
    await ask.hover();
    await page.locator(".live-state.done").waitFor();
    assert.match(
      await page.locator(".answer-content").textContent(),
      /^这是浏览器预览结果。\n连接你自己的/,
    );
    await page.mouse.move(2, 2);
    await page.locator('.practice-bar [aria-label="关闭"]').click();
    await page.getByRole("button", { name: "练习记录" }).click();
    await page.locator(".mode-badge.exam").waitFor();
    await finish(opened);
  });

  test("under the answer, 参考 names the entries sent with the question", async () => {
    const opened = await open("/index.html");
    const { page } = opened;
    await openKnowledge(page);
    const [sample] = await cardTitles(page);
    assert.match(sample, /^演示简历｜/);
    await page.getByRole("button", { name: "工作台" }).click();
    await page.getByRole("button", { name: "打开笔试窗口" }).click();
    const ask = page.getByRole("button", { name: "查题，悬停 1.2 秒执行" });
    await ask.hover();
    await page.locator(".live-state.done").waitFor();
    assert.equal(
      await page.locator(".answer-sources").textContent(),
      `参考：${sample}`,
    );
    await page.mouse.move(2, 2);
    await finish(opened);
  });

  test("reset during 正在生成 shows the ready text and drops the late answer", async () => {
    const context = await browser.newContext({
      viewport: { width: 350, height: 350 },
    });
    context.setDefaultTimeout(90000);
    await context.addInitScript(() => {
      const handlers = {};
      window.__emit = (event, payload) => handlers[event]?.(payload);
      window.__calls = [];
      window.vireo = {
        invoke(command, args) {
          window.__calls.push([command, args]);
          if (command === "capture_and_stream") {
            // Answers only when the test says so, after the reset.
            return new Promise((done) => {
              window.__answerLate = () => done("迟到的答案");
            });
          }
          return Promise.resolve(null);
        },
        listen(event, handler) {
          handlers[event] = handler;
          return () => delete handlers[event];
        },
      };
    });
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error));
    await page.goto(`${server.origin}/index.html#exam`);
    await page.getByRole("button", { name: "查题，悬停 1.2 秒执行" }).hover();
    await page.locator(".live-state.thinking").waitFor();
    await page.evaluate(() =>
      window.__emit("ai-answer-delta", { delta: "片段", reset: false }),
    );
    assert.equal(await page.locator(".answer-content").textContent(), "片段");
    assert.ok(
      await page
        .getByRole("button", { name: "查题，悬停 1.2 秒执行" })
        .isDisabled(),
    );
    await page
      .getByRole("button", { name: "重置内容，悬停 1.5 秒执行" })
      .hover();
    await page.locator(".live-state.idle").waitFor();
    const ready = "准备就绪。悬停下方“查题”1.2 秒开始识别。";
    assert.equal(await page.locator(".answer-content").textContent(), ready);
    await page.evaluate(() =>
      window.__emit("ai-answer-delta", { delta: "又一个", reset: false }),
    );
    await page.evaluate(async () => {
      window.__answerLate();
      await new Promise((settled) => setTimeout(settled));
    });
    assert.equal(await page.locator(".answer-content").textContent(), ready);
    assert.equal(
      await page.evaluate(() => localStorage.getItem("vireo.history")),
      "[]",
    );
    assert.deepEqual(
      await page.evaluate(() =>
        window.__calls.filter(([c]) => c === "capture_and_stream"),
      ),
      [
        [
          "capture_and_stream",
          {
            config: await page.evaluate(() =>
              JSON.parse(localStorage.getItem("vireo.api.config")),
            ),
            prompt: "",
            monitor: "window",
          },
        ],
      ],
    );
    assert.deepEqual(errors.map(String), []);
    await context.close();
  });

  for (const [width, classes, footerShown, labelShown] of [
    [300, ["compact"], false, true],
    [250, ["compact", "ultra-compact"], false, false],
  ]) {
    test(`style width ${width}: ${classes.join(" + ")}`, async () => {
      const opened = await open("/index.html#exam", {
        width: 350,
        height: 350,
        storage: {
          "vireo.window.style": JSON.stringify({ width, height: 350 }),
        },
      });
      const { page } = opened;
      const shell = page.locator(".practice-shell");
      await shell.waitFor();
      for (const name of ["narrow-actions", ...classes]) {
        assert.ok(
          await shell.evaluate((el, c) => el.classList.contains(c), name),
          name,
        );
      }
      assert.equal(
        await page.locator(".practice-footer").isVisible(),
        footerShown,
      );
      assert.equal(await page.locator(".hover-hint").isVisible(), false);
      assert.equal(await page.locator(".live-label").isVisible(), labelShown);
      assert.equal(
        await page.locator(".practice-bar").evaluate((el) => el.offsetHeight),
        30,
      );
      await finish(opened);
    });
  }
});
