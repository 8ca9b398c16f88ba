import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, describe, test as plainTest } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { WebDriverSession, until, windowsTitled, x } from "./harness.mjs";

const test = (name, fn) => plainTest(name, { timeout: 30000 }, fn);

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
        15000,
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
    { timeout: 60000 },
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
    const seen = new Set();
    let polling = true;
    const poller = (async () => {
      while (polling) {
        seen.add(mapState(id));
        await sleep(5);
      }
    })();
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
    polling = false;
    await poller;

    assert.deepEqual(result, { ok: "看到了" });
    assert.ok(seen.has("IsUnMapped"), "hidden during the capture");
    assert.equal(mapState(id), "IsViewable", "shown again afterwards");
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
