import assert from "node:assert/strict";
import { after, before, describe, test as plainTest } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import {
  SLOW_QUESTION,
  STREAMED_ANSWER,
  startAiService,
  wavFacts,
} from "./ai_service.mjs";
import {
  answerBySpeech,
  askTyped,
  answerPanel as panel,
  freshConfiguredMain,
  makeSpeech,
  openPractice,
  pictureFacts,
  restOn,
  storedItem,
  until,
  x,
} from "./harness.mjs";

// The history record of a question is the newest once its write has landed.
const firstQuestionIs = (question) => (raw) =>
  JSON.parse(raw)?.[0]?.question === question;

const test = (name, fn) => plainTest(name, { timeout: 180000 }, fn);

const EXAM_TITLE = "Vireo AI · 笔试练习";
const INTERVIEW_TITLE = "Vireo AI · 面试练习";
const SYSTEM_PROMPT = "只用中文回答，先给结论。";

describe("exam practice in the real app", () => {
  let session;
  let examWindow;
  const service = startAiService();

  before(
    async () => {
      session = await freshConfiguredMain(service, {
        apiKey: "sk-practice-2468",
        systemPrompt: SYSTEM_PROMPT,
      });
      // The knowledge page puts the sample résumé in place on its first visit.
      await session.clickButton("资料库");
      await until("the sample résumé", () =>
        session.run("return document.body.textContent.includes('演示简历')"),
      );
    },
    { timeout: 180000 },
  );
  after(async () => {
    await session?.stop();
    service.server.close();
  });

  test('resting on "查题" sends the display with the knowledge block, streams the answer and records it', async () => {
    const id = await openPractice(session, "打开笔试窗口", EXAM_TITLE);
    examWindow = id;
    const button = '[aria-label="查题，悬停 1.2 秒执行"]';

    // Just short of the delay: nothing is asked. The page times the rest itself: a busy machine
    // can deliver the pointer's leave late enough to make the rest a full one, which rightly
    // asks; then its answer is awaited and the short rest tried again.
    const ready = (await panel(session)).state;
    for (let attempt = 1; ; attempt++) {
      const rested = await restOn(session, id, button, 900);
      if (rested < 1200) break;
      assert.ok(attempt < 5, `the page saw rests of ${rested} ms`);
      if ((await panel(session)).state !== ready) {
        await until(
          "the answer to the long rest",
          async () => (await panel(session)).state === "已完成",
        );
        service.requests.length = 0;
      }
    }
    await sleep(500);
    assert.equal(service.requests.length, 0);

    await restOn(session, id, button, 1500);
    await until("the streamed answer", async () => {
      const { answer, state } = await panel(session);
      return (
        service.requests.length > 0 &&
        answer === STREAMED_ANSWER &&
        state === "已完成"
      );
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
      await storedItem(session, "vireo.history", firstQuestionIs("截图内容")),
    );
    assert.deepEqual(
      { mode: record.mode, question: record.question, answer: record.answer },
      { mode: "exam", question: "截图内容", answer: STREAMED_ANSWER },
    );
  });

  const ask = (question) => askTyped(session, question);

  test("a typed question is answered by the text model and recorded", async () => {
    const before = service.requests.length;
    await ask("  什么是 TCP？ ");
    // The panel still shows the same answer to the last question until the page takes this one.
    await until("the answer to the typed question", async () => {
      const { answer, state } = await panel(session);
      return (
        service.requests.length > before &&
        answer === STREAMED_ANSWER &&
        state === "已完成"
      );
    });
    const { body } = service.requests[before];
    assert.equal(body.model, "text-model");
    assert.ok(
      body.messages.at(-1).content.endsWith("【当前问题】\n什么是 TCP？"),
      body.messages.at(-1).content.slice(-40),
    );
    const [record] = JSON.parse(
      await storedItem(
        session,
        "vireo.history",
        firstQuestionIs("什么是 TCP？"),
      ),
    );
    assert.deepEqual(
      { mode: record.mode, question: record.question, answer: record.answer },
      { mode: "exam", question: "什么是 TCP？", answer: STREAMED_ANSWER },
    );
  });

  test("the stop control ends a slow stream in the backend and the next question goes at once", async () => {
    await ask(`请${SLOW_QUESTION}`);
    await until("a few slow fragments", async () =>
      (await panel(session)).answer.includes("第2段"),
    );
    await session.click(".stop-button");
    await until(
      "the slow stream's connection closed",
      () => service.slow?.closedAt !== undefined,
    );
    const stopped = await panel(session);
    assert.equal(stopped.state, "就绪");
    assert.match(stopped.answer, /^第0段。第1段。第2段。/);

    // Nothing of the stopped answer lands in the next one.
    await ask("再问一个");
    await until("the next answer", async () => {
      const { answer, state } = await panel(session);
      return answer === STREAMED_ANSWER && state === "已完成";
    });
  });

  test('a question over three screens: two rests on "续截", then "查题" sends all three in order', async () => {
    const colours = ["#c83232", "#32a050", "#3250c8"];
    const before = service.requests.length;
    try {
      for (const [index, colour] of colours.slice(0, 2).entries()) {
        x("xsetroot", "-solid", colour);
        await restOn(
          session,
          examWindow,
          '[aria-label="续截，悬停 1.5 秒执行"]',
          1800,
        );
        await until(
          `screen ${index + 1}`,
          async () =>
            (await panel(session)).answer ===
            `已截取 ${index + 1} 张，悬停“查题”一起提问`,
        );
      }
      assert.equal(
        service.requests.length,
        before,
        'nothing is asked before "查题"',
      );
      x("xsetroot", "-solid", colours[2]);
      await restOn(
        session,
        examWindow,
        '[aria-label="查题，悬停 1.2 秒执行"]',
        1500,
      );
      await until("the answer to the three screens", async () => {
        const { answer, state } = await panel(session);
        return (
          service.requests.length > before &&
          answer === STREAMED_ANSWER &&
          state === "已完成"
        );
      });
    } finally {
      x("xsetroot", "-solid", "white");
    }
    assert.equal(service.requests.length, before + 1);
    const images = service.requests[before].body.messages
      .at(-1)
      .content.filter((part) => part.type === "image_url")
      .map((part) => part.image_url.url);
    assert.equal(images.length, 3);
    images.map((url) => pictureFacts(url).colour).forEach((measured, index) => {
      const expected = rgbOf(colours[index]);
      // JPEG keeps a flat colour within a few steps.
      assert.ok(
        measured.every(
          (value, channel) => Math.abs(value - expected[channel]) <= 12,
        ),
        `screen ${index + 1}: ${measured} is not ${expected}`,
      );
    });
    const [record] = JSON.parse(
      await storedItem(
        session,
        "vireo.history",
        firstQuestionIs("截图内容（3 张）"),
      ),
    );
    assert.equal(record.answer, STREAMED_ANSWER);
  });
});

// "#rrggbb" as the three numbers.
function rgbOf(colour) {
  return [1, 3, 5].map((at) => parseInt(colour.slice(at, at + 2), 16));
}

describe("interview practice in the real app", () => {
  let session;
  let speech;
  const service = startAiService();

  before(
    async () => {
      speech = makeSpeech("Please tell me about a project you are proud of.");
      session = await freshConfiguredMain(service, {
        apiKey: "sk-practice-2468",
        systemPrompt: SYSTEM_PROMPT,
      });
    },
    { timeout: 180000 },
  );
  after(async () => {
    await session?.stop();
    service.server.close();
    speech?.remove();
  });

  test("speech played by the computer is cut, transcribed and answered", async () => {
    const id = await openPractice(session, "打开面试窗口", INTERVIEW_TITLE);
    // Played on the session's default output, whose monitor the app listens to.
    await answerBySpeech(
      session,
      () =>
        restOn(session, id, '[aria-label="开始监听，悬停 1.5 秒执行"]', 1800),
      speech.file,
      STREAMED_ANSWER,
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
    const { seconds, ...format } = wavFacts(wav);
    assert.deepEqual(format, {
      riff: "RIFF",
      channels: 1,
      rate: 16000,
      bits: 16,
    });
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
      await storedItem(
        session,
        "vireo.history",
        firstQuestionIs("请介绍一个你最自豪的项目。"),
      ),
    );
    assert.deepEqual(
      { mode: record.mode, question: record.question, answer: record.answer },
      {
        mode: "interview",
        question: "请介绍一个你最自豪的项目。",
        answer: STREAMED_ANSWER,
      },
    );
  });
});
