// The interview window's whole way, from the interviewer's last word to the first word of the
// suggested answer on screen: spoken questions (espeak-ng) played into the session's sink, heard by
// the real app, transcribed and answered by an OpenAI-compatible service on loopback that speaks
// HTTPS with a certificate only the app under test trusts, through a proxy that delays every chunk
// by 25 ms each way (a 50 ms round trip). The service answers a transcription 400 ms after its
// upload has arrived and sends the first chat fragment 300 ms after the question has arrived; with
// the default pause of 0.7 s that makes a floor of 700 + 400 + 300 + two round trips = 1,500 ms
// for an app that takes one step after the other; one that transcribes during the pause can come
// in under it, and its own share is then counted on the way it took.
//
// Prints, as medians over the questions, the timeline of every step after the last audible sample
// and the total split into steps that follow one another on the way (so they add up even when the
// app overlaps its work: a transcription that leaves before the pause is over shows as a short
// wait for the pause and a longer wait for the question to be asked). The first question of a
// listening session is printed apart from the later ones: before each session the proxy drops
// every connection, as a service's idle timeout does while nobody asks.
//
// Run it inside the private session, as root (the app's own mount namespace trusts the
// certificate), with a release build for real figures:
//   scripts/with-session --display --keyring --audio -- node bench/interview_latency.mjs BUILD_DIR [QUESTIONS]
// QUESTIONS (default 10) are asked in listening sessions of VIREO_BENCH_SESSION_QUESTIONS (default
// 2) each. VIREO_BENCH_DEBUG=1 also prints every connection's chunks through the proxy, in ms after
// its accept (→ towards the service, ← back), to see where round trips go.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { performance } from "node:perf_hooks";
import { setTimeout as sleep } from "node:timers/promises";
import { Worker } from "node:worker_threads";

import { wallOf } from "./wall_clock.mjs";

const root = new URL("..", import.meta.url).pathname;
const build = resolve(process.argv[2] ?? "build/release");
const questionCount = Number(process.argv[3] ?? 10);
const perSession = Number(process.env.VIREO_BENCH_SESSION_QUESTIONS ?? 2);

const ONE_WAY_MS = 25;
const TRANSCRIBE_MS = 400;
const FIRST_TOKEN_MS = 300;
const PAUSE_MS = 700;
const FLOOR_MS = PAUSE_MS + TRANSCRIBE_MS + FIRST_TOKEN_MS + 2 * 2 * ONE_WAY_MS;
// The app's voice threshold for going on with an utterance (ui/src/practice/audio.ts).
const CONTINUE_LEVEL = 0.007;
const SAMPLE_RATE = 16000;
const INTERVIEW_TITLE = "Vireo AI · 面试练习";
const LISTEN = '[aria-label="开始监听，悬停 1.5 秒执行"]';
const STOP_LISTENING = '[aria-label="停止监听，悬停 1.5 秒执行"]';

const QUESTIONS = [
  "请介绍一下你最近做的项目。",
  "这个项目里你遇到的最大困难是什么？",
  "你为什么选择这个方案？",
  "进程和线程有什么区别？",
  "你怎么测试这个系统？",
  "说说你对缓存一致性的理解。",
  "如果让你重新做，你会怎么改进？",
  "你如何排查线上的性能问题？",
  "讲一讲三次握手。",
  "你未来三年的职业规划是什么？",
];

const now = () => performance.timeOrigin + performance.now();
const load = () => loadavg()[0];
const median = (values) => {
  const known = values.filter((value) => Number.isFinite(value));
  return known.length
    ? [...known].sort((a, b) => a - b)[Math.floor(known.length / 2)]
    : NaN;
};

for (const tool of ["espeak-ng", "paplay", "openssl", "unshare"])
  try {
    execFileSync("sh", ["-c", `command -v ${tool}`], { stdio: "ignore" });
  } catch {
    throw new Error(`${tool} is needed (scripts/setup installs it)`);
  }
if (process.getuid?.() !== 0)
  throw new Error(
    "run as root: the app trusts the throwaway certificate in a mount namespace of its own",
  );

// ------------------------------------------------------------------- certificate

// A throwaway authority and a certificate for 127.0.0.1 signed by it; the app's CA bundle (in its
// own mount namespace) is the system's plus this authority.
const work = mkdtempSync(join(tmpdir(), "vireo-latency-"));
process.on("exit", () => rmSync(work, { recursive: true, force: true }));
const file = (name) => join(work, name);
const openssl = (...args) =>
  execFileSync("openssl", args, { stdio: ["ignore", "ignore", "pipe"] });
openssl(
  ...[
    "req",
    "-x509",
    "-newkey",
    "ec",
    "-pkeyopt",
    "ec_paramgen_curve:prime256v1",
  ],
  ...["-nodes", "-days", "1", "-subj", "/CN=Vireo bench authority"],
  ...["-addext", "basicConstraints=critical,CA:TRUE"],
  ...["-addext", "keyUsage=critical,keyCertSign"],
  ...["-keyout", file("ca-key.pem"), "-out", file("ca.pem")],
);
openssl(
  ...[
    "req",
    "-new",
    "-newkey",
    "ec",
    "-pkeyopt",
    "ec_paramgen_curve:prime256v1",
  ],
  ...["-nodes", "-subj", "/CN=127.0.0.1"],
  ...["-keyout", file("key.pem"), "-out", file("server.csr")],
);
writeFileSync(
  file("server.ext"),
  "subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n",
);
openssl(
  ...["x509", "-req", "-in", file("server.csr"), "-days", "1"],
  ...["-CA", file("ca.pem"), "-CAkey", file("ca-key.pem"), "-CAcreateserial"],
  ...["-extfile", file("server.ext"), "-out", file("cert.pem")],
);
writeFileSync(
  file("ca-bundle.crt"),
  Buffer.concat([
    readFileSync("/etc/ssl/certs/ca-certificates.crt"),
    readFileSync(file("ca.pem")),
  ]),
);

// ------------------------------------------------------------------- the app

const far = new Worker(new URL("./interview_service.mjs", import.meta.url), {
  workerData: {
    key: readFileSync(file("key.pem")),
    cert: readFileSync(file("cert.pem")),
    oneWayMs: ONE_WAY_MS,
    transcribeMs: TRANSCRIBE_MS,
    firstTokenMs: FIRST_TOKEN_MS,
  },
});
const answered = new Map();
let asks = 0;
let broken;
const ready = new Promise((done, fail) => {
  // A thread that failed fails every wait on it, instead of leaving it unanswered.
  const end = (error) => {
    broken ??= error;
    fail(broken);
    for (const [, { reject }] of answered) reject(broken);
    answered.clear();
  };
  far.on("error", end);
  far.on("exit", () => end(new Error("the service's thread ended")));
  far.on("message", (message) => {
    if (message.ready) done();
    else {
      answered.get(message.id)?.resolve(message.result);
      answered.delete(message.id);
    }
  });
});
// One verb to the service's thread (see bench/interview_service.mjs).
const farSide = (verb, arg) =>
  new Promise((resolve, reject) => {
    if (broken) return reject(broken);
    const id = asks++;
    answered.set(id, { resolve, reject });
    far.postMessage({ id, verb, arg });
  });
await ready;
const endpoint = `https://127.0.0.1:${await farSide("address")}/v1`;

process.env.VIREO_SITE_APP = join(build, "vireo-ai");
process.env.VIREO_TEST_CA_BUNDLE = file("ca-bundle.crt");
process.env.VIREO_BINARY = join(root, "tests/desktop-site/trusting-test-ca.sh");
process.env.VIREO_TRACE_QUESTION = "1";
const { freshConfiguredMain, openPractice, until, answerPanel, HANG_MS } =
  await import("../tests/desktop/harness.mjs");

// What the page hears and does, on the page's clock: every system-audio chunk as it arrives
// ([time, samples, level, end of its last voiced 10 ms or -1]), the utterance leaving for the
// backend and the transcript coming back (the bridge's own invoke and reply events), and every
// change of the answer panel. Listeners of the bridge run in the same task as the window's own.
const PAGE_PROBE = `
  const level = arguments[0];
  const probe = (window.__latency = { chunks: [], invokes: [], replies: [], applied: [] });
  const at = () => performance.timeOrigin + performance.now();
  window.vireo.listen('system-audio-chunk', (payload) => {
    const time = at();
    if (payload.source === 'microphone') return;
    const binary = atob(payload.pcmBase64);
    const samples = binary.length >> 1;
    const sample = (i) => ((binary.charCodeAt(2 * i + 1) << 24) >> 16) | binary.charCodeAt(2 * i);
    let sum = 0, window10 = 0, lastVoiced = -1;
    for (let i = 0; i < samples; i++) {
      const value = sample(i) / 32768;
      sum += value * value;
      window10 += value * value;
      if ((i + 1) % 160 === 0 || i === samples - 1) {
        const count = i % 160 + 1;
        if (Math.sqrt(window10 / count) >= level) lastVoiced = i + 1;
        window10 = 0;
      }
    }
    probe.chunks.push([time, samples, Math.sqrt(sum / Math.max(1, samples)), lastVoiced]);
  });
  document.addEventListener('vireo-bridge-invoke', (event) => {
    const found = /^\\{"id":(\\d+),"message":"\\{\\\\"command\\\\":\\\\"(\\w+)/.exec(event.detail);
    if (found) probe.invokes.push([at(), Number(found[1]), found[2]]);
  });
  document.addEventListener('vireo-bridge-reply', (event) => {
    const found = /^\\{"id":(\\d+)/.exec(event.detail);
    if (found) probe.replies.push([at(), Number(found[1])]);
  });
  // The whole panel: the heard question appears above the answer, and the answer's element need
  // not stay the same node when it does.
  new MutationObserver(() =>
    probe.applied.push([at(), document.querySelector('.answer-content')?.textContent.slice(0, 12) ?? '']),
  ).observe(document.querySelector('.answer-panel'), { childList: true, subtree: true, characterData: true });
  return true;`;

// The app's question marks written since `from` characters of its standard error.
function questionMarks(stderr, from) {
  const marks = {};
  for (const line of stderr.slice(from).split("\n")) {
    const [tag, mark, ns] = line.split(" ");
    if (tag === "vireo-question" && ns) marks[mark] ??= wallOf(BigInt(ns));
  }
  return marks;
}

function speak(sentence, index) {
  const wav = file(`question-${index}.wav`);
  execFileSync("espeak-ng", ["-v", "cmn", "-s", "190", "-w", wav, sentence]);
  return wav;
}

function play(wav) {
  const player = spawn("paplay", [wav], { stdio: "ignore" });
  return new Promise((done) => player.on("exit", done));
}

// Rests on a hover action by telling the button directly (as bench/app_bench does), until `done`.
async function hover(session, selector, what, done) {
  await session.run(
    `document.querySelector(arguments[0]).dispatchEvent(
       new PointerEvent('pointerenter', { pointerType: 'mouse' })); return true;`,
    selector,
  );
  await until(what, done);
  await session.run(
    `document.querySelector(arguments[0])?.dispatchEvent(
       new PointerEvent('pointerleave', { pointerType: 'mouse' })); return true;`,
    selector,
  );
}

// One question: played, heard, transcribed and answered; the raw times of its way.
async function askOne(session, wav, text) {
  const from = session.stderrOf().length;
  const chats = (await farSide("state")).requests.length;
  await session.run(
    `const probe = window.__latency;
     probe.chunks = []; probe.invokes = []; probe.replies = []; probe.applied = [];
     return true;`,
  );
  // Some chunks before the speech, so the capture's clock is known from more than the speech.
  await sleep(500);
  await farSide("transcript", text);
  const loadAt = load();
  await play(wav);
  const chat = await until(
    "the question at the service",
    async () =>
      (await farSide("state")).requests
        .slice(chats)
        .find((r) => r.url === "/v1/chat/completions" && r.marker),
    2 * HANG_MS,
  );
  const page = await until("its first fragment on the page", async () => {
    const probe = await session.run("return window.__latency");
    return (
      probe.applied.some(([, shown]) => shown.startsWith(chat.marker)) && probe
    );
  });
  await until(
    "the answer to be done",
    async () => (await answerPanel(session)).state === "正在监听",
  );
  const marks = await until("the app's marks of the answer", () => {
    const found = questionMarks(session.stderrOf(), from);
    return "first-fragment-sent" in found && found;
  });
  const far = await farSide("state");
  // The transcription whose text was asked: the last before the question (one given up when the
  // interviewer went on speaking would come before it).
  const transcription = far.requests
    .slice(chats)
    .findLast(
      (r) => r.url === "/v1/audio/transcriptions" && r.head < chat.head,
    );
  return { page, chat, transcription, marks, far, load: loadAt };
}

// ------------------------------------------------------------------- the way of one question

// The last audible sample is the end of the last 10 ms whose level reaches the app's own threshold
// for going on with an utterance, found in what the page heard rather than in the played file:
// paplay does not tell when the sink began to play it (it buffers first). The capture is a stream
// at 16 kHz whose chunks arrive once their last sample has been captured, and later when the
// sound server, the app or the page is busy. So a sample's time is read from the stream's own
// clock, placed by the chunk that arrived soonest for its place in the stream: the moment the page
// could first have heard it. Taking the arrival of the one chunk that holds the sample instead
// would hide that chunk's own delay.
function analyse(question) {
  const { page, chat, transcription, marks, far } = question;
  const secureds = new Map(far.connections);
  let samples = 0;
  let offset = Infinity;
  const stream = page.chunks.map(([time, count, level, lastVoiced]) => {
    const start = samples;
    samples += count;
    offset = Math.min(offset, time - (samples / SAMPLE_RATE) * 1000);
    return { time, start, end: samples, level, lastVoiced };
  });
  const at = (sample) => offset + (sample / SAMPLE_RATE) * 1000;
  const holding = stream.findLast((chunk) => chunk.lastVoiced >= 0);
  const lastSample = at(holding.start + holding.lastVoiced);
  // The pause runs from the first chunk the app counts as quiet.
  const lastVoicedChunk = stream.findLastIndex(
    (c) => c.level >= CONTINUE_LEVEL,
  );
  const firstQuiet = stream[lastVoicedChunk + 1];

  const reply = (id) => page.replies.find(([, replied]) => replied === id)?.[0];
  const ask = page.invokes.find(([, , name]) => name === "chat_stream");
  const upload = page.invokes.findLast(
    ([time, , name]) => name === "transcribe_audio" && time < ask[0],
  );
  const applied = page.applied.find(([, shown]) =>
    shown.startsWith(chat.marker),
  )[0];

  // Which proxy connection carried a request, whether it was made for it, and when the request's
  // first bytes reached the wire: the connection's accept when made for it, otherwise the first
  // chunk after the page asked that is larger than a control frame (a TLS record of a window
  // update or a settings acknowledgement is under 60 bytes).
  const way = (request, asked) => {
    const connection = far.links.findLast(
      (c) => c.port === request.port && c.accepted <= request.head,
    );
    const secured = secureds.get(request.port);
    if (!connection || !secured)
      return { leaves: NaN, fresh: false, ahead: false };
    const fresh = connection.accepted >= asked;
    const leaves = fresh
      ? connection.accepted
      : connection.sent.find(
          ([time, bytes]) => time >= asked && bytes >= 60,
        )?.[0];
    return {
      connection: connection.id,
      fresh,
      ahead: far.warmups.some(
        (w) => w.port === request.port && w.at >= connection.accepted,
      ),
      leaves: leaves ?? NaN,
      secured: secured.secured,
      tls: secured.tls,
      alpn: secured.alpn,
    };
  };
  const transcriptionWay = way(transcription, upload[0]);
  const chatWay = way(chat, ask[0]);
  const transcriptBack = reply(upload[1]);
  // A new connection pays the TLS handshake (one round trip in TLS 1.3, two before) and, over
  // HTTP/2, one more for a body larger than the protocol's first window (64 KiB), which waits for
  // the service's settings that follow the handshake.
  const setUpTrips = (w, request) =>
    w.fresh
      ? (w.tls === "TLSv1.3" ? 1 : 2) +
        (w.alpn === "h2" && request.bytes > 65535 ? 1 : 0)
      : 0;
  const timeline = {
    chunkEnd: at(holding.end),
    chunkArrives: holding.time,
    pauseStarts: firstQuiet?.time ?? NaN,
    // The app counts the pause from where the voice stopped, in 10 ms steps, as the last audible
    // sample here is found: it does not wait for the rest of the chunk the voice ended in.
    pauseOver: lastSample + PAUSE_MS,
    uploadAsked: upload[0],
    transcriptionLeaves: transcriptionWay.leaves,
    transcriptionSecured: transcriptionWay.fresh
      ? transcriptionWay.secured
      : NaN,
    transcriptionHead: transcription.head,
    uploaded: transcription.arrived,
    transcriptSent: transcription.sent,
    transcriptBack,
    chatAsked: ask[0],
    chatLeaves: chatWay.leaves,
    chatSecured: chatWay.fresh ? chatWay.secured : NaN,
    chatArrived: chat.arrived,
    fragmentSent: chat.sent,
    fragmentRead: marks["first-fragment-read"],
    fragmentToPage: marks["first-fragment-sent"],
    applied,
  };
  const relative = Object.fromEntries(
    Object.entries(timeline).map(([name, time]) => [name, time - lastSample]),
  );
  // Steps that follow one another on the way, so that they add up to the total.
  const setUpEnd = transcriptionWay.fresh
    ? transcriptionWay.secured
    : transcriptionWay.leaves;
  const steps = {
    pause: upload[0] - lastSample,
    toWire: transcriptionWay.leaves - upload[0],
    setUp: setUpEnd - transcriptionWay.leaves,
    upload: transcription.arrived - setUpEnd,
    transcription: transcription.sent - transcription.arrived,
    transcriptBack: transcriptBack - transcription.sent,
    chatRequest: chat.arrived - transcriptBack,
    firstToken: marks["first-fragment-read"] - chat.arrived,
    display: applied - marks["first-fragment-read"],
    total: applied - lastSample,
  };
  // What lies outside the app on the way: the pause from the last sample, and after the pause
  // the wire and the service's waits as the proxy and the service saw them (from a request's first
  // bytes on the wire to its answer's arrival back at the app). A transcription sent during the
  // pause counts only with what sticks out past its end.
  const chunkRest = relative.chunkEnd;
  const pauseOver = timeline.pauseOver;
  const afterPause = transcriptBack > pauseOver;
  const roundTrips =
    1 +
    setUpTrips(chatWay, chat) +
    (afterPause ? 1 + setUpTrips(transcriptionWay, transcription) : 0);
  const transcriptionOutside = Math.max(
    0,
    Math.min(transcriptBack, transcription.sent + ONE_WAY_MS) -
      Math.max(pauseOver, transcriptionWay.leaves),
  );
  const chatOutside = chat.sent + ONE_WAY_MS - chatWay.leaves;
  const own = steps.total - (PAUSE_MS + transcriptionOutside + chatOutside);
  return {
    relative,
    steps,
    own,
    outside: transcriptionOutside + chatOutside,
    afterPause,
    chunkRest,
    roundTrips,
    transcriptionWay,
    chatWay,
    load: question.load,
  };
}

// ------------------------------------------------------------------- the run

const speech = QUESTIONS.map(speak);
const asked = [];
const session = await freshConfiguredMain(
  { endpoint: () => endpoint, listening: Promise.resolve() },
  { apiKey: "sk-latency-97531" },
);
try {
  await session.run(
    "localStorage.setItem('vireo.practice.options', arguments[0]); return true;",
    JSON.stringify({
      conversation: true,
      microphone: false,
      pauseMs: PAUSE_MS,
      speechLanguage: "",
      knowledgeTerms: false,
    }),
  );
  await openPractice(session, "打开面试窗口", INTERVIEW_TITLE);
  await session.run(PAGE_PROBE, CONTINUE_LEVEL);
  for (let index = 0; index < questionCount; index++) {
    const first = index % perSession === 0;
    if (first) {
      if (index > 0)
        await hover(
          session,
          STOP_LISTENING,
          "listening to stop",
          async () => (await answerPanel(session)).state !== "正在监听",
        );
      await farSide("drop");
      await sleep(1000);
      await hover(
        session,
        LISTEN,
        "listening",
        async () => (await answerPanel(session)).state === "正在监听",
      );
      // A fresh monitor stream can take seconds to deliver: play once it does.
      const heard = await session.run("return window.__latency.chunks.length");
      await until("the first audio chunk", () =>
        session.run(
          "return window.__latency.chunks.length > arguments[0]",
          heard,
        ),
      );
    }
    const which = index % QUESTIONS.length;
    const question = await askOne(session, speech[which], QUESTIONS[which]);
    asked.push({ first, ...analyse(question) });
    // The interviewer waits a little before the next question.
    await sleep(3000);
  }
} finally {
  if (process.env.VIREO_BENCH_DEBUG)
    for (const c of (await farSide("state")).links) {
      const events = [
        ...c.sent.map(([t, n]) => [t, `→ ${n}`]),
        ...c.received.map(([t, n]) => [t, `← ${n}`]),
      ].sort((a, b) => a[0] - b[0]);
      console.log(
        `connection ${c.id}: ${events
          .slice(0, 40)
          .map(([t, x]) => `${(t - c.accepted).toFixed(0)} ${x}`)
          .join(", ")}`,
      );
    }
  await session.stop();
  await far.terminate();
}

// ------------------------------------------------------------------- report

const cell = (value, width = 8) =>
  (Number.isFinite(value) ? value.toFixed(0) : "—").padStart(width);
const firsts = asked.filter((q) => q.first);
const laters = asked.filter((q) => !q.first);
const columns = [
  [`first (${firsts.length})`, firsts],
  [`later (${laters.length})`, laters],
  [`all (${asked.length})`, asked],
];
const row = (name, pick) =>
  console.log(
    `${name.padEnd(58)}${columns.map(([, list]) => cell(median(list.map(pick)), 12)).join("")}`,
  );
const header = (title) =>
  console.log(
    `${title.padEnd(58)}${columns.map(([label]) => label.padStart(12)).join("")}`,
  );
const protocols = [
  ...new Set(
    asked.flatMap((q) =>
      [q.transcriptionWay, q.chatWay].map((w) => `${w.alpn} over ${w.tls}`),
    ),
  ),
].filter((text) => !text.includes("undefined"));

console.log(
  `interview window: last audible sample → first fragment of the answer applied; ${build}`,
);
console.log(
  `service on ${endpoint} (${protocols.join(", ") || "protocol unknown"}) through a proxy adding ${ONE_WAY_MS} ms each way;`,
);
console.log(
  `transcript ${TRANSCRIBE_MS} ms after the upload, first chat fragment ${FIRST_TOKEN_MS} ms after the question; pause ${PAUSE_MS} ms`,
);
console.log(
  `${asked.length} questions in listening sessions of ${perSession}; every connection dropped before each session; load ${median(asked.map((q) => q.load)).toFixed(1)}`,
);
console.log("");
const kindOf = (way) =>
  way.fresh ? "new" : way.ahead ? "opened ahead" : "kept";
console.log("each question: ms");
for (const [i, q] of asked.entries())
  console.log(
    `  ${String(i + 1).padStart(2)} ${q.first ? "first" : "later"}  total ${cell(q.steps.total, 5)}  own ${cell(q.own, 5)}  transcript back ${q.afterPause ? "after" : "within"} the pause  connections: transcription ${kindOf(q.transcriptionWay)}, chat ${kindOf(q.chatWay)}  (load ${q.load.toFixed(1)})`,
  );
console.log("");

header("timeline, ms after the last audible sample (medians)");
const events = [
  ["the chunk holding it is complete", "chunkEnd"],
  ["  and reaches the page", "chunkArrives"],
  ["pause starts: the first quiet chunk reaches the page", "pauseStarts"],
  [`pause over (the last sample + ${PAUSE_MS})`, "pauseOver"],
  ["the page sends the utterance", "uploadAsked"],
  [
    "the transcription's first bytes on the wire (proxy)",
    "transcriptionLeaves",
  ],
  ["  TLS done at the service (new connection only)", "transcriptionSecured"],
  ["the transcription's head at the service", "transcriptionHead"],
  ["the upload complete at the service", "uploaded"],
  ["the transcript sent by the service", "transcriptSent"],
  ["the transcript back in the page", "transcriptBack"],
  ["the page asks the question", "chatAsked"],
  ["the question's first bytes on the wire (proxy)", "chatLeaves"],
  ["  TLS done at the service (new connection only)", "chatSecured"],
  ["the question complete at the service", "chatArrived"],
  ["the first fragment sent by the service", "fragmentSent"],
  ["the first fragment read by the app", "fragmentRead"],
  ["the first fragment sent to the page", "fragmentToPage"],
  ["the first fragment applied in the page", "applied"],
];
for (const [name, key] of events) row(name, (q) => q.relative[key]);
console.log("");

header("the total in steps, ms (medians)");
const steps = [
  ["waiting for the pause: last sample → the page sends it", "pause"],
  ["the app sends it: page → first bytes on the wire", "toWire"],
  ["connection set-up: TCP + TLS (0 on a kept connection)", "setUp"],
  ["upload: → complete at the service", "upload"],
  [`transcription at the service (${TRANSCRIBE_MS})`, "transcription"],
  ["the transcript back in the page", "transcriptBack"],
  ["chat request: transcript back → question at the service", "chatRequest"],
  [`first token: ${FIRST_TOKEN_MS} + transit → read by the app`, "firstToken"],
  ["display: read by the app → applied in the page", "display"],
  ["= total: last audible sample → first fragment applied", "total"],
];
for (const [name, key] of steps) row(name, (q) => q.steps[key]);
console.log("");

header("against the floor");
row(
  `floor, step after step: ${PAUSE_MS} + ${TRANSCRIBE_MS} + ${FIRST_TOKEN_MS} + 2 round trips`,
  () => FLOOR_MS,
);
const ratioRow = (name, pick) =>
  console.log(
    `${name.padEnd(58)}${columns
      .map(([, list]) =>
        (median(list.map(pick)) / FLOOR_MS).toFixed(2).padStart(12),
      )
      .join("")}`,
  );
ratioRow("ratio: median total / floor", (q) => q.steps.total);
row("round trips paid on the way", (q) => q.roundTrips);
row("rest of the 100 ms chunk after the last sample", (q) => q.chunkRest);
row("the wire and the service after the pause", (q) => q.outside);
row("the app's own share on the way (below)", (q) => q.own);
console.log(
  `  own share = total − (pause ${PAUSE_MS} from the last sample + what the wire and the service took after the pause:`,
);
console.log(
  `  a request's first bytes on the wire → its answer back at the app, as the proxy and the service saw them)`,
);
