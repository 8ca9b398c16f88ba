// The interviewer's words are transcribed while the pause that may end them goes on, in the real
// app: a pause that lasts makes that transcription the question's, at once; voice that comes back
// inside the pause stops it, and the whole utterance is answered once.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test as plainTest } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { startAiService } from "./ai_service.mjs";
import {
  answerPanel as panel,
  freshConfiguredMain,
  makeSpeech,
  openPractice,
  playSound,
  restOn,
  startListening,
  until,
} from "./harness.mjs";

const test = (name, fn) => plainTest(name, { timeout: 240000 }, fn);

const INTERVIEW_TITLE = "Vireo AI · 面试练习";

const chats = (service) =>
  service.requests.filter((request) => request.url === "/v1/chat/completions");
const transcriptions = (service) =>
  service.requests.filter(
    (request) => request.url === "/v1/audio/transcriptions",
  );

// The voiced part of a speech file's samples (16-bit mono), without the quiet around it.
function voicedSamples(file) {
  const wav = readFileSync(file);
  const dataAt = wav.indexOf("data") + 8;
  const samples = wav.subarray(dataAt);
  const loud = (i) => Math.abs(samples.readInt16LE(i)) > 0.05 * 32768;
  let first = 0;
  while (first < samples.length - 1 && !loud(first)) first += 2;
  let last = samples.length - 2;
  while (last > first && !loud(last)) last -= 2;
  return {
    header: wav.subarray(0, dataAt),
    samples: samples.subarray(first, last + 2),
  };
}

// Two phrases with `gapMs` of silence between them, as one sound file beside the first.
function joinWithGap(first, second, gapMs) {
  const a = voicedSamples(first.file);
  const b = voicedSamples(second.file);
  const rate = a.header.readUInt32LE(24);
  const gap = Buffer.alloc(Math.round((rate * gapMs) / 1000) * 2);
  // Half a second of quiet after the second phrase, so that its pause can end.
  const tail = Buffer.alloc(rate);
  const samples = Buffer.concat([a.samples, gap, b.samples, tail]);
  const header = Buffer.from(a.header);
  header.writeUInt32LE(36 + samples.length, 4);
  header.writeUInt32LE(samples.length, header.length - 4);
  const file = join(first.file, "..", `joined-${gapMs}.wav`);
  writeFileSync(file, Buffer.concat([header, samples]));
  return file;
}

describe("transcribing during the pause", () => {
  let session;
  const service = startAiService();
  const speech = {};

  before(
    async () => {
      speech.question = makeSpeech("Please tell me about your last project.");
      speech.first = makeSpeech("Tell me about a project");
      speech.rest = makeSpeech("that you are proud of.");
      session = await freshConfiguredMain(service, {
        apiKey: "sk-early-8642",
      });
      const windowId = await openPractice(
        session,
        "打开面试窗口",
        INTERVIEW_TITLE,
      );
      // Every moment the panel starts "正在转写", on the page's clock (the service's too).
      await session.run(
        `window.__transcribingAt = [];
         const label = document.querySelector('.live-label');
         new MutationObserver(() => {
           if (label.textContent === '正在转写') window.__transcribingAt.push(Date.now());
         }).observe(label, { childList: true, characterData: true, subtree: true });
         return true;`,
      );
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
    await session?.stop();
    service.server.close();
    for (const made of Object.values(speech)) made.remove();
  });

  test("a pause that lasts: the transcription sent during it is the question's", async () => {
    service.transcripts.push("请介绍一下你最近的项目");
    await playSound(speech.question.file);
    await until(
      "the answer",
      async () =>
        chats(service).length === 1 &&
        (await panel(session)).state === "正在监听",
    );
    // Nothing more comes of the utterance.
    await sleep(1000);
    assert.equal(chats(service).length, 1);
    const heard = transcriptions(service);
    assert.equal(heard.length, 1, "one transcription for the utterance");
    assert.equal(service.earlyTranscriptions.length, 0);
    const [transcribingAt] = await session.run(
      "return window.__transcribingAt",
    );
    assert.ok(
      heard[0].arrivedAt < transcribingAt,
      `the transcription arrived ${transcribingAt - heard[0].arrivedAt} ms before the pause ended`,
    );
    assert.equal(
      chats(service)[0]
        .body.messages.at(-1)
        .content.endsWith("请介绍一下你最近的项目"),
      true,
    );
    // The window opened connections to the service before the question.
    assert.ok(service.warmups.length >= 1);
  });

  test("voice back inside the pause: the early transcription is stopped and the whole utterance answered once", async () => {
    const asked = chats(service).length;
    const heardBefore = transcriptions(service).length;
    // Slow enough that the first words' transcription is still under way when the voice returns.
    service.transcriptionDelayMs = 1500;
    service.transcripts.push("请介绍一个你引以为豪的项目");
    const file = joinWithGap(speech.first, speech.rest, 520);
    try {
      await playSound(file);
      await until(
        "the answer",
        async () =>
          chats(service).length === asked + 1 &&
          (await panel(session)).state === "正在监听",
      );
      await sleep(1500);
    } finally {
      service.transcriptionDelayMs = 0;
    }
    assert.equal(chats(service).length, asked + 1, "answered once");
    const heard = transcriptions(service).slice(heardBefore);
    assert.equal(heard.length, 2, "the first words, then the whole utterance");
    const [early, whole] = heard;
    assert.ok(early.closedByClient, "the early transcription was stopped");
    assert.ok(!whole.closedByClient);
    const samples = (request) =>
      request.form.find((part) => part.name === "file").data.subarray(44);
    assert.ok(
      samples(whole).length > samples(early).length &&
        samples(whole)
          .subarray(0, samples(early).length)
          .equals(samples(early)),
      "the whole utterance begins with the first words",
    );
    assert.ok(
      chats(service)
        .at(-1)
        .body.messages.at(-1)
        .content.endsWith("请介绍一个你引以为豪的项目"),
    );
  });
});
