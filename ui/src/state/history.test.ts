import { describe, expect, test } from 'vitest';
import { groupByConversation, makeHistoryRecord } from './history';

// "a1" is the record asked first in conversation a; "x" has no conversation. Written newest first,
// as the history is stored.
function records(names: string[]) {
  return names.map((name, index) => {
    const conversation = name.length > 1 ? name[0] : undefined;
    return makeHistoryRecord('interview', name, '', names.length - index, conversation);
  });
}

const questions = (groups: ReturnType<typeof groupByConversation>) =>
  groups.map((group) => group.map((record) => record.question));

describe('groupByConversation', () => {
  test.each<[string, string[], string[][]]>([
    ['no records', [], []],
    ['records without a conversation stand alone', ['x', 'y'], [['x'], ['y']]],
    [
      'a conversation takes the place of its newest record, asked order inside',
      ['a3', 'x', 'a2', 'y', 'a1'],
      [['a1', 'a2', 'a3'], ['x'], ['y']],
    ],
    [
      'interleaved conversations stay apart',
      ['b2', 'a2', 'b1', 'a1'],
      [
        ['b1', 'b2'],
        ['a1', 'a2'],
      ],
    ],
    ['a conversation of one record is a group of one', ['c1', 'x'], [['c1'], ['x']]],
  ])('%s', (_name, names, grouped) => {
    expect(questions(groupByConversation(records(names)))).toStrictEqual(grouped);
  });

  test('an empty conversation name groups nothing', () => {
    const loose = [
      { ...makeHistoryRecord('exam', 'q2', '', 2), conversation: '' },
      { ...makeHistoryRecord('exam', 'q1', '', 1), conversation: '' },
    ];
    expect(questions(groupByConversation(loose))).toStrictEqual([['q2'], ['q1']]);
  });
});
