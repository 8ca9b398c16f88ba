// The text of a PDF, page by page, with its paragraphs kept. Loaded only when
// a .pdf is imported: the library and its worker are large. The worker is a
// file of the app's own build, served like every other page asset.
import { getDocument, GlobalWorkerOptions } from 'pdfjs-dist';
import type { TextItem } from 'pdfjs-dist/types/src/display/api';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?worker&url';

// The library reads text with `for await` over a ReadableStream, which the
// app's WebKit cannot iterate yet.
const streamPrototype = ReadableStream.prototype as unknown as Record<symbol, unknown>;
streamPrototype[Symbol.asyncIterator] ??= async function* (this: ReadableStream<unknown>) {
  const reader = this.getReader();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      yield value;
    }
  } finally {
    reader.releaseLock();
  }
};

// Tests point the library at its Node build's worker before this runs.
if (!GlobalWorkerOptions.workerSrc) GlobalWorkerOptions.workerSrc = workerUrl;

export class PdfPasswordError extends Error {}

interface Line {
  text: string;
  y: number;
  height: number;
}

const CJK = /[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]/;

function joinWrapped(before: string, after: string): string {
  if (!before) return after;
  // Chinese lines wrap without a space; Latin ones need one back.
  return CJK.test(before.slice(-1)) || CJK.test(after.charAt(0))
    ? before + after
    : `${before} ${after}`;
}

function linesOf(items: readonly TextItem[]): Line[] {
  const lines: Line[] = [];
  let current: Line | null = null;
  for (const item of items) {
    current ??= { text: '', y: Number(item.transform[5]), height: item.height };
    current.text += item.str;
    current.height = Math.max(current.height, item.height);
    if (item.hasEOL) {
      lines.push(current);
      current = null;
    }
  }
  if (current) lines.push(current);
  return lines.map((line) => ({ ...line, text: line.text.trim() }));
}

// Lines further apart than the page's usual line spacing (its lower quartile:
// most gaps are within paragraphs) or than almost two lines start a new
// paragraph; so does an empty line or a step back up the page.
export function paragraphsOf(lines: readonly Line[]): string[] {
  const gaps = lines
    .slice(1)
    .map((line, i) => lines[i].y - line.y)
    .filter((gap) => gap > 0)
    .sort((a, b) => a - b);
  const usual = gaps.length ? gaps[Math.floor(gaps.length / 4)] : 0;
  const paragraphs: string[] = [];
  let paragraph = '';
  lines.forEach((line, i) => {
    const gap = i === 0 ? 0 : lines[i - 1].y - line.y;
    const breaks =
      i > 0 && (!line.text || gap > usual * 1.35 || gap > line.height * 1.8 || gap < 0);
    if (breaks && paragraph) {
      paragraphs.push(paragraph);
      paragraph = '';
    }
    if (line.text) paragraph = joinWrapped(paragraph, line.text);
  });
  if (paragraph) paragraphs.push(paragraph);
  return paragraphs;
}

export async function pdfRawText(bytes: Uint8Array): Promise<string> {
  const task = getDocument({
    data: bytes,
    isEvalSupported: false,
    disableFontFace: true,
    stopAtErrors: true,
  });
  let document;
  try {
    document = await task.promise;
  } catch (error) {
    if ((error as { name?: string } | null)?.name === 'PasswordException') {
      throw new PdfPasswordError('password');
    }
    throw error;
  }
  try {
    const pages: string[] = [];
    for (let number = 1; number <= document.numPages; number += 1) {
      const page = await document.getPage(number);
      const content = await page.getTextContent();
      const items = content.items.filter((item): item is TextItem => 'str' in item);
      const text = paragraphsOf(linesOf(items)).join('\n\n');
      if (text) pages.push(text);
      page.cleanup();
    }
    return pages.join('\n\n');
  } finally {
    await task.destroy();
  }
}
