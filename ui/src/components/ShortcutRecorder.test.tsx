import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { ShortcutRecorder } from './ShortcutRecorder';

let root: HTMLElement;
let outside: HTMLElement;
const onRecord = vi.fn();

beforeEach(async () => {
  root = document.createElement('div');
  outside = document.createElement('p');
  document.body.append(root, outside);
  onRecord.mockReset();
  await act(() => {
    render(<ShortcutRecorder value="Ctrl+Alt+R" onRecord={onRecord} />, root);
  });
});

afterEach(async () => {
  await act(() => {
    render(null, root);
  });
  root.remove();
  outside.remove();
});

const recorder = () => root.querySelector<HTMLButtonElement>('.shortcut-recorder')!;
const startRecording = () =>
  act(() => {
    recorder().click();
  });
const press = (key: string, init: KeyboardEventInit = {}) =>
  act(() => {
    window.dispatchEvent(new KeyboardEvent('keydown', { key, cancelable: true, ...init }));
  });
const mouseDown = (target: EventTarget, button: number) =>
  act(() => {
    target.dispatchEvent(new MouseEvent('mousedown', { button, bubbles: true, cancelable: true }));
  });

test.each<[string, () => Promise<void>]>([
  ['the window loses the focus', () => act(() => void window.dispatchEvent(new Event('blur')))],
  ['the user clicks elsewhere', () => mouseDown(outside, 0)],
  ['the user right-clicks elsewhere', () => mouseDown(outside, 2)],
])('recording stops when %s, and later keys are nobody’s shortcut', async (_, leave) => {
  await startRecording();
  expect(recorder().classList.contains('recording')).toBe(true);
  await leave();
  expect(recorder().classList.contains('recording')).toBe(false);
  await press('a', { ctrlKey: true });
  expect(onRecord).not.toHaveBeenCalled();
});

test('a click on the recorder itself keeps recording; a side button is still taken', async () => {
  await startRecording();
  await mouseDown(recorder(), 0);
  expect(recorder().classList.contains('recording')).toBe(true);
  await mouseDown(outside, 3);
  expect(onRecord).toHaveBeenCalledWith('MouseX1');
});

test('a combination typed while recording is taken', async () => {
  await startRecording();
  await press('Control', { ctrlKey: true });
  await press('k', { ctrlKey: true, shiftKey: true });
  expect(onRecord).toHaveBeenCalledWith('Ctrl+Shift+K');
});
