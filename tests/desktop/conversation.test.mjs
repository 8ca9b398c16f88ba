// A practice session as a conversation, in the real app: follow-up questions carry the exchanges
// before them, the candidate's own words come from a microphone (a second null sink whose monitor
// is remapped as the default source), a question said in several breaths is answered as one, and
// the capture follows a new default output.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { after, before, describe, test as plainTest } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { STREAMED_ANSWER, startAiService } from "./ai_service.mjs";
import {
  answerPanel as panel,
  askTyped,
  freshConfiguredMain,
  makeSpeech,
  openPractice,
  restOn,
  startListening,
  until,
} from "./harness.mjs";

const test = (name, fn) => plainTest(name, { timeout: 240000 }, fn);

const EXAM_TITLE = "Vireo AI · 笔试练习";
const INTERVIEW_TITLE = "Vireo AI · 面试练习";
const SYSTEM_PROMPT = "只用中文回答，先给结论。";

const chats = (service) =>
  service.requests.filter((request) => request.url === "/v1/chat/completions");
const transcriptions = (service) =>
  service.requests.filter(
    (request) => request.url === "/v1/audio/transcriptions",
  );

// The messages of a chat request as roles and texts, the knowledge block left out.
const conversationOf = (request) =>
  request.body.messages.map(({ role, content }) => [
    role,
    typeof content === "string"
      ? content.replace(/^【本地知识库】[\s\S]*【当前问题】\n/, "")
      : content,
  ]);

function pactl(...args) {
  return execFileSync("pactl", args, { encoding: "utf8" }).trim();
}

// Plays a sound file on one output; resolves once it has been played.
function playOn(sink, file) {
  const player = spawn("paplay", [`--device=${sink}`, file], {
    stdio: "ignore",
  });
  return new Promise((resolve) => player.on("exit", resolve));
}

describe("the exam window as a conversation", () => {
  let session;
  const service = startAiService();

  before(
    async () => {
      session = await freshConfiguredMain(service, {
        apiKey: "sk-conversation-1357",
        systemPrompt: SYSTEM_PROMPT,
      });
    },
    { timeout: 180000 },
  );
  after(async () => {
    await session?.stop();
    service.server.close();
  });

  test("a typed follow-up carries the screenshot's exchange; a reset starts anew", async () => {
    const id = await openPractice(session, "打开笔试窗口", EXAM_TITLE);
    await restOn(session, id, '[aria-label="查题，悬停 1.2 秒执行"]', 1500);
    await until("the screenshot's answer", async () => {
      const { answer, state } = await panel(session);
      return (
        chats(service).length === 1 &&
        answer === STREAMED_ANSWER &&
        state === "已完成"
      );
    });

    await askTyped(session, "第二问呢？");
    await until(
      "the follow-up's answer",
      async () =>
        chats(service).length === 2 &&
        (await panel(session)).state === "已完成",
    );
    assert.deepEqual(conversationOf(chats(service)[1]), [
      ["system", SYSTEM_PROMPT],
      ["user", "截图内容"],
      ["assistant", STREAMED_ANSWER],
      ["user", "第二问呢？"],
    ]);

    await restOn(session, id, '[aria-label="重置内容，悬停 1.5 秒执行"]', 1800);
    await until(
      "the ready text",
      async () => (await panel(session)).state === "就绪",
    );
    await askTyped(session, "新的问题");
    await until(
      "the new question's answer",
      async () =>
        chats(service).length === 3 &&
        (await panel(session)).state === "已完成",
    );
    assert.deepEqual(conversationOf(chats(service)[2]), [
      ["system", SYSTEM_PROMPT],
      ["user", "新的问题"],
    ]);
  });
});

describe("the interview window as a conversation, with the candidate's microphone", () => {
  let session;
  let windowId;
  const service = startAiService();
  const speech = {};
  const modules = [];
  let defaultSource;

  before(
    async () => {
      speech.first = makeSpeech(
        "Please tell me about a project you did recently.",
      );
      speech.second = makeSpeech("What was the hardest part of that project?");
      speech.third = makeSpeech("Why did you choose that design?");
      speech.candidate = makeSpeech(
        "I built the recall stage of the ranking service.",
      );
      speech.long = makeSpeech(
        "Tell me about your team, the people you worked with every day, and how you shared the work between you.",
      );
      speech.headset = makeSpeech("How would you test it?");
      // The candidate's microphone: what is played into its sink is what the microphone hears.
      defaultSource = pactl("get-default-source");
      modules.push(
        pactl("load-module", "module-null-sink", "sink_name=candidate_sink"),
      );
      modules.push(
        pactl(
          "load-module",
          "module-remap-source",
          "master=candidate_sink.monitor",
          "source_name=candidate_mic",
        ),
      );
      pactl("set-default-source", "candidate_mic");

      session = await freshConfiguredMain(service, {
        apiKey: "sk-conversation-2468",
        systemPrompt: SYSTEM_PROMPT,
      });
      // The sample résumé gives the speech model its names.
      await session.clickButton("资料库");
      await until("the sample résumé", () =>
        session.run("return document.body.textContent.includes('演示简历')"),
      );
      await session.run(
        "localStorage.setItem('vireo.practice.options', arguments[0]); return true;",
        JSON.stringify({
          conversation: true,
          microphone: true,
          pauseMs: 700,
          speechLanguage: "zh",
          knowledgeTerms: true,
        }),
      );
      windowId = await openPractice(session, "打开面试窗口", INTERVIEW_TITLE);
      await startListening(session, () =>
        restOn(
          session,
          windowId,
          '[aria-label="开始监听，悬停 1.5 秒执行"]',
          1800,
        ),
      );
    },
    { timeout: 180000 },
  );
  after(async () => {
    // The suite's later files share this profile: they listen with the default options.
    await session
      ?.run("localStorage.removeItem('vireo.practice.options'); return true;")
      .catch(() => {});
    await session?.stop();
    service.server.close();
    for (const made of Object.values(speech)) made.remove();
    try {
      pactl("set-default-source", defaultSource);
    } catch {
      // The session's sound server went with the test.
    }
    for (const module of modules.reverse()) {
      try {
        pactl("unload-module", module);
      } catch {
        // As above.
      }
    }
  });

  // Plays the interviewer's question on `sink` and waits until its answer is in.
  async function interviewerAsks(transcript, file, sink = "ci_sink") {
    const asked = chats(service).length;
    service.transcripts.push(transcript);
    await playOn(sink, file);
    await until(
      `the answer to "${transcript}"`,
      async () =>
        chats(service).length === asked + 1 &&
        (await panel(session)).state === "正在监听",
    );
    return chats(service).at(-1);
  }

  test("a heard follow-up carries the first exchange and the candidate's words, which are never answered", async () => {
    const first = await interviewerAsks(
      "请介绍一下你最近做的项目",
      speech.first.file,
    );
    const [heard] = transcriptions(service);
    const fields = Object.fromEntries(
      heard.form.map((part) => [part.name, part.data.toString()]),
    );
    assert.deepEqual(Object.keys(fields), [
      "model",
      "file",
      "language",
      "prompt",
    ]);
    assert.equal(fields.language, "zh");
    assert.ok(
      fields.prompt.length > 0 && [...fields.prompt].length <= 200,
      fields.prompt,
    );
    assert.deepEqual(conversationOf(first), [
      ["system", SYSTEM_PROMPT],
      ["user", "请介绍一下你最近做的项目"],
    ]);

    service.transcripts.push("我负责推荐系统的召回模块");
    await playOn("candidate_sink", speech.candidate.file);
    await until("the candidate's words on the panel", () =>
      session
        .run(
          "return document.querySelector('.candidate-words')?.textContent ?? ''",
        )
        .then((text) => text.includes("我负责推荐系统的召回模块")),
    );
    // Given time to be answered, they are not.
    await sleep(1500);
    assert.equal(chats(service).length, 1);

    const second = await interviewerAsks(
      "这个项目里你遇到的最大困难是什么？",
      speech.second.file,
    );
    assert.deepEqual(conversationOf(second), [
      ["system", SYSTEM_PROMPT],
      ["user", "请介绍一下你最近做的项目"],
      ["assistant", STREAMED_ANSWER],
      ["user", "我的回答：我负责推荐系统的召回模块"],
      ["user", "这个项目里你遇到的最大困难是什么？"],
    ]);
    assert.equal(
      await session.run(
        "return document.querySelector('.heard-question .heard-label').textContent",
      ),
      "面试官",
    );
  });

  test("the interviewer heard by both the speakers and the microphone is answered once and is not the candidate's", async () => {
    const heardBefore = transcriptions(service).length;
    const asked = chats(service).length;
    service.transcripts.push("你为什么选择这个方案？");
    // One player into both, as a room carries the speakers' sound to the microphone.
    const room = pactl(
      "load-module",
      "module-combine-sink",
      "sink_name=room_sink",
      "slaves=ci_sink,candidate_sink",
    );
    modules.push(room);
    await playOn("room_sink", speech.third.file);
    await until(
      "the answer",
      async () =>
        chats(service).length === asked + 1 &&
        (await panel(session)).state === "正在监听",
    );
    await sleep(1500);
    assert.equal(chats(service).length, asked + 1, "answered once");
    assert.equal(
      transcriptions(service).length,
      heardBefore + 1,
      "the microphone's copy is not transcribed",
    );
    const third = chats(service).at(-1);
    const messages = conversationOf(third);
    assert.equal(messages.at(-1)[1], "你为什么选择这个方案？");
    assert.equal(
      messages.filter(([, text]) => String(text).startsWith("我的回答")).length,
      1,
      "only the candidate's own words",
    );
    // The request of the third question, for the record.
    console.log(
      "third question's request:",
      third.body.messages
        .map(({ role, content }) => `${role} ${[...String(content)].length}`)
        .join(", "),
    );
  });

  test('"立即回答" answers mid-sentence; the rest of the sentence follows as the next question', async () => {
    const asked = chats(service).length;
    const heard = transcriptions(service).length;
    service.transcripts.push("介绍一下你的团队", "以及你们怎么分工");
    const played = playOn("ci_sink", speech.long.file);
    let playing = true;
    void played.then(() => (playing = false));
    await until(
      "the interviewer heard",
      async () => (await panel(session)).state === "检测到声音",
    );
    await restOn(
      session,
      windowId,
      '[aria-label="立即回答，悬停 1.5 秒执行"]',
      1600,
    );
    await until(
      "the early transcription",
      () => transcriptions(service).length === heard + 1,
    );
    assert.ok(playing, "sent while the interviewer still speaks");
    await played;
    await until(
      "both answers",
      async () =>
        chats(service).length === asked + 2 &&
        (await panel(session)).state === "正在监听",
    );
    assert.equal(
      conversationOf(chats(service).at(-2)).at(-1)[1],
      "介绍一下你的团队",
    );
    assert.equal(
      conversationOf(chats(service).at(-1)).at(-1)[1],
      "以及你们怎么分工",
    );
  });

  test("a new default output is followed without a word, and the next question is heard", async () => {
    const headset = pactl(
      "load-module",
      "module-null-sink",
      "sink_name=headset_sink",
    );
    modules.push(headset);
    pactl("set-default-sink", "headset_sink");
    try {
      // Heard within the bound the capture promises, plus the time the speech takes.
      await sleep(2000);
      const answered = await interviewerAsks(
        "你会怎么测试它？",
        speech.headset.file,
        "headset_sink",
      );
      assert.equal(conversationOf(answered).at(-1)[1], "你会怎么测试它？");
      assert.equal((await panel(session)).state, "正在监听");
    } finally {
      pactl("set-default-sink", "ci_sink");
    }
  });
});
