// The built UI in an ordinary browser (preview mode): what the user sees and
// does in the main window, checked in headless chromium.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { after, before, describe, test as plainTest } from "node:test";

import {
  GUIDE_DONE,
  goToPage,
  launchBrowser,
  openPage,
  serveDist,
  storedItem,
} from "./harness.mjs";

const test = (name, fn) => plainTest(name, { timeout: 180000 }, fn);

let server;
let browser;
const contexts = [];

before(async () => {
  server = await serveDist();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function open(path = "/index.html", options = {}) {
  const opened = await openPage(browser, `${server.origin}${path}`, {
    storage: GUIDE_DONE,
    ...options,
  });
  contexts.push(opened.context);
  return opened;
}

async function finish({ context, errors }) {
  assert.deepEqual(errors.map(String), [], "no script errors on the page");
  await context.close();
}

const railText = (page) => page.locator(".api-state strong").textContent();

describe("page skeleton and routing", () => {
  test("index page declares language, viewport, theme colour, icon and title", async () => {
    const opened = await open();
    const { page } = opened;
    assert.equal(await page.getAttribute("html", "lang"), "zh-CN");
    assert.equal(await page.title(), "Vireo AI");
    assert.equal(
      await page.getAttribute('meta[name="viewport"]', "content"),
      "width=device-width, initial-scale=1.0",
    );
    assert.equal(
      await page.getAttribute('meta[name="theme-color"]', "content"),
      "#eef3f7",
    );
    assert.equal(
      await page.getAttribute('link[rel="icon"]', "href"),
      "/assets/vireo-logo.png",
    );
    const logo = await page.evaluate(async () => {
      const image = new Image();
      image.src = "/assets/vireo-logo.png";
      await image.decode();
      return image.naturalWidth;
    });
    assert.ok(logo >= 64, "the logo is served and decodes");
    await finish(opened);
  });

  for (const [path, view] of [
    ["/desktop/mock-exam/", "mock-exam"],
    ["/desktop/mock-interview#exam", "mock-interview"],
    ["/index.html#exam", "exam"],
    ["/index.html#interview", "interview"],
    ["/index.html#appearance-exam", "appearance-exam"],
    ["/index.html#other", "main"],
  ]) {
    test(`${path} renders the ${view} view`, async () => {
      const opened = await open(path);
      await opened.page.waitForSelector("#root > *");
      assert.equal(await opened.page.getAttribute("html", "data-view"), view);
      await finish(opened);
    });
  }
});

describe("main window in browser preview", () => {
  test("rail lists the pages in order and switches between them", async () => {
    const opened = await open();
    const { page } = opened;
    assert.deepEqual(await page.locator(".rail-button").allTextContents(), [
      "工作台",
      "资料库",
      "模拟测试",
      "练习记录",
      "窗口外观",
      "API 设置",
      "检查更新",
    ]);
    assert.equal(
      await page.locator(".rail-button.active").textContent(),
      "工作台",
    );
    assert.equal(
      await page.locator(".page-title h1").textContent(),
      "今天想练什么？",
    );
    assert.equal(
      await page.locator(".rail-version").textContent(),
      "v0.4.7 · Desktop",
    );
    for (const [label, title] of [
      ["资料库", "本地知识库"],
      ["模拟测试", "模拟测试"],
      ["窗口外观", "窗口外观"],
      ["检查更新", "软件更新"],
      ["练习记录", "练习记录"],
    ]) {
      await page.locator(".rail-button", { hasText: label }).click();
      assert.equal(await page.locator(".page-title h1").textContent(), title);
      assert.equal(
        await page.locator(".rail-button.active").textContent(),
        label,
      );
    }
    await page.locator(".api-state").click();
    assert.equal(
      await page.locator(".page-title h1").textContent(),
      "API 设置",
    );
    await finish(opened);
  });

  test('"等待配置 API" until the settings are saved once', async () => {
    const opened = await open();
    const { page } = opened;
    assert.equal(await railText(page), "等待配置 API");
    assert.equal(
      await page
        .locator(".home-page .page-title .outline-button")
        .textContent(),
      "配置 API",
    );
    await page.getByRole("button", { name: "配置 API", exact: true }).click();
    await page.getByRole("button", { name: "保存配置" }).click();
    await page
      .locator(".inline-notice", { hasText: "配置已保存到本机" })
      .waitFor();
    assert.equal(await railText(page), "API 已就绪");
    assert.equal(
      await page
        .locator(".api-settings > .card-head .status-badge")
        .textContent(),
      "已配置",
    );
    await page.locator(".rail-button", { hasText: "工作台" }).click();
    assert.equal(
      await page
        .locator(".home-page .page-title .outline-button")
        .textContent(),
      "API 已配置",
    );
    await finish(opened);
  });

  test("first start shows the guide; Escape and the backdrop close it onto home", async () => {
    const opened = await open("/index.html", { storage: {} });
    const { page } = opened;
    const dialog = page.getByRole("dialog", { name: "首次使用引导" });
    await dialog.waitFor();
    await page.getByRole("button", { name: "下一步" }).click();
    assert.equal(
      await page.locator(".onboarding-progress").getAttribute("aria-label"),
      "第 2 步，共 4 步",
    );
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal(
      await page.evaluate(() =>
        localStorage.getItem("vireo.onboarding.completed.v1"),
      ),
      "1",
    );

    await page.locator(".rail-button", { hasText: "API 设置" }).click();
    await page.locator(".guide-entry").click();
    assert.equal(
      await page.locator(".onboarding-eyebrow").textContent(),
      "WELCOME",
    );
    await page
      .getByRole("button", { name: "跳过使用引导" })
      .click({ position: { x: 5, y: 5 } });
    await dialog.waitFor({ state: "detached" });
    assert.equal(
      await page.locator(".rail-button.active").textContent(),
      "工作台",
    );

    await page.reload();
    await page.waitForSelector(".side-rail");
    assert.equal(await page.locator(".onboarding-modal").count(), 0);
    await finish(opened);
  });

  test("provider switch: custom keeps the OpenAI values, SiliconFlow overwrites them", async () => {
    const opened = await open();
    const { page } = opened;
    await page.locator(".rail-button", { hasText: "API 设置" }).click();
    const endpoint = page.getByLabel("API Base URL");
    assert.equal(await endpoint.inputValue(), "https://api.siliconflow.cn/v1");
    const textRole = page.locator('.service-role[data-role="text"]');
    const preset = (name) =>
      textRole.locator(".provider-option", {
        has: page.locator("strong", { hasText: new RegExp(`^${name}$`) }),
      });
    await preset("OpenAI").click();
    assert.equal(await endpoint.inputValue(), "https://api.openai.com/v1");
    assert.equal(
      await page.locator(".inline-notice").textContent(),
      "已切换到OpenAI预设；请填写对应服务的 API Key 后保存。",
    );
    await textRole
      .locator(".provider-option", { hasText: "自定义 OpenAI 兼容服务" })
      .click();
    assert.equal(await endpoint.inputValue(), "https://api.openai.com/v1");
    assert.equal(
      await textRole.locator(".provider-option.active strong").textContent(),
      "自定义 OpenAI 兼容服务",
    );
    await textRole.locator(".provider-option", { hasText: "硅基流动" }).click();
    assert.equal(await page.locator("#text-models option").count(), 8);
    assert.equal(await page.locator("#vision-models option").count(), 23);
    assert.equal(await page.locator("#stt-models option").count(), 2);
    assert.equal(await endpoint.inputValue(), "https://api.siliconflow.cn/v1");
    const storedConfig = JSON.parse(
      await storedItem(
        page,
        "vireo.api.config",
        (raw) => JSON.parse(raw)?.provider === "siliconflow",
      ),
    );
    assert.equal(storedConfig.sttModel, "FunAudioLLM/SenseVoiceSmall");

    const prompt = page.getByLabel("系统 Prompt（唯一行为提示词）");
    await prompt.fill("");
    assert.match(await prompt.inputValue(), /^不要复述题目/);
    await finish(opened);
  });

  test("看图识题 on a service of its own: a local preset, kept in the stored configuration, needs no key", async () => {
    const opened = await open();
    const { page } = opened;
    await page.locator(".rail-button", { hasText: "API 设置" }).click();
    const vision = page.locator('.service-role[data-role="vision"]');
    await vision.getByRole("button", { name: "单独的服务" }).click();
    assert.deepEqual(
      await vision.locator(".provider-option strong").allTextContents(),
      [
        "硅基流动",
        "OpenAI",
        "自定义 OpenAI 兼容服务",
        "本地 Ollama",
        "本地 LM Studio",
      ],
      "DeepSeek offers text answers only",
    );
    await vision
      .locator(".provider-option", { hasText: "本地 Ollama" })
      .click();
    assert.equal(
      await vision.locator('input[type="url"]').inputValue(),
      "http://127.0.0.1:11434/v1",
    );
    // The key's state is read first; a local service then needs none.
    await vision
      .locator(".key-badge", { hasText: "本地服务可不填密钥" })
      .waitFor();
    const stored = JSON.parse(
      await storedItem(
        page,
        "vireo.api.config",
        (raw) => JSON.parse(raw)?.vision?.provider === "ollama",
      ),
    );
    assert.equal(stored.vision.endpoint, "http://127.0.0.1:11434/v1");
    assert.equal(
      stored.provider,
      "siliconflow",
      "the text role keeps its service",
    );
    assert.equal(stored.speech, undefined);
    await finish(opened);
  });

  test("shortcut recorder: Ctrl+Alt+R by keyboard, Escape keeps it, middle button", async () => {
    const opened = await open("/index.html", {
      storage: { ...GUIDE_DONE, "vireo.restore.shortcut": '"Shift+F8"' },
    });
    const { page } = opened;
    await page.locator(".rail-button", { hasText: "API 设置" }).click();
    const recorder = page.locator(".shortcut-recorder");
    assert.equal(await recorder.locator("strong").textContent(), "Shift + F8");
    await page.locator(".shortcut-settings-card .status-badge.ready").waitFor();

    await recorder.click();
    assert.match(await recorder.textContent(), /Esc 取消/);
    await page.keyboard.down("Control");
    await page.keyboard.down("Alt");
    await page.keyboard.press("r");
    await page.keyboard.up("Alt");
    await page.keyboard.up("Control");
    await page.locator(".shortcut-recorder:not(.recording)").waitFor();
    assert.equal(
      await recorder.locator("strong").textContent(),
      "Ctrl + Alt + R",
    );
    await storedItem(page, "vireo.restore.shortcut", '"Ctrl+Alt+R"');

    await recorder.click();
    await page.keyboard.press("Escape");
    assert.equal(
      await recorder.locator("strong").textContent(),
      "Ctrl + Alt + R",
    );

    await recorder.click({ button: "middle" });
    assert.equal(await recorder.locator("strong").textContent(), "鼠标中键");
    await storedItem(page, "vireo.restore.shortcut", '"MouseMiddle"');
    assert.equal(
      await page.locator(".shortcut-settings-card .status-badge").textContent(),
      "已启用",
    );
    await finish(opened);
  });

  test('history lists records newest first and " 清空记录" empties it', async () => {
    const records = [
      {
        id: 2,
        mode: "interview",
        question: "说说你的项目",
        answer: "我负责后端。",
        createdAt: Date.UTC(2026, 4, 2, 9, 5),
      },
      {
        id: 1,
        mode: "exam",
        question: "截图内容",
        answer: "B",
        createdAt: Date.UTC(2026, 4, 1, 8, 0),
      },
    ];
    const opened = await open("/index.html", {
      storage: { ...GUIDE_DONE, "vireo.history": JSON.stringify(records) },
    });
    const { page } = opened;
    assert.match(
      await page.locator(".desk-grid").textContent(),
      /2 条本地记录/,
    );
    await page.locator(".rail-button", { hasText: "练习记录" }).click();
    await page.locator(".history-item").nth(1).waitFor();
    assert.deepEqual(await page.locator(".mode-badge").allTextContents(), [
      "面试",
      "笔试",
    ]);
    assert.match(
      await page.locator(".history-item time").first().textContent(),
      /^\d\d\/\d\d \d\d:\d\d$/,
    );
    const clear = page.locator(".outline-button.danger");
    assert.equal(await clear.textContent(), " 清空记录");
    await clear.click();
    await page.locator(".empty-state", { hasText: "还没有练习记录" }).waitFor();
    assert.equal(await clear.count(), 0);
    await storedItem(page, "vireo.history", "[]");
    // The clearing can be taken back for a few seconds.
    await page
      .locator(".undo-notice", { hasText: "已删除 2 条练习记录" })
      .getByRole("button", { name: "撤销" })
      .click();
    await page.locator(".history-item").nth(1).waitFor();
    assert.deepEqual(await page.locator(".mode-badge").allTextContents(), [
      "面试",
      "笔试",
    ]);
    await storedItem(
      page,
      "vireo.history",
      (raw) => JSON.parse(raw).length === 2,
    );
    await finish(opened);
  });

  test("practice options are stored at once, kept across a reload and drawn like the other fields", async () => {
    const opened = await open();
    const { page } = opened;
    await goToPage(page, "API 设置");
    const card = page.locator(".practice-settings");
    const setting = (label) =>
      card.locator(".latency-setting").filter({
        has: page.locator("strong", { hasText: new RegExp(`^${label}$`) }),
      });
    const conversation = setting("连续对话");
    const microphone = setting("同时识别我的回答（麦克风）");
    const reasoning = setting("显示思考过程");
    const pause = page.getByLabel("停顿多久算一句话结束");
    const language = page.getByLabel("语音语言");

    assert.equal(await reasoning.locator("input").isChecked(), false);
    await conversation.click();
    await microphone.click();
    await reasoning.click();
    await pause.fill("1500");
    await language.selectOption("ja");
    assert.equal(await card.locator("output").textContent(), "1.5 秒");
    await microphone
      .locator(".setting-warning", {
        hasText: "需要开启连续对话才会发送你的回答。",
      })
      .waitFor();
    const expected = {
      conversation: false,
      microphone: true,
      pauseMs: 1500,
      speechLanguage: "ja",
      knowledgeTerms: false,
      showReasoning: true,
      screenshotMonitor: "window",
    };
    await storedItem(page, "vireo.practice.options", JSON.stringify(expected));

    await page.reload();
    await goToPage(page, "API 设置");
    assert.equal(await conversation.locator("input").isChecked(), false);
    assert.equal(await microphone.locator("input").isChecked(), true);
    assert.equal(await reasoning.locator("input").isChecked(), true);
    assert.equal(await pause.inputValue(), "1500");
    assert.equal(await language.inputValue(), "ja");
    assert.equal(await card.locator("output").textContent(), "1.5 秒");

    const looks = await page.evaluate(() => {
      const css = (selector) =>
        getComputedStyle(document.querySelector(selector));
      const pick = ({ height, borderRadius, borderTopColor, fontSize }) => ({
        height,
        borderRadius,
        borderTopColor,
        fontSize,
      });
      return {
        select: pick(css("#practice-language")),
        input: pick(css('.api-settings .service-role input[type="url"]')),
        rangeBorder: css("#practice-pause").borderTopWidth,
      };
    });
    assert.deepEqual(looks.select, looks.input);
    assert.equal(looks.rangeBorder, "0px");
    await finish(opened);
  });

  test("launching a practice window shows it inside the page, sized by the style", async () => {
    const opened = await open("/index.html", {
      storage: {
        ...GUIDE_DONE,
        "vireo.capture-protection.default-on.v1": "1",
        "vireo.window.style": JSON.stringify({
          width: 300,
          height: 420,
          theme: "dark",
        }),
      },
    });
    const { page } = opened;
    await page.getByRole("button", { name: "打开面试窗口" }).click();
    const frame = page.locator(".preview-layer .preview-frame");
    await frame.waitFor();
    const box = await frame.boundingBox();
    assert.deepEqual([box.width, box.height], [300, 420]);
    assert.equal(
      await page.locator(".practice-shell.interview.dark.compact").count(),
      1,
    );
    await page
      .getByRole("button", { name: "关闭预览" })
      .click({ position: { x: 5, y: 5 } });
    await frame.waitFor({ state: "detached" });

    await page.getByRole("button", { name: "打开笔试窗口" }).click();
    await frame.waitFor();
    await page.locator('.practice-bar [aria-label="关闭"]').click();
    await frame.waitFor({ state: "detached" });
    await finish(opened);
  });
});

describe("visual style", () => {
  test("frame metrics and colours at 1160 × 760", async () => {
    const opened = await open();
    const { page } = opened;
    const measured = await page.evaluate(() => {
      const box = (selector) =>
        document.querySelector(selector).getBoundingClientRect();
      const css = (selector) =>
        getComputedStyle(document.querySelector(selector));
      return {
        rail: box(".side-rail").width,
        railBackground: css(".side-rail").backgroundColor,
        page: css(".main-window").backgroundColor,
        bar: box(".window-bar").height,
        control: box(".window-control").width,
        railButton: box(".rail-button").height,
        activeText: css(".rail-button.active").color,
        title: css(".page-title h1").fontSize,
        eyebrow: css(".page-title .eyebrow").color,
        launchCard: box(".launch-card").height,
        font: css("body").fontFamily,
      };
    });
    assert.deepEqual(measured, {
      rail: 220,
      railBackground: "rgb(237, 243, 247)",
      page: "rgb(247, 250, 252)",
      bar: 38,
      control: 38,
      railButton: 41,
      activeText: "rgb(27, 101, 189)",
      title: "38px",
      eyebrow: "rgb(40, 137, 163)",
      launchCard: measured.launchCard >= 420 ? measured.launchCard : 420.5,
      font: 'Inter, "Segoe UI", "Microsoft YaHei", sans-serif',
    });

    const close = page.getByRole("button", { name: "关闭", exact: true });
    await close.hover();
    assert.equal(
      await close.evaluate((node) => getComputedStyle(node).backgroundColor),
      "rgb(229, 96, 104)",
    );
    const minimise = page.getByRole("button", { name: "最小化" });
    await minimise.hover();
    assert.equal(
      await minimise.evaluate((node) => getComputedStyle(node).backgroundColor),
      "rgb(233, 240, 245)",
    );
    await finish(opened);
  });

  test("under 900 px the rail shows icons only and the launch cards stack", async () => {
    const opened = await open("/index.html", { width: 860, height: 760 });
    const { page } = opened;
    const measured = await page.evaluate(() => {
      const cards = [...document.querySelectorAll(".launch-card")].map((card) =>
        card.getBoundingClientRect(),
      );
      return {
        rail: document.querySelector(".side-rail").getBoundingClientRect()
          .width,
        labelsShown: [...document.querySelectorAll(".rail-button span")].some(
          (label) => getComputedStyle(label).display !== "none",
        ),
        stacked:
          cards[1].top >= cards[0].bottom && cards[0].left === cards[1].left,
      };
    });
    assert.deepEqual(measured, { rail: 74, labelsShown: false, stacked: true });
    await finish(opened);
  });

  test("screenshots of every main-window page", async () => {
    const dir = process.env.VIREO_SCREENSHOT_DIR;
    if (!dir) return;
    mkdirSync(dir, { recursive: true });
    const opened = await open();
    const { page } = opened;
    for (const [label, name] of [
      ["工作台", "home"],
      ["资料库", "resources"],
      ["模拟测试", "tests"],
      ["练习记录", "history"],
      ["窗口外观", "appearance"],
      ["API 设置", "settings"],
      ["检查更新", "updates"],
    ]) {
      await goToPage(page, label);
      await page.screenshot({ path: `${dir}/${name}.png` });
    }
    await page.locator(".guide-entry").click();
    await page.screenshot({ path: `${dir}/guide.png` });
    await finish(opened);
  });
});
