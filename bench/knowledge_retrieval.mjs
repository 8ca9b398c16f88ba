// Time of withKnowledge (read the store, split, score, pick, wrap) over a
// knowledge base of 10 MB in 200 entries, in headless chromium. Reference,
// measured in the same run: the same call with the per-entry split cache
// emptied before every question, i.e. re-chunking everything per question;
// and, as parts, the store read alone and the first design's split and plain
// scan of every chunk for every term.
// Run: node bench/knowledge_retrieval.mjs   (needs ui/node_modules and /usr/bin/chromium)
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const uiDir = resolve(fileURLToPath(new URL(".", import.meta.url)), "../ui");
const require = createRequire(join(uiDir, "package.json"));
const { chromium } = require("playwright-core");
const { build } = await import(require.resolve("vite"));

const ENTRIES = 200;
const TOTAL_BYTES = 10 * 1024 * 1024;
const ROUNDS = 21;

// The knowledge module as one script that sets window.Knowledge.
const output = await build({
  configFile: false,
  root: uiDir,
  logLevel: "silent",
  build: {
    write: false,
    minify: true,
    lib: {
      entry: join(uiDir, "src/knowledge/bench-entry.ts"),
      formats: ["iife"],
      name: "Knowledge",
    },
  },
});
const script = [output].flat()[0].output[0].code;

// Runs in the page: fills the store, then times the questions.
async function measureInPage({ entries, totalBytes, rounds }) {
  const K = window.Knowledge;
  // Study notes: mixed Chinese and technical words, with line breaks and
  // full stops where real notes have them.
  const words = [
    "Redis",
    "集群",
    "哈希槽",
    "持久化",
    "项目经历",
    "负责",
    "接口",
    "性能优化",
    "Kafka",
    "消息队列",
    "数据库",
    "索引",
    "事务",
    "Java",
    "线程池",
    "缓存",
    "一致性",
    "面试",
    "算法",
    "复杂度",
  ];
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  const perEntry = totalBytes / entries;
  let bytes = 0;
  for (let e = 0; e < entries; e += 1) {
    let text = "";
    let size = 0;
    while (size < perEntry) {
      const word = words[next() % words.length];
      const tail = next() % 23 === 0 ? "\n" : next() % 9 === 0 ? "。" : "";
      text += word + tail;
      size += new TextEncoder().encode(word + tail).length;
    }
    bytes += size;
    await K.saveEntry({ title: `资料 ${e}`, content: text });
  }
  const question = "请介绍一下你在 Redis 集群项目中做过的性能优化";
  const median = (values) =>
    values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
  await K.withKnowledge(question);
  // Interleaved, so both sides see the same load on the machine.
  const warm = [];
  const cold = [];
  const read = [];
  const plainScore = [];
  const terms = K.extractTerms(question);
  for (let i = 0; i < rounds; i += 1) {
    let start = performance.now();
    const prompt = await K.withKnowledge(question);
    warm.push(performance.now() - start);
    if (!prompt.startsWith("【本地知识库】"))
      throw new Error("no excerpts found");
    K.clearChunkCache();
    start = performance.now();
    await K.withKnowledge(question);
    cold.push(performance.now() - start);
    start = performance.now();
    const all = await K.listEntries();
    read.push(performance.now() - start);
    // The first design's scoring: split and scan every chunk for every term.
    start = performance.now();
    let total = 0;
    for (const entry of all) {
      for (const chunk of K.splitIntoChunks(entry))
        total += K.scoreChunk(chunk, entry.title, terms);
    }
    plainScore.push(performance.now() - start);
    if (total === 0) throw new Error("nothing scored");
  }
  const cached = median(warm);
  const uncached = median(cold);
  const readOnly = median(read);
  const plain = median(plainScore);
  return { bytes, cached, uncached, readOnly, plain };
}

const server = createServer((request, response) => {
  if (request.url === "/knowledge.js") {
    response.writeHead(200, { "content-type": "text/javascript" }).end(script);
  } else {
    response
      .writeHead(200, { "content-type": "text/html; charset=utf-8" })
      .end(
        '<!doctype html><meta charset="utf-8"><script src="/knowledge.js"></script>',
      );
  }
});
await new Promise((ready) => server.listen(0, "127.0.0.1", ready));
const args = { entries: ENTRIES, totalBytes: TOTAL_BYTES, rounds: ROUNDS };
const url = `http://127.0.0.1:${server.address().port}/`;
const engine = process.argv.includes("--webkit") ? "webkit" : "chromium";
let result;
let version;
try {
  if (engine === "webkit") {
    ({ result, version } = await inWebKit(url, args));
  } else {
    const browser = await chromium.launch({
      executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
      args: ["--no-sandbox", "--disable-gpu"],
    });
    try {
      const page = await browser.newPage();
      await page.goto(url);
      result = await page.evaluate(measureInPage, args);
      version = `chromium ${browser.version()}`;
    } finally {
      await browser.close();
    }
  }
  const mib = (result.bytes / 1024 / 1024).toFixed(1);
  console.log(
    `knowledge base: ${ENTRIES} entries, ${mib} MiB UTF-8, ${version}`,
  );
  console.log(
    `withKnowledge, split cache warm:        median ${result.cached.toFixed(1)} ms`,
  );
  console.log(
    `reference, re-chunk every entry:        median ${result.uncached.toFixed(1)} ms`,
  );
  console.log(
    `reading the store alone (listEntries):  median ${result.readOnly.toFixed(1)} ms`,
  );
  console.log(
    `split + plain scan of every chunk:      median ${result.plain.toFixed(1)} ms (before: read + this)`,
  );
  console.log(
    `ratio warm / reference: ${(result.cached / result.uncached).toFixed(2)}`,
  );
  const before = result.readOnly + result.plain;
  console.log(
    `ratio warm / first design (read + split + plain scan, ${before.toFixed(1)} ms): ${(result.cached / before).toFixed(2)}`,
  );
} finally {
  server.close();
}

// The same page in WebKitGTK's MiniBrowser through WebKitWebDriver (needs a
// display: scripts/with-session --display -- node bench/knowledge_retrieval.mjs --webkit).
async function inWebKit(pageUrl, pageArgs) {
  const { spawn } = await import("node:child_process");
  const port = 4000 + Math.floor(Math.random() * 20000);
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
    stdio: "ignore",
  });
  const base = `http://127.0.0.1:${port}`;
  const call = async (method, path, body) => {
    const response = await fetch(base + path, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(JSON.stringify(json.value));
    return json.value;
  };
  try {
    for (let i = 0; ; i += 1) {
      try {
        if ((await fetch(`${base}/status`)).ok) break;
      } catch {
        if (i > 100) throw new Error("WebKitWebDriver did not start");
        await new Promise((r) => setTimeout(r, 100));
      }
    }
    const browserBinary =
      process.env.MINIBROWSER ??
      "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
    const session = await call("POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": {
            binary: browserBinary,
            args: ["--automation"],
          },
        },
      },
    });
    const id = session.sessionId;
    try {
      await call("POST", `/session/${id}/timeouts`, { script: 900000 });
      await call("POST", `/session/${id}/url`, { url: pageUrl });
      const value = await call("POST", `/session/${id}/execute/async`, {
        script: `const done = arguments[arguments.length - 1];
          (${measureInPage.toString()})(arguments[0]).then(done, (e) => done({ error: String(e) }));`,
        args: [pageArgs],
      });
      if (value.error) throw new Error(value.error);
      const agent = await call("POST", `/session/${id}/execute/sync`, {
        script: "return navigator.userAgent.match(/AppleWebKit\\/[\\d.]+/)[0];",
        args: [],
      });
      return { result: value, version: `WebKitGTK MiniBrowser (${agent})` };
    } finally {
      await call("DELETE", `/session/${id}`).catch(() => {});
    }
  } finally {
    driver.kill();
  }
}
