// Checks a .docx before a reader expands it: the zip directory's sizes must
// stay within a limit, and every XML part is inflated once here with a
// running count, so a part that lies about its size or nests absurdly deep is
// caught before the reader builds it in memory.
export const PART_LIMIT = 64 * 1024 * 1024;

export class ZipStructureError extends Error {}

const END_OF_DIRECTORY = 0x06054b50;
const DIRECTORY_ENTRY = 0x02014b50;
const LOCAL_HEADER = 0x04034b50;
const MAX_COMMENT = 0xffff;

interface ZipPart {
  name: string;
  method: number;
  compressedSize: number;
  size: number;
  localOffset: number;
}

function findEndOfDirectory(view: DataView): number {
  const earliest = Math.max(0, view.byteLength - 22 - MAX_COMMENT);
  for (let at = view.byteLength - 22; at >= earliest; at -= 1) {
    if (view.getUint32(at, true) === END_OF_DIRECTORY) return at;
  }
  throw new ZipStructureError('no zip directory');
}

export function readZipDirectory(bytes: Uint8Array): ZipPart[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (view.byteLength < 22) throw new ZipStructureError('too short');
  const end = findEndOfDirectory(view);
  const count = view.getUint16(end + 10, true);
  const offset = view.getUint32(end + 16, true);
  const decoder = new TextDecoder();
  const parts: ZipPart[] = [];
  let at = offset;
  for (let i = 0; i < count; i += 1) {
    if (at + 46 > view.byteLength || view.getUint32(at, true) !== DIRECTORY_ENTRY) {
      throw new ZipStructureError('broken zip directory');
    }
    const nameLength = view.getUint16(at + 28, true);
    const extraLength = view.getUint16(at + 30, true);
    const commentLength = view.getUint16(at + 32, true);
    if (at + 46 + nameLength > view.byteLength) throw new ZipStructureError('broken zip directory');
    parts.push({
      name: decoder.decode(bytes.subarray(at + 46, at + 46 + nameLength)),
      method: view.getUint16(at + 10, true),
      compressedSize: view.getUint32(at + 20, true),
      size: view.getUint32(at + 24, true),
      localOffset: view.getUint32(at + 42, true),
    });
    at += 46 + nameLength + extraLength + commentLength;
  }
  return parts;
}

// Element nesting of XML read byte by byte across chunks. Real documents
// nest a few dozen levels; the reader recurses per level, so a crafted part
// nested far deeper would exhaust its stack only after a long parse.
export const NESTING_LIMIT = 1000;

const LT = 0x3c;
const GT = 0x3e;
const SLASH = 0x2f;
const QUESTION = 0x3f;
const BANG = 0x21;
const QUOTE = 0x22;
const APOSTROPHE = 0x27;

class NestingCounter {
  depth = 0;
  deepest = 0;
  // Bytes of character data other than white space: at least the text a
  // reader can take out, give or take entities.
  textBytes = 0;
  private state: 'text' | 'open' | 'tag' | 'quoted' | 'other' = 'text';
  private quote = 0;
  private slash = false;

  feed(bytes: Uint8Array): void {
    for (const byte of bytes) {
      switch (this.state) {
        case 'text':
          if (byte === LT) this.state = 'open';
          else if (byte > 0x20) this.textBytes += 1;
          break;
        case 'open':
          if (byte === SLASH) {
            this.depth -= 1;
            this.state = 'tag';
          } else if (byte === QUESTION || byte === BANG) {
            this.state = 'other';
          } else {
            this.depth += 1;
            if (this.depth > this.deepest) this.deepest = this.depth;
            this.state = 'tag';
          }
          this.slash = false;
          break;
        case 'tag':
          if (byte === QUOTE || byte === APOSTROPHE) {
            this.quote = byte;
            this.state = 'quoted';
          } else if (byte === GT) {
            if (this.slash) this.depth -= 1;
            this.state = 'text';
          }
          this.slash = byte === SLASH;
          break;
        case 'quoted':
          if (byte === this.quote) this.state = 'tag';
          break;
        case 'other':
          if (byte === GT) this.state = 'text';
          break;
      }
    }
  }
}

// Inflates a part, counting its bytes (and its nesting, for XML) as they
// come; stops as soon as either passes its limit.
async function inspectPart(
  data: Uint8Array,
  limit: number,
  nesting: NestingCounter | null,
): Promise<{ size: number; tooDeep: boolean }> {
  const inflate = new DecompressionStream('deflate-raw');
  const writer = inflate.writable.getWriter();
  // Failures surface through the reader below.
  writer.write(data as Uint8Array<ArrayBuffer>).catch(() => {});
  writer.close().catch(() => {});
  const reader = inflate.readable.getReader();
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return { size, tooDeep: false };
    size += value.byteLength;
    nesting?.feed(value);
    const tooDeep = (nesting?.deepest ?? 0) > NESTING_LIMIT;
    if (size > limit || tooDeep) {
      await reader.cancel().catch(() => {});
      return { size, tooDeep };
    }
  }
}

export type PartCheck = { ok: true; textBytes: number } | { ok: false; tooLarge: boolean };

// On success, textBytes is the character data of the main document part, so
// that a caller can refuse far too much text before the reader expands it.
export async function checkDocxParts(bytes: Uint8Array, limit = PART_LIMIT): Promise<PartCheck> {
  let parts: ZipPart[];
  try {
    parts = readZipDirectory(bytes);
  } catch {
    return { ok: false, tooLarge: false };
  }
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let textBytes = 0;
  for (const part of parts) {
    // Sizes of 0xffffffff mean a ZIP64 record, which no document of this
    // size needs; counted as too large.
    if (part.size > limit || part.compressedSize === 0xffffffff)
      return { ok: false, tooLarge: true };
    if (!/\.(xml|rels)$/i.test(part.name) || part.method !== 8) continue;
    const header = part.localOffset;
    if (header + 30 > view.byteLength || view.getUint32(header, true) !== LOCAL_HEADER) {
      return { ok: false, tooLarge: false };
    }
    const start =
      header + 30 + view.getUint16(header + 26, true) + view.getUint16(header + 28, true);
    const data = bytes.subarray(start, start + part.compressedSize);
    let inspected: { size: number; tooDeep: boolean };
    const nesting = /\.xml$/i.test(part.name) ? new NestingCounter() : null;
    try {
      inspected = await inspectPart(data, Math.min(limit, part.size), nesting);
    } catch {
      return { ok: false, tooLarge: false };
    }
    if (inspected.tooDeep) return { ok: false, tooLarge: false };
    if (inspected.size > part.size) return { ok: false, tooLarge: true };
    if (part.name === 'word/document.xml') textBytes = nesting?.textBytes ?? 0;
  }
  return { ok: true, textBytes };
}
