import { expect, test } from 'vitest';
import { DEFAULT_PRACTICE_OPTIONS, normalizePracticeOptions } from './practiceOptions';

test('the reasoning is hidden unless the user chose to see it', () => {
  expect(DEFAULT_PRACTICE_OPTIONS.showReasoning).toBe(false);
  expect(normalizePracticeOptions(undefined).showReasoning).toBe(false);
});

test.each<[unknown, boolean]>([
  [true, true],
  [false, false],
  ['true', false],
  [1, false],
  [null, false],
])('a stored showReasoning of %j is read as %s, the other options untouched', (stored, shown) => {
  expect(normalizePracticeOptions({ showReasoning: stored })).toStrictEqual({
    ...DEFAULT_PRACTICE_OPTIONS,
    showReasoning: shown,
  });
});
