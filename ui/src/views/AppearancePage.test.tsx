import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { RESIZE_DELAY_MS } from '../appearance/livePreview';
import { DEFAULT_WINDOW_STYLE } from '../state/windowStyle';
import {
  click,
  deferred,
  installShell,
  mount,
  mountPoint,
  pageLoaded,
  rejectWith,
  settle,
  typeInto,
  unmount,
  type Answer,
  type FakeShell,
} from '../testing/fakeShell';
import { AppearancePreviewPage } from './AppearancePreviewPage';
import { MainWindow } from './MainWindow';

const FRAME_MS = 16;
const PREVIEW_COMMANDS = [
  'show_appearance_preview',
  'update_appearance_preview',
  'resize_appearance_preview',
  'close_appearance_preview',
];

let root: HTMLElement;
const $ = <T extends HTMLElement = HTMLElement>(selector: string) =>
  root.querySelector<T>(selector);
const $$ = (selector: string) => [...root.querySelectorAll<HTMLElement>(selector)];
const text = (selector: string) => $(selector)?.textContent ?? null;
// Pages other than home load their code on the first visit: a visit waits for it.
const rail = async (label: string) => {
  await click($$('.rail-button').find((b) => b.textContent === label)!);
  await pageLoaded(root);
};
const stored = () => JSON.parse(localStorage.getItem('vireo.window.style') ?? 'null') as unknown;
const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
const previewCalls = (shell: FakeShell) =>
  shell.calls.filter(([name]) => PREVIEW_COMMANDS.includes(name));
const fieldInput = (label: string) =>
  $$('label')
    .find((node) => node.querySelector('.field-label')?.textContent === label)!
    .querySelector('input')!;

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'],
  });
  root = mountPoint();
  localStorage.setItem('vireo.onboarding.completed.v1', '1');
  localStorage.setItem('vireo.capture-protection.default-on.v1', '1');
});

afterEach(async () => {
  await unmount(root);
  localStorage.clear();
  delete window.vireo;
  vi.useRealTimers();
});

async function openEditor(answers: Record<string, Answer> = {}, style?: object) {
  if (style) localStorage.setItem('vireo.window.style', JSON.stringify(style));
  const shell = installShell(answers);
  await mount(root, <MainWindow />);
  await rail('窗口外观');
  return shell;
}

describe('live preview in the desktop shell', () => {
  test('entering opens the window, sends the style at the next frame and the size after 80 ms', async () => {
    const shown = deferred();
    const shell = await openEditor({ show_appearance_preview: () => shown.promise });
    expect(previewCalls(shell)).toStrictEqual([
      ['show_appearance_preview', { width: 350, height: 350, captureProtection: true }],
    ]);
    expect(text('.live-preview-card')).toContain('正在打开实时预览…');
    expect(text('.live-preview-card h2')).toBe('真实窗口实时预览');

    await advance(FRAME_MS);
    expect(previewCalls(shell).at(-1)).toStrictEqual([
      'update_appearance_preview',
      { style: { ...DEFAULT_WINDOW_STYLE } },
    ]);
    await advance(RESIZE_DELAY_MS);
    expect(previewCalls(shell).at(-1)).toStrictEqual([
      'resize_appearance_preview',
      { width: 350, height: 350 },
    ]);

    shown.resolve(null);
    await settle();
    expect(text('.live-preview-status')).toBe('右侧已打开真实的笔试悬浮窗口');
  });

  test('a refused opening is shown and the editor keeps storing', async () => {
    await openEditor(
      { show_appearance_preview: () => rejectWith('预览窗口尺寸超出允许范围。') },
      { ...DEFAULT_WINDOW_STYLE, width: 1000 },
    );
    expect(text('.live-preview-status')).toBe('预览打开失败：预览窗口尺寸超出允许范围。');
    await click($$('.segmented button')[1]);
    expect(stored()).toMatchObject({ theme: 'dark', width: 1000 });
  });

  test('a slider drag is stored at once and sent once per frame; leaving closes and stops sending', async () => {
    const shell = await openEditor();
    await advance(200);
    const before = previewCalls(shell).length;
    const slider = $$('.range-field input')[0] as HTMLInputElement;
    for (const value of ['90', '80', '70', '60']) await typeInto(slider, value);
    expect(stored()).toMatchObject({ opacity: 60 });
    expect(text('.range-field strong')).toBe('60%');
    await advance(FRAME_MS);
    expect(previewCalls(shell).slice(before)).toStrictEqual([
      ['update_appearance_preview', { style: { ...DEFAULT_WINDOW_STYLE, opacity: 60 } }],
    ]);

    // A size change, then leaving within the 80 ms: closed, no resize.
    await typeInto(fieldInput('宽度'), '400');
    await advance(FRAME_MS);
    await rail('工作台');
    const afterLeaving = previewCalls(shell).length;
    expect(previewCalls(shell).at(-1)).toStrictEqual(['close_appearance_preview', {}]);
    await advance(1000);
    expect(previewCalls(shell)).toHaveLength(afterLeaving);
    expect(
      previewCalls(shell).some(
        ([name, args]) => name === 'resize_appearance_preview' && args.width === 400,
      ),
    ).toBe(false);
  });

  test('size fields store the number typed, without clamping; an empty field stores 0', async () => {
    const shell = await openEditor();
    await advance(200);
    const width = fieldInput('宽度');
    expect([width.min, width.max]).toStrictEqual(['220', '720']);
    await typeInto(width, '1000');
    expect(stored()).toMatchObject({ width: 1000 });
    await advance(RESIZE_DELAY_MS);
    expect(previewCalls(shell).at(-1)).toStrictEqual([
      'resize_appearance_preview',
      { width: 1000, height: 350 },
    ]);
    await typeInto(width, '');
    expect(stored()).toMatchObject({ width: 0 });
    expect(width.value).toBe('');
  });

  test('the theme switch marks the current theme and sends no resize', async () => {
    const shell = await openEditor();
    await advance(200);
    const before = previewCalls(shell).length;
    const [light, dark] = $$('.segmented button');
    expect([light.textContent, dark.textContent]).toStrictEqual(['雾白', '深海']);
    expect(light.className).toBe('active');
    await click(dark);
    expect(dark.className).toBe('active');
    await advance(200);
    expect(
      previewCalls(shell)
        .slice(before)
        .map(([name]) => name),
    ).toStrictEqual(['update_appearance_preview']);
  });
});

describe('capture-protection switch', () => {
  const status = (supported: boolean, message: string) => ({
    enabled: false,
    supported,
    mode: supported ? 'none' : 'unavailable',
    message,
  });

  test('stores at once, waits for "main", then tells "exam" and shows the main status', async () => {
    const main = deferred();
    const shell = await openEditor({
      set_capture_protection: (args) =>
        args.label === 'main' ? main.promise : rejectWith('找不到exam窗口。'),
    });
    const box = $<HTMLInputElement>('.capture-setting input')!;
    expect(box.checked).toBe(true);
    const before = shell.calls.length;

    await click(box);
    expect(stored()).toMatchObject({ captureProtection: false });
    expect(box.disabled).toBe(true);
    expect($('.capture-status')?.className).toBe('capture-status pending');
    expect(text('.capture-status')).toBe('正在应用到本应用窗口…');

    main.resolve(status(true, '已关闭窗口隐私保护，窗口保持正常共享。'));
    await settle();
    const protection = shell.calls
      .slice(before)
      .filter(([name]) => name === 'set_capture_protection')
      .map(([, args]) => args);
    expect(protection.slice(0, 1)).toStrictEqual([{ label: 'main', enabled: false }]);
    expect(protection).toContainEqual({ label: 'exam', enabled: false });
    expect(box.disabled).toBe(false);
    expect($('.capture-status')?.className).toBe('capture-status ok');
    expect(text('.capture-status')).toBe('已关闭窗口隐私保护，窗口保持正常共享。');
  });

  test('a refused "main" call shows its text as a warning; the stored flag keeps the new value', async () => {
    await openEditor({ set_capture_protection: () => rejectWith('找不到主窗口。') });
    const box = $<HTMLInputElement>('.capture-setting input')!;
    await click(box);
    expect($('.capture-status')?.className).toBe('capture-status warn');
    expect(text('.capture-status')).toBe('找不到主窗口。');
    expect(stored()).toMatchObject({ captureProtection: false });
    expect(box.checked).toBe(false);
  });
});

describe('in an ordinary browser', () => {
  test('shows the in-page frame at the stored size, follows edits and sends nothing', async () => {
    localStorage.setItem(
      'vireo.window.style',
      JSON.stringify({ ...DEFAULT_WINDOW_STYLE, width: 300, height: 240 }),
    );
    await mount(root, <MainWindow />);
    await rail('窗口外观');
    expect(window.vireo).toBeUndefined();
    expect(text('.window-preview h2')).toBe('笔试窗口预览');
    const frame = $('.window-preview-stage .window-preview-frame')!;
    expect([frame.style.width, frame.style.height]).toStrictEqual(['300px', '240px']);
    expect($('.window-preview-frame .practice-shell.exam.embedded.compact')).not.toBeNull();
    expect($('.window-preview-frame .window-bar')).toBeNull();

    await click($$('.segmented button')[1]);
    await typeInto(fieldInput('高度'), '500');
    expect($('.window-preview-frame .practice-shell.dark')).not.toBeNull();
    expect(frame.style.height).toBe('500px');
    expect($('.live-preview-card')).toBeNull();
  });
});

describe('appearance preview page', () => {
  test('starts from the stored (legacy) style, merges each pushed style, writes nothing', async () => {
    localStorage.setItem('ostra.overlay.style', JSON.stringify({ theme: 'dark', width: 300 }));
    const shell = installShell();
    await mount(root, <AppearancePreviewPage />);
    const shellClass = () => $('.practice-shell')!.className;
    expect(shellClass()).toContain('appearance-preview');
    expect(shellClass()).toContain('dark');
    expect(text('.practice-footer')).toBe('真实笔试窗实时预览调整后自动保存');
    expect(text('.answer-content')).toBe(
      '这是正式笔试悬浮窗的实时外观效果。调整主题、透明度、字号或尺寸后会立即同步。',
    );

    await act(() => shell.emit('appearance-preview-update', { theme: 'light', fontScale: 120 }));
    expect(shellClass()).not.toContain('dark');
    expect($('.practice-shell')!.style.getPropertyValue('--font-scale')).toBe('1.2');
    // Payloads that are not a style leave it alone.
    await act(() => shell.emit('appearance-preview-update', null));
    await act(() => shell.emit('appearance-preview-update', 7));
    expect($('.practice-shell')!.style.getPropertyValue('--font-scale')).toBe('1.2');

    // Another window writing the key does not restyle the preview.
    await act(() => {
      window.dispatchEvent(
        new StorageEvent('storage', {
          key: 'vireo.window.style',
          newValue: JSON.stringify({ theme: 'dark' }),
        }),
      );
    });
    expect(shellClass()).not.toContain('dark');
    expect(localStorage.getItem('vireo.window.style')).toBeNull();

    await click($('.practice-bar [aria-label="关闭"]')!);
    expect(shell.names()).toStrictEqual(['close_appearance_preview']);
  });
});
