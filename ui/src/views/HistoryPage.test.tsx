import { useState } from 'preact/hooks';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { formatTime } from '../state/format';
import { restoreHistory, type HistoryRecord } from '../state/history';
import { buttonIn, click, mount, mountPoint, unmount } from '../testing/fakeShell';
import { HistoryPage } from './HistoryPage';

const MINUTE = 60_000;
const START = Date.UTC(2026, 4, 2, 9, 0);

function record(
  id: number,
  question: string,
  conversation?: string,
  mode: HistoryRecord['mode'] = 'interview',
): HistoryRecord {
  const createdAt = START + id * MINUTE;
  return {
    id: createdAt,
    mode,
    question,
    answer: `答：${question}`,
    createdAt,
    ...(conversation ? { conversation } : {}),
  };
}

// Newest first, as stored: one conversation of three around a lone question, and a
// conversation that holds a single exchange.
const RECORDS = [
  record(5, '为什么选择我们', 'window-a'),
  record(4, '截图题', undefined, 'exam'),
  record(3, '项目难点是什么', 'window-a'),
  record(2, '单独一问', 'window-b', 'exam'),
  record(1, '请做自我介绍', 'window-a'),
];

// The page with the records it is given, cleared and restored as the main window does.
function Host({ initial }: { initial: HistoryRecord[] }) {
  const [records, setRecords] = useState(initial);
  return (
    <HistoryPage
      records={records}
      onClear={() => setRecords([])}
      onRestore={(cleared) => setRecords((current) => restoreHistory(current, cleared))}
    />
  );
}

let root: HTMLElement;
const items = () => [...root.querySelectorAll<HTMLElement>('.history-list > li')];
const texts = (parent: ParentNode, selector: string) =>
  [...parent.querySelectorAll(selector)].map((node) => node.textContent);

beforeEach(() => {
  root = mountPoint();
});
afterEach(() => unmount(root));

describe('history grouped by conversation', () => {
  test('a conversation is one card in the place of its newest record, asked order inside', async () => {
    await mount(root, <Host initial={RECORDS} />);
    const [conversation] = items();
    expect(items()).toHaveLength(3);

    expect(conversation.className).toBe('history-item history-conversation');
    expect(texts(conversation, '.history-meta > *')).toStrictEqual([
      '面试',
      formatTime(RECORDS[0].createdAt),
      '连续对话 · 3 问',
    ]);
    const exchanges = [...conversation.querySelectorAll('.history-exchange')];
    expect(exchanges.map((exchange) => texts(exchange, 'h3, p'))).toStrictEqual([
      ['请做自我介绍', '答：请做自我介绍'],
      ['项目难点是什么', '答：项目难点是什么'],
      ['为什么选择我们', '答：为什么选择我们'],
    ]);
  });

  test.each([
    ['a record without a conversation', 1, '笔试', '截图题'],
    ['a conversation of one exchange', 2, '笔试', '单独一问'],
  ])('%s renders as a plain record', async (_name, index, badge, question) => {
    await mount(root, <Host initial={RECORDS} />);
    const item = items()[index];
    expect(item.className).toBe('history-item');
    expect(item.querySelector('.history-exchange')).toBeNull();
    expect(texts(item, '.history-meta > *')).toStrictEqual([
      badge,
      formatTime(RECORDS.find((entry) => entry.question === question)!.createdAt),
    ]);
    expect(texts(item, ':scope > h3, :scope > p')).toStrictEqual([question, `答：${question}`]);
  });

  test('clearing counts records, and undo brings the conversation back whole', async () => {
    await mount(root, <Host initial={RECORDS} />);
    await click(buttonIn(root, '清空记录'));
    expect(items()).toHaveLength(0);
    expect(root.querySelector('.undo-notice span')?.textContent).toBe('已删除 5 条练习记录');

    await click(buttonIn(root, '撤销'));
    expect(items()).toHaveLength(3);
    expect(texts(items()[0], '.history-exchange h3')).toStrictEqual([
      '请做自我介绍',
      '项目难点是什么',
      '为什么选择我们',
    ]);
  });
});
