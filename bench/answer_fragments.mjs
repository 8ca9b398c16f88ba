// Page time to apply a streamed answer in the exam window, fragment by
// fragment ("ai-answer-delta" events into the real PracticeView, rendered
// after every fragment), for 2,000 and for 20,000 fragments, in headless
// chromium. Linear work gives a ratio of about 10. Reference, measured in the
// same run: the previous way (the text rules rerun over the whole answer, the
// whole text set again) for 2,000 fragments.
// Run: node bench/answer_fragments.mjs   (needs ui/node_modules and /usr/bin/chromium)
import { createRequire } from "node:module";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const uiDir = resolve(fileURLToPath(new URL(".", import.meta.url)), "../ui");
const require = createRequire(join(uiDir, "package.json"));
const { chromium } = require("playwright-core");
const { build } = await import(require.resolve("vite"));
const presetModule = await import(require.resolve("@preact/preset-vite"));
const preact = presetModule.default.default ?? presetModule.default;

const output = await build({
  configFile: false,
  root: uiDir,
  logLevel: "silent",
  plugins: [preact()],
  build: {
    write: false,
    minify: true,
    cssCodeSplit: false,
    lib: {
      entry: join(uiDir, "src/practice/bench-entry.ts"),
      formats: ["iife"],
      name: "Practice",
    },
  },
});
const script = [output].flat()[0].output.find((file) => file.type === "chunk").code;

// Runs in the page. Fragments of 2 to 12 characters: Chinese prose with line
// breaks and, now and then, a fenced code block, as a model writes them.
async function measureInPage({ fragments, reference }) {
  const P = window.Practice;
  let seed = 11;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  const words = ["答案", "首先", "复杂度", "哈希表", "线程池", "Redis", "索引", "事务", "因此", "。", "，"];
  const code = ["def f(x):", "    return x * 2", "", "for i in range(3):", "    print(f(i))"];
  let text = "";
  while (text.length < fragments * 7) {
    if (next() % 40 === 0) text += "\n```python\n" + code.join("\n") + "\n```\n";
    else text += words[next() % words.length] + (next() % 12 === 0 ? "\n\n" : "");
  }
  const pieces = [];
  for (let at = 0; pieces.length < fragments; ) {
    const size = 2 + (next() % 11);
    pieces.push(text.slice(at, at + size) || "。");
    at += size;
  }

  if (reference) {
    // The previous page: the rules over the whole answer, the whole text set.
    const element = document.createElement("div");
    document.body.append(element);
    let answer = "";
    for (const delta of pieces.slice(0, 1000)) element.textContent = P.previousRules(answer + delta);
    const started = performance.now();
    for (const [i, delta] of pieces.entries()) {
      answer = P.previousRules(i === 0 ? delta : answer + delta);
      element.textContent = answer;
    }
    const elapsed = performance.now() - started;
    element.remove();
    return elapsed;
  }

  // Renders right away instead of on the next microtask, so each fragment's
  // time includes drawing it.
  P.options.debounceRendering = (run) => run();
  let deliver;
  window.vireo = {
    invoke: () => new Promise(() => {}),
    listen: (event, handler) => {
      if (event === "ai-answer-delta") deliver = handler;
      return () => {};
    },
  };
  const root = document.createElement("div");
  document.body.append(root);
  P.render(P.h(P.PracticeView, { kind: "exam" }), root);
  // The view subscribes once it has been painted.
  while (!deliver) await new Promise((resolve) => setTimeout(resolve, 10));
  // A first answer warms the page up; the timed one replaces it.
  for (const [i, delta] of pieces.slice(0, 1000).entries()) deliver({ delta, reset: i === 0 });
  const started = performance.now();
  for (const [i, delta] of pieces.entries()) deliver({ delta, reset: i === 0 });
  const elapsed = performance.now() - started;
  const shown = root.querySelector(".answer-content").textContent.length;
  P.render(null, root);
  root.remove();
  if (shown < fragments) throw new Error("the answer was not drawn");
  return elapsed;
}

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
try {
  const run = async (fragments, reference = false) => {
    const page = await browser.newPage();
    await page.addScriptTag({ content: script });
    const elapsed = await page.evaluate(measureInPage, { fragments, reference });
    await page.close();
    return elapsed;
  };
  // Best of three for each size: the machine is shared.
  const best = async (fragments, reference) => {
    const times = [];
    for (let i = 0; i < 3; i += 1) times.push(await run(fragments, reference));
    return Math.min(...times);
  };
  const small = await best(2000, false);
  const large = await best(20000, false);
  const previous = await best(2000, true);
  console.log(`2000 fragments: ${small.toFixed(1)} ms`);
  console.log(`20000 fragments: ${large.toFixed(1)} ms`);
  console.log(`ratio 20000/2000: ${(large / small).toFixed(2)} (linear: about 10)`);
  console.log(`reference, previous way, 2000 fragments: ${previous.toFixed(1)} ms`);
} finally {
  await browser.close();
}
