import { describe, expect, test } from 'vitest';
import { addHistoryRecord, makeHistoryRecord, type HistoryRecord } from './history';
import { launchArgs, practiceOpacity, sizeClasses, styleWithDefaults } from './windowStyle';

describe('practiceOpacity', () => {
  test.each<[unknown, number]>([
    [94, 0.94],
    [0, 0.94],
    [5, 0.1],
    [100, 1],
    [150, 1],
    ['abc', 0.94],
    ['80', 0.8],
  ])('%s -> %s', (opacity, expected) => {
    expect(practiceOpacity({ opacity: opacity as number })).toBeCloseTo(expected);
  });
});

describe('sizeClasses', () => {
  test.each<[number, number, string[]]>([
    [350, 350, ['narrow-actions']],
    [400, 400, []],
    [300, 350, ['narrow-actions', 'compact']],
    [400, 300, ['compact']],
    [250, 350, ['narrow-actions', 'compact', 'ultra-compact']],
    [500, 220, ['compact', 'ultra-compact']],
  ])('%sx%s -> %s', (width, height, classes) => {
    expect(sizeClasses({ width, height })).toStrictEqual(classes);
  });
});

describe('launch arguments', () => {
  test('typed-in numbers and missing fields become the command arguments', () => {
    const style = styleWithDefaults({ width: '420', captureProtection: 0 });
    expect(launchArgs(style)).toStrictEqual([false, 420, 350]);
  });
});

describe('history', () => {
  const record = (n: number): HistoryRecord => makeHistoryRecord('exam', `q${n}`, `a${n}`, n);

  test('new records go first and the 51st is dropped', () => {
    let list: HistoryRecord[] = [];
    for (let n = 1; n <= 51; n++) list = addHistoryRecord(list, record(n));
    expect(list).toHaveLength(50);
    expect(list[0].id).toBe(51);
    expect(list[49].id).toBe(2);
  });

  test('a corrupt stored list starts over', () => {
    expect(addHistoryRecord({ not: 'a list' }, record(1))).toStrictEqual([record(1)]);
  });

  test('id and createdAt are the creation time', () => {
    expect(makeHistoryRecord('interview', 'q', 'a', 1234)).toStrictEqual({
      id: 1234,
      mode: 'interview',
      question: 'q',
      answer: 'a',
      createdAt: 1234,
    });
  });
});
