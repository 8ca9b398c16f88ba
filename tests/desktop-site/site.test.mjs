// A release site made by scripts/site, published under a path prefix and served over https with
// a certificate made for the run, and the real app built against that site and older than its
// package. The app finds the update, stages the package with the manifest's SHA-256, opens the
// site's download page and its mock exam; Debian's chromium loads that mock exam from the site
// with its scripts and asks for nothing outside the prefix. Once apt's sources (a folder of the
// test's own) name the site's repository, the update centre gives the apt command instead.
//
// The app reaches https://vireo-site.test through an https_proxy on loopback that tunnels to the
// site; it trusts the certificate because it runs in a mount namespace whose CA bundle holds it.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import {
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test as plainTest } from "node:test";

import {
  WebDriverSession,
  installCapturingBrowser,
  until,
} from "../desktop/harness.mjs";
import {
  SITE_BASE as BASE,
  SITE_DIR,
  hostSite,
  loadInChromium,
} from "../packaging/site-host.mjs";
import { launchBrowser } from "../ui/harness.mjs";

const test = (name, fn) => plainTest(name, { timeout: 240000 }, fn);

const root = new URL("../..", import.meta.url).pathname;
const PREFIX = new URL(BASE).pathname;
const identity = JSON.parse(
  readFileSync(join(root, "src/app/identity.json"), "utf8"),
);

const canTrust = process.getuid?.() === 0;

describe(
  "the app against its published release site",
  { skip: !canTrust && "needs root for the app's own mount namespace" },
  () => {
    let work;
    let host;
    let session;
    let opened;
    let manifest;
    let sources;

    before(
      async () => {
        manifest = JSON.parse(
          readFileSync(join(SITE_DIR, "api/updates/linux/latest.json"), "utf8"),
        );
        host = await hostSite(SITE_DIR, BASE);
        work = mkdtempSync(join(tmpdir(), "vireo-site-app-"));
        const bundle = join(work, "ca-bundle.crt");
        writeFileSync(
          bundle,
          Buffer.concat([
            readFileSync("/etc/ssl/certs/ca-certificates.crt"),
            host.cert,
          ]),
        );
        // Inherited by the app through the driver.
        process.env.VIREO_TEST_CA_BUNDLE = bundle;
        process.env.https_proxy = host.proxyUrl;
        process.env.no_proxy = "127.0.0.1,localhost";
        // Empty until the last test: the app reads the folder at every check.
        sources = join(work, "sources.list.d");
        mkdirSync(sources);
        process.env.VIREO_APT_SOURCES_DIR = sources;
        opened = installCapturingBrowser();
        session = await WebDriverSession.start();
      },
      { timeout: 240000 },
    );
    after(async () => {
      await session?.stop();
      host?.close();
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
        args: [`--proxy-server=${host.proxyUrl}`],
      });
      try {
        const {
          page: tab,
          requests,
          failed,
          errors,
        } = await loadInChromium(browser, page, ".mock-site");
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

    test("with the site's repository among apt's sources, the update centre gives the apt command", async () => {
      writeFileSync(
        join(sources, "vireo-ai.sources"),
        `Types: deb\nURIs: ${BASE}apt/\nSuites: stable\nComponents: main\n`,
      );
      await session.click('.rail-button[title="检查更新"]');
      await until("the update centre", () =>
        session.run("return !!document.querySelector('.update-page')"),
      );
      await session.click(".update-page .page-title .primary-button");
      await until(
        "the system-update text",
        () => pageHas("新版已发布到软件源，可通过系统更新安装"),
        30000,
      );
      assert.equal(
        await session.run(
          "return document.querySelector('.release-card .copy-command code')?.textContent",
        ),
        "sudo apt update && sudo apt install --only-upgrade vireo-ai",
      );
      assert.equal(await pageHas("打开发布页下载"), false);
    });
  },
);
