import { describe, expect, it } from 'vitest';
import { normalizeAnswer } from './answerText';
import {
  base64ToBytes,
  bytesToBase64,
  chunkLevel,
  encodeWav,
  quietTailMs,
  trimSilence,
} from './audio';

describe('normalizeAnswer', () => {
  it.each([
    ['A  \n\n\n  B\r\n', 'A\nB\n'],
    ['\n \t 答案', '答案'],
    ['a\rb\r\n\r\nc', 'a\nb\nc'],
    ['末尾空格  ', '末尾空格  '],
    ['x\t\n\ty', 'x\ny'],
    ['', ''],
  ])('%j → %j', (input, expected) => {
    expect(normalizeAnswer(input)).toBe(expected);
  });
});

describe('chunkLevel', () => {
  it.each([
    [[], 0],
    [[0x7f], 0],
    [[0x00, 0x40, 0x00, 0xc0], 0.5], // +16384, -16384
    [[0x00, 0x80, 0x55], 1], // -32768, odd byte ignored
  ])('%j → %f', (bytes, expected) => {
    expect(chunkLevel(Uint8Array.from(bytes))).toBeCloseTo(expected, 10);
  });
});

describe('quietTailMs', () => {
  // A chunk of 10 ms steps, each steady at the given level.
  const steps = (levels: number[]) => {
    const bytes = new Uint8Array(levels.length * 320);
    const view = new DataView(bytes.buffer);
    levels.forEach((level, step) => {
      const value = Math.round(level * 32767);
      for (let i = 0; i < 160; i += 1) view.setInt16((step * 160 + i) * 2, value, true);
    });
    return bytes;
  };
  it.each([
    ['voiced to the end', [0.05, 0.05, 0.05], 0],
    ['voice stops after 30 ms', [0.05, 0.05, 0.05, 0, 0, 0.006, 0, 0, 0, 0], 70],
    ['a last step at the continuing level', [0.05, 0, 0.0075], 0],
    ['quiet throughout', [0, 0, 0], 30],
    ['nothing', [], 0],
  ])('%s: %j → %i ms', (_, levels, expected) => {
    expect(quietTailMs(steps(levels))).toBeCloseTo(expected, 6);
  });
});

describe('trimSilence', () => {
  const levels = (values: number[]) => values.map((level) => ({ level }));
  it.each([
    ['keeps a silent utterance whole', [0, 0, 0], [0, 0, 0]],
    [
      'two either side of the voiced part',
      [0, 0, 0, 0.02, 0, 0.02, 0, 0, 0, 0],
      [0, 0, 0.02, 0, 0.02, 0, 0],
    ],
    ['margins stop at the edges', [0.02, 0, 0, 0], [0.02, 0, 0]],
    [
      'exactly 0.007 counts as quiet',
      [0.007, 0.007, 0.007, 0.02, 0.007, 0.007, 0.007],
      [0.007, 0.007, 0.02, 0.007, 0.007],
    ],
  ])('%s', (_name, input, expected) => {
    expect(trimSilence(levels(input)).map((c) => c.level)).toEqual(expected);
  });
});

describe('encodeWav', () => {
  it('writes the 44-byte header for 16 kHz mono 16-bit and appends the chunks', () => {
    const wav = encodeWav([Uint8Array.of(1, 2), Uint8Array.of(3, 4, 5, 6)]);
    const header = Array.from(wav.subarray(0, 44));
    expect(header).toEqual([
      ...'RIFF'.split('').map((c) => c.charCodeAt(0)),
      42,
      0,
      0,
      0,
      ...'WAVE'.split('').map((c) => c.charCodeAt(0)),
      ...'fmt '.split('').map((c) => c.charCodeAt(0)),
      16,
      0,
      0,
      0,
      1,
      0,
      1,
      0,
      0x80,
      0x3e,
      0,
      0,
      0x00,
      0x7d,
      0,
      0,
      2,
      0,
      16,
      0,
      ...'data'.split('').map((c) => c.charCodeAt(0)),
      6,
      0,
      0,
      0,
    ]);
    expect(Array.from(wav.subarray(44))).toEqual([1, 2, 3, 4, 5, 6]);
  });

  it('round-trips through standard padded base64, also for large files', () => {
    expect(bytesToBase64(Uint8Array.of(0xff, 0xfe))).toBe('//4=');
    const big = new Uint8Array(100_000).map((_, i) => i % 251);
    expect(base64ToBytes(bytesToBase64(big))).toEqual(big);
  });
});
