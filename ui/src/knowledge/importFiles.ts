// Turns chosen files into knowledge entries, one after another; the first
// file that cannot be read stops the rest.
import type { KnowledgeEntry } from './entry';
import { saveEntry } from './store';

const MIB = 1024 * 1024;
export const TEXT_LIMIT = 2 * MIB;
export const DOCX_LIMIT = 8 * MIB;
export const TEXT_EXTENSIONS = ['txt', 'md', 'markdown', 'csv', 'json', 'log'];

export const FILE_ACCEPT =
  '.txt,.md,.markdown,.csv,.json,.log,.docx,text/plain,text/markdown,application/json,text/csv,application/vnd.openxmlformats-officedocument.wordprocessingml.document';

export function fileExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot === -1 ? '' : name.slice(dot + 1).toLowerCase();
}

// The reader is large and only needed for .docx, so it loads on first use.
async function docxRawText(file: Blob): Promise<string> {
  const mammoth = await import('mammoth');
  const arrayBuffer = await file.arrayBuffer();
  // The browser build of the reader takes arrayBuffer; its Node build (unit
  // tests) takes the same bytes as buffer.
  const input = { arrayBuffer, buffer: arrayBuffer } as { arrayBuffer: ArrayBuffer };
  const result = await mammoth.extractRawText(input);
  return result.value;
}

export async function readImportText(file: File): Promise<{ text: string; extension: string }> {
  const extension = fileExtension(file.name);
  const isDocx = extension === 'docx';
  if (!isDocx && !TEXT_EXTENSIONS.includes(extension)) {
    throw new Error(`${file.name}：仅支持 TXT、Markdown、CSV、JSON、LOG 和 DOCX 文件。`);
  }
  const limit = isDocx ? DOCX_LIMIT : TEXT_LIMIT;
  if (file.size > limit) {
    throw new Error(`${file.name}：${isDocx ? 'DOCX' : '文本'}文件不能超过 ${limit / MIB} MB。`);
  }
  if (!isDocx)
    return { text: new TextDecoder('utf-8').decode(await file.arrayBuffer()), extension };
  const text = (await docxRawText(file)).trim();
  if (!text) throw new Error(`${file.name}：没有提取到可用文字，请确认文件不是扫描图片。`);
  return { text, extension };
}

export async function importFiles(
  files: Iterable<File> | ArrayLike<File>,
): Promise<KnowledgeEntry[]> {
  const saved: KnowledgeEntry[] = [];
  for (const file of Array.from(files)) {
    const { text, extension } = await readImportText(file);
    saved.push(await saveEntry({ title: file.name, content: text, sourceType: extension }));
  }
  return saved;
}
