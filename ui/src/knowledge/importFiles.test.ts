/// <reference types="node" />
import 'fake-indexeddb/auto';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { crc32, deflateRawSync } from 'node:zlib';
import { GlobalWorkerOptions } from 'pdfjs-dist';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { importFilesReport, importSummary, readImportText } from './importFiles';
import { listEntries, saveEntry } from './store';
import { DATABASE_NAME } from './store';

const require = createRequire(import.meta.url);
GlobalWorkerOptions.workerSrc = pathToFileURL(
  require.resolve('pdfjs-dist/legacy/build/pdf.worker.mjs'),
).href;

function wipe(): Promise<void> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.deleteDatabase(DATABASE_NAME);
    request.onsuccess = () => resolve();
    request.onerror = () => reject(request.error ?? new Error('delete failed'));
  });
}
beforeEach(wipe);

function fixture(name: string): File {
  return new File([readFileSync(join(import.meta.dirname, 'fixtures', name))], name);
}

interface ZipPart {
  name: string;
  data: Buffer;
  // What the zip directory claims the part expands to, when it lies.
  claimedSize?: number;
}

// A zip archive with deflated parts, written the plain way (no ZIP64).
function zip(parts: ZipPart[]): Buffer {
  const locals: Buffer[] = [];
  const directory: Buffer[] = [];
  let offset = 0;
  for (const part of parts) {
    const name = Buffer.from(part.name);
    const packed = deflateRawSync(part.data);
    const size = part.claimedSize ?? part.data.length;
    const header = Buffer.alloc(30);
    header.writeUInt32LE(0x04034b50, 0);
    header.writeUInt16LE(20, 4);
    header.writeUInt16LE(8, 8);
    header.writeUInt32LE(crc32(part.data), 14);
    header.writeUInt32LE(packed.length, 18);
    header.writeUInt32LE(size, 22);
    header.writeUInt16LE(name.length, 26);
    const entry = Buffer.alloc(46);
    entry.writeUInt32LE(0x02014b50, 0);
    entry.writeUInt16LE(20, 4);
    entry.writeUInt16LE(20, 6);
    entry.writeUInt16LE(8, 10);
    entry.writeUInt32LE(crc32(part.data), 16);
    entry.writeUInt32LE(packed.length, 20);
    entry.writeUInt32LE(size, 24);
    entry.writeUInt16LE(name.length, 28);
    entry.writeUInt32LE(offset, 42);
    locals.push(header, name, packed);
    directory.push(entry, name);
    offset += header.length + name.length + packed.length;
  }
  const directoryBytes = Buffer.concat(directory);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(parts.length, 8);
  end.writeUInt16LE(parts.length, 10);
  end.writeUInt32LE(directoryBytes.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directoryBytes, end]);
}

const W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';

function docx(name: string, body: string, claimedSize?: number): File {
  const document = Buffer.from(
    `<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="${W}"><w:body>${body}</w:body></w:document>`,
  );
  const bytes = zip([
    {
      name: '[Content_Types].xml',
      data: Buffer.from(
        '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>',
      ),
    },
    {
      name: '_rels/.rels',
      data: Buffer.from(
        '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>',
      ),
    },
    { name: 'word/document.xml', data: document, claimedSize },
  ]);
  return new File([new Uint8Array(bytes)], name);
}

const paragraph = (text: string) => `<w:p><w:r><w:t>${text}</w:t></w:r></w:p>`;

describe('reading .docx safely', () => {
  it('reads a well-formed document built in memory', async () => {
    const { text } = await readImportText(docx('ok.docx', paragraph('你好') + paragraph('世界')));
    expect(text).toBe('你好\n\n世界');
  });

  it.each([
    [
      'a part larger than 64 MB by its directory',
      () => docx('big.docx', paragraph('a'), 64 * 1024 * 1024 + 1),
      'big.docx：文档内容解压后超过 64 MB，无法导入。',
    ],
    [
      'a part that expands past the size its directory claims',
      () => docx('lying.docx', paragraph('a'.repeat(4 * 1024 * 1024)), 2000),
      'lying.docx：文档内容解压后超过 64 MB，无法导入。',
    ],
    [
      // About 1:1000: 17 KB of file, 16,777,218 characters of text.
      'more text than a text file may hold',
      () => docx('bomb.docx', paragraph('a'.repeat(16_777_218))),
      'bomb.docx：提取出的文字超过 2 MB，请拆分后再导入。',
    ],
    [
      'just over 2 MB of text, found after reading',
      () =>
        docx('over.docx', paragraph('a'.repeat(1024 * 1024)) + paragraph('b'.repeat(1024 * 1024))),
      'over.docx：提取出的文字超过 2 MB，请拆分后再导入。',
    ],
    [
      'nesting 200,000 levels deep',
      () => docx('deep.docx', '<w:p>'.repeat(200_000) + '</w:p>'.repeat(200_000)),
      '无法读取 deep.docx：文件结构异常。',
    ],
    ['no zip at all', () => new File(['hello'], 'fake.docx'), '无法读取 fake.docx：文件结构异常。'],
  ])(
    'refuses %s',
    async (_name, make, message) => {
      await expect(readImportText(make())).rejects.toThrow(message);
    },
    120_000,
  );
});

describe('text encodings', () => {
  it.each([
    ['UTF-8 with a byte-order mark', [0xef, 0xbb, 0xbf, ...Buffer.from('简历')], '简历', undefined],
    // "你好，简历" as GBK/GB18030 bytes.
    [
      'GB18030',
      [0xc4, 0xe3, 0xba, 0xc3, 0xa3, 0xac, 0xbc, 0xf2, 0xc0, 0xfa],
      '你好，简历',
      '已按 GB18030 编码读取 a.txt',
    ],
    [
      'GB18030 with its own mark',
      [0x84, 0x31, 0x95, 0x33, 0xc4, 0xe3],
      '你',
      '已按 GB18030 编码读取 a.txt',
    ],
  ])('reads %s', async (_name, bytes, text, note) => {
    const read = await readImportText(new File([new Uint8Array(bytes)], 'a.txt'));
    expect(read.text).toBe(text);
    expect(read.note).toBe(note);
  });

  it('refuses bytes valid in neither encoding', async () => {
    const utf16 = new File([new Uint8Array([0xff, 0xfe, 0x60, 0x4f])], 'u16.txt');
    await expect(readImportText(utf16)).rejects.toThrow(
      'u16.txt：无法识别文件编码，请另存为 UTF-8 或 GB18030 编码后再导入。',
    );
  });
});

describe('PDF', () => {
  it('imports a text PDF made by Chromium with its paragraphs', async () => {
    const { text, extension } = await readImportText(fixture('resume.pdf'));
    expect(extension).toBe('pdf');
    expect(text).toBe(
      [
        '个人简历',
        '姓名：王小明，学校：星河大学计算机科学与技术专业，本科。',
        '项目经历：负责校园二手交易平台的后端接口与缓存设计，使用 Redis 集群与 Kafka 消息队列，把下单接口的延迟降低了一半。',
        'Skills: TypeScript and Rust.',
      ].join('\n\n'),
    );
  });

  it.each([
    [
      'a scanned page',
      () => fixture('scan.pdf'),
      '这个 PDF 没有可提取的文字（可能是扫描件），请导入文字版或 .docx。',
    ],
    [
      'a broken file',
      () => new File(['%PDF-1.4 broken'], 'x.pdf'),
      '无法读取 x.pdf：文件结构异常。',
    ],
    [
      'a file over 8 MB',
      () => new File([new Uint8Array(8 * 1024 * 1024 + 1)], 'big.pdf'),
      'big.pdf：PDF文件不能超过 8 MB。',
    ],
  ])('refuses %s', async (_name, make, message) => {
    await expect(readImportText(make())).rejects.toThrow(message);
  });
});

describe('importing the same file again', () => {
  it('skips an unchanged file and updates one with new text in place', async () => {
    const first = await importFilesReport([new File(['第一版'], 'notes.txt')]);
    const original = first.saved[0];
    const again = await importFilesReport([new File(['第一版\n'], 'notes.txt')]);
    expect(again).toMatchObject({ saved: [], added: 0, updated: 0, skipped: ['notes.txt'] });
    expect(importSummary(again)).toBe('notes.txt 已在资料库中。');
    const changed = await importFilesReport([
      new File(['第二版'], 'notes.txt'),
      new File([new Uint8Array([0xc4, 0xe3])], 'gbk.txt'),
    ]);
    expect(changed).toMatchObject({ added: 1, updated: 1 });
    expect(importSummary(changed)).toBe(
      '已导入 1 个文件。已更新 1 个同名资料。已按 GB18030 编码读取 gbk.txt。',
    );
    const entries = await listEntries();
    expect(entries).toHaveLength(2);
    const updated = entries.find((entry) => entry.title === 'notes.txt');
    expect(updated).toMatchObject({
      id: original.id,
      createdAt: original.createdAt,
      content: '第二版',
    });
    expect(updated!.updatedAt).toBeGreaterThan(original.updatedAt);
  });

  it('matches a typed entry of the same title too, and the newest of several', async () => {
    // Both saves in one millisecond, as on a fast machine.
    vi.spyOn(Date, 'now').mockReturnValue(1_700_000_000_000);
    await saveEntry({ title: 'a.md', content: 'old' });
    const newer = await saveEntry({ title: 'a.md', content: 'same' });
    const report = await importFilesReport([new File(['same'], 'a.md')]);
    expect(report.skipped).toEqual(['a.md']);
    expect((await listEntries()).find((e) => e.id === newer.id)?.content).toBe('same');
  });
});
