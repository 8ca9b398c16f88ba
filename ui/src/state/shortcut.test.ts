import { describe, expect, test } from 'vitest';
import { keyComboFromEvent, mouseShortcut, shortcutLabel, type KeyPress } from './shortcut';

describe('shortcutLabel', () => {
  test.each([
    ['MouseMiddle', '鼠标中键'],
    ['MouseX1', '鼠标侧键 1'],
    ['MouseX2', '鼠标侧键 2'],
    ['', '未设置'],
    ['Ctrl+Alt+R', 'Ctrl + Alt + R'],
    ['Space', 'Space'],
    ['Shift+F8', 'Shift + F8'],
    ['Ctrl++', 'Ctrl +  + '],
  ])('%s -> %s', (shortcut, label) => {
    expect(shortcutLabel(shortcut)).toBe(label);
  });
});

const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  ...mods,
});

describe('keyComboFromEvent', () => {
  test.each<[string, KeyPress, string | null]>([
    ['Control alone', press('Control', { ctrlKey: true }), null],
    ['Alt while Ctrl held', press('Alt', { ctrlKey: true, altKey: true }), null],
    ['Shift alone', press('Shift', { shiftKey: true }), null],
    ['Meta alone', press('Meta', { metaKey: true }), null],
    ['Ctrl+Alt+r', press('r', { ctrlKey: true, altKey: true }), 'Ctrl+Alt+R'],
    [
      'modifier order is fixed',
      press('k', { metaKey: true, shiftKey: true, ctrlKey: true, altKey: true }),
      'Ctrl+Alt+Shift+Super+K',
    ],
    ['Shift and 1 gives the shifted character', press('!', { shiftKey: true }), 'Shift+!'],
    ['lone letter', press('q'), 'Q'],
    ['space bar', press(' '), 'Space'],
    ['function key', press('F8', { shiftKey: true }), 'Shift+F8'],
    ['arrow key', press('ArrowUp', { ctrlKey: true }), 'Ctrl+ArrowUp'],
    ['Enter', press('Enter'), 'Enter'],
    ['non-Latin character', press('ä', { altKey: true }), 'Alt+Ä'],
  ])('%s', (_name, event, combo) => {
    expect(keyComboFromEvent(event)).toBe(combo);
  });
});

describe('mouseShortcut', () => {
  test.each<[number, string | null]>([
    [0, null],
    [1, 'MouseMiddle'],
    [2, null],
    [3, 'MouseX1'],
    [4, 'MouseX2'],
  ])('button %s -> %s', (button, name) => {
    expect(mouseShortcut(button)).toBe(name);
  });
});
