import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test as plainTest } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import {
  WebDriverSession,
  geometry,
  until,
  windowsTitled,
  x,
} from "./harness.mjs";

const test = (name, fn) => plainTest(name, { timeout: 60000 }, fn);

const EXAM_TITLE = "Vireo AI · 笔试练习";
const INTERVIEW_TITLE = "Vireo AI · 面试练习";
const SYSTEM_PROMPT = "只用中文回答，先给结论。";

// The AI service as the practice windows meet it: answers stream in two fragments a little apart,
// transcriptions answer with a fixed text. Every request is kept for the assertions.
function startService() {
  const requests = [];
  const server = createServer((request, response) => {
    const chunks = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", async () => {
      const body = Buffer.concat(chunks);
      if (request.url === "/v1/audio/transcriptions") {
        requests.push({
          url: request.url,
          form: multipartFields(request.headers["content-type"], body),
        });
        response.writeHead(200, { "content-type": "application/json" });
        response.end(JSON.stringify({ text: "  请介绍一个你最自豪的项目。 " }));
        return;
      }
      requests.push({ url: request.url, body: JSON.parse(body.toString()) });
      response.writeHead(200, { "content-type": "text/event-stream" });
      response.write('data: {"choices":[{"delta":{"role":"assistant"}}]}\n\n');
      response.write('data: {"choices":[{"delta":{"content":"答案是"}}]}\n\n');
      await sleep(150);
      response.write('data: {"choices":[{"delta":{"content":" B。"}}]}\n\n');
      response.end("data: [DONE]\n\n");
    });
  });
  const listening = new Promise((resolve) =>
    server.listen(0, "127.0.0.1", resolve),
  );
  return { server, requests, listening };
}

// The named parts of a multipart/form-data body, in order, each as its headers and raw bytes.
function multipartFields(contentType, body) {
  const boundary = Buffer.from(`--${contentType.match(/boundary=(.+)$/)[1]}`);
  const parts = [];
  let start = body.indexOf(boundary);
  while (start >= 0) {
    const next = body.indexOf(boundary, start + boundary.length);
    if (next < 0) break;
    const part = body.subarray(start + boundary.length + 2, next - 2);
    const split = part.indexOf("\r\n\r\n");
    const headers = part.subarray(0, split).toString();
    parts.push({
      name: headers.match(/name="([^"]+)"/)[1],
      headers,
      data: part.subarray(split + 4),
    });
    start = next;
  }
  return parts;
}

const serviceConfig = (service) => ({
  provider: "custom",
  endpoint: `http://127.0.0.1:${service.server.address().port}/v1`,
  model: "text-model",
  visionModel: "vision-model",
  sttModel: "stt-model",
  lowLatency: false,
  systemPrompt: SYSTEM_PROMPT,
});

const clickButton = (session, label) =>
  session.run(
    `const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0]);
     if (!button) throw new Error('no button ' + arguments[0]);
     button.click();`,
    label,
  );

// A main window configured for the loopback service, past the onboarding guide.
async function configuredMain(service) {
  const session = await WebDriverSession.start();
  await until("the main window's rail", () =>
    session.run("return !!document.querySelector('.side-rail')"),
  );
  assert.deepEqual(
    await session.invoke("save_api_key", { apiKey: "sk-practice-2468" }),
    { ok: null },
  );
  await session.run(
    `localStorage.setItem('vireo.api.config', arguments[0]);
     localStorage.setItem('vireo.onboarding.completed.v1', '1');
     location.reload();`,
    JSON.stringify(serviceConfig(service)),
  );
  await until("the reloaded rail", () =>
    session.run(
      "return !!document.querySelector('.side-rail') && !document.querySelector('.onboarding-layer')",
    ),
  );
  return session;
}

// Opens a practice window from the home page and makes its page the one scripts run in.
async function openPractice(session, launchLabel, title) {
  const mainHandle = await session.currentHandle();
  await clickButton(session, "工作台");
  await clickButton(session, launchLabel);
  const id = await until(
    `the window "${title}"`,
    () => windowsTitled(title)[0],
  );
  const handle = await until("the practice page", async () =>
    (await session.handles()).find((h) => h !== mainHandle),
  );
  await session.switchTo(handle);
  await until("the practice view", () =>
    session.run("return !!document.querySelector('.answer-content')"),
  );
  return id;
}

// Rests the real pointer on an element of the practice window for `ms` milliseconds, then moves
// it off, so the hover timers run on genuine X pointer events.
async function restOn(session, windowId, selector, ms) {
  x("xdotool", "mousemove", "5", "5");
  await sleep(100);
  const centre = await session.run(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`,
    selector,
  );
  const frame = geometry(windowId);
  x(
    "xdotool",
    "mousemove",
    String(Math.round(frame.x + centre.x)),
    String(Math.round(frame.y + centre.y)),
  );
  await sleep(ms);
  x("xdotool", "mousemove", "5", "5");
}

const panel = (session) =>
  session.run(
    `return {
       answer: document.querySelector('.answer-content').textContent,
       state: document.querySelector('.live-label').textContent,
     };`,
  );

describe("exam practice in the real app", () => {
  let session;
  const service = startService();

  before(
    async () => {
      await until(
        "no instance left",
        () => windowsTitled("Vireo AI.*").length === 0,
        15000,
      );
      await service.listening;
      session = await configuredMain(service);
      // The knowledge page puts the sample résumé in place on its first visit.
      await clickButton(session, "资料库");
      await until("the sample résumé", () =>
        session.run("return document.body.textContent.includes('演示简历')"),
      );
    },
    { timeout: 60000 },
  );
  after(async () => {
    await session?.stop();
    service.server.close();
  });

  test('resting on "查题" sends the display with the knowledge block, streams the answer and records it', async () => {
    const id = await openPractice(session, "打开笔试窗口", EXAM_TITLE);
    const button = '[aria-label="查题，悬停 1.2 秒执行"]';

    // Just short of the delay: nothing is asked.
    await restOn(session, id, button, 900);
    await sleep(500);
    assert.equal(service.requests.length, 0);

    await restOn(session, id, button, 1500);
    await until("the streamed answer", async () => {
      const { answer, state } = await panel(session);
      return answer === "答案是 B。" && state === "已完成";
    });

    assert.equal(service.requests.length, 1);
    const { url, body } = service.requests[0];
    assert.equal(url, "/v1/chat/completions");
    assert.equal(body.model, "vision-model");
    assert.equal(body.stream, true);
    assert.deepEqual(body.messages[0], {
      role: "system",
      content: SYSTEM_PROMPT,
    });
    const [text, image] = body.messages[1].content;
    assert.equal(text.type, "text");
    assert.match(text.text, /^【本地知识库】\n【演示简历｜/);
    assert.ok(text.text.endsWith("\n\n【当前问题】\n"), text.text.slice(-40));
    assert.match(image.image_url.url, /^data:image\/jpeg;base64,\/9j\//);

    const [record] = JSON.parse(
      await session.run("return localStorage.getItem('vireo.history')"),
    );
    assert.deepEqual(
      { mode: record.mode, question: record.question, answer: record.answer },
      { mode: "exam", question: "截图内容", answer: "答案是 B。" },
    );
  });
});

describe("interview practice in the real app", () => {
  let session;
  let speechDir;
  const service = startService();

  before(
    async () => {
      await until(
        "no instance left",
        () => windowsTitled("Vireo AI.*").length === 0,
        15000,
      );
      await service.listening;
      speechDir = mkdtempSync(join(tmpdir(), "vireo-speech-"));
      execFileSync("espeak-ng", [
        "-v",
        "en",
        "-s",
        "160",
        "-w",
        join(speechDir, "question.wav"),
        "Please tell me about a project you are proud of.",
      ]);
      session = await configuredMain(service);
    },
    { timeout: 60000 },
  );
  after(async () => {
    await session?.stop();
    service.server.close();
    rmSync(speechDir, { recursive: true, force: true });
  });

  test("speech played by the computer is cut, transcribed and answered", async () => {
    const id = await openPractice(session, "打开面试窗口", INTERVIEW_TITLE);
    await restOn(session, id, '[aria-label="开始监听，悬停 1.5 秒执行"]', 1800);
    await until(
      "listening",
      async () => (await panel(session)).state === "正在监听",
    );

    // Played on the session's default output, whose monitor the app listens to.
    const player = spawn("paplay", [join(speechDir, "question.wav")], {
      stdio: "ignore",
    });
    await new Promise((resolve) => player.on("exit", resolve));

    await until(
      "the answer to the utterance",
      async () => (await panel(session)).answer === "答案是 B。",
      20000,
    );
    const [transcription, chat] = service.requests;
    assert.equal(transcription.url, "/v1/audio/transcriptions");
    assert.deepEqual(
      transcription.form.map((part) => part.name),
      ["model", "file"],
    );
    assert.equal(transcription.form[0].data.toString(), "stt-model");
    const wav = transcription.form[1].data;
    assert.match(transcription.form[1].headers, /filename="system-audio.wav"/);
    assert.equal(wav.subarray(0, 4).toString(), "RIFF");
    assert.equal(wav.readUInt16LE(22), 1, "mono");
    assert.equal(wav.readUInt32LE(24), 16000, "16 kHz");
    assert.equal(wav.readUInt16LE(34), 16, "16-bit samples");
    const seconds = wav.readUInt32LE(40) / 32000;
    assert.ok(seconds > 1 && seconds < 6, `utterance of ${seconds} s`);

    assert.equal(chat.body.model, "text-model");
    assert.ok(
      chat.body.messages.at(-1).content.endsWith("请介绍一个你最自豪的项目。"),
      chat.body.messages.at(-1).content,
    );
    // The answer stays up while the window listens on for the next utterance.
    assert.equal((await panel(session)).state, "正在监听");
    assert.equal(
      await session.run(
        "return document.querySelector('[aria-label=\"停止监听，悬停 1.5 秒执行\"]') !== null",
      ),
      true,
    );
    const [record] = JSON.parse(
      await session.run("return localStorage.getItem('vireo.history')"),
    );
    assert.deepEqual(
      { mode: record.mode, question: record.question, answer: record.answer },
      {
        mode: "interview",
        question: "请介绍一个你最自豪的项目。",
        answer: "答案是 B。",
      },
    );
  });
});
