// A JSON value bound to one page-storage key. DOM-free: it only needs
// something shaped like localStorage, so the rules are testable on their own;
// usePersistentState wires it to a component and to storage notifications.

export type KeyValueStore = Pick<Storage, 'getItem' | 'setItem'>;

export class PersistentState<T> {
  constructor(
    readonly store: KeyValueStore,
    readonly key: string,
    readonly defaultValue: T,
    readonly legacyKey?: string,
  ) {}

  // The key's value, else the legacy key's; the default when neither holds
  // valid JSON. The legacy key is only ever read.
  initial(): T {
    let text = this.read(this.key);
    if (text === null && this.legacyKey) text = this.read(this.legacyKey);
    if (text === null) return this.defaultValue;
    const parsed = parse(text);
    return parsed.ok ? (parsed.value as T) : this.defaultValue;
  }

  // Returns the failure so callers with a status line can show it.
  write(value: T): unknown {
    try {
      this.store.setItem(this.key, JSON.stringify(value));
      return undefined;
    } catch (error) {
      return error;
    }
  }

  // What a storage notification from another window does to the current
  // value. Equal JSON keeps the current object so that no write follows, which
  // is what stops two windows from echoing a value back and forth.
  adopt(current: T, key: string | null, newText: string | null): T {
    if (key !== this.key || newText === null) return current;
    if (JSON.stringify(current) === newText) return current;
    const parsed = parse(newText);
    return parsed.ok ? (parsed.value as T) : current;
  }

  private read(key: string): string | null {
    try {
      return this.store.getItem(key);
    } catch {
      return null;
    }
  }
}

function parse(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) as unknown };
  } catch {
    return { ok: false };
  }
}
