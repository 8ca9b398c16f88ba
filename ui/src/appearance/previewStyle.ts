import { PersistentState, type KeyValueStore } from '../state/persistentState';
import { LEGACY_WINDOW_STYLE_KEY, WINDOW_STYLE_KEY } from '../state/keys';
import { DEFAULT_WINDOW_STYLE, styleWithDefaults, type WindowStyle } from '../state/windowStyle';

// The preview window's starting style: the stored one (or the legacy key's)
// over the default, read once and never written back.
export function initialPreviewStyle(store: KeyValueStore): WindowStyle {
  const binding = new PersistentState<unknown>(
    store,
    WINDOW_STYLE_KEY,
    DEFAULT_WINDOW_STYLE,
    LEGACY_WINDOW_STYLE_KEY,
  );
  return styleWithDefaults(binding.initial());
}

// Each pushed style is merged into the current one; only an object carries
// style fields, anything else leaves the style as it is.
export function mergePreviewStyle(style: WindowStyle, payload: unknown): WindowStyle {
  if (typeof payload !== 'object' || payload === null || Array.isArray(payload)) return style;
  return { ...style, ...(payload as Partial<WindowStyle>) };
}
