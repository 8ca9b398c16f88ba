// Restore-shortcut texts: modifiers Ctrl, Alt, Shift, Super in that order and
// one key, joined by "+", or one of the mouse-button names.

export const MOUSE_SHORTCUT_LABELS: Record<string, string> = {
  MouseMiddle: '鼠标中键',
  MouseX1: '鼠标侧键 1',
  MouseX2: '鼠标侧键 2',
};

export function shortcutLabel(shortcut: string): string {
  if (shortcut === '') return '未设置';
  return MOUSE_SHORTCUT_LABELS[shortcut] ?? shortcut.split('+').join(' + ');
}

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

const MODIFIER_KEYS = new Set(['Control', 'Alt', 'Shift', 'Meta']);

// null while only a modifier is down: recording goes on until a real key.
export function keyComboFromEvent(event: KeyPress): string | null {
  if (MODIFIER_KEYS.has(event.key)) return null;
  const parts: string[] = [];
  if (event.ctrlKey) parts.push('Ctrl');
  if (event.altKey) parts.push('Alt');
  if (event.shiftKey) parts.push('Shift');
  if (event.metaKey) parts.push('Super');
  parts.push(keyName(event.key));
  return parts.join('+');
}

function keyName(key: string): string {
  if (key === ' ') return 'Space';
  // One character as the user sees it; code points, so an astral character
  // counts as one.
  if ([...key].length === 1) return key.toUpperCase();
  return key;
}

// MouseEvent.button: 1 middle, 3 back, 4 forward. Left and right are never
// taken, so an ordinary click cannot become the shortcut.
export function mouseShortcut(button: number): string | null {
  switch (button) {
    case 1:
      return 'MouseMiddle';
    case 3:
      return 'MouseX1';
    case 4:
      return 'MouseX2';
    default:
      return null;
  }
}
