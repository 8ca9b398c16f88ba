import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, test } from "node:test";

import { WebDriverSession, until, windowsTitled, x } from "./harness.mjs";

const fixture = (name) =>
  resolve(
    fileURLToPath(new URL(".", import.meta.url)),
    "../../ui/src/knowledge/fixtures",
    name,
  );

const cardTitles = (session) =>
  session.run(
    "return [...document.querySelectorAll('.resource-card:not(.resource-add) h3')].map((h) => h.textContent)",
  );
const summary = (session) =>
  session.run(
    "return document.querySelector('.knowledge-summary')?.textContent ?? ''",
  );

describe("knowledge backup in the real app", () => {
  let session;
  const dir = mkdtempSync(join(tmpdir(), "vireo-backup-"));
  after(() => {
    rmSync(dir, { recursive: true, force: true });
    return session?.stop();
  });

  test(
    "a PDF imports; 导出资料库 saves through the GTK save dialog; after the entries are gone 导入备份 brings them back",
    { timeout: 180000 },
    async () => {
      session = await WebDriverSession.start();
      await until("the main window's rail", () =>
        session.run("return !!document.querySelector('.side-rail')"),
      );
      await session.clickButton("资料库");
      await until(
        "the first load",
        async () => (await summary(session)).includes("共 1 条资料"),
        30000,
      );
      // A PDF is read by the library's worker, served from the app's own resources.
      await session.type("input.knowledge-file-input", fixture("resume.pdf"), {
        clear: false,
      });
      let shown = "";
      await until(
        "the PDF import",
        async () =>
          (shown = await summary(session)).includes("已导入 1 个文件。"),
        60000,
      ).catch((error) => {
        throw new Error(`${error.message}; the page says: ${shown}`);
      });
      const before = await until(
        "the knowledge cards",
        async () => {
          const titles = await cardTitles(session);
          return titles.length > 0 && titles;
        },
        30000,
      );

      await session.clickButton("导出资料库");
      const dialog = await until(
        "the save dialog",
        () => windowsTitled("保存文件")[0],
        30000,
      );
      const target = join(dir, "backup.json");
      x("xdotool", "windowactivate", "--sync", dialog);
      x("xdotool", "key", "--clearmodifiers", "ctrl+a");
      x("xdotool", "type", "--delay", "20", target);
      x("xdotool", "key", "Return");
      const backup = await until(
        "the backup file",
        () => {
          if (!existsSync(target)) return null;
          try {
            return JSON.parse(readFileSync(target, "utf8"));
          } catch {
            return null; // still being written
          }
        },
        30000,
      );
      assert.equal(backup.format, "vireo-knowledge-backup");
      assert.deepEqual(
        backup.entries.map((entry) => entry.title),
        before,
      );
      assert.equal(before.length, 2);

      await session.run(
        "document.querySelectorAll('.resource-delete').forEach((button) => button.click())",
      );
      await until(
        "an empty knowledge base",
        async () => (await summary(session)).includes("知识库为空"),
        30000,
      );
      await session.type("input.knowledge-backup-input", target, {
        clear: false,
      });
      await until(
        "the restore",
        async () => (await summary(session)).includes("已从备份恢复"),
        30000,
      );
      assert.deepEqual(await cardTitles(session), before);

      // The later tests of this session expect the sample résumé alone.
      await session.run(
        `for (const card of document.querySelectorAll('.resource-card')) {
           if (card.querySelector('h3')?.textContent === 'resume.pdf')
             card.querySelector('.resource-delete').click();
         }`,
      );
      await until(
        "the imported PDF gone for good",
        async () =>
          !(await cardTitles(session)).includes("resume.pdf") &&
          (await session.run(
            "return document.querySelectorAll('.undo-notice').length === 0",
          )),
      );
    },
  );
});
