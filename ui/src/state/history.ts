export type PracticeMode = 'exam' | 'interview';

export interface HistoryRecord {
  id: number;
  mode: PracticeMode;
  question: string;
  answer: string;
  createdAt: number;
}

export const HISTORY_LIMIT = 50;

export function makeHistoryRecord(
  mode: PracticeMode,
  question: string,
  answer: string,
  now = Date.now(),
): HistoryRecord {
  return { id: now, mode, question, answer, createdAt: now };
}

// Newest first; the oldest beyond the limit falls off.
export function addHistoryRecord(list: unknown, record: HistoryRecord): HistoryRecord[] {
  return [record, ...historyList(list)].slice(0, HISTORY_LIMIT);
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
    .sort((a, b) => Number(b.createdAt) - Number(a.createdAt))
    .slice(0, HISTORY_LIMIT);
}
