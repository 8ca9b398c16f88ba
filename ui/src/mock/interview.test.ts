import { describe, expect, test } from 'vitest';
import {
  chineseVoices,
  formatRate,
  recordingDuration,
  reviewSummary,
  voiceFor,
  withRecording,
  type Recordings,
} from './interview';

const voice = (name: string, lang: string) => ({ name, lang, voiceURI: `uri:${name}` });

describe('voices', () => {
  const installed = [
    voice('Ting-Ting', 'zh-CN'),
    voice('Samantha', 'en-US'),
    voice('Mei-Jia', 'ZH-tw'),
    voice('Sin-ji', 'zh_HK'),
    voice('Kyoko', 'ja-JP'),
    voice('Plain', 'zh'),
    voice('Czech', 'cs-CZ'),
  ];

  test('only voices whose language starts with zh, any case, in order', () => {
    expect(chineseVoices(installed).map((item) => item.name)).toEqual([
      'Ting-Ting',
      'Mei-Jia',
      'Sin-ji',
      'Plain',
    ]);
    expect(chineseVoices([voice('Samantha', 'en-US')])).toEqual([]);
  });

  test.each([
    ['system default', '', undefined],
    ['a listed voice', 'uri:Mei-Jia', 'Mei-Jia'],
    ['a voice no longer offered', 'uri:Gone', undefined],
  ])('%s', (_name, chosen, expected) => {
    expect(voiceFor(chosen, chineseVoices(installed))?.name).toBe(expected);
  });
});

test.each([
  [0, 1],
  [300, 1],
  [1499, 1],
  [1500, 2],
  [61_400, 61],
])('a recording of %i ms is listed as %i s', (elapsedMs, seconds) => {
  expect(recordingDuration(elapsedMs)).toBe(seconds);
});

test.each([
  [0.95, '0.95×'],
  [1, '1.00×'],
  [0.7000000000000001, '0.70×'],
  [1.25, '1.25×'],
])('rate %d reads %s', (rate, text) => {
  expect(formatRate(rate)).toBe(text);
});

describe('recordings', () => {
  const first = { url: 'blob:first', duration: 3, size: 100 };
  const second = { url: 'blob:second', duration: 5, size: 200 };

  test('a second answer to one question replaces the first and frees its URL', () => {
    const once = withRecording({}, 2, first);
    expect(once).toEqual({ recordings: { 2: first }, replacedUrl: undefined });
    const twice = withRecording(once.recordings, 2, second);
    expect(twice).toEqual({ recordings: { 2: second }, replacedUrl: 'blob:first' });
  });

  test('answers to other questions stay', () => {
    const both = withRecording({ 0: first }, 1, second);
    expect(both).toEqual({ recordings: { 0: first, 1: second }, replacedUrl: undefined });
  });

  test('review counts recordings and notes that say something', () => {
    const recordings: Recordings = { 0: first, 4: second };
    const notes = { 0: '补充数据', 1: '   ', 3: '\n讲清个人贡献' };
    expect(reviewSummary(5, recordings, notes)).toEqual({ recordings: 2, notes: 2 });
    expect(reviewSummary(5, {}, {})).toEqual({ recordings: 0, notes: 0 });
  });
});
