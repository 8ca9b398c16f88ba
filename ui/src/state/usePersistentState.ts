import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { PersistentState } from './persistentState';

type Update<T> = T | ((previous: T) => T);

// How the last write of the value went: `error` is the storage's failure (a full origin quota,
// for example), undefined after a write that succeeded; `write` stores the current value again now
// and returns its failure, for a button that promises the value is saved.
export interface StorageWrite {
  error: unknown;
  write: () => unknown;
}

// Binds a component value to a storage key: initial value from storage (or the
// legacy key), written after the first render and after every change, and
// replaced when another window writes the key.
export function usePersistentState<T>(
  key: string,
  defaultValue: T,
  legacyKey?: string,
): [T, (update: Update<T>) => void, StorageWrite] {
  const binding = useMemo(
    () => new PersistentState<T>(window.localStorage, key, defaultValue, legacyKey),
    // The default is a constant of the caller; re-binding on its identity would
    // re-read storage on every render.
    [key, legacyKey],
  );
  const [value, setValue] = useState<T>(() => binding.initial());
  const [error, setError] = useState<unknown>(undefined);
  const latest = useRef(value);
  latest.current = value;

  const write = useCallback(() => {
    const failure = binding.write(latest.current);
    setError(() => failure);
    return failure;
  }, [binding]);

  useEffect(() => {
    write();
  }, [write, value]);

  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.storageArea && event.storageArea !== window.localStorage) return;
      setValue((current) => binding.adopt(current, event.key, event.newValue));
    };
    window.addEventListener('storage', onStorage);
    return () => window.removeEventListener('storage', onStorage);
  }, [binding]);

  return [value, setValue, { error, write }];
}
