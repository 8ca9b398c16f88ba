import { describe, expect, it } from 'vitest';
import { AnswerDocument, normalizeAnswer } from './answerText';

// The rules as they were before code blocks kept their shape: still the
// reference for every answer without a fence.
function previousRules(text: string): string {
  return text
    .replace(/\r\n?/g, '\n')
    .replace(/[ \t]+\n/g, '\n')
    .replace(/\n[ \t]+/g, '\n')
    .replace(/\n{2,}/g, '\n')
    .replace(/^\s+/, '');
}

// A small deterministic generator, so a failure can be replayed.
function randomTexts(alphabet: string[], count: number, seed: number): string[] {
  let state = seed;
  const next = () => (state = (state * 1103515245 + 12345) % 2147483648);
  const texts: string[] = [];
  for (let t = 0; t < count; t += 1) {
    let text = '';
    const length = next() % 40;
    for (let i = 0; i < length; i += 1) text += alphabet[next() % alphabet.length];
    texts.push(text);
  }
  return texts;
}

function pushedInPieces(text: string, seed: number): string {
  let state = seed;
  const document = new AnswerDocument();
  for (let i = 0; i < text.length;) {
    state = (state * 1103515245 + 12345) % 2147483648;
    const size = 1 + (state % 5);
    document.push(text.slice(i, i + size));
    i += size;
  }
  return document.text();
}

describe('normalizeAnswer inside and outside code blocks', () => {
  it.each([
    ['plain answer, as before', 'A  \n\n\n  B\r\n', 'A\nB\n'],
    [
      'indentation and blank lines inside a block stay',
      '代码如下：\n\n```python\ndef f(x):\n\n    return x  \n```\n\n  完毕',
      '代码如下：\n```python\ndef f(x):\n\n    return x  \n```\n完毕',
    ],
    [
      'fence lines are tidied like text; an indented fence still counts',
      '  ```js  \n  let a = 1;\n\t  ```  \nok',
      '```js\n  let a = 1;\n```\nok',
    ],
    [
      'a block still open at the end keeps its last lines',
      '看：\n```\nif x:\n    pass\n\n',
      '看：\n```\nif x:\n    pass\n\n',
    ],
    [
      'carriage returns inside a block are line breaks',
      '```\r\na\r\n\r\n  b\r```',
      '```\na\n\n  b\n```',
    ],
    [
      'text after the block follows the text rules again',
      '```\nx\n```\n\n\n   y  \n\n',
      '```\nx\n```\ny\n',
    ],
    ['two fences in a row make an empty block', '```\n```\nz', '```\n```\nz'],
    ['inline backticks are no fence', 'use `x` and ``y``\n  next', 'use `x` and ``y``\nnext'],
  ])('%s', (_, input, expected) => {
    expect(normalizeAnswer(input)).toBe(expected);
  });

  it('gives the previous result for every answer without a fence', () => {
    const alphabet = ['a', '答', ' ', ' ', '\t', '\n', '\n', '\r', '\u3000', '\u00a0', '`'];
    for (const text of randomTexts(alphabet, 3000, 17)) {
      if (text.includes('```')) continue;
      expect(normalizeAnswer(text), JSON.stringify(text)).toBe(previousRules(text));
    }
  });

  it('gives the same text however the answer is cut into fragments', () => {
    const alphabet = ['a', ' ', '\t', '\n', '\r', '```', '```py', '\u3000', 'x'];
    for (const [index, text] of randomTexts(alphabet, 3000, 5).entries()) {
      expect(pushedInPieces(text, index), JSON.stringify(text)).toBe(normalizeAnswer(text));
    }
  });

  it('keeps the finished lines with their kinds for the view', () => {
    const document = AnswerDocument.of('说明\n```py\nprint(1)\n\n```\n结束');
    expect(document.lines).toEqual([
      { kind: 'text', text: '说明' },
      { kind: 'open', text: '```py' },
      { kind: 'code', text: 'print(1)' },
      { kind: 'code', text: '' },
      { kind: 'close', text: '```' },
    ]);
    expect(document.tail()).toBe('结束');
  });
});
