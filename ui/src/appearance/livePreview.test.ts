import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { DEFAULT_WINDOW_STYLE, type WindowStyle } from '../state/windowStyle';
import { LivePreview, RESIZE_DELAY_MS, type PreviewCommands } from './livePreview';

const FRAME_MS = 16;

interface Deferred {
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

// Records every backend call by name; show() answers when the test says so.
function fakeCommands() {
  const calls: [string, ...unknown[]][] = [];
  const shows: Deferred[] = [];
  const commands: PreviewCommands = {
    show: (...args) => {
      calls.push(['show', ...args]);
      return new Promise((resolve, reject) => shows.push({ resolve, reject }));
    },
    update: (style) => {
      calls.push(['update', style]);
      return Promise.resolve(null);
    },
    resize: (...args) => {
      calls.push(['resize', ...args]);
      // The backend refuses sizes out of range; the editor does not care.
      return Promise.reject(new Error('预览窗口尺寸超出允许范围。'));
    },
    close: () => {
      calls.push(['close']);
      return Promise.resolve(null);
    },
  };
  const named = (name: string) => calls.filter(([call]) => call === name);
  return { commands, calls, shows, named };
}

const style = (patch: Partial<WindowStyle> = {}): WindowStyle => ({
  ...DEFAULT_WINDOW_STYLE,
  ...patch,
});

const advance = (ms: number) => vi.advanceTimersByTimeAsync(ms);

let backend: ReturnType<typeof fakeCommands>;
let statuses: string[];

function openPreview(initial = style()) {
  const preview = new LivePreview(initial, backend.commands, (text) => statuses.push(text));
  preview.open();
  return preview;
}

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'],
  });
  backend = fakeCommands();
  statuses = [];
});

afterEach(() => {
  vi.useRealTimers();
});

describe('opening', () => {
  test('shows the window with the style, then sends the style and its size once', async () => {
    openPreview(style({ width: 300, height: 420, captureProtection: false }));
    expect(backend.calls).toStrictEqual([['show', 300, 420, false]]);
    expect(statuses).toStrictEqual(['正在打开实时预览…']);

    await advance(FRAME_MS);
    expect(backend.named('update')).toStrictEqual([
      ['update', style({ width: 300, height: 420, captureProtection: false })],
    ]);
    expect(backend.named('resize')).toStrictEqual([]);
    await advance(RESIZE_DELAY_MS);
    expect(backend.named('resize')).toStrictEqual([['resize', 300, 420]]);

    backend.shows[0].resolve({ enabled: false });
    await advance(0);
    expect(statuses.at(-1)).toBe('右侧已打开真实的笔试悬浮窗口');
  });

  test('a refused opening is shown with the backend text', async () => {
    openPreview(style({ width: 1000 }));
    backend.shows[0].reject('预览窗口尺寸超出允许范围。');
    await advance(0);
    expect(statuses).toStrictEqual([
      '正在打开实时预览…',
      '预览打开失败：预览窗口尺寸超出允许范围。',
    ]);
  });
});

describe('changes', () => {
  test('dragging a slider sends at most one update per display frame, the newest style', async () => {
    const preview = openPreview();
    await advance(FRAME_MS);
    backend.calls.length = 0;

    for (let opacity = 90; opacity > 80; opacity--) preview.change(style({ opacity }));
    await advance(FRAME_MS);
    expect(backend.named('update')).toStrictEqual([['update', style({ opacity: 81 })]]);

    // One change per frame for five frames: five updates, in order.
    for (let frame = 0; frame < 5; frame++) {
      preview.change(style({ opacity: 50 + frame }));
      preview.change(style({ opacity: 60 + frame }));
      await advance(FRAME_MS);
    }
    expect(backend.named('update').map(([, sent]) => (sent as WindowStyle).opacity)).toStrictEqual([
      81, 60, 61, 62, 63, 64,
    ]);
  });

  test('a theme change sends an update but no resize', async () => {
    const preview = openPreview();
    await advance(200);
    backend.calls.length = 0;
    preview.change(style({ theme: 'dark' }));
    await advance(200);
    expect(backend.calls).toStrictEqual([['update', style({ theme: 'dark' })]]);
  });

  test('an unchanged style sends nothing', async () => {
    const preview = openPreview();
    await advance(200);
    backend.calls.length = 0;
    preview.change(style());
    await advance(200);
    expect(backend.calls).toStrictEqual([]);
  });

  test('the resize waits 80 ms after the last size change', async () => {
    const preview = openPreview();
    await advance(200);
    backend.calls.length = 0;

    preview.change(style({ width: 400 }));
    await advance(50);
    preview.change(style({ width: 410 }));
    await advance(50);
    preview.change(style({ width: 410, height: 500 }));
    await advance(RESIZE_DELAY_MS - 1);
    expect(backend.named('resize')).toStrictEqual([]);
    await advance(1);
    expect(backend.named('resize')).toStrictEqual([['resize', 410, 500]]);
    // Each change still reached the window at its own frame.
    expect(backend.named('update')).toHaveLength(3);
  });

  test('sizes are sent as numbers whatever the stored type', async () => {
    const preview = openPreview();
    await advance(200);
    backend.calls.length = 0;
    preview.change({ ...style(), width: '360' as unknown as number });
    await advance(RESIZE_DELAY_MS);
    expect(backend.named('resize')).toStrictEqual([['resize', 360, 350]]);
  });
});

describe('leaving', () => {
  test('within 80 ms of a size change: closes, and nothing is sent afterwards', async () => {
    const preview = openPreview();
    backend.shows[0].resolve(null);
    await advance(200);
    backend.calls.length = 0;

    preview.change(style({ width: 500, theme: 'dark' }));
    await advance(RESIZE_DELAY_MS / 2);
    preview.change(style({ width: 520, theme: 'dark' }));
    preview.leave();
    preview.change(style({ width: 540 }));
    preview.leave();
    await advance(1000);
    expect(backend.calls).toStrictEqual([
      ['update', style({ width: 500, theme: 'dark' })],
      ['close'],
    ]);
  });

  test('before the window was shown: no status, and the late window is closed', async () => {
    const preview = openPreview();
    preview.leave();
    await advance(1000);
    expect(backend.calls).toStrictEqual([['show', 350, 350, true], ['close']]);

    backend.shows[0].resolve(null);
    await advance(0);
    expect(backend.calls.at(-1)).toStrictEqual(['close']);
    expect(backend.named('close')).toHaveLength(2);
    expect(statuses).toStrictEqual(['正在打开实时预览…']);
  });

  test('a late window of an earlier visit is left to the newer visit', async () => {
    const first = openPreview();
    first.leave();
    openPreview();
    backend.shows[0].resolve(null);
    backend.shows[1].reject('无法创建exam窗口：x');
    await advance(0);
    expect(backend.named('close')).toHaveLength(1);
    expect(statuses).toStrictEqual([
      '正在打开实时预览…',
      '正在打开实时预览…',
      '预览打开失败：无法创建exam窗口：x',
    ]);
  });
});
