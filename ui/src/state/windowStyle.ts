// The practice windows' look, stored under one key and edited on the
// appearance page.
export interface WindowStyle {
  theme: 'light' | 'dark';
  opacity: number;
  fontScale: number;
  width: number;
  height: number;
  captureProtection: boolean;
}

export const DEFAULT_WINDOW_STYLE: Readonly<WindowStyle> = Object.freeze({
  theme: 'light',
  opacity: 94,
  fontScale: 100,
  width: 350,
  height: 350,
  captureProtection: true,
});

// Stored styles may miss fields (older releases) or carry text from a number
// field; readers take the default for what is missing.
export function styleWithDefaults(stored: unknown): WindowStyle {
  const source =
    typeof stored === 'object' && stored !== null && !Array.isArray(stored) ? stored : {};
  return { ...DEFAULT_WINDOW_STYLE, ...(source as Partial<WindowStyle>) };
}

// Arguments of show_exam_window / show_interview_window.
export function launchArgs(style: WindowStyle): [boolean, number, number] {
  return [Boolean(style.captureProtection), Number(style.width), Number(style.height)];
}

// Opacity as the practice window applies it: 10..100 percent; anything that is
// not a number, or 0, counts as the default.
export function practiceOpacity(style: Pick<WindowStyle, 'opacity'>): number {
  const value = Number(style.opacity);
  if (!Number.isFinite(value) || value === 0) return DEFAULT_WINDOW_STYLE.opacity / 100;
  return Math.min(100, Math.max(10, value)) / 100;
}

// Layout classes decided by the stored size (the window's real size applies
// the same thresholds through media queries).
export function sizeClasses(style: Pick<WindowStyle, 'width' | 'height'>): string[] {
  const width = Number(style.width);
  const height = Number(style.height);
  const classes: string[] = [];
  if (width <= 380) classes.push('narrow-actions');
  if (width <= 320 || height <= 300) classes.push('compact');
  if (width <= 260 || height <= 220) classes.push('ultra-compact');
  return classes;
}
