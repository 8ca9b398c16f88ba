import { useEffect, useMemo, useState } from 'preact/hooks';
import { PersistentState } from './persistentState';

type Update<T> = T | ((previous: T) => T);

// Binds a component value to a storage key: initial value from storage (or the
// legacy key), written after the first render and after every change, and
// replaced when another window writes the key.
export function usePersistentState<T>(
  key: string,
  defaultValue: T,
  legacyKey?: string,
): [T, (update: Update<T>) => void] {
  const binding = useMemo(
    () => new PersistentState<T>(window.localStorage, key, defaultValue, legacyKey),
    // The default is a constant of the caller; re-binding on its identity would
    // re-read storage on every render.
    [key, legacyKey],
  );
  const [value, setValue] = useState<T>(() => binding.initial());

  useEffect(() => {
    binding.write(value);
  }, [binding, value]);

  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.storageArea && event.storageArea !== window.localStorage) return;
      setValue((current) => binding.adopt(current, event.key, event.newValue));
    };
    window.addEventListener('storage', onStorage);
    return () => window.removeEventListener('storage', onStorage);
  }, [binding]);

  return [value, setValue];
}
