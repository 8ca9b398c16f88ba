// The product's service as scripts/site builds it, served the way a static host would: over
// https (a certificate made for the run), under a path prefix, nothing answered outside it.
// The manifest describes the package it sits beside, and Debian's chromium loads the mock pages
// and the download page from the site with every script and image, asking for nothing outside
// the prefix.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { readFile, stat } from "node:fs/promises";
import { createServer, get as httpsGet } from "node:https";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { after, before, describe, test as plainTest } from "node:test";

import { launchBrowser } from "../ui/harness.mjs";

const test = (name, fn) => plainTest(name, { timeout: 60000 }, fn);

const root = new URL("../..", import.meta.url).pathname;
const build = process.env.VIREO_BUILD_DIR;
const HOST = "vireo-site.test";
const PREFIX = "/vireo/";
const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".json": "application/json",
  ".deb": "application/vnd.debian.binary-package",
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

// A plain static host: files under the prefix, a directory's index.html, the JSON type for
// api/client-config as the host configuration in the README sets it; 404 for everything else.
async function serveSite(siteDir, tls) {
  const requests = [];
  const server = createServer(tls, async (request, response) => {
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
  return {
    server,
    requests,
    origin: `https://${HOST}:${server.address().port}`,
  };
}

describe(
  "the static site of a release",
  { skip: !build && "VIREO_BUILD_DIR is not set" },
  () => {
    let work;
    let site;
    let host;
    let browser;
    let base;

    before(
      async () => {
        work = mkdtempSync(join(tmpdir(), "vireo-site-"));
        site = join(work, "site");
        const tls = certificate(work);
        // The port is known once the server listens; the site is built for it afterwards.
        host = await serveSite(site, tls);
        base = `${host.origin}${PREFIX}`;
        execFileSync(
          join(root, "scripts/site"),
          [base, "--from", build, "--out", site],
          {
            stdio: ["ignore", "ignore", "inherit"],
          },
        );
        browser = await launchBrowser({
          args: [`--host-resolver-rules=MAP ${HOST} 127.0.0.1`],
        });
      },
      { timeout: 240000 },
    );
    after(async () => {
      await browser?.close();
      host?.server.closeAllConnections();
      host?.server.close();
      if (work) rmSync(work, { recursive: true, force: true });
    });

    // One request to the site; the throwaway certificate is trusted for it.
    const get = (path) =>
      new Promise((resolve, reject) => {
        const options = {
          rejectUnauthorized: false,
          lookup: (_host, _options, done) =>
            done(null, [{ address: "127.0.0.1", family: 4 }]),
        };
        httpsGet(new URL(path, base), options, (response) => {
          const chunks = [];
          response.on("data", (chunk) => chunks.push(chunk));
          response.on("end", () =>
            resolve({
              status: response.statusCode,
              type: response.headers["content-type"],
              body: Buffer.concat(chunks),
            }),
          );
        }).on("error", reject);
      });

    test("client-config names the site as the mock pages' base, as JSON", async () => {
      const { status, type, body } = await get("api/client-config");
      assert.equal(status, 200);
      assert.equal(type, "application/json");
      assert.deepEqual(JSON.parse(body), { mockBaseUrl: base });
    });

    test("the manifest describes the package beside it, with its changelog entry", async () => {
      const { status, body } = await get("api/updates/linux/latest.json");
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
      assert.ok(manifest.url.startsWith(`${base}downloads/`), manifest.url);
      const pkg = await get(manifest.url);
      assert.equal(pkg.status, 200);
      assert.equal(pkg.body.length, manifest.size);
      assert.equal(
        createHash("sha256").update(pkg.body).digest("hex"),
        manifest.sha256,
      );

      const deb = join(work, "downloaded.deb");
      execFileSync("sh", ["-c", 'cat >"$0"', deb], { input: pkg.body });
      const version = execFileSync("dpkg-deb", ["-f", deb, "Version"], {
        encoding: "utf8",
      }).trim();
      assert.equal(manifest.version, version);
      const changelog = readFileSync(join(root, "CHANGELOG.md"), "utf8");
      const entry = changelog
        .split(/^## /m)
        .find((part) => part.startsWith(`${version} `));
      assert.ok(entry, `CHANGELOG.md has ${version}`);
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
        const context = await browser.newContext({
          ignoreHTTPSErrors: true,
          locale: "zh-CN",
        });
        const page = await context.newPage();
        const errors = [];
        const requests = [];
        const failed = [];
        page.on("pageerror", (error) => errors.push(String(error)));
        page.on("request", (request) => requests.push(request.url()));
        page.on("requestfailed", (request) => failed.push(request.url()));
        page.on("response", (response) => {
          if (response.status() >= 400)
            failed.push(`${response.status()} ${response.url()}`);
        });
        await page.goto(new URL(path, base).href);
        await page.waitForSelector(ready);
        await page.waitForLoadState("networkidle");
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
          requests.filter((url) => !url.startsWith(base)),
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
        (await get("api/updates/linux/latest.json")).body,
      );
      const html = (await get("downloads/")).body.toString();
      const file = manifest.url.split("/").at(-1);
      assert.ok(html.includes(manifest.sha256));
      assert.ok(html.includes(`sudo apt-get install ./${file}`));
      assert.ok(html.includes(`href="${file}"`));
    });
  },
);
