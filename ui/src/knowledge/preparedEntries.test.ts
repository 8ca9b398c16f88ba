/// <reference types="node" />
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { KnowledgeEntry } from './entry';
import { buildBackup, parseBackup } from './backup';
import { importFilesReport } from './importFiles';
import {
  deleteEntry,
  listEntries,
  mergeEntries,
  retrieveKnowledge,
  saveEntry,
  withKnowledge,
} from './knowledge';
import { currentEntries } from './preparedEntries';
import {
  clearChunkCache,
  formatChunks,
  selectChunks,
  selectPrepared,
  wrapQuestion,
} from './retrieval';
import { DATABASE_NAME, DATABASE_VERSION, STORE_NAME } from './store';

function wipe(): Promise<void> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.deleteDatabase(DATABASE_NAME);
    request.onsuccess = () => resolve();
    request.onerror = () => reject(request.error ?? new Error('delete failed'));
  });
}

// Writes as another window would: its own connection, no event in this one.
function writeElsewhere(change: (store: IDBObjectStore) => void): Promise<void> {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open(DATABASE_NAME, DATABASE_VERSION);
    open.onerror = () => reject(open.error ?? new Error('open failed'));
    open.onsuccess = () => {
      const db = open.result;
      const transaction = db.transaction(STORE_NAME, 'readwrite');
      change(transaction.objectStore(STORE_NAME));
      transaction.oncomplete = () => {
        db.close();
        resolve();
      };
      transaction.onerror = () => reject(transaction.error ?? new Error('write failed'));
    };
  });
}

beforeEach(async () => {
  clearChunkCache();
  await wipe();
});
afterEach(() => vi.restoreAllMocks());

describe('prepared entries across questions', () => {
  it('reads whole records only for new or changed entries', async () => {
    const a = await saveEntry({ title: 'Redis 笔记', content: 'redis 集群用哈希槽' });
    await saveEntry({ title: 'Kafka 笔记', content: 'kafka 分区与副本' });
    const gets = vi.spyOn(IDBObjectStore.prototype, 'get');
    const getAlls = vi.spyOn(IDBObjectStore.prototype, 'getAll');
    await withKnowledge('redis');
    expect(gets).toHaveBeenCalledTimes(2);
    await withKnowledge('kafka');
    expect(gets).toHaveBeenCalledTimes(2);
    await saveEntry({ ...a, content: 'redis 哨兵' });
    gets.mockClear();
    expect(await withKnowledge('redis')).toContain('redis 哨兵');
    expect(gets).toHaveBeenCalledTimes(1);
    expect(getAlls).not.toHaveBeenCalled();
  });

  it('sees an edit, an addition and a deletion made through another connection', async () => {
    const a = await saveEntry({ title: 'Redis 笔记', content: 'redis 集群用哈希槽' });
    const b = await saveEntry({ title: '旧笔记', content: 'redis 旧内容' });
    expect(await withKnowledge('redis')).toContain('哈希槽');
    await writeElsewhere((store) => {
      store.put({ ...a, content: 'redis 集群改用代理', updatedAt: a.updatedAt + 1000 });
      store.delete(b.id);
      store.put({ ...a, id: 'new', title: '新笔记', content: 'redis 新增', updatedAt: 1 });
    });
    const prompt = await withKnowledge('redis');
    expect(prompt).toContain('redis 集群改用代理');
    expect(prompt).not.toContain('哈希槽');
    expect(prompt).not.toContain('旧内容');
    expect(prompt).toContain('【新笔记】\nredis 新增');
    // Saved again with the time another kept entry has: still a change.
    const c = await saveEntry({ title: '第三篇', content: 'redis 第三篇' });
    expect(await withKnowledge('redis')).toContain('redis 第三篇');
    await writeElsewhere((store) => {
      store.put({ ...a, content: 'redis 换成了分片', updatedAt: c.updatedAt });
    });
    const after = await withKnowledge('redis');
    expect(after).toContain('redis 换成了分片');
    expect(after).not.toContain('代理');
  });

  it('orders and selects exactly as reading every entry does, ties included', async () => {
    const now = vi.spyOn(Date, 'now');
    const saved: KnowledgeEntry[] = [];
    const times = [5, 5, 9, 9, 9, 2];
    for (const [i, time] of times.entries()) {
      now.mockReturnValue(time * 1000);
      const id = `id-${(i * 7) % 6}`;
      saved.push(
        await saveEntry({ id, title: `简历 ${i}`, content: `redis 项目 ${i}\n`.repeat(200) }),
      );
    }
    now.mockRestore();
    const prepared = await currentEntries();
    const entries = await listEntries();
    expect(prepared.map((e) => e.id)).toEqual(entries.map((e) => e.id));
    for (const question of ['', 'redis 项目', '没有匹配']) {
      expect(formatChunks(selectPrepared(prepared, question))).toBe(
        formatChunks(selectChunks(entries, question)),
      );
    }
  });

  it('after imports, edits, deletions, undo and a restored backup, picks what reading every entry picks', async () => {
    // Several chunks per entry, the words of each step at different places.
    const filler = (word: string, seed: number) =>
      Array.from({ length: 120 }, (_, i) =>
        (i * 7 + seed) % 11 === 0 ? word : '记录一些内容。',
      ).join('');
    const questions = ['redis 哨兵', 'redis 集群代理', '项目经历', 'kafka 分区', '没有匹配'];
    const check = async (step: string) => {
      const entries = await listEntries();
      for (const question of questions) {
        const plain = wrapQuestion(formatChunks(selectChunks(entries, question)), question);
        expect(await withKnowledge(question), `${step}: ${question}`).toBe(plain);
      }
    };
    const file = (name: string, text: string) => new File([text], name);

    await importFilesReport([
      file('redis.txt', filler('redis 哨兵', 1)),
      file('项目.md', filler('项目经历', 2)),
    ]);
    await check('imported');
    expect(await retrieveKnowledge('redis 哨兵')).toContain('redis 哨兵');

    const report = await importFilesReport([file('redis.txt', filler('redis 集群代理', 3))]);
    expect(report.updated).toBe(1);
    await check('imported again with new text');
    expect(await retrieveKnowledge('redis 哨兵')).not.toContain('哨兵');

    const [project] = (await listEntries()).filter((e) => e.title === '项目.md');
    await saveEntry({ ...project, content: filler('kafka 分区', 4) });
    await check('edited');

    const snapshot = await listEntries();
    const [redis] = snapshot.filter((e) => e.title === 'redis.txt');
    await deleteEntry(redis.id);
    await check('deleted');
    expect(await retrieveKnowledge('redis 集群代理')).not.toContain('集群代理');
    await mergeEntries([redis]);
    await check('deletion undone');
    expect(await retrieveKnowledge('redis 集群代理')).toContain('集群代理');

    // Deleted and taken back again with no question in between.
    await deleteEntry(redis.id);
    await mergeEntries([redis]);
    await check('deleted and undone at once');

    // A backup from another machine: one entry newer there, one new.
    const other = buildBackup(
      [
        { ...redis, content: filler('redis 哨兵', 5), updatedAt: redis.updatedAt + 5000 },
        { ...redis, id: 'from-elsewhere', title: '别处的笔记', content: filler('kafka 分区', 6) },
      ],
      [],
    );
    const restored = await mergeEntries(parseBackup(JSON.stringify(other)).entries);
    expect(restored).toEqual({ added: 1, updated: 1, unchanged: 0 });
    await check('backup restored');
    expect(await retrieveKnowledge('redis 哨兵')).toContain('redis 哨兵');
    // Restoring the older snapshot changes nothing: the newer records stay.
    await mergeEntries(snapshot);
    await check('older backup restored');
  });

  it('lets the store be deleted between questions, then reads the new one', async () => {
    await saveEntry({ title: 'Redis 笔记', content: 'redis 集群用哈希槽' });
    expect(await retrieveKnowledge('redis')).toContain('哈希槽');
    // Resolves only once every connection has closed, the kept one included.
    await wipe();
    expect(await retrieveKnowledge('redis')).toBe('');
    await saveEntry({ title: 'Redis 笔记', content: 'redis 改用代理' });
    expect(await retrieveKnowledge('redis')).toContain('改用代理');
  });

  it('moves updatedAt on when entries are saved within one millisecond', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(1000);
    const first = await saveEntry({ title: 't', content: 'one' });
    const second = await saveEntry({ ...first, content: 'two' });
    const other = await saveEntry({ title: 'u', content: 'three' });
    expect([first.updatedAt, second.updatedAt, other.updatedAt]).toEqual([1000, 1001, 1002]);
    expect((await currentEntries()).map((e) => e.chunks[0])).toEqual(['three', 'two']);
  });
});
