import { describe, expect, test } from 'vitest';
import { PersistentState, type KeyValueStore } from './persistentState';

class MemoryStore implements KeyValueStore {
  readonly items = new Map<string, string>();
  writes: [string, string][] = [];
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.writes.push([key, value]);
    this.items.set(key, value);
  }
}

const fallback = { n: 0 };

describe('PersistentState.initial', () => {
  test.each<[string, Record<string, string>, unknown]>([
    ['nothing stored', {}, fallback],
    ['own key', { k: '{"n":1}' }, { n: 1 }],
    ['legacy key when own key is absent', { old: '{"n":2}' }, { n: 2 }],
    ['own key wins over legacy', { k: '{"n":1}', old: '{"n":2}' }, { n: 1 }],
    ['invalid JSON gives the default', { k: '{oops' }, fallback],
    ['invalid own key does not fall back to legacy', { k: '{oops', old: '{"n":2}' }, fallback],
    ['a JSON string', { k: '"Ctrl+K"' }, 'Ctrl+K'],
  ])('%s', (_name, items, expected) => {
    const store = new MemoryStore();
    for (const [key, value] of Object.entries(items)) store.items.set(key, value);
    expect(new PersistentState(store, 'k', fallback, 'old').initial()).toStrictEqual(expected);
  });

  test('a store that throws on read gives the default', () => {
    const store: KeyValueStore = {
      getItem: () => {
        throw new DOMException('denied', 'SecurityError');
      },
      setItem: () => {},
    };
    expect(new PersistentState(store, 'k', fallback).initial()).toBe(fallback);
  });
});

describe('PersistentState.write', () => {
  test('writes JSON under the key only, never the legacy key', () => {
    const store = new MemoryStore();
    store.items.set('old', '{"n":2}');
    const state = new PersistentState(store, 'k', fallback, 'old');
    state.write(state.initial());
    expect(store.writes).toStrictEqual([['k', '{"n":2}']]);
    expect(store.items.get('old')).toBe('{"n":2}');
  });

  test('returns the storage failure instead of throwing', () => {
    const quota = new DOMException('full', 'QuotaExceededError');
    const store: KeyValueStore = {
      getItem: () => null,
      setItem: () => {
        throw quota;
      },
    };
    expect(new PersistentState(store, 'k', fallback).write({ n: 1 })).toBe(quota);
  });
});

describe('PersistentState.adopt', () => {
  const state = new PersistentState(new MemoryStore(), 'k', fallback);
  const current = { n: 1 };

  test.each<[string, string | null, string | null, unknown]>([
    ['another key is ignored', 'other', '{"n":5}', current],
    ['a removed key is ignored', 'k', null, current],
    ['a cleared store (null key) is ignored', null, null, current],
    ['invalid JSON is ignored', 'k', '{bad', current],
    ['a new value is taken', 'k', '{"n":5}', { n: 5 }],
  ])('%s', (_name, key, text, expected) => {
    expect(state.adopt(current, key, text)).toStrictEqual(expected);
  });

  test('equal JSON keeps the very same object, so nothing is written back', () => {
    expect(state.adopt(current, 'k', '{"n":1}')).toBe(current);
  });
});
