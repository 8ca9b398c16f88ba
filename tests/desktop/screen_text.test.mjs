// A screenshot question read as text on this computer: the question is on the screen, the app
// recognises it and sends its text, code indentation and all, to the text model, with no picture.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test as plainTest } from "node:test";

import { STREAMED_ANSWER, startAiService } from "./ai_service.mjs";
import {
  answerPanel as panel,
  freshConfiguredMain,
  openPractice,
  restOn,
  until,
  x,
} from "./harness.mjs";

const test = (name, fn) => plainTest(name, { timeout: 180000 }, fn);

const EXAM_TITLE = "Vireo AI · 笔试练习";
const QUESTION = [
  "1. 下列哪个函数返回列表中的最大值？",
  "A. 遍历比较  B. 排序后取首项",
];
const CODE = [
  "def largest(values):",
  "    best = values[0]",
  "    for value in values:",
  "        if value > best:",
  "            best = value",
  "    return best",
];

// The question as a picture as large as the screen, smoothed as a desktop draws text, black on
// white where an exam page puts it (the left half: the practice window sits at the top right).
function paintQuestion(dir) {
  const script = `
import sys
from PIL import Image, ImageDraw, ImageFont
width, height, file = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
lines, code = sys.argv[4].split("\\n"), sys.argv[5].split("\\n")
image = Image.new("RGB", (width, height), "white")
draw = ImageDraw.Draw(image)
chinese = ImageFont.truetype("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 30)
mono = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 24)
y = 120
for line in lines:
    draw.text((120, y), line, font=chinese, fill="black")
    y += 52
y += 30
for line in code:
    draw.text((120, y), line, font=mono, fill="black")
    y += 36
image.save(file, "PNG")`;
  const file = join(dir, "question.png");
  execFileSync("/usr/bin/python3", [
    "-c",
    script,
    "1920",
    "1080",
    file,
    QUESTION.join("\n"),
    CODE.join("\n"),
  ]);
  x("hsetroot", "-full", file);
}

function editDistance(a, b) {
  let row = Array.from({ length: b.length + 1 }, (_, i) => i);
  for (let i = 1; i <= a.length; i++) {
    const next = [i];
    for (let j = 1; j <= b.length; j++)
      next[j] = Math.min(
        row[j] + 1,
        next[j - 1] + 1,
        row[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1),
      );
    row = next;
  }
  return row[b.length];
}

describe("a screenshot question read as text", () => {
  let session;
  let dir;
  const service = startAiService();

  before(
    async () => {
      dir = mkdtempSync(join(tmpdir(), "vireo-question-"));
      paintQuestion(dir);
      session = await freshConfiguredMain(service, {
        apiKey: "sk-text-only-8642",
        systemPrompt: "直接给出答案。",
        config: { screenshotMode: "ocr", visionModel: "" },
      });
    },
    { timeout: 180000 },
  );
  after(async () => {
    await session?.stop();
    service.server.close();
    x("xsetroot", "-solid", "white");
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('"查题" sends the text on the screen to the text model, indentation kept, and no picture', async () => {
    const id = await openPractice(session, "打开笔试窗口", EXAM_TITLE);
    const before = service.requests.length;
    await restOn(session, id, '[aria-label="查题，悬停 1.2 秒执行"]', 1500);
    await until("the answer to the recognised question", async () => {
      const { answer, state } = await panel(session);
      return (
        service.requests.length > before &&
        answer === STREAMED_ANSWER &&
        state === "已完成"
      );
    });
    const { body } = service.requests[before];
    assert.equal(body.model, "text-model");
    const asked = body.messages.at(-1).content;
    assert.equal(typeof asked, "string", "a text question, no image parts");
    assert.ok(!JSON.stringify(body).includes("image_url"));
    const text = asked.slice(
      asked.indexOf("【截图文字】\n") + "【截图文字】\n".length,
    );
    assert.ok(asked.includes("【截图文字】\n"), asked.slice(-400));
    // A letter may be misread now and then; the indentation must be exact.
    const lines = text.split("\n").map((line) => line.trimEnd());
    for (const expected of CODE) {
      const indent = expected.length - expected.trimStart().length;
      assert.ok(
        lines.some(
          (line) =>
            line.length - line.trimStart().length === indent &&
            // DejaVu Sans Mono's "l", with its tail, is read as "L" now and then.
            editDistance(line.trim().toLowerCase(), expected.trim()) <= 2,
        ),
        `"${expected}" with ${indent} spaces in:\n${text}`,
      );
    }
    for (const expected of QUESTION) {
      const bare = expected.replaceAll(" ", "");
      assert.ok(
        lines.some((line) => editDistance(line.replaceAll(" ", ""), bare) <= 2),
        `"${expected}" in:\n${text}`,
      );
    }
  });
});
