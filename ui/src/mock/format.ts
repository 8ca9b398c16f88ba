// Small text and media helpers shared by the two mock pages.

const pad2 = (value: number) => String(value).padStart(2, '0');

/** Whole seconds as two-digit minutes and seconds ("07:05"); minutes go past 59. */
export function formatClock(totalSeconds: number): string {
  const seconds = Math.max(0, Math.floor(totalSeconds));
  return `${pad2(Math.floor(seconds / 60))}:${pad2(seconds % 60)}`;
}

/** The message a failure carries, or `fallback` when it carries none. */
export function messageOf(error: unknown, fallback: string): string {
  if (typeof error === 'string') return error || fallback;
  if (error && typeof error === 'object' && 'message' in error) {
    const { message } = error;
    if (typeof message === 'string' && message) return message;
  }
  return fallback;
}

/** The name of a browser failure ("NotAllowedError"...), or '' for anything else. */
export function errorName(error: unknown): string {
  if (error && typeof error === 'object' && 'name' in error) {
    const { name } = error;
    if (typeof name === 'string') return name;
  }
  return '';
}

/**
 * The first container type the recorder supports, or undefined to let the
 * browser pick its default.
 */
export function firstSupportedType(
  candidates: readonly string[],
  isSupported: ((type: string) => boolean) | undefined,
): string | undefined {
  if (!isSupported) return undefined;
  return candidates.find((type) => {
    try {
      return isSupported(type);
    } catch {
      return false;
    }
  });
}
