// A long run of the real app as a person uses it in an interview: listening on, an utterance
// played every 5 s (transcribed and answered), and a typed exam question every 10 s, all against
// the loopback AI service. Samples the memory of the app's own process and of its WebKit processes
// every 10 s (PSS, and the part of it they made themselves: see process_memory.mjs), prints it
// every minute, and fits a line through the samples after the warm-up for each kind of process:
// its growth per 100 answers. Goal: under 5 MiB per 100 answers, each.
// Run it inside the private session (bench/soak does):
//   scripts/with-session --display --keyring --audio -- node bench/soak.mjs BUILD_DIR [MINUTES]
// VIREO_BINARY may name a wrapper of the app (heaptrack, say) instead of BUILD_DIR/vireo-ai;
// VIREO_SOAK_RECORD=PREFIX keeps every sample (PREFIX.samples.json) and the app's standard error,
// its web processes' included (PREFIX.stderr.log); VIREO_SOAK_WITHOUT=utterances or questions
// leaves one of the two out, to tell which one a growth comes with.
import { writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { footprintByKind } from "./process_memory.mjs";

const build = resolve(process.argv[2] ?? "build/release");
const minutes = Number(process.argv[3] ?? 10);
const SAMPLE_MS = 10000;
// What the first minutes add is start-up, not the session: the web process's memory climbs for
// about three minutes (the collector sizing its heap, the JIT's code, the allocator's caches), the
// app's for less than one (worker threads, TLS, the sound server's buffers). The line is fitted
// from there on; a short run keeps more of its samples.
const warmUpMinutes = minutes >= 10 ? 3 : minutes >= 4 ? 1 : 0;
const KINDS = ["app", "web", "network"];
const without = new Set((process.env.VIREO_SOAK_WITHOUT ?? "").split(",").filter(Boolean));
process.env.VIREO_BINARY ??= join(build, "vireo-ai");
// JavaScriptCore logs every collection of the pages' heap; a full one tells how much the page's
// script still holds, which PSS (pages the collector keeps for later) does not.
process.env.JSC_logGC ??= "basic";

// The heap of the page's script after its latest full collection, in MiB, from the log lines of
// JavaScriptCore; the busiest heap is the interview window's page. Undefined before any.
function scriptHeapAfterFullCollection(log) {
  const heaps = new Map();
  // A collection that runs beside the page spans several lines: its kind comes first, its result last.
  for (const [, heap, rest] of log.matchAll(/^\[GC<(\w+)>: (.*)$/gm)) {
    if (!heaps.has(heap)) heaps.set(heap, { count: 0, kind: undefined, full: undefined });
    const state = heaps.get(heap);
    const started = rest.match(/^START \S+ \d+kb => (\w+)Collection/);
    if (started) state.kind = started[1];
    const ended = rest.match(/ => (\d+)kb, p=/);
    if (!ended) continue;
    state.count += 1;
    if (state.kind === "Full") state.full = Number(ended[1]) / 1024;
  }
  const busiest = [...heaps.values()].sort((a, b) => b.count - a.count)[0];
  return busiest?.full;
}

// Least squares through [x, y] points: the slope and the root mean square distance from the line.
function fitLine(points) {
  const mean = (pick) => points.reduce((sum, point) => sum + pick(point), 0) / points.length;
  const mx = mean(([x]) => x);
  const my = mean(([, y]) => y);
  const covariance = points.reduce((sum, [x, y]) => sum + (x - mx) * (y - my), 0);
  const variance = points.reduce((sum, [x]) => sum + (x - mx) ** 2, 0);
  const slope = variance > 0 ? covariance / variance : NaN;
  const residual = Math.sqrt(mean(([x, y]) => (y - my - slope * (x - mx)) ** 2));
  return { slope, residual };
}

// One figure of a sample: a kind's PSS or own memory, or the sum over every process.
const measure = (field, kind) => (sample) =>
  kind === "total"
    ? Object.values(sample[field]).reduce((sum, value) => sum + value, 0)
    : sample[field][kind];

const { WebDriverSession, until, windowsTitled, restOn, countAudioChunks, makeSpeech, playSound } =
  await import("../tests/desktop/harness.mjs");
const { startAiService } = await import("../tests/desktop/ai_service.mjs");

const service = startAiService({ transcript: "请介绍一个你最自豪的项目。" });
await service.listening;
const config = {
  provider: "custom",
  endpoint: service.endpoint(),
  model: "text-model",
  visionModel: "vision-model",
  sttModel: "stt-model",
  lowLatency: false,
  systemPrompt: "",
};
const speech = makeSpeech("Please tell me about a project you are proud of.");
const session = await WebDriverSession.start();
const answers = () => service.requests.filter((request) => request.body?.stream).length;
try {
  await until("the main window's rail", () => session.run("return !!document.querySelector('.side-rail')"));
  await session.invoke("save_api_key", { apiKey: "sk-soak-24680" });
  await session.run(
    `localStorage.setItem('vireo.api.config', arguments[0]);
     localStorage.setItem('vireo.onboarding.completed.v1', '1');
     location.reload();`,
    JSON.stringify(config),
  );
  await until("the reloaded rail", () =>
    session.run("return !!document.querySelector('.side-rail') && !document.querySelector('.onboarding-layer')"),
  );
  const mainHandle = await session.currentHandle();
  await session.clickButton("工作台");
  await session.clickButtonLeaving("打开面试窗口");
  const id = await until("the interview window", () => windowsTitled("Vireo AI · 面试练习")[0]);
  await session.switchTo(await until("its page", async () => (await session.handles()).find((h) => h !== mainHandle)));
  await until("the practice view", () => session.run("return !!document.querySelector('.answer-content')"));
  await countAudioChunks(session);
  await restOn(session, id, '[aria-label="开始监听，悬停 1.5 秒执行"]', 1800);
  await until("the first audio chunk", () => session.run("return window.__audioChunks > 0"));

  let running = true;
  const utterances = (async () => {
    while (running && !without.has("utterances")) {
      const next = sleep(5000);
      await playSound(speech.file);
      await next;
    }
  })();
  let asked = 0;
  const questions = (async () => {
    while (running && !without.has("questions")) {
      const next = sleep(10000);
      asked += 1;
      const outcome = await session.invoke("chat_stream", { config, question: `第${asked}题：2+2 等于几？` });
      if (!("ok" in outcome)) console.log(`# question ${asked}: ${outcome.error}`);
      await next;
    }
  })();

  const played = [
    without.has("utterances") ? "no utterances" : "an utterance every 5 s",
    without.has("questions") ? "no questions" : "a question every 10 s",
  ];
  console.log(`vireo-ai soak: ${minutes} min, ${played.join(", ")}`);
  console.log("MiB: PSS / own (anonymous and shared-memory pages, see process_memory.mjs)");
  console.log(
    `${"minute".padStart(6)}${"app".padStart(14)}${"web".padStart(14)}${"network".padStart(14)}` +
      `${"total".padStart(14)}${"script".padStart(8)}${"answers".padStart(9)}${"audio chunks".padStart(14)}` +
      `${"nodes".padStart(7)}`,
  );
  const samples = [];
  const started = Date.now();
  for (let tick = 1; tick <= (minutes * 60000) / SAMPLE_MS; tick++) {
    await sleep(Math.max(0, started + tick * SAMPLE_MS - Date.now()));
    const sample = {
      minute: (tick * SAMPLE_MS) / 60000,
      answers: answers(),
      script: scriptHeapAfterFullCollection(session.stderrOf()),
      ...footprintByKind(session.pid),
    };
    samples.push(sample);
    if ((tick * SAMPLE_MS) % 60000 !== 0) continue;
    // Elements of the interview window's page: a view that keeps what it no longer shows grows here.
    const [chunks, nodes] = await session.run(
      "return [window.__audioChunks, document.getElementsByTagName('*').length]",
    );
    const both = (kind) =>
      `${measure("pss", kind)(sample).toFixed(1)} / ${measure("own", kind)(sample).toFixed(1)}`.padStart(14);
    console.log(
      `${String(sample.minute).padStart(6)}${[...KINDS, "total"].map(both).join("")}` +
        `${(sample.script?.toFixed(1) ?? "-").padStart(8)}${String(sample.answers).padStart(9)}` +
        `${String(chunks).padStart(14)}${String(nodes).padStart(7)}`,
    );
  }
  running = false;
  await Promise.all([utterances, questions]);

  // The collector of the web process moves its memory by tens of MiB from one minute to the next:
  // a least-squares line through every sample after the warm-up says more than two points.
  const steady = samples.filter((sample) => sample.minute > warmUpMinutes);
  const between = steady.at(-1).answers - steady[0].answers;
  console.log(
    `fitted growth after minute ${warmUpMinutes} (${steady.length} samples, ${between} answers), ` +
      "MiB per 100 answers (goal < 5 each):",
  );
  for (const kind of [...KINDS, "total"]) {
    const line = (field) => {
      const value = measure(field, kind);
      const { slope, residual } = fitLine(steady.map((sample) => [sample.answers, value(sample)]));
      const values = steady.map(value);
      return (
        `${field} ${(slope * 100).toFixed(2).padStart(6)} ` +
        `(${values[0].toFixed(1)} → ${values.at(-1).toFixed(1)}, scatter ${residual.toFixed(1)})`
      );
    };
    console.log(`  ${kind.padEnd(8)}${line("pss").padEnd(42)}${line("own")}`);
  }
  const collected = steady.filter((sample) => sample.script !== undefined);
  if (collected.length >= 2) {
    const { slope, residual } = fitLine(collected.map((sample) => [sample.answers, sample.script]));
    console.log(
      `  script heap after full collections: ${(slope * 100).toFixed(2)} MiB per 100 answers ` +
        `(${collected[0].script.toFixed(1)} → ${collected.at(-1).script.toFixed(1)}, scatter ${residual.toFixed(1)})`,
    );
  }
  const record = process.env.VIREO_SOAK_RECORD;
  if (record) {
    writeFileSync(`${record}.samples.json`, JSON.stringify(samples, null, 1));
    writeFileSync(`${record}.stderr.log`, session.stderrOf());
  }
  const transcriptions = service.requests.filter((request) => request.url === "/v1/audio/transcriptions").length;
  console.log(`requests: ${transcriptions} transcriptions, ${answers()} answers`);
} finally {
  await session.stop();
  service.server.close();
  speech.remove();
}
