// One JSON file with the knowledge base and the practice history, to keep or
// to carry to another machine. It never holds the API key: that lives only in
// the system's secret store.
import { historyList, type HistoryRecord } from '../state/history';
import { TITLE_LIMIT, utf8Size, type KnowledgeEntry } from './entry';

export const BACKUP_FORMAT = 'vireo-knowledge-backup';
export const BACKUP_VERSION = 1;
// Far above a full knowledge base; a larger file is not one of ours.
export const BACKUP_LIMIT = 256 * 1024 * 1024;

export interface Backup {
  format: typeof BACKUP_FORMAT;
  version: number;
  exportedAt: number;
  entries: KnowledgeEntry[];
  history: HistoryRecord[];
}

export function buildBackup(
  entries: readonly KnowledgeEntry[],
  history: readonly HistoryRecord[],
  now = Date.now(),
): Backup {
  return {
    format: BACKUP_FORMAT,
    version: BACKUP_VERSION,
    exportedAt: now,
    entries: entries.map((entry) => ({ ...entry })),
    history: history.map((record) => ({ ...record })),
  };
}

function pad(value: number): string {
  return String(value).padStart(2, '0');
}

export function backupFileName(now = new Date()): string {
  const day = `${now.getFullYear()}${pad(now.getMonth() + 1)}${pad(now.getDate())}`;
  return `vireo-资料库备份-${day}-${pad(now.getHours())}${pad(now.getMinutes())}.json`;
}

const isText = (value: unknown): value is string => typeof value === 'string';
const isTime = (value: unknown): value is number =>
  typeof value === 'number' && Number.isFinite(value) && value >= 0;

// A record as the store keeps it, or null when the backup's record is unusable.
function entryOf(value: unknown): KnowledgeEntry | null {
  if (typeof value !== 'object' || value === null) return null;
  const record = value as Record<string, unknown>;
  const { id, title, content, sourceType, createdAt, updatedAt } = record;
  if (!isText(id) || !id || !isText(title) || !isText(content)) return null;
  if (!isTime(createdAt) || !isTime(updatedAt)) return null;
  const trimmedTitle = title.trim().slice(0, TITLE_LIMIT);
  const trimmedContent = content.trim();
  if (!trimmedTitle || !trimmedContent) return null;
  return {
    id,
    title: trimmedTitle,
    content: trimmedContent,
    sourceType: isText(sourceType) && sourceType ? sourceType : 'note',
    createdAt,
    updatedAt,
    size: utf8Size(trimmedContent),
  };
}

function historyOf(value: unknown): HistoryRecord[] {
  return historyList(value).filter(
    (record) =>
      (record.mode === 'exam' || record.mode === 'interview') &&
      isText(record.question) &&
      isText(record.answer) &&
      isTime(record.createdAt) &&
      typeof record.id === 'number',
  );
}

export interface ParsedBackup {
  entries: KnowledgeEntry[];
  history: HistoryRecord[];
  // Records of the file that could not be used.
  skipped: number;
}

export function parseBackup(text: string): ParsedBackup {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new Error('无法读取备份：文件不是有效的 JSON。');
  }
  const backup = value as Partial<Backup> | null;
  if (typeof backup !== 'object' || backup === null || backup.format !== BACKUP_FORMAT) {
    throw new Error('这不是 Vireo AI 的资料库备份文件。');
  }
  if (typeof backup.version !== 'number' || backup.version > BACKUP_VERSION) {
    throw new Error('这个备份来自更新的版本，请先更新 Vireo AI。');
  }
  const rawEntries: unknown[] = Array.isArray(backup.entries) ? backup.entries : [];
  const entries = rawEntries.map(entryOf).filter((entry) => entry !== null);
  return {
    entries,
    history: historyOf(backup.history),
    skipped: rawEntries.length - entries.length,
  };
}

export async function readBackupFile(file: File): Promise<ParsedBackup> {
  if (file.size > BACKUP_LIMIT) throw new Error(`${file.name}：文件过大，不是资料库备份。`);
  return parseBackup(await file.text());
}
