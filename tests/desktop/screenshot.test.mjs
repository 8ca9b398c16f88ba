import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createServer } from "node:http";
import { after, before, describe, test as plainTest } from "node:test";

import { HANG_MS, WebDriverSession, until, windowsTitled, x } from "./harness.mjs";

const test = (name, fn) => plainTest(name, { timeout: 120000 }, fn);

function mapState(windowId) {
  return x("xwininfo", "-id", windowId).match(/Map State:\s+(\w+)/)[1];
}

// Width and height from the baseline frame header (SOF0) of a JPEG file.
function jpegSize(bytes) {
  for (let i = 2; i + 8 < bytes.length;) {
    assert.equal(bytes[i], 0xff);
    const marker = bytes[i + 1];
    if (marker === 0xc0)
      return {
        height: bytes.readUInt16BE(i + 5),
        width: bytes.readUInt16BE(i + 7),
      };
    i += 2 + bytes.readUInt16BE(i + 2);
  }
  throw new Error("no baseline frame header");
}

describe("screenshot questions in the real app", () => {
  let session;
  let service;
  const requests = [];

  before(
    async () => {
      await until(
        "no instance left",
        () => windowsTitled("Vireo AI").length === 0,
      );
      service = createServer((request, response) => {
        let body = "";
        request.on("data", (chunk) => (body += chunk));
        request.on("end", () => {
          requests.push({ url: request.url, body: JSON.parse(body) });
          response.writeHead(200, { "content-type": "text/event-stream" });
          response.write(
            'data: {"choices":[{"delta":{"content":"看到了"}}]}\n\n',
          );
          response.end("data: [DONE]\n\n");
        });
      });
      await new Promise((resolve) => service.listen(0, "127.0.0.1", resolve));
      session = await WebDriverSession.start();
      await until("the page script", () =>
        session.run("return document.documentElement.dataset.view"),
      );
      assert.deepEqual(
        await session.invoke("save_api_key", { apiKey: "sk-screenshot-1" }),
        { ok: null },
      );
    },
    { timeout: 120000 },
  );
  after(async () => {
    await session?.stop();
    service?.close();
  });

  test("capture_and_stream hides the practice window for the capture, sends the display and streams the answer", async () => {
    await session.send("show_exam_window", {
      captureProtection: true,
      width: 360,
      height: 480,
    });
    const id = await until(
      "the exam window",
      () => windowsTitled("Vireo AI · 笔试练习")[0],
    );
    await until(
      "the main window to go",
      () => windowsTitled("Vireo AI").length === 0,
    );
    await session.switchToNewest();
    await session.run(
      "window.__deltas = []; window.vireo.listen('ai-answer-delta', (p) => window.__deltas.push(p)); return true;",
    );
    // The window's own X events show the hide however briefly it lasts; sampling its state
    // could miss it on a busy machine.
    const events = spawn("xev", ["-id", id, "-event", "structure", "-event", "property"], {
      stdio: ["ignore", "pipe", "ignore"],
    });
    let heard = "";
    events.stdout.on("data", (chunk) => (heard += chunk));
    await until("xev to listen", () => {
      x("xprop", "-id", id, "-f", "VIREO_TEST_MARK", "8s", "-set", "VIREO_TEST_MARK", "1");
      return heard.includes("PropertyNotify");
    }, HANG_MS, 200);
    const config = {
      endpoint: `http://127.0.0.1:${service.address().port}/v1`,
      model: "text-model",
      visionModel: "vision-model",
      sttModel: "stt-model",
      lowLatency: false,
      systemPrompt: "",
      provider: "custom",
    };
    const result = await session.invoke("capture_and_stream", {
      config,
      prompt: "这道题选什么？",
    });
    assert.deepEqual(result, { ok: "看到了" });
    try {
      await until("the window's hide during the capture", () => heard.includes("UnmapNotify"));
      await until("the window to be shown again", () =>
        heard.includes("MapNotify", heard.indexOf("UnmapNotify")) && mapState(id) === "IsViewable",
      );
    } finally {
      events.kill();
    }
    assert.deepEqual(await session.run("return window.__deltas"), [
      { delta: "看到了", reset: true },
    ]);

    assert.equal(requests.length, 1);
    assert.equal(requests[0].url, "/v1/chat/completions");
    const { body } = requests[0];
    assert.equal(body.model, "vision-model");
    const [text, image] = body.messages[0].content;
    assert.deepEqual(text, { type: "text", text: "这道题选什么？" });
    assert.equal(image.image_url.detail, "high");
    const prefix = "data:image/jpeg;base64,";
    assert.ok(image.image_url.url.startsWith(prefix));
    const jpeg = Buffer.from(
      image.image_url.url.slice(prefix.length),
      "base64",
    );
    // The private display is 1920 × 1080: sent at most 1600 wide.
    assert.deepEqual(jpegSize(jpeg), { width: 1600, height: 900 });
  });
});
