import { describe, expect, test } from 'vitest';
import { errorText } from './errorText';

describe('errorText', () => {
  test.each<[string, unknown, string]>([
    ['backend text unchanged', '请先保存 API Key。', '请先保存 API Key。'],
    ['page error', new TypeError('x is not a function'), 'Error: x is not a function'],
    [
      'storage error by its name',
      new DOMException('The quota has been exceeded.', 'QuotaExceededError'),
      'QuotaExceededError: The quota has been exceeded.',
    ],
    ['anything else as text', 42, '42'],
  ])('%s', (_name, error, text) => {
    expect(errorText(error)).toBe(text);
  });
});
