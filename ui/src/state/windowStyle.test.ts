import { describe, expect, test } from 'vitest';
import {
  ANSWER_CHAR_LIMIT,
  QUESTION_CHAR_LIMIT,
  addHistoryRecord,
  clipText,
  makeHistoryRecord,
  restoreHistory,
  type HistoryRecord,
} from './history';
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

  test('questions and answers are capped so one record cannot fill page storage', () => {
    const huge = makeHistoryRecord('exam', '问'.repeat(5000), '答'.repeat(300000), 1);
    expect(Array.from(huge.question)).toHaveLength(QUESTION_CHAR_LIMIT);
    expect(huge.question.endsWith('…')).toBe(true);
    expect(Array.from(huge.answer)).toHaveLength(ANSWER_CHAR_LIMIT);
    expect(JSON.stringify(huge).length).toBeLessThan(30000);
    expect(makeHistoryRecord('exam', 'q', 'a'.repeat(ANSWER_CHAR_LIMIT), 1).answer).toHaveLength(
      ANSWER_CHAR_LIMIT,
    );
    // A character outside the basic plane is never cut in half.
    expect(clipText('😀'.repeat(10), 5)).toBe('😀😀😀😀…');
  });

  test('records stored before the caps are clipped when the list is next written', () => {
    const old = { ...record(1), answer: 'x'.repeat(100000) };
    const [, clipped] = addHistoryRecord([old], record(2));
    expect(clipped.answer).toHaveLength(ANSWER_CHAR_LIMIT);
    const short = record(3);
    expect(addHistoryRecord([short], record(4))[1]).toBe(short);
  });

  test('records of one millisecond get distinct ids, newest highest, and all come back', () => {
    const [exam, interview] = [
      makeHistoryRecord('exam', 'q1', 'a1', 5000),
      makeHistoryRecord('interview', 'q2', 'a2', 5000),
    ];
    const list = addHistoryRecord(addHistoryRecord([], exam), interview);
    expect(list.map((entry) => [entry.question, entry.id, entry.createdAt])).toStrictEqual([
      ['q2', 5001, 5000],
      ['q1', 5000, 5000],
    ]);
    // Cleared and put back beside a later one: both kept, in the order they were made.
    const later = addHistoryRecord([], makeHistoryRecord('exam', 'q3', 'a3', 6000));
    expect(restoreHistory(later, [...list].reverse()).map((entry) => entry.question)).toStrictEqual(
      ['q3', 'q2', 'q1'],
    );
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
