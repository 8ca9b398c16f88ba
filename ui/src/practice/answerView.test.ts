import { describe, expect, it, vi } from 'vitest';
import { AnswerDocument } from './answerText';
import { AnswerView } from './answerView';

const answer =
  '先看思路：\n\n  用字典计数。\n```python\nfrom collections import Counter\n\ndef top(words, k):\n    return Counter(words).most_common(k)\n```\n复杂度 O(n log k)。  ';

function drawnInPieces(size: number) {
  const root = document.createElement('div');
  const view = new AnswerView(root, () => {});
  const doc = new AnswerDocument();
  for (let i = 0; i < answer.length; i += size) {
    doc.push(answer.slice(i, i + size));
    view.show(doc);
  }
  return root;
}

describe('AnswerView', () => {
  it('draws the same page however the answer arrived', () => {
    const whole = document.createElement('div');
    new AnswerView(whole, () => {}).show(AnswerDocument.of(answer));
    for (const size of [1, 3, 7, 50]) expect(drawnInPieces(size).innerHTML).toBe(whole.innerHTML);
    expect(whole.querySelector('.code-language')!.textContent).toBe('python');
    expect(whole.querySelector('pre')!.textContent).toBe(
      'from collections import Counter\n\ndef top(words, k):\n    return Counter(words).most_common(k)',
    );
    expect([...whole.querySelectorAll('.answer-text')].map((block) => block.textContent)).toEqual([
      '先看思路：\n用字典计数。',
      '复杂度 O(n log k)。  ',
    ]);
  });

  it('shows an answer without code exactly as its text, and plain texts as they are', () => {
    const root = document.createElement('div');
    const view = new AnswerView(root, () => {});
    const doc = AnswerDocument.of('A  \n\n\n  B\r\n');
    view.show(doc);
    expect(root.textContent).toBe(doc.text());
    view.showText('  错误：\n\n原样显示');
    expect(root.textContent).toBe('  错误：\n\n原样显示');
    view.show(AnswerDocument.of('新的回答'));
    expect(root.textContent).toBe('新的回答');
  });

  it('copies a block as runnable code, with its indentation and a final line break', () => {
    const root = document.createElement('div');
    const copy = vi.fn();
    new AnswerView(root, copy).show(AnswerDocument.of(answer));
    root.querySelector<HTMLButtonElement>('.code-copy')!.click();
    expect(copy.mock.calls[0][0]).toBe(
      'from collections import Counter\n\ndef top(words, k):\n    return Counter(words).most_common(k)\n',
    );
  });
});
