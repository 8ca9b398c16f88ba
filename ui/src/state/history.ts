export type PracticeMode = 'exam' | 'interview';

export interface HistoryRecord {
  id: number;
  mode: PracticeMode;
  question: string;
  answer: string;
  createdAt: number;
  // The conversation of a practice window that the question belongs to; records of one
  // conversation are shown together. Absent in records made before conversations existed.
  conversation?: string;
}

export const HISTORY_LIMIT = 50;

// Page storage is small and shared by every setting of the origin: one huge answer must not fill
// it and make every later write fail. Real questions and answers are far shorter.
export const QUESTION_CHAR_LIMIT = 4000;
export const ANSWER_CHAR_LIMIT = 20000;

// At most `limit` characters (code points, so no character is cut in half), the last one an
// ellipsis when something was cut.
export function clipText(text: string, limit: number): string {
  if (text.length <= limit) return text;
  const characters = Array.from(text);
  if (characters.length <= limit) return text;
  return characters.slice(0, limit - 1).join('') + '…';
}

export function makeHistoryRecord(
  mode: PracticeMode,
  question: string,
  answer: string,
  now = Date.now(),
  conversation?: string,
): HistoryRecord {
  const record: HistoryRecord = {
    id: now,
    mode,
    question: clipText(question, QUESTION_CHAR_LIMIT),
    answer: clipText(answer, ANSWER_CHAR_LIMIT),
    createdAt: now,
  };
  if (conversation) record.conversation = conversation;
  return record;
}

// Records shown together: the records (newest first) of one conversation form one group, in the
// place of its newest record, its records oldest first, as they were asked. Records without a
// conversation stand alone.
export function groupByConversation(records: readonly HistoryRecord[]): HistoryRecord[][] {
  const groups: HistoryRecord[][] = [];
  const byConversation = new Map<string, HistoryRecord[]>();
  for (const record of records) {
    const key = typeof record.conversation === 'string' ? record.conversation : '';
    const group = key ? byConversation.get(key) : undefined;
    if (group) {
      group.unshift(record);
    } else {
      const started = [record];
      groups.push(started);
      if (key) byConversation.set(key, started);
    }
  }
  return groups;
}

// Newest first; the oldest beyond the limit falls off. Records stored before the caps existed are
// clipped on the way, so the list shrinks back under the origin's quota. The id is the creation
// time unless a record already holds that id or a later one (two answers within one millisecond,
// from two windows): then it is one past the highest, so ids stay distinct and rise with age.
export function addHistoryRecord(list: unknown, record: HistoryRecord): HistoryRecord[] {
  const earlier = historyList(list);
  const highest = Math.max(...earlier.map((entry) => Number(entry.id)).filter(Number.isFinite));
  const added = record.id > highest ? record : { ...record, id: highest + 1 };
  return [added, ...earlier].slice(0, HISTORY_LIMIT).map(clipRecord);
}

function clipRecord(record: HistoryRecord): HistoryRecord {
  const question =
    typeof record.question === 'string'
      ? clipText(record.question, QUESTION_CHAR_LIMIT)
      : record.question;
  const answer =
    typeof record.answer === 'string' ? clipText(record.answer, ANSWER_CHAR_LIMIT) : record.answer;
  return question === record.question && answer === record.answer
    ? record
    : { ...record, question, answer };
}

// A stored value that is not a list (hand edited, or corrupt) shows as empty
// rather than breaking the pages that read it.
export function historyList(stored: unknown): HistoryRecord[] {
  if (!Array.isArray(stored)) return [];
  return stored.filter(
    (entry): entry is HistoryRecord => typeof entry === 'object' && entry !== null,
  );
}

// Cleared records back in place: beside any recorded since, newest first,
// each once (by id and time), within the limit.
export function restoreHistory(
  current: unknown,
  restored: readonly HistoryRecord[],
): HistoryRecord[] {
  const seen = new Set<string>();
  return [...historyList(current), ...historyList(restored)]
    .filter((record) => {
      const key = `${record.id}-${record.createdAt}`;
      if (seen.has(key)) return false;
      seen.add(key);
      return true;
    })
    .sort((a, b) => Number(b.createdAt) - Number(a.createdAt) || Number(b.id) - Number(a.id))
    .slice(0, HISTORY_LIMIT);
}
