// A release site made by scripts/site, published under a path prefix and served over https with
// a certificate made for the run, and the real app built against that site and older than its
// package. The app finds the update, stages the package with the manifest's SHA-256, opens the
// site's download page and its mock exam; Debian's chromium loads that mock exam from the site
// with its scripts and asks for nothing outside the prefix.
//
// The app reaches https://vireo-site.test through an https_proxy on loopback that tunnels to the
// site; it trusts the certificate because it runs in a mount namespace whose CA bundle holds it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { readFile, stat } from "node:fs/promises";
import { createServer as createHttpServer } from "node:http";
import { createServer as createHttpsServer } from "node:https";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { after, before, describe, test as plainTest } from "node:test";

import {
  WebDriverSession,
  installCapturingBrowser,
  until,
} from "../desktop/harness.mjs";
import { launchBrowser } from "../ui/harness.mjs";

const test = (name, fn) => plainTest(name, { timeout: 60000 }, fn);

const root = new URL("../..", import.meta.url).pathname;
const BASE = process.env.VIREO_SITE_APP_BASE; // https://vireo-site.test/vireo/
const HOST = BASE && new URL(BASE).hostname;
const PREFIX = BASE && new URL(BASE).pathname;
const identity = JSON.parse(
  readFileSync(join(root, "src/app/identity.json"), "utf8"),
);
const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".json": "application/json",
};

function certificate(dir) {
  execFileSync(
    "openssl",
    [
      "req",
      "-x509",
      "-newkey",
      "ec",
      "-pkeyopt",
      "ec_paramgen_curve:prime256v1",
      "-nodes",
      "-days",
      "1",
      "-subj",
      `/CN=${HOST}`,
      "-addext",
      `subjectAltName=DNS:${HOST}`,
      "-keyout",
      join(dir, "key.pem"),
      "-out",
      join(dir, "cert.pem"),
    ],
    { stdio: "ignore" },
  );
  return {
    key: readFileSync(join(dir, "key.pem")),
    cert: readFileSync(join(dir, "cert.pem")),
  };
}

// A plain static host for the site: files under the prefix, 404 everywhere else.
async function serveSite(siteDir, tls) {
  const requests = [];
  const server = createHttpsServer(tls, async (request, response) => {
    requests.push(request.url);
    const url = new URL(request.url, "https://x");
    if (!url.pathname.startsWith(PREFIX)) return response.writeHead(404).end();
    const file = join(
      siteDir,
      normalize(decodeURIComponent(url.pathname.slice(PREFIX.length))),
    );
    if (!file.startsWith(siteDir + "/") && file !== siteDir)
      return response.writeHead(404).end();
    const info = await stat(file).catch(() => undefined);
    if (info?.isDirectory() && !url.pathname.endsWith("/")) {
      return response.writeHead(301, { location: `${url.pathname}/` }).end();
    }
    const target = info?.isDirectory() ? join(file, "index.html") : file;
    const body = await readFile(target).catch(() => undefined);
    if (body === undefined) return response.writeHead(404).end();
    const type = target.endsWith("/api/client-config")
      ? "application/json"
      : (TYPES[extname(target)] ?? "application/octet-stream");
    response.writeHead(200, { "content-type": type }).end(body);
  });
  await new Promise((ready) => server.listen(0, "127.0.0.1", ready));
  return { server, requests };
}

// An https proxy that tunnels the site's host (port 443) to the loopback server, and nothing else.
async function tunnelTo(port) {
  const tunnels = [];
  const proxy = createHttpServer((_request, response) =>
    response.writeHead(405).end(),
  );
  proxy.on("connect", (request, client) => {
    tunnels.push(request.url);
    if (request.url !== `${HOST}:443`) {
      client.end("HTTP/1.1 403 Forbidden\r\n\r\n");
      return;
    }
    const upstream = connect(port, "127.0.0.1", () => {
      client.write("HTTP/1.1 200 Connection Established\r\n\r\n");
      upstream.pipe(client);
      client.pipe(upstream);
    });
    upstream.on("error", () => client.destroy());
    client.on("error", () => upstream.destroy());
  });
  await new Promise((ready) => proxy.listen(0, "127.0.0.1", ready));
  return { proxy, tunnels, url: `http://127.0.0.1:${proxy.address().port}` };
}

const canTrust = process.getuid?.() === 0;

describe(
  "the app against its published release site",
  { skip: !canTrust && "needs root for the app's own mount namespace" },
  () => {
    let work;
    let site;
    let host;
    let tunnel;
    let session;
    let opened;
    let manifest;

    before(
      async () => {
        work = mkdtempSync(join(tmpdir(), "vireo-site-app-"));
        const tls = certificate(work);
        const bundle = join(work, "ca-bundle.crt");
        writeFileSync(
          bundle,
          Buffer.concat([
            readFileSync("/etc/ssl/certs/ca-certificates.crt"),
            tls.cert,
          ]),
        );
        site = join(work, "site");
        execFileSync(
          join(root, "scripts/site"),
          [BASE, "--from", process.env.VIREO_BUILD_DIR, "--out", site],
          {
            stdio: ["ignore", "ignore", "inherit"],
          },
        );
        manifest = JSON.parse(
          readFileSync(join(site, "api/updates/linux/latest.json"), "utf8"),
        );
        host = await serveSite(site, tls);
        tunnel = await tunnelTo(host.server.address().port);
        // Inherited by the app through the driver.
        process.env.VIREO_TEST_CA_BUNDLE = bundle;
        process.env.https_proxy = tunnel.url;
        process.env.no_proxy = "127.0.0.1,localhost";
        opened = installCapturingBrowser();
        session = await WebDriverSession.start();
      },
      { timeout: 240000 },
    );
    after(async () => {
      await session?.stop();
      host?.server.closeAllConnections();
      host?.server.close();
      tunnel?.proxy.closeAllConnections();
      tunnel?.proxy.close();
      if (work) rmSync(work, { recursive: true, force: true });
    });

    const pageHas = (words) =>
      session.run(
        "return document.body.textContent.includes(arguments[0])",
        words,
      );

    test("the start-up update check finds the site's newer release and opens its download page", async () => {
      await until("the onboarding guide", () =>
        session.run("return !!document.querySelector('.onboarding-modal')"),
      );
      for (let step = 0; step < 3; step++) await session.clickButton("下一步");
      await session.clickButton("开始使用");
      await until(
        "the update notice",
        () => pageHas(`发现新版 v${manifest.version}`),
        30000,
      );
      assert.ok(await pageHas(manifest.notes[0]));
      assert.ok(
        host.requests.includes(`${PREFIX}api/updates/linux/latest.json`),
      );
      await session.clickButton("打开发布页下载");
      await until("the download page in the browser", () =>
        opened().includes(`${BASE}downloads/`),
      );
    });

    test("the package the app stages is the site's, with the manifest's SHA-256", async () => {
      const fileName = `vireo-ai-${manifest.version}-windows-x64.exe`;
      const outcome = await session.invoke("install_update_and_restart", {
        url: manifest.url,
        sha256: manifest.sha256,
        fileName,
      });
      assert.deepEqual(outcome, {
        error: "自动替换更新仅支持 Windows。",
        type: "string",
      });
      const staged = readFileSync(
        join(process.env.XDG_DATA_HOME, identity.bundleId, "updates", fileName),
      );
      assert.equal(staged.length, manifest.size);
      assert.equal(
        createHash("sha256").update(staged).digest("hex"),
        manifest.sha256,
      );
    });

    test("模拟笔试 opens the site's mock exam, which chromium loads with nothing outside the prefix", async () => {
      await session.clickButton("模拟测试");
      await session.click(".test-launch-card.exam");
      const page = `${BASE}desktop/mock-exam/`;
      await until("the mock exam in the browser", () =>
        opened().includes(page),
      );
      assert.ok(host.requests.includes(`${PREFIX}api/client-config`));

      const browser = await launchBrowser({
        args: [`--proxy-server=${tunnel.url}`],
      });
      try {
        const context = await browser.newContext({
          ignoreHTTPSErrors: true,
          locale: "zh-CN",
        });
        const tab = await context.newPage();
        const requests = [];
        const failed = [];
        const errors = [];
        tab.on("request", (request) => requests.push(request.url()));
        tab.on("requestfailed", (request) => failed.push(request.url()));
        tab.on("response", (response) => {
          if (response.status() >= 400)
            failed.push(`${response.status()} ${response.url()}`);
        });
        tab.on("pageerror", (error) => errors.push(String(error)));
        await tab.goto(page);
        await tab.waitForSelector(".mock-site");
        await tab.waitForLoadState("networkidle");
        assert.equal(
          await tab.evaluate(() => document.documentElement.dataset.view),
          "mock-exam",
        );
        assert.ok(
          requests.some((url) => url.endsWith(".js")),
          "its scripts load",
        );
        assert.deepEqual(
          requests.filter((url) => !url.startsWith(BASE)),
          [],
          "nothing outside the prefix",
        );
        assert.deepEqual(failed, []);
        assert.deepEqual(errors, []);
      } finally {
        await browser.close();
      }
    });
  },
);
