// The knowledge base in the page's IndexedDB. Every operation opens its own
// connection and closes it afterwards, so no window holds the database open
// between operations.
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

async function withStore<T>(
  mode: IDBTransactionMode,
  run: (store: IDBObjectStore) => IDBRequest<T>,
): Promise<T> {
  const db = await openDatabase();
  try {
    return await new Promise<T>((resolve, reject) => {
      const transaction = db.transaction(STORE_NAME, mode);
      const request = run(transaction.objectStore(STORE_NAME));
      // Settled on completion, so a write is durable before the caller goes on.
      transaction.oncomplete = () => resolve(request.result);
      transaction.onerror = () => reject(transaction.error ?? new Error('知识库写入失败。'));
      transaction.onabort = () => reject(transaction.error ?? new Error('知识库操作已取消。'));
    });
  } finally {
    db.close();
  }
}

function announceUpdate(): void {
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(KNOWLEDGE_UPDATED_EVENT));
}

export async function listEntries(): Promise<KnowledgeEntry[]> {
  const entries = await withStore(
    'readonly',
    (store) => store.getAll() as IDBRequest<KnowledgeEntry[]>,
  );
  return entries.sort((a, b) => b.updatedAt - a.updatedAt);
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
  await withStore('readwrite', (store) => store.put(entry));
  announceUpdate();
  return entry;
}

export async function deleteEntry(id: string): Promise<void> {
  await withStore('readwrite', (store) => store.delete(id));
  announceUpdate();
}
