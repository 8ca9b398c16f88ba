// The app's own costs, each beside a reference measured in the same run:
// - cold start: spawn → the page's first call into the backend, and spawn → main window mapped,
//   medians of RUNS starts, against a bare GTK window with one WebKit view (bench/bare_webview);
// - memory: PSS and RSS of the app with its WebKit processes, main window open and idle (against
//   the bare view), and with one practice window open;
// - answer latency: the loopback service writes a line → the practice window's page has applied
//   the fragment, p50/p99 over 500 fragments, against the goal;
// - the way of a question: the end of a rest on "查题" (the hover timer firing) → the request
//   reaching the loopback service → the first fragment applied in the page, with the service
//   answering at once, split into the steps the app controls; the same for a typed question;
// - the screenshot pipeline (bench/run-screenshot-bench), against Pillow in the same run.
//   VIREO_BENCH_SCREENSHOT=0 leaves it out.
// The two programs start in turns, so that a machine whose load changes weighs on both alike;
// every figure is printed with the load average at the time it was measured.
// Run it inside the private session, with a release build for real figures:
//   scripts/with-session --display --keyring -- node bench/app_bench.mjs BUILD_DIR [RUNS]
// RUNS (default 10) is the number of starts of each program and of questions of each kind.
import { spawn, spawnSync } from "node:child_process";
import { loadavg } from "node:os";
import { createServer } from "node:http";
import { join, resolve } from "node:path";
import { performance } from "node:perf_hooks";
import { setTimeout as sleep } from "node:timers/promises";

import { footprint, tree } from "./process_memory.mjs";
import { wallOf } from "./wall_clock.mjs";

const build = resolve(process.argv[2] ?? "build/release");
const runs = Number(process.argv[3] ?? 10);
const fragments = Number(process.env.VIREO_BENCH_FRAGMENTS ?? 500);
process.env.VIREO_BINARY ??= join(build, "vireo-ai");
const app = process.env.VIREO_BINARY;
const bare = join(build, "bench", "bare_webview");
const { WebDriverSession, until, windowsTitled, isRunning } =
  await import("../tests/desktop/harness.mjs");

// The one-minute load average, printed beside each figure: on a shared machine it says how much
// a figure can be trusted.
const load = () => loadavg()[0];

const median = (values) =>
  [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const percentile = (values, p) =>
  [...values].sort((a, b) => a - b)[
    Math.min(values.length - 1, Math.ceil((p / 100) * values.length) - 1)
  ];

// ------------------------------------------------------------------ processes

// Starts a program with start-up marks on and resolves once it has written `until` marks.
function startTraced(binary, wanted, env = {}) {
  const started = process.hrtime.bigint();
  const child = spawn(binary, [], {
    env: { ...process.env, ...env, VIREO_TRACE_STARTUP: "1" },
    stdio: ["ignore", "ignore", "pipe"],
  });
  const marks = {};
  let buffered = "";
  const ready = new Promise((resolveReady, reject) => {
    child.stderr.on("data", (chunk) => {
      buffered += chunk;
      for (const line of buffered.split("\n").slice(0, -1)) {
        const [tag, mark, ns] = line.split(" ");
        if (tag === "vireo-startup")
          marks[mark] = Number(BigInt(ns) - started) / 1e6;
      }
      buffered = buffered.slice(buffered.lastIndexOf("\n") + 1);
      if (wanted.every((mark) => mark in marks)) resolveReady(marks);
    });
    child.on("exit", () =>
      reject(new Error(`${binary} ended before its marks`)),
    );
  });
  return { child, ready };
}

async function stopTree(child) {
  const members = tree(child.pid);
  child.kill("SIGTERM");
  await until("the process tree to end", () =>
    members.every((pid) => !isRunning(pid)),
  );
}

const MARKS = ["first-command", "main-window-mapped"];

// One start: every mark the program wrote, in ms after the spawn.
async function coldStart(binary, env) {
  await until(
    "no window left",
    () =>
      windowsTitled("Vireo AI.*").length === 0 &&
      windowsTitled("bare webview").length === 0,
  );
  const { child, ready } = startTraced(binary, MARKS, env);
  const marks = await ready;
  // The last marks (set-up done, ...) may follow the ones waited for.
  await sleep(200);
  await stopTree(child);
  return { ...marks };
}

// The programs start in turns, RUNS times each; medians of every mark.
async function coldStarts(programs) {
  const seen = Object.fromEntries(programs.map(({ name }) => [name, {}]));
  const loads = [];
  for (let run = 0; run < runs; run++) {
    for (const { name, binary, env } of programs) {
      loads.push(load());
      const marks = await coldStart(binary, env);
      for (const [mark, ms] of Object.entries(marks))
        (seen[name][mark] ??= []).push(ms);
      await sleep(300); // let the machine settle between starts
    }
  }
  const medians = Object.fromEntries(
    programs.map(({ name }) => [
      name,
      Object.fromEntries(
        Object.entries(seen[name]).map(([mark, list]) => [mark, median(list)]),
      ),
    ]),
  );
  return { medians, load: median(loads) };
}

async function idleFootprint(binary) {
  const { child, ready } = startTraced(binary, MARKS);
  await ready;
  await sleep(2000); // the page settles: fonts, images, the first probes
  const measured = footprint(child.pid);
  await stopTree(child);
  return measured;
}

// ------------------------------------------------------------ practice window and latency

// The loopback AI service. While `quick` is off it streams FRAGMENTS fragments 4 ms apart (the
// latency run); once on, it answers each request at once with one fragment and ends, and keeps
// when the request arrived and when its first fragment was written.
function startService() {
  const writes = [];
  const questions = [];
  const service = { quick: false, writes, questions };
  service.server = createServer(async (request, response) => {
    // A connection opened ahead of the questions: no question.
    if (request.method === "HEAD") {
      response.writeHead(405);
      response.end();
      return;
    }
    const question = { arrived: performance.timeOrigin + performance.now() };
    request.resume();
    await new Promise((done) => request.on("end", done));
    response.writeHead(200, { "content-type": "text/event-stream" });
    if (service.quick) {
      question.marker = `快${questions.length}`;
      question.written = performance.timeOrigin + performance.now();
      response.write(
        `data: {"choices":[{"delta":{"content":"${question.marker}"}}]}\n\n`,
      );
      questions.push(question);
      response.end("data: [DONE]\n\n");
      return;
    }
    for (let i = 0; i < fragments; i++) {
      // One character per fragment, so the page's text length says which fragment it holds.
      const line = `data: {"choices":[{"delta":{"content":"答"}}]}\n\n`;
      writes.push(performance.timeOrigin + performance.now());
      response.write(line);
      await sleep(4);
    }
    response.end("data: [DONE]\n\n");
  });
  service.listening = new Promise((done) =>
    service.server.listen(0, "127.0.0.1", done),
  );
  return service;
}

// The app's question marks (VIREO_TRACE_QUESTION) written since `from` characters of its
// standard error, as wall-clock ms by mark.
function questionMarks(stderr, from) {
  const marks = {};
  for (const line of stderr.slice(from).split("\n")) {
    const [tag, mark, ns] = line.split(" ");
    if (tag === "vireo-question" && ns) marks[mark] ??= wallOf(BigInt(ns));
  }
  return marks;
}

const EXAM_TITLE = "Vireo AI · 笔试练习";
const ASK_BUTTON = '[aria-label="查题，悬停 1.2 秒执行"]';

// Asks one question the way `ask` starts it and follows it to its first fragment on the page.
async function followQuestion(session, service, ask) {
  await session.run("window.__applied = []; return true;");
  const count = service.questions.length;
  const from = session.stderrOf().length;
  const started = await ask();
  const question = await until(
    "the question at the service",
    () => service.questions.length > count && service.questions[count],
  );
  const applied = await until("its first fragment on the page", async () => {
    const list = await session.run("return window.__applied");
    return list.find(([, , text]) => text.startsWith(question.marker))?.[0];
  });
  await until(
    "the answer to be done",
    async () =>
      (await session.run(
        "return document.querySelector('.live-label').textContent",
      )) === "已完成",
  );
  const marks = await until("the app's marks of the question", () => {
    const found = questionMarks(session.stderrOf(), from);
    return "first-fragment-sent" in found && found;
  });
  const sent = await session.run(
    `const marks = performance.getEntriesByName('vireo-question-sent');
     return marks.length ? performance.timeOrigin + marks.at(-1).startTime : null;`,
  );
  return { started, sent, ...marks, ...question, applied };
}

async function practiceWindow() {
  const service = startService();
  await service.listening;
  await until("no window left", () => windowsTitled("Vireo AI.*").length === 0);
  process.env.VIREO_TRACE_QUESTION = "1";
  const session = await WebDriverSession.start();
  try {
    await until("the page script", () =>
      session.run("return document.documentElement.dataset.view"),
    );
    await session.invoke("save_api_key", { apiKey: "sk-bench-13579" });
    const config = {
      provider: "custom",
      endpoint: `http://127.0.0.1:${service.server.address().port}/v1`,
      model: "text-model",
      visionModel: "vision-model",
      sttModel: "stt-model",
      lowLatency: false,
      systemPrompt: "",
    };
    // The practice window asks with the stored configuration.
    await session.run(
      "localStorage.setItem('vireo.api.config', arguments[0]); return true;",
      JSON.stringify(config),
    );
    const mainHandle = await session.currentHandle();
    await session.send("show_exam_window", {
      captureProtection: true,
      width: 360,
      height: 480,
    });
    await until("the exam window", () => windowsTitled(EXAM_TITLE)[0]);
    const handle = await until("the exam page", async () =>
      (await session.handles()).find((h) => h !== mainHandle),
    );
    await session.switchTo(handle);
    await until("the practice view", () =>
      session.run("return !!document.querySelector('.answer-content')"),
    );
    await sleep(2000);
    const withPractice = { ...footprint(session.pid), load: load() };

    await session.run(
      `const panel = document.querySelector('.answer-content');
       window.__applied = [];
       new MutationObserver(() => window.__applied.push([
         performance.timeOrigin + performance.now(), panel.textContent.length,
         panel.textContent.slice(0, 20),
       ])).observe(panel, { childList: true, subtree: true, characterData: true });
       return true;`,
    );
    const latencyLoad = load();
    const outcome = await session.invoke("chat_stream", {
      config,
      question: "延迟",
    });
    if (!("ok" in outcome))
      throw new Error(`chat_stream failed: ${outcome.error}`);
    const applied = await until("every fragment on the page", async () => {
      const list = await session.run("return window.__applied");
      return list.length && list.at(-1)[1] >= fragments && list;
    });
    const latencies = service.writes.map((written, i) => {
      const shown = applied.find(([, length]) => length >= i + 1);
      return shown[0] - written;
    });

    service.quick = true;
    const screenshotQuestions = [];
    const typedQuestions = [];
    const questionLoads = [];
    for (let i = 0; i < runs; i++) {
      questionLoads.push(load());
      screenshotQuestions.push(
        await followQuestion(session, service, async () => {
          // The rest is told to the button directly: the page need not hear the real pointer
          // enter again after its window was hidden and shown under it, and the way measured
          // starts when the hover timer fires in any case. The desktop tests rest the real
          // pointer on it.
          const before = await session.run(
            "return performance.getEntriesByName('vireo-rest-ended').length",
          );
          await session.run(
            `document.querySelector(arguments[0]).dispatchEvent(
                 new PointerEvent('pointerenter', { pointerType: 'mouse' }));
               return true;`,
            ASK_BUTTON,
          );
          const ended = await until("the end of the rest", () =>
            session.run(
              `const marks = performance.getEntriesByName('vireo-rest-ended');
               return marks.length > arguments[0] &&
                 performance.timeOrigin + marks.at(-1).startTime;`,
              before,
            ),
          );
          await session.run(
            `document.querySelector(arguments[0]).dispatchEvent(
                 new PointerEvent('pointerleave', { pointerType: 'mouse' }));
               return true;`,
            ASK_BUTTON,
          );
          return ended;
        }),
      );
      await sleep(300);
      typedQuestions.push(
        await followQuestion(session, service, () =>
          session.run(
            `const field = document.querySelector('.question-input');
             field.value = '什么是 TCP？';
             field.dispatchEvent(new Event('input', { bubbles: true }));
             const at = performance.timeOrigin + performance.now();
             field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
             return at;`,
          ),
        ),
      );
      await sleep(300);
    }
    return {
      withPractice,
      latencies,
      latencyLoad,
      screenshotQuestions,
      typedQuestions,
      questionLoad: median(questionLoads),
    };
  } finally {
    await session.stop();
    service.server.close();
  }
}

// The screenshot benchmark runs on an X server of its own; its medians join the table.
function screenshotPipeline() {
  if (process.env.VIREO_BENCH_SCREENSHOT === "0") return null;
  const run = spawnSync(
    new URL("run-screenshot-bench", import.meta.url).pathname,
    [build],
    { encoding: "utf8" },
  );
  if (run.status !== 0)
    throw new Error(`screenshot bench failed: ${run.stderr}`);
  const number = (pattern) => Number(run.stdout.match(pattern)[1]);
  return {
    total: number(/capture\+scale\+encode ([\d.]+) ms/),
    ours: number(/scale\+encode ([\d.]+) ms, capture/),
    pillow:
      number(/resize BILINEAR ([\d.]+) ms/) +
      number(/save JPEG q82 4:4:4 ([\d.]+) ms/),
  };
}

// ------------------------------------------------------------------------------ report

const programs = [
  { name: "ours", binary: app, env: {} },
  { name: "bare", binary: bare, env: {} },
];
if (process.env.VIREO_BENCH_COMPARE_ENV) {
  // A variant of the app started in the same turns, for trying a change against the app as it is:
  // VIREO_BENCH_COMPARE_ENV="NAME=value ..." is the variant's extra environment.
  const env = Object.fromEntries(
    process.env.VIREO_BENCH_COMPARE_ENV.split(" ").map((pair) =>
      pair.split("="),
    ),
  );
  programs.push({ name: "variant", binary: app, env });
}
const starts = await coldStarts(programs);
const idleLoad = load();
const idleOurs = await idleFootprint(app);
const idleBare = await idleFootprint(bare);
const practice = await practiceWindow();
const screenshotLoad = load();
const screenshot = screenshotPipeline();

const cell = (value, width) =>
  (value === null || value === undefined || Number.isNaN(value)
    ? "—"
    : value.toFixed(Math.abs(value) >= 100 ? 0 : 1)
  ).padStart(width);
const medianOf = (list, pick) => median(list.map(pick));

// The start-up steps, in the order the app reaches them.
const ourMarks = starts.medians.ours;
const bareMarks = starts.medians.bare;
const variantMarks = starts.medians.variant;
console.log(
  `start-up marks, ms after spawn, medians of ${runs} starts each in turns (load ${starts.load.toFixed(1)})`,
);
console.log(
  `${"mark".padEnd(26)}${"ours".padStart(8)}${"step".padStart(8)}${"bare".padStart(8)}${variantMarks ? "variant".padStart(9) : ""}`,
);
let previous = 0;
for (const [mark, ms] of Object.entries(ourMarks).sort((a, b) => a[1] - b[1])) {
  console.log(
    `${mark.padEnd(26)}${cell(ms, 8)}${cell(ms - previous, 8)}${cell(bareMarks[mark], 8)}${variantMarks ? cell(variantMarks[mark], 9) : ""}`,
  );
  previous = ms;
}
console.log("");

// The way of a question: each step's median, from the end of the rest (or the Enter key).
function questionRows(list, screenshot) {
  const step = (name, from, to) => [
    name,
    medianOf(list, (q) => q[to] - q[from]),
  ];
  const arrival = screenshot ? "screenshot-question" : "text-question";
  const rows = [
    [
      `page: ${screenshot ? "rest ended" : "Enter"} → prompt built (knowledge base)`,
      medianOf(list, (q) => q.sent - q.started),
    ],
    step("page → the app has the question", "sent", arrival),
  ];
  if (screenshot)
    rows.push(
      step("hiding the windows", "screenshot-question", "windows-hidden"),
      step("  key read during the pause", "windows-hidden", "key-read-ahead"),
      step(
        "the pause before capture (90 specified)",
        "windows-hidden",
        "pause-over",
      ),
      step("capture", "pause-over", "captured"),
      step("scale and encode", "captured", "encoded"),
      step("showing the windows again", "encoded", "windows-shown"),
      step("key (read ahead)", "windows-shown", "key-read"),
      step("request body", "key-read", "request-built"),
    );
  else
    rows.push(
      step("key read", "text-question", "key-read"),
      step("request body", "key-read", "request-built"),
    );
  rows.push(
    step("request sent → at the service", "request-built", "arrived"),
    [
      "= rest ended → request at the service",
      medianOf(list, (q) => q.arrived - q.started),
    ],
    step("service reads the body and answers", "arrived", "written"),
    step(
      "first fragment: written → read by the app",
      "written",
      "first-fragment-read",
    ),
    step(
      "first fragment: read → sent to the pages",
      "first-fragment-read",
      "first-fragment-sent",
    ),
    step(
      "first fragment: sent → applied in the page",
      "first-fragment-sent",
      "applied",
    ),
    [
      "= rest ended → first fragment applied",
      medianOf(list, (q) => q.applied - q.started),
    ],
  );
  return rows;
}
for (const [title, list, screenshot] of [
  [
    `question by screenshot ("查题"), medians of ${runs}`,
    practice.screenshotQuestions,
    true,
  ],
  [
    `typed question (Enter), medians of ${runs}`,
    practice.typedQuestions,
    false,
  ],
]) {
  console.log(`${title} (load ${practice.questionLoad.toFixed(1)})`);
  for (const [name, ms] of questionRows(list, screenshot).map((row) =>
    screenshot ? row : [row[0].replace("rest ended", "Enter"), row[1]],
  ))
    console.log(`${name.padEnd(48)}${cell(ms, 8)} ms`);
  console.log("");
}

// The goals of the issue, each against its reference measured in the same run.
const ownShare =
  medianOf(practice.screenshotQuestions, (q) => q.arrived - q.started) - 90;
const p99 = percentile(practice.latencies, 99);
const rows = [
  [
    "spawn → page's first call (ms)",
    ourMarks["first-command"],
    bareMarks["first-command"],
    { ratio: 0.9 },
    starts.load,
  ],
  [
    "spawn → main window mapped (ms)",
    ourMarks["main-window-mapped"],
    bareMarks["main-window-mapped"],
    { ratio: 1.0 },
    starts.load,
  ],
  [
    "PSS, main window (MiB)",
    idleOurs.pss,
    idleBare.pss,
    { ratio: 1.0 },
    idleLoad,
  ],
  ["RSS, main window (MiB)", idleOurs.rss, idleBare.rss, null, idleLoad],
  [
    "PSS, one practice window (MiB)",
    practice.withPractice.pss,
    idleBare.pss,
    { ratio: 0.9 },
    practice.withPractice.load,
  ],
  [
    "RSS, one practice window (MiB)",
    practice.withPractice.rss,
    idleBare.rss,
    null,
    practice.withPractice.load,
  ],
  [
    "rest → request, beyond the 90 ms (ms)",
    ownShare,
    null,
    { most: 30 },
    practice.questionLoad,
  ],
  [
    "rest → first fragment applied (ms)",
    medianOf(practice.screenshotQuestions, (q) => q.applied - q.started),
    null,
    null,
    practice.questionLoad,
  ],
  [
    "Enter → first fragment applied (ms)",
    medianOf(practice.typedQuestions, (q) => q.applied - q.started),
    null,
    null,
    practice.questionLoad,
  ],
  [
    "fragment → page applied p50 (ms)",
    percentile(practice.latencies, 50),
    null,
    null,
    practice.latencyLoad,
  ],
  [
    "fragment → page applied p99 (ms)",
    p99,
    null,
    { most: 10 },
    practice.latencyLoad,
  ],
];
if (screenshot)
  rows.push(
    [
      "screenshot capture+scale+encode (ms)",
      screenshot.total,
      null,
      { most: 25 },
      screenshotLoad,
    ],
    [
      "screenshot scale+encode vs Pillow (ms)",
      screenshot.ours,
      screenshot.pillow,
      null,
      screenshotLoad,
    ],
  );
console.log(
  `vireo-ai against a bare WebKit view (bench/bare_webview) and, for the screenshot, Pillow; ${runs} starts and questions each, ${fragments} fragments`,
);
console.log(
  `${"measure".padEnd(40)}${"ours".padStart(8)}${"ref.".padStart(8)}${"ratio".padStart(7)}${"goal".padStart(9)}${"held".padStart(6)}${"load".padStart(6)}`,
);
for (const [name, value, reference, goal, at] of rows) {
  const ratio = reference ? value / reference : null;
  let goalText = "—";
  let held = "";
  if (goal?.ratio !== undefined) {
    goalText = `≤${goal.ratio.toFixed(1)}×`;
    held = ratio <= goal.ratio ? "yes" : "no";
  } else if (goal?.most !== undefined) {
    goalText = `≤${goal.most}`;
    held = value <= goal.most ? "yes" : "no";
  }
  console.log(
    `${name.padEnd(40)}${cell(value, 8)}${cell(reference, 8)}${(ratio === null ? "—" : ratio.toFixed(2)).padStart(7)}${goalText.padStart(9)}${held.padStart(6)}${at.toFixed(1).padStart(6)}`,
  );
}
console.log(
  `processes: app ${idleOurs.processes} (bare ${idleBare.processes}), with a practice window ${practice.withPractice.processes}`,
);
