import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { DRAG_HOLD_MS, WindowBar } from './WindowBar';

let root: HTMLElement;
let calls: [string, unknown][];

beforeEach(() => {
  vi.useFakeTimers();
  root = document.createElement('div');
  document.body.append(root);
  calls = [];
  window.vireo = {
    invoke: (command, args) => {
      calls.push([command, args]);
      return Promise.resolve(null);
    },
    listen: () => () => {},
  };
});

afterEach(async () => {
  // Unmounting inside act runs every pending effect and cleanup now, not
  // after the test environment is gone.
  await act(() => {
    render(null, root);
  });
  root.remove();
  delete window.vireo;
  vi.useRealTimers();
});

const pointer = (target: Element, type: string, button = 0) =>
  act(() => {
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, button }));
  });

async function mount(node: preact.ComponentChild) {
  await act(() => {
    render(node, root);
  });
  return root.querySelector('.window-bar')!;
}

describe('WindowBar', () => {
  test('holding the primary button for 180 ms starts the drag with the label', async () => {
    const bar = await mount(<WindowBar kind="exam" label="exam" />);
    expect(bar.getAttribute('title')).toBe('长按这一行可移动窗口');
    expect(bar.classList.contains('practice-bar')).toBe(true);
    await pointer(bar, 'pointerdown');
    await act(() => {
      vi.advanceTimersByTime(DRAG_HOLD_MS - 1);
    });
    expect(calls).toStrictEqual([]);
    await act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(calls).toStrictEqual([['start_window_drag', { label: 'exam' }]]);
  });

  test.each([
    ['released', (bar: Element) => pointer(bar, 'pointerup')],
    ['cancelled', (bar: Element) => pointer(bar, 'pointercancel')],
    ['left', (bar: Element) => pointer(bar, 'pointerleave')],
  ])('a press %s early never drags', async (_name, end) => {
    const bar = await mount(<WindowBar label="main" />);
    await pointer(bar, 'pointerdown');
    await act(() => {
      vi.advanceTimersByTime(100);
    });
    await end(bar);
    await act(() => {
      vi.advanceTimersByTime(500);
    });
    expect(calls).toStrictEqual([]);
  });

  test('presses on buttons and with other mouse buttons are not drags', async () => {
    const bar = await mount(<WindowBar label="main" />);
    await pointer(bar.querySelector('button')!, 'pointerdown');
    await pointer(bar, 'pointerdown', 2);
    await act(() => {
      vi.advanceTimersByTime(500);
    });
    expect(calls).toStrictEqual([]);
  });

  test('main window: minimise and close; practice window: close hides it', async () => {
    const bar = await mount(<WindowBar label="main" />);
    (bar.querySelector('[aria-label="最小化"]') as HTMLElement).click();
    (bar.querySelector('[aria-label="关闭"]') as HTMLElement).click();
    const practice = await mount(<WindowBar kind="interview" label="interview" />);
    expect(practice.querySelector('[aria-label="最小化"]')).toBeNull();
    (practice.querySelector('[aria-label="关闭"]') as HTMLElement).click();
    const onClose = vi.fn();
    const custom = await mount(<WindowBar kind="exam" label="exam" onClose={onClose} />);
    (custom.querySelector('[aria-label="关闭"]') as HTMLElement).click();
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(calls).toStrictEqual([
      ['minimize_main', {}],
      ['close_main', {}],
      ['hide_practice_window', { label: 'interview' }],
    ]);
  });
});
