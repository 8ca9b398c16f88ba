// The app's own costs, each beside a reference measured in the same run:
// - cold start: spawn → the page's first call into the backend, and spawn → main window mapped,
//   medians of RUNS starts, against a bare GTK window with one WebKit view (bench/bare_webview);
// - memory: PSS and RSS of the app with its WebKit processes, main window open and idle (against
//   the bare view), and with one practice window open;
// - answer latency: the loopback service writes a line → the practice window's page has applied
//   the fragment, p50/p99 over 500 fragments, against the goal;
// - the screenshot pipeline (bench/run-screenshot-bench), against Pillow in the same run.
//   VIREO_BENCH_SCREENSHOT=0 leaves it out.
// Run it inside the private session, with a release build for real figures:
//   scripts/with-session --display --keyring -- node bench/app_bench.mjs BUILD_DIR [RUNS]
import { spawn, spawnSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { createServer } from "node:http";
import { join, resolve } from "node:path";
import { performance } from "node:perf_hooks";
import { setTimeout as sleep } from "node:timers/promises";

const build = resolve(process.argv[2] ?? "build/release");
const runs = Number(process.argv[3] ?? 10);
const fragments = Number(process.env.VIREO_BENCH_FRAGMENTS ?? 500);
process.env.VIREO_BINARY ??= join(build, "vireo-ai");
const app = process.env.VIREO_BINARY;
const bare = join(build, "bench", "bare_webview");
const { WebDriverSession, until, windowsTitled, isRunning } =
  await import("../tests/desktop/harness.mjs");

const median = (values) =>
  [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const percentile = (values, p) =>
  [...values].sort((a, b) => a - b)[
    Math.min(values.length - 1, Math.ceil((p / 100) * values.length) - 1)
  ];

// ------------------------------------------------------------------ processes and memory

function childrenOf(pid) {
  return readdirSync("/proc")
    .filter((entry) => /^\d+$/.test(entry))
    .filter((entry) => {
      try {
        const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
        return (
          Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]) === pid
        );
      } catch {
        return false;
      }
    })
    .map(Number);
}

const tree = (pid) => [pid, ...childrenOf(pid).flatMap(tree)];

// PSS and RSS in MiB summed over a process and everything it started (the WebKit processes).
function footprint(pid) {
  let pss = 0;
  let rss = 0;
  for (const member of tree(pid)) {
    try {
      const rollup = readFileSync(`/proc/${member}/smaps_rollup`, "utf8");
      pss += Number(rollup.match(/^Pss:\s+(\d+)/m)[1]);
      rss += Number(rollup.match(/^Rss:\s+(\d+)/m)[1]);
    } catch {
      // ended while being read
    }
  }
  return { pss: pss / 1024, rss: rss / 1024, processes: tree(pid).length };
}

// Starts a program with start-up marks on and resolves once it has written `until` marks.
function startTraced(binary, wanted) {
  const started = process.hrtime.bigint();
  const child = spawn(binary, [], {
    env: { ...process.env, VIREO_TRACE_STARTUP: "1" },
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

async function coldStarts(binary) {
  const firstCall = [];
  const mapped = [];
  const stages = { "setup-done": [], "first-page-request": [] };
  for (let run = 0; run < runs; run++) {
    await until(
      "no window left",
      () => windowsTitled("Vireo AI.*").length === 0,
    );
    const { child, ready } = startTraced(binary, MARKS);
    const marks = await ready;
    firstCall.push(marks["first-command"]);
    mapped.push(marks["main-window-mapped"]);
    for (const [stage, list] of Object.entries(stages))
      if (stage in marks) list.push(marks[stage]);
    await stopTree(child);
    await sleep(300); // let the machine settle between starts
  }
  return {
    firstCall: median(firstCall),
    mapped: median(mapped),
    setupDone: stages["setup-done"].length
      ? median(stages["setup-done"])
      : null,
    pageRequest: stages["first-page-request"].length
      ? median(stages["first-page-request"])
      : null,
  };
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

function startService() {
  const writes = [];
  const server = createServer(async (request, response) => {
    request.resume();
    await new Promise((done) => request.on("end", done));
    response.writeHead(200, { "content-type": "text/event-stream" });
    for (let i = 0; i < fragments; i++) {
      // One character per fragment, so the page's text length says which fragment it holds.
      const line = `data: {"choices":[{"delta":{"content":"答"}}]}\n\n`;
      writes.push(performance.timeOrigin + performance.now());
      response.write(line);
      await sleep(4);
    }
    response.end("data: [DONE]\n\n");
  });
  return {
    server,
    writes,
    listening: new Promise((done) => server.listen(0, "127.0.0.1", done)),
  };
}

async function practiceWindow() {
  const service = startService();
  await service.listening;
  await until(
    "no window left",
    () => windowsTitled("Vireo AI.*").length === 0,
  );
  const session = await WebDriverSession.start();
  try {
    await until("the page script", () =>
      session.run("return document.documentElement.dataset.view"),
    );
    await session.invoke("save_api_key", { apiKey: "sk-bench-13579" });
    const mainHandle = await session.currentHandle();
    await session.send("show_exam_window", {
      captureProtection: true,
      width: 360,
      height: 480,
    });
    await until(
      "the exam window",
      () => windowsTitled("Vireo AI · 笔试练习")[0],
    );
    const handle = await until("the exam page", async () =>
      (await session.handles()).find((h) => h !== mainHandle),
    );
    await session.switchTo(handle);
    await until("the practice view", () =>
      session.run("return !!document.querySelector('.answer-content')"),
    );
    await sleep(2000);
    const withPractice = footprint(session.pid);

    await session.run(
      `const panel = document.querySelector('.answer-content');
       window.__applied = [];
       new MutationObserver(() => window.__applied.push([
         performance.timeOrigin + performance.now(), panel.textContent.length,
       ])).observe(panel, { childList: true, subtree: true, characterData: true });
       return true;`,
    );
    const config = {
      provider: "custom",
      endpoint: `http://127.0.0.1:${service.server.address().port}/v1`,
      model: "text-model",
      visionModel: "vision-model",
      sttModel: "stt-model",
      lowLatency: false,
      systemPrompt: "",
    };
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
    return { withPractice, latencies };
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

const ours = await coldStarts(app);
const floor = await coldStarts(bare);
const idleOurs = await idleFootprint(app);
const idleBare = await idleFootprint(bare);
const { withPractice, latencies } = await practiceWindow();
const screenshot = screenshotPipeline();

const rows = [
  [
    "spawn → page script's first call (ms)",
    ours.firstCall,
    floor.firstCall,
    250,
  ],
  ["spawn → main window mapped (ms)", ours.mapped, floor.mapped, null],
  ["spawn → start-up routine done (ms)", ours.setupDone, null, null],
  ["spawn → first page request (ms)", ours.pageRequest, null, null],
  ["PSS, main window (MiB)", idleOurs.pss, idleBare.pss, 150],
  ["RSS, main window (MiB)", idleOurs.rss, idleBare.rss, null],
  ["PSS, one practice window (MiB)", withPractice.pss, idleBare.pss, null],
  ["RSS, one practice window (MiB)", withPractice.rss, idleBare.rss, null],
  ["fragment → page applied p50 (ms)", percentile(latencies, 50), null, null],
  ["fragment → page applied p99 (ms)", percentile(latencies, 99), null, 10],
];
if (screenshot)
  rows.push(
    ["screenshot capture+scale+encode (ms)", screenshot.total, null, 25],
    [
      "screenshot scale+encode vs Pillow (ms)",
      screenshot.ours,
      screenshot.pillow,
      null,
    ],
  );
const cell = (value, width) =>
  (value === null ? "—" : value.toFixed(value >= 100 ? 0 : 1)).padStart(width);
console.log(
  `vireo-ai against a bare WebKit view (bench/bare_webview) and, for the screenshot, Pillow; ${runs} starts each, ${fragments} fragments`,
);
console.log(
  `${"measure".padEnd(40)}${"ours".padStart(9)}${"ref.".padStart(9)}${"ratio".padStart(8)}${"goal".padStart(8)}`,
);
for (const [name, value, reference, goal] of rows) {
  const ratio = reference ? (value / reference).toFixed(2) : "—";
  console.log(
    `${name.padEnd(40)}${cell(value, 9)}${cell(reference, 9)}${ratio.padStart(8)}${cell(goal, 8)}`,
  );
}
console.log(
  `processes: app ${idleOurs.processes} (bare ${idleBare.processes}), with a practice window ${withPractice.processes}`,
);
