// The update centre, the start-up update notice, the mock-test launcher and
// the appearance editor in headless chromium: as an ordinary browser sees
// them (preview mode), and with a stand-in desktop bridge where only the
// desktop shell does something (the start-up check).
import assert from "node:assert/strict";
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

// The release site the build was configured with (CMake passes it on).
const RELEASE_SITE = (
  process.env.VIREO_RELEASE_SITE_URL || "https://vireo-ai.example.com"
).replace(/\/+$/, "");
const WINDOWS_AGENT =
  "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";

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

async function open(path = "/index.html", options = {}) {
  return openPage(browser, `${server.origin}${path}`, {
    storage: GUIDE_DONE,
    ...options,
  });
}

async function finish({ context, errors }) {
  assert.deepEqual(errors.map(String), [], "no script errors on the page");
  await context.close();
}

// Pages opened for the release site get a stand-in answer instead of the
// network.
async function routeReleaseSite(context) {
  await context.route(`${RELEASE_SITE}/**`, (route) =>
    route.fulfill({
      contentType: "text/html",
      body: "<title>downloads</title>",
    }),
  );
}

const goTo = goToPage;

describe("update centre in browser preview", () => {
  test("a check shows the fixed sample release; its button opens the download page", async () => {
    const opened = await open("/index.html", { prepare: routeReleaseSite });
    const { page, context } = opened;
    await goTo(page, "检查更新");
    assert.equal(
      await page.locator(".version-orb").textContent(),
      "当前版本v0.4.7",
    );
    assert.equal(
      await page.locator(".update-hero h2").textContent(),
      "Linux 安装包更新通道",
    );
    assert.deepEqual(
      await page.locator(".update-points li").allTextContents(),
      ["DEB 安装包", "SHA-256 完整性校验", "发布页手动安装"],
    );
    assert.equal(await page.locator(".review-release-card li").count(), 9);

    await page.locator(".page-title-action button").click();
    await page.locator(".release-card").waitFor();
    assert.equal(
      await page.locator(".update-message.available").innerText(),
      "发现新版安装包\n最新版本 v0.4.4 · 0 B",
    );
    assert.equal(
      await page.locator(".release-card h2").textContent(),
      "Vireo AI v0.4.4",
    );
    assert.equal(
      await page.locator(".release-card time").textContent(),
      "2026-08-23",
    );
    assert.equal(await page.locator(".release-card li").count(), 2);

    const popup = context.waitForEvent("page");
    await page.getByRole("button", { name: "打开发布页下载" }).click();
    const tab = await popup;
    await tab.waitForLoadState();
    assert.equal(tab.url(), `${RELEASE_SITE}/downloads/`);
    assert.equal(
      await page.locator(".update-message strong").textContent(),
      "正在默认浏览器中打开 GitHub 新版发布页…",
    );
    await finish(opened);
  });

  test("posing as Windows, the update button reports that the preview replaces nothing", async () => {
    const opened = await open("/index.html", { userAgent: WINDOWS_AGENT });
    const { page } = opened;
    await goTo(page, "检查更新");
    await page.locator(".page-title-action button").click();
    assert.equal(
      await page.locator(".update-message strong").textContent(),
      "发现新版 EXE",
    );
    await page.getByRole("button", { name: "立即更新并重启" }).click();
    await page
      .locator(".update-message strong", {
        hasText: "浏览器预览不会替换桌面程序",
      })
      .waitFor();
    // No notice in preview: the start-up check belongs to the desktop shell.
    await page.waitForTimeout(1600);
    assert.equal(await page.locator(".update-notice-modal").count(), 0);
    await finish(opened);
  });
});

// A stand-in desktop bridge. check_update answers with the sample release of
// the version named under "test.latest" (default 0.4.4); every call is kept
// in sessionStorage so that it survives reloads.
function desktopBridge(context) {
  return context.addInitScript(() => {
    const calls = () =>
      JSON.parse(sessionStorage.getItem("test.calls") ?? "[]");
    window.__calls = calls;
    window.vireo = {
      invoke(command, args) {
        sessionStorage.setItem(
          "test.calls",
          JSON.stringify([...calls(), [command, args]]),
        );
        const version = localStorage.getItem("test.latest") ?? "0.4.4";
        const answers = {
          api_key_present: false,
          set_capture_protection: {
            enabled: false,
            supported: false,
            mode: "unavailable",
            message: "x",
          },
          check_update: {
            available: true,
            currentVersion: "0.4.4-preview",
            manifest: {
              version,
              publishedAt: "2026-08-23",
              notes: ["新增深色主题", "服务器迁移完成", "修复复制按钮"],
              url: `https://vireo-ai.example.com/downloads/vireo-ai-${version}-windows-x64.exe`,
              sha256: "preview",
              size: 0,
            },
            fromReleaseRepository: false,
          },
        };
        return Promise.resolve(answers[command] ?? null);
      },
      listen() {
        return () => {};
      },
    };
  });
}

const notice = (page) => page.locator(".update-notice-modal");
const calls = (page, name) =>
  page.evaluate(
    (wanted) => window.__calls().filter(([command]) => command === wanted),
    name,
  );

describe("start-up update notice", () => {
  test("announced after start; dismissed, it stays away for that version after a reload; a newer one is announced", async () => {
    const opened = await open("/index.html", { prepare: desktopBridge });
    const { page } = opened;
    await notice(page).waitFor();
    assert.equal(
      await notice(page).getAttribute("aria-label"),
      "发现Vireo AI v0.4.4",
    );
    assert.deepEqual(
      await page.locator(".update-notice-modal li").allTextContents(),
      ["新增深色主题", "修复复制按钮"],
    );
    assert.deepEqual(await calls(page, "check_update"), [
      ["check_update", { updateBaseUrl: RELEASE_SITE }],
    ]);

    await page.getByRole("button", { name: "暂不更新" }).click();
    await notice(page).waitFor({ state: "detached" });
    assert.equal(
      await page.evaluate(() =>
        localStorage.getItem("vireo.update.dismissedVersion"),
      ),
      "0.4.4",
    );

    await page.reload();
    await page.waitForSelector(".side-rail");
    await page.waitForFunction(
      () => window.__calls().filter(([c]) => c === "check_update").length === 2,
    );
    await page.waitForTimeout(300);
    assert.equal(await notice(page).count(), 0);

    await page.evaluate(() => localStorage.setItem("test.latest", "0.4.9"));
    await page.reload();
    await notice(page).waitFor();
    assert.equal(
      await notice(page).getAttribute("aria-label"),
      "发现Vireo AI v0.4.9",
    );
    await finish(opened);
  });

  test("waits while the guide is open; the download button opens the page and remembers the version", async () => {
    const opened = await open("/index.html", {
      storage: {},
      prepare: desktopBridge,
    });
    const { page } = opened;
    await page.getByRole("dialog", { name: "首次使用引导" }).waitFor();
    await page.waitForFunction(() =>
      window.__calls().some(([c]) => c === "check_update"),
    );
    await page.waitForTimeout(200);
    assert.equal(await notice(page).count(), 0);

    await page.getByRole("button", { name: "跳过", exact: true }).click();
    await notice(page).waitFor();
    // Clicking beside the notice does not put it away.
    await page.mouse.click(5, 5);
    assert.equal(await notice(page).count(), 1);
    await notice(page).getByRole("button", { name: "打开发布页下载" }).click();
    await notice(page).waitFor({ state: "detached" });
    assert.equal((await calls(page, "open_update_download_page")).length, 1);
    assert.equal(
      await page.evaluate(() =>
        localStorage.getItem("vireo.update.dismissedVersion"),
      ),
      "0.4.4",
    );
    await finish(opened);
  });
});

describe("mock-test launcher in browser preview", () => {
  test("each button opens its page of the same origin in a new tab", async () => {
    const opened = await open();
    const { page, context } = opened;
    await goTo(page, "模拟测试");
    assert.equal(
      await page.locator(".page-title p").textContent(),
      "选择测试类型后，会在 Linux 默认浏览器中打开独立网页，不再嵌套在桌面软件里。",
    );
    for (const [title, path, view] of [
      ["笔试测试", "/desktop/mock-exam", "mock-exam"],
      ["面试测试", "/desktop/mock-interview", "mock-interview"],
    ]) {
      const popup = context.waitForEvent("page");
      await page.locator(".test-launch-card", { hasText: title }).click();
      const tab = await popup;
      await tab.waitForSelector("#root > *");
      assert.equal(tab.url(), `${server.origin}${path}`);
      assert.equal(await tab.getAttribute("html", "data-view"), view);
      await tab.close();
      assert.equal(
        await page.locator(".test-launch-status").textContent(),
        "已在默认浏览器中打开。",
      );
    }
    await finish(opened);
  });
});

describe("appearance editor in browser preview", () => {
  test("the in-page frame takes the stored size and follows the controls", async () => {
    const opened = await open("/index.html", {
      storage: {
        ...GUIDE_DONE,
        "vireo.capture-protection.default-on.v1": "1",
        "vireo.window.style": JSON.stringify({ width: 300, height: 420 }),
      },
    });
    const { page } = opened;
    await goTo(page, "窗口外观");
    const frame = page.locator(".window-preview-frame");
    let box = await frame.boundingBox();
    assert.deepEqual([box.width, box.height], [300, 420]);
    const shell = await page
      .locator(".window-preview-frame .practice-shell")
      .boundingBox();
    assert.deepEqual([shell.width, shell.height], [300, 420]);

    await page.getByRole("button", { name: "深海" }).click();
    await page.locator(".window-preview-frame .practice-shell.dark").waitFor();

    const slider = page.locator(".range-field input").nth(1);
    await slider.focus();
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowRight");
    assert.equal(
      await page.locator(".range-field strong").nth(1).textContent(),
      "102%",
    );

    await page.getByLabel("宽度").fill("");
    await page.getByLabel("宽度").fill("360");
    box = await frame.boundingBox();
    assert.equal(box.width, 360);
    const style = JSON.parse(
      await storedItem(
        page,
        "vireo.window.style",
        (raw) => JSON.parse(raw)?.width === 360,
      ),
    );
    assert.deepEqual(
      { theme: style.theme, fontScale: style.fontScale, width: style.width },
      { theme: "dark", fontScale: 102, width: 360 },
    );

    await page.getByLabel("本应用窗口隐私保护").uncheck();
    await page.locator(".capture-status.warn").waitFor();
    await finish(opened);
  });
});
