import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { MockExamPage } from './MockExamPage';

// A capture track: live until stopped; `end()` is the user ending the share.
class FakeTrack extends EventTarget {
  readyState: 'live' | 'ended' = 'live';
  stop = vi.fn(() => {
    this.readyState = 'ended';
  });
  constructor(readonly kind: 'video' | 'audio') {
    super();
  }
  end() {
    this.readyState = 'ended';
    this.dispatchEvent(new Event('ended'));
  }
}

function fakeStream(...tracks: FakeTrack[]) {
  return {
    getTracks: () => tracks,
    getVideoTracks: () => tracks.filter((track) => track.kind === 'video'),
  };
}

let root: HTMLElement;

function setCapture(getDisplayMedia: (() => Promise<unknown>) | undefined) {
  Object.defineProperty(navigator, 'mediaDevices', {
    configurable: true,
    value: getDisplayMedia ? { getDisplayMedia } : {},
  });
}

beforeEach(() => {
  root = document.createElement('div');
  document.body.append(root);
  Object.defineProperty(window, 'isSecureContext', { configurable: true, value: true });
  vi.stubGlobal('MediaRecorder', class {});
});

afterEach(async () => {
  await act(() => {
    render(null, root);
  });
  root.remove();
  vi.unstubAllGlobals();
  Reflect.deleteProperty(navigator, 'mediaDevices');
  Reflect.deleteProperty(window, 'isSecureContext');
});

const $ = <T extends HTMLElement = HTMLElement>(selector: string) =>
  root.querySelector<T>(selector);
const buttonNamed = (name: string) =>
  [...root.querySelectorAll('button')].find((item) => item.textContent?.trim() === name);
const settle = () =>
  act(async () => {
    for (let i = 0; i < 3; i++) await new Promise((resolve) => setTimeout(resolve, 0));
  });

async function press(name: string) {
  const target = buttonNamed(name);
  if (!target) throw new Error(`no button ${name}`);
  await act(() => target.click());
  await settle();
}

// Opens the rules with the rules accepted and the record option ticked.
async function openRecordOption() {
  await act(() => {
    render(<MockExamPage />, root);
  });
  await press('下一步：阅读须知');
  await act(() => $<HTMLInputElement>('.accept-row input')!.click());
  await act(() => $<HTMLInputElement>('.record-option input')!.click());
}

const beginButton = () => buttonNamed('进入全屏并开始')!;

describe('granting a recording source', () => {
  const refused = (name: string) => () => Promise.reject(new DOMException('denied', name));

  test.each<[string, (() => Promise<unknown>) | undefined, boolean, string]>([
    [
      'refused by the user',
      refused('NotAllowedError'),
      true,
      '录屏授权被取消或浏览器策略不允许共享。请点击“授权录屏来源”并选择要录制的屏幕或窗口。',
    ],
    ['nothing to share', refused('NotFoundError'), true, '没有找到可录制的屏幕或窗口。'],
    [
      'a stream without video',
      () => Promise.resolve(fakeStream(new FakeTrack('audio'))),
      true,
      '没有选择有效的录屏画面。',
    ],
    [
      'no screen capture in the browser',
      undefined,
      true,
      '当前浏览器不支持屏幕录制，请使用最新版 Edge 或 Chrome。',
    ],
    [
      'no recorder in the browser',
      () => Promise.resolve(fakeStream(new FakeTrack('video'))),
      false,
      '当前浏览器不支持录屏编码，请使用最新版 Edge 或 Chrome。',
    ],
  ])('%s', async (_name, getDisplayMedia, hasRecorder, message) => {
    setCapture(getDisplayMedia);
    if (!hasRecorder) vi.stubGlobal('MediaRecorder', undefined);
    await openRecordOption();
    await press('授权录屏来源');
    expect($('.mock-error')?.textContent).toBe(message);
    expect(buttonNamed('授权录屏来源')?.disabled).toBe(false);
    expect($('.recording-preview')).toBeNull();
    expect(beginButton().disabled).toBe(true);
  });

  test('a refused picker gives back any track it did hand out', async () => {
    const audio = new FakeTrack('audio');
    setCapture(() => Promise.resolve(fakeStream(audio)));
    await openRecordOption();
    await press('授权录屏来源');
    expect(audio.stop).toHaveBeenCalled();
  });

  test('the user ending the share drops the source and says so', async () => {
    const video = new FakeTrack('video');
    setCapture(() => Promise.resolve(fakeStream(video)));
    await openRecordOption();
    await press('授权录屏来源');
    expect(buttonNamed('录屏来源已授权')?.disabled).toBe(true);
    expect($('.recording-preview')).not.toBeNull();
    expect(beginButton().disabled).toBe(false);

    await act(() => video.end());
    expect($('.mock-error')?.textContent).toBe(
      '录屏共享已停止；本次练习可以继续，但不会再生成录屏片段。',
    );
    expect(buttonNamed('授权录屏来源')?.disabled).toBe(false);
    expect($('.recording-preview')).toBeNull();
    expect(beginButton().disabled).toBe(true);
  });

  test('unticking the option stops the source without a message', async () => {
    const video = new FakeTrack('video');
    setCapture(() => Promise.resolve(fakeStream(video)));
    await openRecordOption();
    await press('授权录屏来源');
    await act(() => $<HTMLInputElement>('.record-option input')!.click());
    expect(video.stop).toHaveBeenCalled();
    expect($('.mock-error')).toBeNull();
    expect($('.record-permission-row')).toBeNull();
  });

  test('a share granted after the option was unticked is given back', async () => {
    const video = new FakeTrack('video');
    let answer: (stream: unknown) => void = () => {};
    setCapture(() => new Promise((resolve) => (answer = resolve)));
    await openRecordOption();
    await press('授权录屏来源');
    await act(() => $<HTMLInputElement>('.record-option input')!.click());
    answer(fakeStream(video));
    await settle();
    expect(video.stop).toHaveBeenCalled();
    await act(() => $<HTMLInputElement>('.record-option input')!.click());
    expect(buttonNamed('授权录屏来源')?.disabled).toBe(false);
  });
});

test.each<[string, boolean, () => Promise<void>, string]>([
  [
    'no full screen in the browser',
    false,
    () => Promise.resolve(),
    '当前浏览器不支持全屏，无法开始笔试。',
  ],
  [
    'the request is refused',
    true,
    () => Promise.reject(new TypeError('denied')),
    '浏览器没有授予全屏权限，无法开始笔试。',
  ],
  [
    'the request is ignored',
    true,
    () => Promise.resolve(),
    '浏览器没有授予全屏权限，无法开始笔试。',
  ],
])('%s: the page stays on the rules', async (_name, enabled, request, message) => {
  await act(() => {
    render(<MockExamPage />, root);
  });
  await press('下一步：阅读须知');
  await act(() => $<HTMLInputElement>('.accept-row input')!.click());
  Object.defineProperty(document, 'fullscreenEnabled', { configurable: true, value: enabled });
  document.documentElement.requestFullscreen = request;
  try {
    await press('进入全屏并开始');
    expect($('.notice-step')).not.toBeNull();
    expect($('.mock-error')?.textContent).toBe(message);
  } finally {
    Reflect.deleteProperty(document, 'fullscreenEnabled');
    Reflect.deleteProperty(document.documentElement, 'requestFullscreen');
  }
});
