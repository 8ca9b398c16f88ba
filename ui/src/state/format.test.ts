import { describe, expect, test } from 'vitest';
import { formatSize, formatTime } from './format';

describe('formatSize', () => {
  test.each<[number | null | undefined, string]>([
    [undefined, '未知大小'],
    [null, '未知大小'],
    [Number.NaN, '未知大小'],
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '2 KB'],
    [1024 * 1024 - 1, '1024 KB'],
    [1024 * 1024, '1.0 MB'],
    [3.5 * 1024 * 1024, '3.5 MB'],
    [8 * 1024 * 1024, '8.0 MB'],
  ])('%s -> %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe('formatTime', () => {
  test.each<[Date, string]>([
    [new Date(2026, 0, 5, 7, 3, 59), '01/05 07:03'],
    [new Date(2026, 11, 31, 23, 59), '12/31 23:59'],
    [new Date(2025, 5, 15, 0, 0), '06/15 00:00'],
  ])('%s -> %s (no year, no seconds)', (date, text) => {
    expect(formatTime(date.getTime())).toBe(text);
  });
});
