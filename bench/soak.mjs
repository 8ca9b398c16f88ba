// A long run of the real app as a person uses it in an interview: listening on, an utterance
// played every 5 s (transcribed and answered), and a typed exam question every 10 s, all against
// the loopback AI service. Prints the app's total PSS (with its WebKit processes) every minute and
// the growth per 100 answers between the first and the last minute. Goal: growth within noise,
// under 5 MiB per 100 answers. Run it inside the private session (bench/soak does):
//   scripts/with-session --display --keyring --audio -- node bench/soak.mjs BUILD_DIR [MINUTES]
import { join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { footprint } from "./process_memory.mjs";

const build = resolve(process.argv[2] ?? "build/release");
const minutes = Number(process.argv[3] ?? 10);
process.env.VIREO_BINARY ??= join(build, "vireo-ai");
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
    while (running) {
      const next = sleep(5000);
      await playSound(speech.file);
      await next;
    }
  })();
  let asked = 0;
  const questions = (async () => {
    while (running) {
      const next = sleep(10000);
      asked += 1;
      const outcome = await session.invoke("chat_stream", { config, question: `第${asked}题：2+2 等于几？` });
      if (!("ok" in outcome)) console.log(`# question ${asked}: ${outcome.error}`);
      await next;
    }
  })();

  console.log(`vireo-ai soak: ${minutes} min, an utterance every 5 s, a question every 10 s`);
  console.log(`${"minute".padStart(6)}${"PSS MiB".padStart(10)}${"answers".padStart(9)}${"audio chunks".padStart(14)}`);
  const samples = [];
  const started = Date.now();
  for (let minute = 1; minute <= minutes; minute++) {
    await sleep(Math.max(0, started + minute * 60000 - Date.now()));
    const sample = { minute, pss: footprint(session.pid).pss, answers: answers() };
    samples.push(sample);
    const chunks = await session.run("return window.__audioChunks");
    console.log(
      `${String(minute).padStart(6)}${sample.pss.toFixed(1).padStart(10)}${String(sample.answers).padStart(9)}${String(chunks).padStart(14)}`,
    );
  }
  running = false;
  await Promise.all([utterances, questions]);

  const first = samples[0];
  const last = samples.at(-1);
  const between = last.answers - first.answers;
  const growth = between > 0 ? ((last.pss - first.pss) / between) * 100 : NaN;
  console.log(
    `growth from minute ${first.minute} to ${last.minute}: ${(last.pss - first.pss).toFixed(1)} MiB over ${between} answers = ${growth.toFixed(2)} MiB per 100 answers (goal < 5)`,
  );
  // WebKit's collector moves PSS by tens of MiB from one minute to the next: a least-squares line
  // through every minute after the first (the page still warms up then) says more than two points.
  const steady = samples.slice(1);
  if (steady.length >= 2) {
    const mean = (pick) => steady.reduce((sum, sample) => sum + pick(sample), 0) / steady.length;
    const ma = mean((sample) => sample.answers);
    const mp = mean((sample) => sample.pss);
    const covariance = steady.reduce((sum, sample) => sum + (sample.answers - ma) * (sample.pss - mp), 0);
    const variance = steady.reduce((sum, sample) => sum + (sample.answers - ma) ** 2, 0);
    const spread = Math.max(...steady.map((sample) => sample.pss)) - Math.min(...steady.map((sample) => sample.pss));
    console.log(
      `fitted growth over minutes 2–${last.minute}: ${((covariance / variance) * 100).toFixed(2)} MiB per 100 answers (PSS spread ${spread.toFixed(1)} MiB)`,
    );
  }
  const transcriptions = service.requests.filter((request) => request.url === "/v1/audio/transcriptions").length;
  console.log(`requests: ${transcriptions} transcriptions, ${answers()} answers`);
} finally {
  await session.stop();
  service.server.close();
  speech.remove();
}
