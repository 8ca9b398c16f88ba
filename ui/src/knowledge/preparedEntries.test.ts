/// <reference types="node" />
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { KnowledgeEntry } from './entry';
import { listEntries, saveEntry, withKnowledge } from './knowledge';
import { currentEntries } from './preparedEntries';
import { clearChunkCache, formatChunks, selectChunks, selectPrepared } from './retrieval';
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

  it('moves updatedAt on when one entry is saved twice within a millisecond', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(1000);
    const first = await saveEntry({ title: 't', content: 'one' });
    const second = await saveEntry({ ...first, content: 'two' });
    const other = await saveEntry({ title: 'u', content: 'three' });
    expect([first.updatedAt, second.updatedAt, other.updatedAt]).toEqual([1000, 1001, 1000]);
    expect((await currentEntries()).map((e) => e.chunks[0])).toEqual(['two', 'three']);
  });
});
