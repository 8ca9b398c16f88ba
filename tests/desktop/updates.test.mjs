import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, test as plainTest } from "node:test";

import {
  WebDriverSession,
  until,
  windowPid,
  windowsTitled,
} from "./harness.mjs";

const test = (name, fn) => plainTest(name, { timeout: 120000 }, fn);

const identity = JSON.parse(
  readFileSync(new URL("../../src/app/identity.json", import.meta.url), "utf8"),
);

// A release server on loopback with one manifest and one package.
function releaseServer(pkg) {
  const sha256 = createHash("sha256").update(pkg).digest("hex").toUpperCase();
  const server = createServer((request, response) => {
    if (request.url === "/api/updates/linux/latest.json") {
      response.setHeader("content-type", "application/json");
      response.end(
        JSON.stringify({
          version: "v0.5.0",
          publishedAt: "2026-12-01",
          notes: ["一行说明"],
          url: "/d/vireo-ai-0.5.0-windows-x64.exe",
          sha256,
          size: pkg.length,
        }),
      );
    } else if (request.url === "/d/vireo-ai-0.5.0-windows-x64.exe") {
      response.end(pkg);
    } else {
      response.statusCode = 404;
      response.end();
    }
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () =>
      resolve({
        server,
        sha256,
        base: `http://127.0.0.1:${server.address().port}`,
      }),
    ),
  );
}

describe("updates in the running app", () => {
  let session;
  let release;
  const pkg = Buffer.alloc(64 * 1024, 7);

  before(
    async () => {
      release = await releaseServer(pkg);
      session = await WebDriverSession.start();
      await until("the page script", () =>
        session.run("return document.documentElement.dataset.view"),
      );
    },
    { timeout: 120000 },
  );
  after(async () => {
    await session?.stop();
    release?.server.close();
  });

  test("check_update answers with the manifest and an absolute package address", async () => {
    const { ok } = await session.invoke("check_update", {
      updateBaseUrl: ` ${release.base}// `,
    });
    assert.deepEqual(ok, {
      available: true,
      currentVersion: identity.version,
      manifest: {
        version: "v0.5.0",
        publishedAt: "2026-12-01",
        notes: ["一行说明"],
        url: `${release.base}/d/vireo-ai-0.5.0-windows-x64.exe`,
        sha256: release.sha256,
        size: pkg.length,
      },
      // The test machine's apt sources do not name this build's release site.
      fromReleaseRepository: false,
    });
  });

  test("install_update_and_restart stages the package and script in the data directory", async () => {
    const outcome = await session.invoke("install_update_and_restart", {
      url: `${release.base}/d/vireo-ai-0.5.0-windows-x64.exe`,
      sha256: release.sha256,
      fileName: "vireo-ai-0.5.0-windows-x64.exe",
    });
    assert.deepEqual(outcome, {
      error: "自动替换更新仅支持 Windows。",
      type: "string",
    });
    const folder = join(
      process.env.XDG_DATA_HOME,
      identity.bundleId,
      "updates",
    );
    assert.deepEqual(
      readFileSync(join(folder, "vireo-ai-0.5.0-windows-x64.exe")),
      pkg,
    );
    const pid = windowPid(windowsTitled("Vireo AI")[0]);
    const script = readFileSync(join(folder, `apply-update-${pid}.ps1`));
    assert.deepEqual([...script.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    assert.match(script.toString("utf8"), new RegExp(`\\$appPid = ${pid}\\n`));
  });

  test("a mock test of an unknown kind is refused before anything is sent", async () => {
    assert.deepEqual(await session.invoke("open_mock_test", { kind: "Exam" }), {
      error: "模拟测试类型无效。",
      type: "string",
    });
  });
});
