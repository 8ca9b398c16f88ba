// Voice detection and WAV packing for the system-audio chunks: signed 16-bit
// little-endian mono PCM at 16 kHz.
export const START_LEVEL = 0.012;
export const CONTINUE_LEVEL = 0.007;
export const SAMPLE_RATE = 16000;
export const TRIM_MARGIN = 2;

export interface AudioChunk {
  bytes: Uint8Array;
  level: number;
}

export function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function bytesToBase64(bytes: Uint8Array): string {
  // Blocks keep the argument list of fromCharCode within engine limits. `apply` takes the typed
  // array as it is, where a spread walks it element by element: in WebKit that costs an utterance
  // 10–35 ms before its upload can leave.
  let binary = '';
  for (let at = 0; at < bytes.length; at += 0x2000) {
    binary += String.fromCharCode.apply(
      null,
      bytes.subarray(at, at + 0x2000) as unknown as number[],
    );
  }
  return btoa(binary);
}

// Root mean square of the samples, full scale 1.0; an odd last byte is ignored.
export function chunkLevel(bytes: Uint8Array): number {
  const samples = Math.floor(bytes.length / 2);
  return samples === 0 ? 0 : levelOf(samplesOf(bytes), 0, samples);
}

// How long a chunk ends in quiet, in steps of 10 ms: where in a voiced chunk the voice stopped.
export const QUIET_STEP_SAMPLES = SAMPLE_RATE / 100;
export function quietTailMs(bytes: Uint8Array): number {
  const view = samplesOf(bytes);
  let end = Math.floor(bytes.length / 2);
  let quiet = 0;
  while (end > 0) {
    const start = Math.max(0, end - QUIET_STEP_SAMPLES);
    if (levelOf(view, start, end) >= CONTINUE_LEVEL) break;
    quiet += end - start;
    end = start;
  }
  return (quiet / SAMPLE_RATE) * 1000;
}

function samplesOf(bytes: Uint8Array): DataView {
  return new DataView(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / 2) * 2);
}

function levelOf(view: DataView, start: number, end: number): number {
  let sum = 0;
  for (let i = start; i < end; i += 1) {
    const value = view.getInt16(i * 2, true) / 32768;
    sum += value * value;
  }
  return Math.sqrt(sum / (end - start));
}

// The voiced part with two chunks either side; all of it when nothing is voiced.
export function trimSilence<T extends Pick<AudioChunk, 'level'>>(chunks: readonly T[]): T[] {
  const voiced = (chunk: T) => chunk.level > CONTINUE_LEVEL;
  const first = chunks.findIndex(voiced);
  if (first === -1) return [...chunks];
  let last = chunks.length - 1;
  while (!voiced(chunks[last])) last -= 1;
  return chunks.slice(
    Math.max(0, first - TRIM_MARGIN),
    Math.min(chunks.length, last + TRIM_MARGIN + 1),
  );
}

export function encodeWav(chunks: readonly Uint8Array[]): Uint8Array {
  const dataLength = chunks.reduce((sum, chunk) => sum + chunk.length, 0);
  const file = new Uint8Array(44 + dataLength);
  const view = new DataView(file.buffer);
  const ascii = (at: number, text: string) => {
    for (let i = 0; i < text.length; i += 1) file[at + i] = text.charCodeAt(i);
  };
  ascii(0, 'RIFF');
  view.setUint32(4, 36 + dataLength, true);
  ascii(8, 'WAVE');
  ascii(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, SAMPLE_RATE, true);
  view.setUint32(28, SAMPLE_RATE * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  ascii(36, 'data');
  view.setUint32(40, dataLength, true);
  let at = 44;
  for (const chunk of chunks) {
    file.set(chunk, at);
    at += chunk.length;
  }
  return file;
}
