// The knowledge base in the page's IndexedDB. Every operation opens its own
// connection and closes it afterwards, except the check before a question
// (see keptDatabase), whose connection gives way to any version change.
import { KNOWLEDGE_UPDATED_EVENT } from '../state/keys';
import { TITLE_LIMIT, utf8Size, type KnowledgeEntry } from './entry';

export const DATABASE_NAME = 'vireo-knowledge-v1';
export const DATABASE_VERSION = 1;
export const STORE_NAME = 'entries';
export const UPDATED_AT_INDEX = 'updatedAt';

function openDatabase(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    let request: IDBOpenDBRequest;
    try {
      request = indexedDB.open(DATABASE_NAME, DATABASE_VERSION);
    } catch (error) {
      reject(error instanceof Error ? error : new Error('无法打开本地知识库。'));
      return;
    }
    request.onupgradeneeded = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains(STORE_NAME)) {
        const store = db.createObjectStore(STORE_NAME, { keyPath: 'id' });
        store.createIndex(UPDATED_AT_INDEX, 'updatedAt');
      }
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('无法打开本地知识库。'));
    request.onblocked = () => reject(new Error('无法打开本地知识库。'));
  });
}

// Runs one transaction on the store; `body` queues its requests and returns
// what to hand back once the transaction has completed, so a write is
// durable before the caller goes on.
async function transact<T>(
  mode: IDBTransactionMode,
  body: (store: IDBObjectStore) => () => T,
): Promise<T> {
  const db = await openDatabase();
  try {
    return await new Promise<T>((resolve, reject) => {
      const transaction = db.transaction(STORE_NAME, mode);
      const result = body(transaction.objectStore(STORE_NAME));
      transaction.oncomplete = () => resolve(result());
      transaction.onerror = () => reject(transaction.error ?? new Error('知识库写入失败。'));
      transaction.onabort = () => reject(transaction.error ?? new Error('知识库操作已取消。'));
    });
  } finally {
    db.close();
  }
}

// Retrieval checks the store before every question, and opening a
// connection is a good part of that check's time in WebKit, so that check
// keeps one connection open. It closes itself as soon as another connection
// asks for a version change or deletion, and is opened again when needed.
let keptConnection: Promise<IDBDatabase> | null = null;

function keptDatabase(): Promise<IDBDatabase> {
  keptConnection ??= openDatabase().then(
    (db) => {
      const forget = () => {
        db.close();
        keptConnection = null;
      };
      db.onversionchange = forget;
      db.onclose = forget;
      return db;
    },
    (error: unknown) => {
      keptConnection = null;
      throw error;
    },
  );
  return keptConnection;
}

// A readonly transaction on the kept connection.
async function readKept<T>(body: (store: IDBObjectStore) => () => T): Promise<T> {
  let db = await keptDatabase();
  let transaction: IDBTransaction;
  try {
    transaction = db.transaction(STORE_NAME, 'readonly');
  } catch {
    // Closed in the meantime (the store was deleted or upgraded): once more.
    keptConnection = null;
    db = await keptDatabase();
    transaction = db.transaction(STORE_NAME, 'readonly');
  }
  return new Promise<T>((resolve, reject) => {
    const result = body(transaction.objectStore(STORE_NAME));
    transaction.oncomplete = () => resolve(result());
    transaction.onerror = () => reject(transaction.error ?? new Error('无法读取本地知识库。'));
    transaction.onabort = () => reject(transaction.error ?? new Error('知识库操作已取消。'));
  });
}

function withStore<T>(
  mode: IDBTransactionMode,
  run: (store: IDBObjectStore) => IDBRequest<T>,
): Promise<T> {
  return transact(mode, (store) => {
    const request = run(store);
    return () => request.result;
  });
}

function announceUpdate(): void {
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(KNOWLEDGE_UPDATED_EVENT));
}

// Newest first; entries saved at the same time (only restored ones can be)
// by id, so that "the newest" is the same entry on every read.
function newestFirst(a: EntryStamp, b: EntryStamp): number {
  return b.updatedAt - a.updatedAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

export async function listEntries(): Promise<KnowledgeEntry[]> {
  const entries = await withStore(
    'readonly',
    (store) => store.getAll() as IDBRequest<KnowledgeEntry[]>,
  );
  return entries.sort(newestFirst);
}

export interface EntryDraft {
  id?: string;
  title: string;
  content: string;
  sourceType?: string;
  createdAt?: number;
}

export async function saveEntry(draft: EntryDraft): Promise<KnowledgeEntry> {
  const title = String(draft.title ?? '').trim();
  const content = String(draft.content ?? '').trim();
  if (!title) throw new Error('资料标题不能为空。');
  if (!content) throw new Error('资料内容不能为空。');
  const now = Date.now();
  const entry: KnowledgeEntry = {
    id: draft.id || crypto.randomUUID(),
    title: title.slice(0, TITLE_LIMIT),
    content,
    sourceType: draft.sourceType || 'note',
    createdAt: draft.createdAt ?? now,
    updatedAt: now,
    size: utf8Size(content),
  };
  await transact('readwrite', (store) => {
    // Every save is newer than every save before it, even within one
    // millisecond: importing picks "the newest" entry of a title, and
    // retrieval keeps prepared entries keyed by id and updatedAt. Writing
    // transactions on the store run one at a time, so reading the newest
    // time here orders saves from every window.
    const newest = store.index(UPDATED_AT_INDEX).openKeyCursor(null, 'prev');
    newest.onsuccess = () => {
      const before = Number(newest.result?.key);
      if (Number.isFinite(before) && before >= entry.updatedAt) entry.updatedAt = before + 1;
      store.put(entry);
    };
    return () => undefined;
  });
  announceUpdate();
  return entry;
}

export async function deleteEntry(id: string): Promise<void> {
  await withStore('readwrite', (store) => store.delete(id));
  announceUpdate();
}

export interface EntryStamp {
  id: string;
  updatedAt: number;
}

// The ids and save times of all entries, newest first (ties by id, as
// listEntries orders them), plus the whole records of the entries whose id
// and save time `known` (id to updatedAt) does not hold. One readonly
// transaction: the ids of all entries from the "updatedAt" index, and for
// each save time in `known` the ids that still have it. These requests go
// out together rather than one cursor step after another, which is what
// makes the check cheap in WebKit, where each step is a round trip to
// another process.
export function readChangedEntries(
  known: ReadonlyMap<string, number>,
): Promise<{ stamps: EntryStamp[]; changed: KnowledgeEntry[] }> {
  return readKept((store) => {
    const stamps: EntryStamp[] = [];
    const changed: KnowledgeEntry[] = [];
    const index = store.index(UPDATED_AT_INDEX);
    const all = index.getAllKeys();
    const holders = new Map<number, IDBRequest<IDBValidKey[]>>();
    for (const time of known.values()) {
      if (Number.isFinite(time) && !holders.has(time)) {
        holders.set(time, index.getAllKeys(IDBKeyRange.only(time)));
      }
    }
    // Requests of a transaction complete in order, so when the last one has,
    // all have.
    const last = holders.size ? [...holders.values()][holders.size - 1] : all;
    last.addEventListener('success', () => {
      const current = new Map<number, Set<IDBValidKey>>();
      for (const [time, request] of holders) current.set(time, new Set(request.result));
      for (const key of all.result) {
        const id = key as string;
        const time = known.get(id);
        if (time !== undefined && current.get(time)?.has(id)) {
          stamps.push({ id, updatedAt: time });
          continue;
        }
        const record = store.get(key);
        record.onsuccess = () => {
          const entry = record.result as KnowledgeEntry | undefined;
          if (!entry) return;
          changed.push(entry);
          stamps.push({ id, updatedAt: Number(entry.updatedAt) });
        };
      }
    });
    return () => {
      stamps.sort(newestFirst);
      return { stamps, changed };
    };
  });
}

export interface MergeResult {
  added: number;
  updated: number;
  unchanged: number;
}

// Writes whole records as they are (ids and times kept), for undoing a
// deletion and restoring a backup: a record goes in when its id is new or its
// updatedAt is newer than the stored one. Records must be checked already.
export async function mergeEntries(records: readonly KnowledgeEntry[]): Promise<MergeResult> {
  const result: MergeResult = { added: 0, updated: 0, unchanged: 0 };
  if (records.length === 0) return result;
  await transact('readwrite', (store) => {
    for (const record of records) {
      const stored = store.get(record.id);
      stored.onsuccess = () => {
        const current = stored.result as KnowledgeEntry | undefined;
        if (current && !(record.updatedAt > Number(current.updatedAt))) {
          result.unchanged += 1;
          return;
        }
        store.put(record);
        if (current) result.updated += 1;
        else result.added += 1;
      };
    }
    return () => undefined;
  });
  if (result.added || result.updated) announceUpdate();
  return result;
}
