// Serves the built UI (ui/dist) on 127.0.0.1 and drives it in Debian's
// chromium through playwright-core, as an ordinary browser sees it (preview
// mode: no desktop bridge).
import { readFile } from "node:fs/promises";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = fileURLToPath(new URL(".", import.meta.url));
export const uiDir = resolve(here, "../../ui");
// The CMake build writes the bundle to its own directory and says where.
export const distDir = resolve(
  process.env.VIREO_UI_DIST ?? join(uiDir, "dist"),
);

// playwright-core is a dev dependency of the UI package.
const require = createRequire(join(uiDir, "package.json"));
const { chromium } = require("playwright-core");

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".svg": "image/svg+xml",
};

// Files under dist/ by path; any other path gets index.html, which is how the
// mock pages are served under /desktop/....
export async function serveDist() {
  const server = createServer(async (request, response) => {
    const path = normalize(
      decodeURIComponent(new URL(request.url, "http://x").pathname),
    );
    const file = join(distDir, path);
    let body;
    let type;
    if (file.startsWith(distDir + "/") && extname(file)) {
      body = await readFile(file).catch(() => undefined);
      type = TYPES[extname(file)] ?? "application/octet-stream";
    }
    if (body === undefined && !extname(file)) {
      body = await readFile(join(distDir, "index.html"));
      type = TYPES[".html"];
    }
    if (body === undefined) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "content-type": type }).end(body);
  });
  await new Promise((ready) => server.listen(0, "127.0.0.1", ready));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((done) => server.close(done)),
  };
}

export async function launchBrowser({ args = [] } = {}) {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--font-render-hinting=none",
      ...args,
    ],
  });
}

// A fresh page (own storage) at the main window's size. `storage` is put into
// localStorage before any page script runs; `prepare(context)` runs before the
// page opens (routes, more init scripts); `userAgent` poses as another system.
export async function openPage(
  browser,
  url,
  { width = 1160, height = 760, storage = {}, userAgent, prepare } = {},
) {
  const context = await browser.newContext({
    viewport: { width, height },
    locale: "zh-CN",
    ...(userAgent ? { userAgent } : {}),
  });
  // Playwright's 30 s for a wait or a load is within reach of a loaded machine.
  context.setDefaultTimeout(90000);
  await prepare?.(context);
  await context.addInitScript((items) => {
    if (sessionStorage.getItem("__seeded")) return;
    sessionStorage.setItem("__seeded", "1");
    for (const [key, value] of Object.entries(items))
      localStorage.setItem(key, value);
  }, storage);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error));
  await page.goto(url);
  return { page, context, errors };
}

// Page storage is written after the render that shows a change, so a test that checks what was
// stored waits for that write: until the item is `written` (the exact text, or a test of the
// text). Returns the stored text.
export async function storedItem(page, key, written, timeoutMs = 90000) {
  const matches =
    typeof written === "function" ? written : (raw) => raw === written;
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const raw = await page.evaluate((name) => localStorage.getItem(name), key);
    if (matches(raw)) return raw;
    if (Date.now() > deadline) {
      throw new Error(`page storage ${key} still holds ${raw}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// The guide is open on first start; most tests start with it done.
export const GUIDE_DONE = { "vireo.onboarding.completed.v1": "1" };

// Opens a page of the main window from its rail. Pages other than home load their code on the
// first visit; this returns once the page is there.
export async function goToPage(page, label) {
  await page.locator(".rail-button", { hasText: label }).click();
  await page
    .locator('.page-loading[aria-busy="true"]')
    .waitFor({ state: "detached", timeout: 120000 });
}
