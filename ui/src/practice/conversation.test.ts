import { describe, expect, it } from 'vitest';
import { Conversation, HISTORY_EXCHANGES, latestExchanges } from './conversation';

describe('latestExchanges', () => {
  const exchange = (question: string, answer = '') => ({ question, answer });

  it.each([
    ['all when within both bounds', [exchange('a'), exchange('b')], 6, 10, ['a', 'b']],
    ['the newest by count', [exchange('a'), exchange('b'), exchange('c')], 2, 100, ['b', 'c']],
    ['the newest by characters', [exchange('aaaa'), exchange('bb', 'cc')], 6, 5, ['bb']],
    ['nothing when the newest alone is too long', [exchange('a'), exchange('bbbbbb')], 6, 5, []],
    // Code points, not UTF-16 units: an emoji is one character.
    ['characters by code point', [exchange('😀😀'), exchange('😀😀😀')], 6, 5, ['😀😀', '😀😀😀']],
  ])('keeps %s', (_, exchanges, count, chars, questions) => {
    expect(latestExchanges(exchanges, count, chars).map((e) => e.question)).toEqual(questions);
  });

  it("counts the candidate's words too", () => {
    const exchanges = [
      { question: 'a', answer: 'b' },
      { question: 'c', answer: 'd', reply: 'eeee' },
    ];
    expect(latestExchanges(exchanges, 6, 6)).toEqual([exchanges[1]]);
  });
});

describe('Conversation', () => {
  it("places the candidate's words after the question asked last", () => {
    const conversation = new Conversation();
    expect(conversation.hear('开场白')).toBe(false);
    conversation.begin('问一');
    expect(conversation.hear('边看边说')).toBe(true);
    conversation.finish('答一');
    conversation.hear('补充');
    expect(conversation.history()).toEqual([
      { question: '问一', answer: '答一', reply: '边看边说 补充' },
    ]);
  });

  it('moves the words heard during a failed question to the exchange before it', () => {
    const conversation = new Conversation();
    conversation.begin('问一');
    conversation.finish('答一');
    conversation.begin('问二');
    conversation.hear('我觉得');
    conversation.abandon();
    expect(conversation.history()).toEqual([{ question: '问一', answer: '答一', reply: '我觉得' }]);
  });

  it('keeps no more exchanges than a question goes out with, however long it runs', () => {
    const conversation = new Conversation();
    for (let i = 1; i <= 1000; i += 1) {
      conversation.begin(`问${i}`);
      conversation.finish(`答${i}`);
    }
    conversation.hear('最后的补充');
    expect(conversation.size).toBe(HISTORY_EXCHANGES);
    const history = conversation.history();
    expect(history.map((exchange) => exchange.question)).toEqual(
      Array.from({ length: HISTORY_EXCHANGES }, (_, i) => `问${1000 - HISTORY_EXCHANGES + 1 + i}`),
    );
    expect(history.at(-1)).toEqual({ question: '问1000', answer: '答1000', reply: '最后的补充' });
  });

  it('starts anew with another id when cleared', () => {
    const conversation = new Conversation();
    const first = conversation.id;
    conversation.begin('问');
    conversation.finish('答');
    conversation.clear();
    expect(conversation.history()).toEqual([]);
    expect(conversation.id).not.toBe(first);
  });
});
