import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { backupFileName, buildBackup, parseBackup, readBackupFile } from './backup';
import { clearChunkCache } from './retrieval';
import { DATABASE_NAME, listEntries, mergeEntries, saveEntry } from './store';
import type { HistoryRecord } from '../state/history';

function wipe(): Promise<void> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.deleteDatabase(DATABASE_NAME);
    request.onsuccess = () => resolve();
    request.onerror = () => reject(request.error ?? new Error('delete failed'));
  });
}
beforeEach(async () => {
  clearChunkCache();
  await wipe();
});

const history: HistoryRecord[] = [
  { id: 2, mode: 'interview', question: '说说项目', answer: '我负责后端。', createdAt: 2000 },
  { id: 1, mode: 'exam', question: '截图内容', answer: 'B', createdAt: 1000 },
];

describe('backup', () => {
  it('gives back the same entries and history after a round trip through a file', async () => {
    await saveEntry({ title: '简历', content: '姓名：王小明', sourceType: 'docx' });
    await saveEntry({ title: '笔记', content: 'Redis 集群' });
    const before = await listEntries();
    const text = JSON.stringify(buildBackup(before, history));
    expect(text).not.toMatch(/apiKey|sk-/);
    const file = new File([text], backupFileName(new Date(2026, 11, 15, 9, 5)));
    expect(file.name).toBe('vireo-资料库备份-20261215-0905.json');
    await wipe();
    const parsed = await readBackupFile(file);
    expect(parsed.history).toEqual(history);
    expect(await mergeEntries(parsed.entries)).toEqual({ added: 2, updated: 0, unchanged: 0 });
    expect(await listEntries()).toEqual(before);
  });

  it('merges by id: the newer updatedAt wins, new ids are added', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(5000);
    const kept = await saveEntry({ title: '本机较新', content: '新' });
    const replaced = await saveEntry({ title: '本机较旧', content: '旧' });
    vi.restoreAllMocks();
    const backup = buildBackup(
      [
        { ...kept, content: '备份里较旧', updatedAt: 4000 },
        { ...replaced, content: '备份里较新', updatedAt: 6000 },
        { ...kept, id: 'other', title: '只在备份里', updatedAt: 1 },
      ],
      [],
    );
    const parsed = parseBackup(JSON.stringify(backup));
    expect(await mergeEntries(parsed.entries)).toEqual({ added: 1, updated: 1, unchanged: 1 });
    const byId = new Map((await listEntries()).map((entry) => [entry.id, entry]));
    expect(byId.get(kept.id)?.content).toBe('新');
    expect(byId.get(replaced.id)).toMatchObject({ content: '备份里较新', updatedAt: 6000 });
    expect(byId.get('other')?.title).toBe('只在备份里');
  });

  it.each([
    ['not JSON', '{', '无法读取备份：文件不是有效的 JSON。'],
    ['another JSON file', '{"entries": []}', '这不是 Vireo AI 的资料库备份文件。'],
    [
      'a newer format',
      '{"format": "vireo-knowledge-backup", "version": 2, "entries": []}',
      '这个备份来自更新的版本，请先更新 Vireo AI。',
    ],
  ])('refuses %s', (_name, text, message) => {
    expect(() => parseBackup(text)).toThrow(message);
  });

  it('skips unusable records and recomputes what the store derives', () => {
    const parsed = parseBackup(
      JSON.stringify({
        format: 'vireo-knowledge-backup',
        version: 1,
        entries: [
          {
            id: 'a',
            title: ` ${'题'.repeat(130)} `,
            content: ' 你好 ',
            createdAt: 1,
            updatedAt: 2,
            size: 999,
          },
          { id: '', title: 't', content: 'c', createdAt: 1, updatedAt: 2 },
          { id: 'b', title: 't', content: ' ', createdAt: 1, updatedAt: 2 },
          { id: 'c', title: 't', content: 'c', createdAt: 'x', updatedAt: 2 },
          null,
        ],
        history: [history[0], { id: 3, mode: 'chat', question: 'q', answer: 'a', createdAt: 1 }],
      }),
    );
    expect(parsed.entries).toEqual([
      {
        id: 'a',
        title: '题'.repeat(120),
        content: '你好',
        sourceType: 'note',
        createdAt: 1,
        updatedAt: 2,
        size: 6,
      },
    ]);
    expect(parsed.skipped).toBe(4);
    expect(parsed.history).toEqual([history[0]]);
  });
});
