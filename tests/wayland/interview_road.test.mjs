// The interview road of the real app on a Wayland desktop: the real pointer starts listening in the
// interview window (an XWayland window the compositor places itself), speech played on the
// session's sound server (PipeWire through pipewire-pulse) reaches the app's capture of the default
// output's monitor, and the utterance is transcribed and answered with the knowledge base. The same
// road runs on X11 too (scripts/with-session --display --audio).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";

import {
  STREAMED_ANSWER,
  startAiService,
  wavFacts,
} from "../desktop/ai_service.mjs";
import {
  answerBySpeech,
  answerPanel,
  configuredMain,
  makeSpeech,
  openPractice,
  until,
  windowsTitled,
} from "../desktop/harness.mjs";
import { realPointer, restOn, untilOwnFrame } from "./wayland_tools.mjs";

const INTERVIEW_TITLE = "Vireo AI · 面试练习";
const LISTEN = '[aria-label="开始监听，悬停 1.5 秒执行"]';
const TRANSCRIPT = "你在大学里学过哪些编程语言？";

describe("the interview road on a Wayland desktop", () => {
  let session;
  let pointer;
  let speech;
  let interviewWindow;
  const service = startAiService({ transcript: TRANSCRIPT });

  before(
    async () => {
      // What is played must go where the app listens: the null sink of scripts/with-session.
      assert.equal(
        execFileSync("pactl", ["get-default-sink"], {
          encoding: "utf8",
        }).trim(),
        "ci_sink",
        "run under scripts/with-session --wayland=… --audio (or --display --audio)",
      );
      await until(
        "no instance left",
        () => windowsTitled("Vireo AI.*").length === 0,
      );
      await service.listening;
      speech = makeSpeech("Which languages did you study at university?");
      pointer = await realPointer();
      session = await configuredMain(service, { apiKey: "sk-wayland-2468" });
      // The knowledge page puts the sample résumé in place on its first visit.
      await session.clickButton("资料库");
      await until("the sample résumé", () =>
        session.run("return document.body.textContent.includes('演示简历')"),
      );
      interviewWindow = await openPractice(
        session,
        "打开面试窗口",
        INTERVIEW_TITLE,
      );
      // Alone on the output once the main window has given way: a tiling compositor must not
      // stretch it over the whole output.
      await untilOwnFrame(interviewWindow);
    },
    { timeout: 180000 },
  );
  after(async () => {
    await session?.stop();
    await pointer?.close();
    service.server.close();
    speech?.remove();
  });

  test(
    "played speech is transcribed and answered with the knowledge base",
    { timeout: 240000 },
    async () => {
      const before = service.requests.length;
      await answerBySpeech(
        session,
        () => restOn(session, pointer, interviewWindow, LISTEN, 1800),
        speech.file,
        STREAMED_ANSWER,
      );

      const asked = service.requests.slice(before);
      assert.deepEqual(
        asked.map((request) => request.url),
        ["/v1/audio/transcriptions", "/v1/chat/completions"],
      );
      const [transcription, chat] = asked;
      assert.deepEqual(
        transcription.form.map((part) => part.name),
        ["model", "file"],
      );
      assert.equal(transcription.form[0].data.toString(), "stt-model");
      const { seconds, ...format } = wavFacts(transcription.form[1].data);
      assert.deepEqual(format, {
        riff: "RIFF",
        channels: 1,
        rate: 16000,
        bits: 16,
      });
      assert.ok(seconds > 1 && seconds < 6, `utterance of ${seconds} s`);

      assert.equal(chat.body.model, "text-model");
      const question = chat.body.messages.at(-1).content;
      assert.match(question, /^【本地知识库】\n【演示简历｜/);
      assert.ok(
        question.endsWith(`【当前问题】\n${TRANSCRIPT}`),
        question.slice(-60),
      );
      // The window listens on for the next utterance.
      assert.equal((await answerPanel(session)).state, "正在监听");
    },
  );
});
