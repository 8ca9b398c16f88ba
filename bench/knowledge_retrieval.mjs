// Time of withKnowledge per question over knowledge bases of 10 MB in 200
// entries and 50 MB in 1,000 entries, in headless chromium or (--webkit) in
// WebKitGTK. Reference, measured in the same run: the design before, which
// read every entry's whole record for every question and reused only the
// chunks kept per entry.
// Run: node bench/knowledge_retrieval.mjs   (needs ui/node_modules and /usr/bin/chromium)
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const uiDir = resolve(fileURLToPath(new URL(".", import.meta.url)), "../ui");
const require = createRequire(join(uiDir, "package.json"));
const { chromium } = require("playwright-core");
const { build } = await import(require.resolve("vite"));

const MIB = 1024 * 1024;
// The goals per question with nothing changed, in the app's WebKit.
const SIZES = [
  { entries: 200, totalBytes: 10 * MIB, goalMs: 30 },
  { entries: 1000, totalBytes: 50 * MIB, goalMs: 150 },
];
const ROUNDS = 11;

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

// Runs in the page: fills the store, then times the questions at each size.
async function measureInPage({ sizes, rounds }) {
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
  const encoder = new TextEncoder();
  const wordBytes = words.map((word) => encoder.encode(word).length);
  // Kept on the page between calls (one call per size), so each size adds to
  // the store the one before filled.
  const state = (window.__benchState ??= { seed: 7, stored: 0, bytes: 0 });
  const next = () =>
    (state.seed = (state.seed * 1103515245 + 12345) % 2147483648);
  const note = (bytes) => {
    const parts = [];
    let size = 0;
    while (size < bytes) {
      const pick = next() % words.length;
      const tail = next() % 23 === 0 ? "\n" : next() % 9 === 0 ? "。" : "";
      parts.push(words[pick] + tail);
      size += wordBytes[pick] + tail.length * (tail === "。" ? 3 : 1);
    }
    return { text: parts.join(""), size };
  };
  const question = "请介绍一下你在 Redis 集群项目中做过的性能优化";
  const median = (values) =>
    values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
  // The design before: read every entry's whole record, then reuse the
  // chunks kept per entry.
  const before = async (q) =>
    K.wrapQuestion(K.formatChunks(K.selectChunks(await K.listEntries(), q)), q);
  const results = [];
  for (const { entries, totalBytes } of sizes) {
    const perEntry = totalBytes / entries;
    for (; state.stored < entries; state.stored += 1) {
      const { text, size } = note(perEntry);
      state.bytes += size;
      await K.saveEntry({ title: `资料 ${state.stored}`, content: text });
    }
    const expected = await before(question);
    if (!expected.startsWith("【本地知识库】"))
      throw new Error("no excerpts found");
    if ((await K.withKnowledge(question)) !== expected)
      throw new Error("the two designs disagree");
    // Interleaved, so both sides see the same load on the machine.
    const after = [];
    const old = [];
    const edited = [];
    const cold = [];
    const read = [];
    const stamps = [];
    const scoring = [];
    const all = await K.listEntries();
    for (let i = 0; i < rounds; i += 1) {
      let start = performance.now();
      await K.withKnowledge(question);
      after.push(performance.now() - start);
      start = performance.now();
      await before(question);
      old.push(performance.now() - start);
      start = performance.now();
      await K.listEntries();
      read.push(performance.now() - start);
      // The two parts of a question with nothing changed.
      start = performance.now();
      const prepared = await K.currentEntries();
      stamps.push(performance.now() - start);
      start = performance.now();
      K.selectPrepared(prepared, question);
      scoring.push(performance.now() - start);
      // One entry edited since the last question (as from another window).
      const entry = all[i % all.length];
      await K.saveEntry({ ...entry, content: `${entry.content}。补充 ${i}` });
      start = performance.now();
      await K.withKnowledge(question);
      edited.push(performance.now() - start);
      if (i % 5 === 0) {
        K.clearChunkCache();
        start = performance.now();
        await K.withKnowledge(question);
        cold.push(performance.now() - start);
      }
    }
    results.push({
      entries,
      bytes: state.bytes,
      after: median(after),
      before: median(old),
      edited: median(edited),
      cold: median(cold),
      read: median(read),
      stamps: median(stamps),
      scoring: median(scoring),
    });
  }
  return results;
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
// --first measures only the first size (a quicker run).
const sizes = SIZES.slice(
  0,
  process.argv.includes("--first") ? 1 : SIZES.length,
);
// One page call per size: a single call for all of them outlasts the HTTP
// client's wait for the driver's answer.
const args = sizes.map(({ entries, totalBytes }) => ({
  sizes: [{ entries, totalBytes }],
  rounds: ROUNDS,
}));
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
      result = [];
      for (const one of args)
        result.push(...(await page.evaluate(measureInPage, one)));
      version = `chromium ${browser.version()}`;
    } finally {
      await browser.close();
    }
  }
  console.log(`knowledge retrieval, ${version}, median of ${ROUNDS} questions`);
  for (const [i, row] of result.entries()) {
    const mib = (row.bytes / MIB).toFixed(1);
    const goal = SIZES[i].goalMs;
    console.log(`${row.entries} entries, ${mib} MiB UTF-8:`);
    console.log(
      `  after,  nothing changed:              ${row.after.toFixed(1)} ms (goal <= ${goal} ms: ${row.after <= goal ? "met" : "missed"})`,
    );
    console.log(
      `  before, read every record + chunks kept: ${row.before.toFixed(1)} ms`,
    );
    console.log(
      `  ratio after / before:                 ${(row.after / row.before).toFixed(2)}`,
    );
    console.log(
      `  after,  one entry edited since:       ${row.edited.toFixed(1)} ms`,
    );
    console.log(
      `  after,  first question (cache empty): ${row.cold.toFixed(1)} ms`,
    );
    console.log(
      `  reading every record alone:           ${row.read.toFixed(1)} ms`,
    );
    console.log(
      `  after, its parts: ids and times read ${row.stamps.toFixed(1)} ms, scoring ${row.scoring.toFixed(1)} ms`,
    );
  }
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
  // node:http rather than fetch: fetch gives up on an answer after 300 s,
  // and filling the larger store alone can take longer on a loaded machine.
  const { request } = await import("node:http");
  const call = (method, path, body) =>
    new Promise((resolve, reject) => {
      const data = body === undefined ? undefined : JSON.stringify(body);
      const sent = request(
        base + path,
        {
          method,
          headers: data
            ? {
                "content-type": "application/json",
                "content-length": Buffer.byteLength(data),
              }
            : {},
        },
        (response) => {
          const parts = [];
          response.on("data", (part) => parts.push(part));
          response.on("end", () => {
            try {
              const json = JSON.parse(Buffer.concat(parts).toString());
              if (response.statusCode !== 200)
                reject(new Error(JSON.stringify(json.value)));
              else resolve(json.value);
            } catch (error) {
              reject(error);
            }
          });
        },
      );
      sent.on("error", reject);
      sent.end(data);
    });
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
      const value = [];
      for (const one of pageArgs) {
        const rows = await call("POST", `/session/${id}/execute/async`, {
          script: `const done = arguments[arguments.length - 1];
            (${measureInPage.toString()})(arguments[0]).then(done, (e) => done({ error: String(e) }));`,
          args: [one],
        });
        if (rows.error) throw new Error(rows.error);
        value.push(...rows);
      }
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
