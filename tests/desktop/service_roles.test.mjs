// A service for each role, in the real app: text answers, screenshot questions and transcriptions
// each go to their own loopback service with the key saved for it (or none), a key never reaches
// another service, a public service without a key is refused, and a reasoning model's thoughts
// show as "思考中…" without ever joining the answer.
import assert from "node:assert/strict";
import { after, before, describe, test as plainTest } from "node:test";

import { STREAMED_ANSWER, startAiService } from "./ai_service.mjs";
import {
  answerBySpeech,
  answerPanel as panel,
  askTyped,
  freshConfiguredMain,
  makeSpeech,
  openPractice,
  restOn,
  until,
} from "./harness.mjs";

const test = (name, fn) => plainTest(name, { timeout: 240000 }, fn);

const EXAM_TITLE = "Vireo AI · 笔试练习";
const INTERVIEW_TITLE = "Vireo AI · 面试练习";
const KEY_TEXT = "sk-text-service-AAAA";
const KEY_PICTURES = "sk-picture-service-BBBB";

const chats = (service) =>
  service.requests.filter((request) => request.url === "/v1/chat/completions");
const transcriptions = (service) =>
  service.requests.filter(
    (request) => request.url === "/v1/audio/transcriptions",
  );
// Every header a service was sent, HEAD requests that open connections ahead included.
const authorizations = (service) =>
  [...service.requests, ...service.warmups].map(
    (request) => request.authorization ?? "",
  );

const text = startAiService();
const pictures = startAiService();
const speechService = startAiService({ transcript: "请介绍一下你自己。" });

// The main window of a fresh app whose three roles each have their own loopback service.
async function appWithThreeServices() {
  await Promise.all([pictures.listening, speechService.listening]);
  return freshConfiguredMain(text, {
    apiKey: KEY_TEXT,
    // SiliconFlow's preset knows how to ask this model to skip thinking; the local one does not.
    config: {
      provider: "siliconflow",
      model: "Qwen/Qwen3-14B",
      lowLatency: true,
      vision: {
        provider: "ollama",
        endpoint: pictures.endpoint(),
        model: "qwen2.5vl:7b",
      },
      speech: {
        provider: "custom",
        endpoint: speechService.endpoint(),
        model: "whisper-local",
      },
    },
    serviceKeys: [{ apiKey: KEY_PICTURES, endpoint: pictures.endpoint() }],
  });
}

after(() => {
  for (const service of [text, pictures, speechService]) service.server.close();
});

describe("a service for each role: the exam window", () => {
  let session;

  before(
    async () => {
      session = await appWithThreeServices();
    },
    { timeout: 180000 },
  );
  after(async () => {
    // The keyring outlives this file: the keys saved for these ports go with it.
    await session?.invoke("delete_api_key", { endpoint: pictures.endpoint() });
    await session?.stop();
  });

  test("a typed question and a screenshot question each reach their own service with their own key", async () => {
    const id = await openPractice(session, "打开笔试窗口", EXAM_TITLE);
    await askTyped(session, "什么是 TCP？");
    await until(
      "the typed question's answer",
      async () => (await panel(session)).answer === STREAMED_ANSWER,
    );
    const [typed] = chats(text);
    assert.equal(typed.authorization, `Bearer ${KEY_TEXT}`);
    assert.equal(typed.body.model, "Qwen/Qwen3-14B");
    assert.equal(typed.body.enable_thinking, false);

    await restOn(session, id, '[aria-label="查题，悬停 1.2 秒执行"]', 1500);
    await until("the screenshot's answer", async () => {
      const { answer, state } = await panel(session);
      return (
        chats(pictures).length === 1 &&
        answer === STREAMED_ANSWER &&
        state === "已完成"
      );
    });
    const [screenshot] = chats(pictures);
    assert.equal(screenshot.authorization, `Bearer ${KEY_PICTURES}`);
    assert.equal(screenshot.body.model, "qwen2.5vl:7b");
    assert.ok(
      !("enable_thinking" in screenshot.body),
      "the local service is sent nothing it does not know",
    );
    const image = screenshot.body.messages.at(-1).content.at(-1);
    assert.match(image.image_url.url, /^data:image\/jpeg;base64,/);
    assert.equal(
      chats(text).length,
      1,
      "the picture never went to the text service",
    );
  });

  test('a reasoning model shows "思考中…" while it thinks, then only its answer', async () => {
    let release;
    text.reasoning = {
      fragments: 400,
      released: new Promise((resolve) => (release = resolve)),
    };
    try {
      await askTyped(session, "请推理一下");
      const thinking = await until("the thinking clock", () =>
        session.run(
          "return document.querySelector('.thinking-clock')?.textContent ?? ''",
        ),
      );
      assert.match(thinking, /^思考中… \d+ 秒$/);
      assert.equal(
        await session.run("return document.querySelector('.answer-reasoning')"),
        null,
        "thoughts stay hidden unless the user asked to see them",
      );
      release();
      await until("only the answer", async () => {
        const { answer, state } = await panel(session);
        return answer === STREAMED_ANSWER && state === "已完成";
      });
    } finally {
      release?.();
      text.reasoning = undefined;
    }
  });

  test("keys per service: today's key stays the text key, a service's key can be deleted, a public service without one is refused", async () => {
    assert.deepEqual(await session.invoke("api_key_present", {}), { ok: true });
    assert.deepEqual(
      await session.invoke("api_key_present", {
        endpoint: `${pictures.endpoint()}/`,
      }),
      { ok: true },
    );
    assert.deepEqual(
      await session.invoke("delete_api_key", { endpoint: pictures.endpoint() }),
      { ok: null },
    );
    assert.deepEqual(
      await session.invoke("api_key_present", {
        endpoint: pictures.endpoint(),
      }),
      { ok: false },
    );
    assert.deepEqual(await session.invoke("api_key_present", {}), { ok: true });

    const config = JSON.parse(
      await session.run("return localStorage.getItem('vireo.api.config')"),
    );
    const publicSpeech = {
      ...config,
      speech: {
        provider: "openai",
        endpoint: "https://speech.example.test/v1",
        model: "whisper-1",
      },
    };
    assert.deepEqual(
      await session.invoke("test_api", {
        config: publicSpeech,
        role: "speech",
      }),
      { error: "请先为 speech.example.test 保存 API Key。", type: "string" },
    );
    // A role's own test names its host.
    const tested = await session.invoke("test_api", { config, role: "text" });
    assert.equal(tested.ok, `${new URL(text.endpoint()).host}：连接成功：OK`);
  });
});

describe("a service for each role: the interview window", () => {
  let session;
  let speech;

  before(
    async () => {
      speech = makeSpeech("Please introduce yourself.");
      session = await appWithThreeServices();
    },
    { timeout: 180000 },
  );
  after(async () => {
    await session?.invoke("delete_api_key", { endpoint: pictures.endpoint() });
    await session?.stop();
    speech?.remove();
  });

  test("a played interview question is transcribed by the keyless speech service and answered by the text service", async () => {
    const id = await openPractice(session, "打开面试窗口", INTERVIEW_TITLE);
    const asked = chats(text).length;
    await answerBySpeech(
      session,
      () =>
        restOn(session, id, '[aria-label="开始监听，悬停 1.5 秒执行"]', 1800),
      speech.file,
      STREAMED_ANSWER,
    );
    const [heard] = transcriptions(speechService);
    assert.equal(
      heard.authorization,
      undefined,
      "a loopback service without a key gets no header",
    );
    assert.equal(heard.form[0].data.toString(), "whisper-local");
    const question = chats(text).at(asked);
    assert.equal(question.authorization, `Bearer ${KEY_TEXT}`);
    assert.ok(
      JSON.stringify(question.body.messages).includes("请介绍一下你自己。"),
    );
    assert.equal(
      transcriptions(text).length + transcriptions(pictures).length,
      0,
    );
  });

  test("no key reaches a service it was not saved for", () => {
    for (const header of authorizations(pictures))
      assert.ok(!header.includes(KEY_TEXT), header);
    for (const header of authorizations(speechService)) {
      assert.ok(!header.includes(KEY_TEXT), header);
      assert.ok(!header.includes(KEY_PICTURES), header);
    }
    for (const header of authorizations(text))
      assert.ok(!header.includes(KEY_PICTURES), header);
  });
});
