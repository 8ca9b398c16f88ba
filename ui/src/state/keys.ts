// Page-storage keys shared by every window (all windows load the same origin).
// The JSON keys go through PersistentState; the plain-text flags are read and
// written directly.
export const API_CONFIG_KEY = 'vireo.api.config';
export const WINDOW_STYLE_KEY = 'vireo.window.style';
export const HISTORY_KEY = 'vireo.history';
export const RESTORE_SHORTCUT_KEY = 'vireo.restore.shortcut';
export const ONBOARDING_COMPLETED_KEY = 'vireo.onboarding.completed.v1';
export const CAPTURE_PROTECTION_DEFAULT_ON_KEY = 'vireo.capture-protection.default-on.v1';
export const UPDATE_DISMISSED_VERSION_KEY = 'vireo.update.dismissedVersion';
export const PRACTICE_OPTIONS_KEY = 'vireo.practice.options';

// Written by earlier releases under another product word; read, never written.
export const LEGACY_API_CONFIG_KEY = 'ostra.api.config';
export const LEGACY_WINDOW_STYLE_KEY = 'ostra.overlay.style';
export const LEGACY_HISTORY_KEY = 'ostra.history';

// Fired on the page's own window when a knowledge entry was saved or deleted.
export const KNOWLEDGE_UPDATED_EVENT = 'vireo-knowledge-updated';

export const DEFAULT_RESTORE_SHORTCUT = 'Ctrl+Alt+R';

// Plain-text flags; storage that refuses access (private mode, quota) reads as
// absent and drops the write rather than breaking the page.
export function readFlag(storage: Storage, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

export function writeFlag(storage: Storage, key: string, value: string): void {
  try {
    storage.setItem(key, value);
  } catch {
    // Nothing to show it in; the flag is asked again next start.
  }
}
