// The product's service as scripts/site builds it from this build (the packaging.site_build
// fixture), served the way a static host would: over https, under a path prefix, nothing answered
// outside it. The manifest describes the package it sits beside, and Debian's chromium loads the
// mock pages and the download page from the site with every script and image, asking for nothing
// outside the prefix.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import {
  existsSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test as plainTest } from "node:test";

import { launchBrowser } from "../ui/harness.mjs";
import { SITE_BASE, SITE_DIR, hostSite, loadInChromium } from "./site-host.mjs";

const test = (name, fn) => plainTest(name, { timeout: 180000 }, fn);

const root = new URL("../..", import.meta.url).pathname;

describe("the static site of a release", () => {
  let host;
  let browser;

  before(
    async () => {
      host = await hostSite(SITE_DIR, SITE_BASE);
      browser = await launchBrowser({
        args: [`--proxy-server=${host.proxyUrl}`],
      });
    },
    { timeout: 180000 },
  );
  after(async () => {
    await browser?.close();
    host?.close();
  });

  test("client-config names the site as the mock pages' base, as JSON", async () => {
    const { status, type, body } = await host.get("api/client-config");
    assert.equal(status, 200);
    assert.equal(type, "application/json");
    assert.deepEqual(JSON.parse(body), { mockBaseUrl: SITE_BASE });
  });

  test("the manifest describes the package beside it, with its changelog entry", async () => {
    const { status, body } = await host.get("api/updates/linux/latest.json");
    assert.equal(status, 200);
    const manifest = JSON.parse(body);
    assert.deepEqual(Object.keys(manifest).sort(), [
      "notes",
      "publishedAt",
      "sha256",
      "size",
      "url",
      "version",
    ]);
    assert.ok(manifest.url.startsWith(`${SITE_BASE}downloads/`), manifest.url);
    const pkg = await host.get(manifest.url);
    assert.equal(pkg.status, 200);
    assert.equal(pkg.body.length, manifest.size);
    assert.equal(
      createHash("sha256").update(pkg.body).digest("hex"),
      manifest.sha256,
    );

    const work = mkdtempSync(join(tmpdir(), "vireo-site-deb-"));
    try {
      const deb = join(work, "downloaded.deb");
      writeFileSync(deb, pkg.body);
      const version = execFileSync("dpkg-deb", ["-f", deb, "Version"], {
        encoding: "utf8",
      }).trim();
      assert.equal(manifest.version, version);
    } finally {
      rmSync(work, { recursive: true, force: true });
    }
    const changelog = readFileSync(join(root, "CHANGELOG.md"), "utf8");
    const entry = changelog
      .split(/^## /m)
      .find((part) => part.startsWith(`${manifest.version} `));
    assert.ok(entry, `CHANGELOG.md has ${manifest.version}`);
    assert.equal(
      manifest.publishedAt,
      /\((\d{4}-\d{2}-\d{2})\)/.exec(entry)[1],
    );
    assert.deepEqual(
      manifest.notes,
      entry
        .split("\n")
        .filter((l) => l.startsWith("- "))
        .map((l) => l.slice(2).trim()),
    );
  });

  for (const [path, ready, view] of [
    ["desktop/mock-exam/", ".mock-site", "mock-exam"],
    ["desktop/mock-interview/", ".mock-site", "mock-interview"],
    ["downloads/", "#sha256", undefined],
  ]) {
    test(`${path} loads from the site with everything it needs, all under the prefix`, async () => {
      const { page, context, requests, failed, errors } = await loadInChromium(
        browser,
        new URL(path, SITE_BASE).href,
        ready,
      );
      assert.equal(
        await page.evaluate(() => document.documentElement.dataset.view),
        view,
      );
      const images = await page.$$eval("img", (all) =>
        all.map((img) => [img.src, img.naturalWidth]),
      );
      assert.ok(images.length > 0, "the page shows the logo");
      for (const [src, width] of images)
        assert.ok(width > 0, `${src} is drawn`);
      if (view)
        assert.ok(
          requests.some((url) => url.endsWith(".js")),
          "its scripts load",
        );
      assert.deepEqual(
        requests.filter((url) => !url.startsWith(SITE_BASE)),
        [],
        "nothing outside the prefix",
      );
      assert.deepEqual(failed, []);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  test("the download page shows the package's checksum and install command", async () => {
    const manifest = JSON.parse(
      (await host.get("api/updates/linux/latest.json")).body,
    );
    const html = (await host.get("downloads/")).body.toString();
    const file = manifest.url.split("/").at(-1);
    assert.ok(html.includes(manifest.sha256));
    assert.ok(html.includes(`sudo apt-get install ./${file}`));
    assert.ok(html.includes(`href="${file}"`));
  });

  test("without the publisher's key no APT repository is written, nor shown", async () => {
    assert.equal(existsSync(join(SITE_DIR, "apt")), false);
    const html = (await host.get("downloads/")).body.toString();
    assert.equal(html.includes("sources.list.d"), false);
  });
});
