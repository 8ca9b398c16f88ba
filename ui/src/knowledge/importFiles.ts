// Turns chosen files into knowledge entries, one after another; the first
// file that cannot be read stops the rest.
import type { KnowledgeEntry } from './entry';
import { TITLE_LIMIT, utf8Size } from './entry';
import { listEntries, saveEntry } from './store';
import { checkDocxParts, PART_LIMIT } from './zipDirectory';

const MIB = 1024 * 1024;
export const TEXT_LIMIT = 2 * MIB;
export const DOCX_LIMIT = 8 * MIB;
export const PDF_LIMIT = 8 * MIB;
export const TEXT_EXTENSIONS = ['txt', 'md', 'markdown', 'csv', 'json', 'log'];

export const FILE_ACCEPT =
  '.txt,.md,.markdown,.csv,.json,.log,.docx,.pdf,text/plain,text/markdown,application/json,text/csv,application/vnd.openxmlformats-officedocument.wordprocessingml.document,application/pdf';

export function fileExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot === -1 ? '' : name.slice(dot + 1).toLowerCase();
}

function textTooLong(name: string): Error {
  return new Error(`${name}：提取出的文字超过 ${TEXT_LIMIT / MIB} MB，请拆分后再导入。`);
}

function structureError(name: string): Error {
  return new Error(`无法读取 ${name}：文件结构异常。`);
}

// The reader is large and only needed for .docx, so it loads on first use.
async function docxRawText(name: string, bytes: Uint8Array): Promise<string> {
  const check = await checkDocxParts(bytes);
  if (!check.ok) {
    if (check.tooLarge) {
      throw new Error(`${name}：文档内容解压后超过 ${PART_LIMIT / MIB} MB，无法导入。`);
    }
    throw structureError(name);
  }
  // Well past what the limit lets through even for markup-heavy text.
  if (check.textBytes > 4 * TEXT_LIMIT) throw textTooLong(name);
  const mammoth = await import('mammoth');
  const arrayBuffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  // The browser build of the reader takes arrayBuffer; its Node build (unit
  // tests) takes the same bytes as buffer.
  const input = { arrayBuffer, buffer: arrayBuffer } as { arrayBuffer: ArrayBuffer };
  try {
    const result = await mammoth.extractRawText(input);
    return result.value;
  } catch {
    // Broken archives, bad XML and nesting deep enough to exhaust the stack
    // all end here.
    throw structureError(name);
  }
}

async function pdfText(name: string, bytes: Uint8Array): Promise<string> {
  const { pdfRawText, PdfPasswordError } = await import('./pdfText');
  try {
    return await pdfRawText(bytes);
  } catch (error) {
    if (error instanceof PdfPasswordError) {
      throw new Error(`${name}：这个 PDF 设有密码，请先取消密码再导入。`);
    }
    throw structureError(name);
  }
}

export interface DecodedText {
  text: string;
  encoding: 'utf-8' | 'gb18030';
}

// UTF-8 first (its byte-order mark dropped); otherwise GB18030, the default
// of many Chinese editors; a file valid in neither is refused.
export function decodeText(name: string, bytes: Uint8Array): DecodedText {
  try {
    return { text: new TextDecoder('utf-8', { fatal: true }).decode(bytes), encoding: 'utf-8' };
  } catch {
    // not UTF-8: try GB18030 below
  }
  try {
    const text = new TextDecoder('gb18030', { fatal: true }).decode(bytes);
    return { text: text.replace(/^\uFEFF/, ''), encoding: 'gb18030' };
  } catch {
    throw new Error(`${name}：无法识别文件编码，请另存为 UTF-8 或 GB18030 编码后再导入。`);
  }
}

export interface ImportText {
  text: string;
  extension: string;
  note?: string;
}

function kindOf(extension: string): { kind: string; limit: number } {
  if (extension === 'docx') return { kind: 'DOCX', limit: DOCX_LIMIT };
  if (extension === 'pdf') return { kind: 'PDF', limit: PDF_LIMIT };
  return { kind: '文本', limit: TEXT_LIMIT };
}

export async function readImportText(file: File): Promise<ImportText> {
  const extension = fileExtension(file.name);
  const isDocument = extension === 'docx' || extension === 'pdf';
  if (!isDocument && !TEXT_EXTENSIONS.includes(extension)) {
    throw new Error(`${file.name}：仅支持 TXT、Markdown、CSV、JSON、LOG、DOCX 和 PDF 文件。`);
  }
  const { kind, limit } = kindOf(extension);
  if (file.size > limit) {
    throw new Error(`${file.name}：${kind}文件不能超过 ${limit / MIB} MB。`);
  }
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (!isDocument) {
    const { text, encoding } = decodeText(file.name, bytes);
    return encoding === 'gb18030'
      ? { text, extension, note: `已按 GB18030 编码读取 ${file.name}` }
      : { text, extension };
  }
  const text = (
    extension === 'docx' ? await docxRawText(file.name, bytes) : await pdfText(file.name, bytes)
  ).trim();
  if (!text) {
    throw new Error(
      extension === 'pdf'
        ? '这个 PDF 没有可提取的文字（可能是扫描件），请导入文字版或 .docx。'
        : `${file.name}：没有提取到可用文字，请确认文件不是扫描图片。`,
    );
  }
  // A small document can hold far more text than anyone pastes into a
  // question; beyond the text-file limit it is refused, not cut silently.
  if (text.length > TEXT_LIMIT || utf8Size(text) > TEXT_LIMIT) throw textTooLong(file.name);
  return { text, extension };
}

export interface ImportReport {
  // Every entry written: new ones and updated ones, in file order.
  saved: KnowledgeEntry[];
  added: number;
  updated: number;
  // Names of files already in the knowledge base with the same text.
  skipped: string[];
  // Remarks on how files were read (an encoding other than UTF-8).
  notes: string[];
}

export async function importFilesReport(
  files: Iterable<File> | ArrayLike<File>,
): Promise<ImportReport> {
  const chosen = Array.from(files);
  const report: ImportReport = { saved: [], added: 0, updated: 0, skipped: [], notes: [] };
  if (chosen.length === 0) return report;
  // A file is matched to the newest entry that carries its name.
  const byTitle = new Map<string, KnowledgeEntry>();
  for (const entry of (await listEntries()).reverse()) byTitle.set(entry.title, entry);
  for (const file of chosen) {
    const { text, extension, note } = await readImportText(file);
    if (note) report.notes.push(note);
    const title = file.name.trim().slice(0, TITLE_LIMIT);
    const existing = byTitle.get(title);
    if (existing && existing.content === text.trim()) {
      report.skipped.push(file.name);
      continue;
    }
    const entry = await saveEntry({
      id: existing?.id,
      createdAt: existing?.createdAt,
      title: file.name,
      content: text,
      sourceType: extension,
    });
    byTitle.set(entry.title, entry);
    report.saved.push(entry);
    if (existing) report.updated += 1;
    else report.added += 1;
  }
  return report;
}

export async function importFiles(
  files: Iterable<File> | ArrayLike<File>,
): Promise<KnowledgeEntry[]> {
  return (await importFilesReport(files)).saved;
}

// The status line after an import.
export function importSummary(report: ImportReport): string {
  const parts: string[] = [];
  if (report.added || (!report.updated && !report.skipped.length)) {
    parts.push(`已导入 ${report.added} 个文件。`);
  }
  if (report.updated) parts.push(`已更新 ${report.updated} 个同名资料。`);
  const remarks = [...report.notes, ...report.skipped.map((name) => `${name} 已在资料库中`)];
  if (remarks.length) parts.push(`${remarks.join('；')}。`);
  return parts.join('');
}
