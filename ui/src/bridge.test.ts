import { afterEach, beforeEach, describe, expect, test, vi, type MockInstance } from 'vitest';
import * as bridge from './bridge';
import type { ApiConfig, VireoShell } from './bridge';

const config: ApiConfig = {
  provider: 'openai',
  endpoint: 'https://api.test/v1',
  model: 'chat-model',
  visionModel: 'vision-model',
  sttModel: 'stt-model',
  lowLatency: true,
  systemPrompt: 'be brief',
};

function installShell() {
  const unsubscribe = vi.fn();
  const shell = {
    invoke: vi.fn<VireoShell['invoke']>(),
    listen: vi.fn<VireoShell['listen']>(() => unsubscribe),
  };
  window.vireo = shell;
  return { shell, unsubscribe };
}

afterEach(() => {
  delete window.vireo;
});

describe('isDesktop', () => {
  test.each<[string, unknown, boolean]>([
    ['no shell', undefined, false],
    ['empty object', {}, false],
    ['invoke that is not a function', { invoke: 'x', listen: () => () => {} }, false],
    ['full shell', { invoke: () => Promise.resolve(), listen: () => () => {} }, true],
  ])('%s -> %s', (_name, value, expected) => {
    (window as { vireo?: unknown }).vireo = value;
    expect(bridge.isDesktop()).toBe(expected);
  });
});

describe('desktop commands', () => {
  // [command, call, argument object the backend must receive]
  const cases: [string, () => Promise<unknown>, Record<string, unknown>][] = [
    ['save_api_key', () => bridge.saveApiKey('sk-1'), { apiKey: 'sk-1' }],
    ['api_key_present', () => bridge.apiKeyPresent(), {}],
    ['test_api', () => bridge.testApi(config), { config }],
    ['list_models', () => bridge.listModels(config), { config }],
    ['chat_stream', () => bridge.chatStream(config, 'why?'), { config, question: 'why?' }],
    [
      'capture_and_stream',
      () => bridge.captureAndStream(config, 'solve'),
      { config, prompt: 'solve' },
    ],
    [
      'transcribe_audio',
      () => bridge.transcribeAudio(config, 'UklGRg=='),
      { config, wavBase64: 'UklGRg==' },
    ],
    [
      'chat_stream',
      () => bridge.chatStream(config, '第二问呢？', [{ question: '截图内容', answer: '选 B' }]),
      { config, question: '第二问呢？', history: [{ question: '截图内容', answer: '选 B' }] },
    ],
    [
      'capture_and_stream',
      () => bridge.captureAndStream(config, '', [{ question: 'q', answer: 'a', reply: '我觉得' }]),
      { config, prompt: '', history: [{ question: 'q', answer: 'a', reply: '我觉得' }] },
    ],
    [
      'transcribe_audio',
      () => bridge.transcribeAudio(config, 'AA==', { language: 'zh', prompt: '王小明' }),
      { config, wavBase64: 'AA==', language: 'zh', prompt: '王小明' },
    ],
    [
      'transcribe_audio',
      () => bridge.transcribeAudio(config, 'AA==', { language: '', prompt: '' }),
      { config, wavBase64: 'AA==' },
    ],
    [
      'transcribe_audio',
      () => bridge.transcribeAudio(config, 'AA==', {}, 'early-3'),
      { config, wavBase64: 'AA==', requestId: 'early-3' },
    ],
    ['cancel_ai_requests', () => bridge.cancelAiRequests(), {}],
    ['cancel_ai_request', () => bridge.cancelAiRequest('early-3'), { requestId: 'early-3' }],
    ['warm_service_connections', () => bridge.warmServiceConnections(config), { config }],
    ['start_system_audio_capture', () => bridge.startSystemAudioCapture(), {}],
    [
      'start_system_audio_capture',
      () => bridge.startSystemAudioCapture(true),
      { microphone: true },
    ],
    ['stop_system_audio_capture', () => bridge.stopSystemAudioCapture(), {}],
    [
      'show_exam_window',
      () => bridge.showExamWindow(false, 420, 300),
      { captureProtection: false, width: 420, height: 300 },
    ],
    [
      'show_interview_window',
      () => bridge.showInterviewWindow(false, 500, 640),
      { captureProtection: false, width: 500, height: 640 },
    ],
    ['hide_practice_window', () => bridge.hidePracticeWindow('exam'), { label: 'exam' }],
    [
      'set_restore_shortcut',
      () => bridge.setRestoreShortcut('Ctrl+Shift+V'),
      { shortcut: 'Ctrl+Shift+V' },
    ],
    [
      'resize_practice_window',
      () => bridge.resizePracticeWindow('interview', 360, 480),
      { label: 'interview', width: 360, height: 480 },
    ],
    [
      'show_appearance_preview',
      () => bridge.showAppearancePreview(400, 300, false),
      { width: 400, height: 300, captureProtection: false },
    ],
    [
      'update_appearance_preview',
      () => bridge.updateAppearancePreview({ opacity: 0.8 }),
      { style: { opacity: 0.8 } },
    ],
    [
      'resize_appearance_preview',
      () => bridge.resizeAppearancePreview(320, 240),
      { width: 320, height: 240 },
    ],
    ['close_appearance_preview', () => bridge.closeAppearancePreview(), {}],
    ['start_window_drag', () => bridge.startWindowDrag('main'), { label: 'main' }],
    [
      'set_capture_protection',
      () => bridge.setCaptureProtection('exam', true),
      { label: 'exam', enabled: true },
    ],
    ['open_mock_test', () => bridge.openMockTest('interview'), { kind: 'interview' }],
    ['open_update_download_page', () => bridge.openUpdateDownloadPage(), {}],
    [
      'check_update',
      () => bridge.checkUpdate('https://updates.test'),
      { updateBaseUrl: 'https://updates.test' },
    ],
    [
      'install_update_and_restart',
      () => bridge.installUpdateAndRestart('https://dl.test/v.bin', 'ab12', 'v.bin'),
      { url: 'https://dl.test/v.bin', sha256: 'ab12', fileName: 'v.bin' },
    ],
    ['desktop_traits', () => bridge.desktopTraits(), {}],
    ['minimize_main', () => bridge.minimizeMain(), {}],
    ['close_main', () => bridge.closeMain(), {}],
  ];

  test('the table covers every command once', () => {
    expect(new Set(cases.map(([name]) => name)).size).toBe(30);
  });

  test.each(cases)(
    '%s sends exactly its name and arguments and returns the backend result',
    async (name, call, args) => {
      const { shell } = installShell();
      const result = { from: name };
      shell.invoke.mockResolvedValue(result);
      const openSpy = vi.spyOn(window, 'open').mockReturnValue(null);

      await expect(call()).resolves.toBe(result);

      expect(shell.invoke.mock.calls).toStrictEqual([[name, args]]);
      expect(openSpy).not.toHaveBeenCalled();
    },
  );

  test.each<[string, () => Promise<unknown>, Record<string, unknown>]>([
    [
      'show_exam_window',
      () => bridge.showExamWindow(),
      { captureProtection: true, width: 350, height: 350 },
    ],
    [
      'show_interview_window',
      () => bridge.showInterviewWindow(),
      { captureProtection: true, width: 350, height: 350 },
    ],
    [
      'show_appearance_preview',
      () => bridge.showAppearancePreview(),
      { width: 350, height: 350, captureProtection: true },
    ],
  ])('%s fills in default window arguments', async (name, call, args) => {
    const { shell } = installShell();
    shell.invoke.mockResolvedValue(null);
    await call();
    expect(shell.invoke.mock.calls).toStrictEqual([[name, args]]);
  });

  test.each<[string, () => Promise<unknown>]>([
    ['test_api', () => bridge.testApi(config)],
    ['check_update', () => bridge.checkUpdate('https://updates.test')],
    ['save_api_key', () => bridge.saveApiKey('')],
  ])('%s passes the backend error text through unchanged', async (_name, call) => {
    const { shell } = installShell();
    const message = 'API 请求失败 (401): invalid api key';
    shell.invoke.mockRejectedValue(message);
    await expect(call()).rejects.toBe(message);
  });

  test('a shell installed after import is used', async () => {
    await expect(bridge.apiKeyPresent()).resolves.toBe(false);
    const { shell } = installShell();
    shell.invoke.mockResolvedValue(true);
    await expect(bridge.apiKeyPresent()).resolves.toBe(true);
  });
});

describe('desktop events', () => {
  test('listen forwards payloads and unsubscribes through the shell', () => {
    const { shell, unsubscribe } = installShell();
    const handler = vi.fn();

    const stop = bridge.listen('ai-answer-delta', handler);

    expect(shell.listen).toHaveBeenCalledTimes(1);
    expect(shell.listen.mock.calls[0][0]).toBe('ai-answer-delta');
    const forward = shell.listen.mock.calls[0][1];
    forward({ delta: '你好', reset: false });
    forward({ delta: '', reset: true });
    expect(handler.mock.calls).toStrictEqual([
      [{ delta: '你好', reset: false }],
      [{ delta: '', reset: true }],
    ]);

    expect(unsubscribe).not.toHaveBeenCalled();
    stop();
    expect(unsubscribe).toHaveBeenCalledTimes(1);
  });
});

describe('browser preview', () => {
  let openSpy: MockInstance<Window['open']>;
  let windowEvents: unknown[];
  const record = (event: Event) => windowEvents.push((event as CustomEvent).detail);

  beforeEach(() => {
    openSpy = vi.spyOn(window, 'open').mockReturnValue(null);
    windowEvents = [];
    window.addEventListener(bridge.PREVIEW_WINDOW_EVENT, record);
  });

  afterEach(() => {
    window.removeEventListener(bridge.PREVIEW_WINDOW_EVENT, record);
  });

  const windowStatus = {
    enabled: false,
    supported: false,
    mode: 'preview',
    message: '浏览器预览不启用防捕获。',
  };
  const origin = () => window.location.origin;

  // [command, call, resolved value, preview-window events, window.open calls]
  const cases: [string, () => Promise<unknown>, unknown, unknown[], () => unknown[][]][] = [
    ['save_api_key', () => bridge.saveApiKey('sk'), true, [], () => []],
    ['api_key_present', () => bridge.apiKeyPresent(), false, [], () => []],
    ['test_api', () => bridge.testApi(config), '浏览器预览模式：配置格式有效', [], () => []],
    ['chat_stream', () => bridge.chatStream(config, 'q'), bridge.PREVIEW_ANSWER, [], () => []],
    [
      'capture_and_stream',
      () => bridge.captureAndStream(config, 'p'),
      bridge.PREVIEW_ANSWER,
      [],
      () => [],
    ],
    [
      'transcribe_audio',
      () => bridge.transcribeAudio(config, 'AA=='),
      '请介绍一下你最有挑战性的项目经历。',
      [],
      () => [],
    ],
    ['cancel_ai_requests', () => bridge.cancelAiRequests(), undefined, [], () => []],
    ['cancel_ai_request', () => bridge.cancelAiRequest('early-1'), undefined, [], () => []],
    [
      'warm_service_connections',
      () => bridge.warmServiceConnections(config),
      undefined,
      [],
      () => [],
    ],
    ['start_system_audio_capture', () => bridge.startSystemAudioCapture(), true, [], () => []],
    ['stop_system_audio_capture', () => bridge.stopSystemAudioCapture(), true, [], () => []],
    ['show_exam_window', () => bridge.showExamWindow(), windowStatus, ['exam'], () => []],
    [
      'show_interview_window',
      () => bridge.showInterviewWindow(),
      windowStatus,
      ['interview'],
      () => [],
    ],
    ['hide_practice_window', () => bridge.hidePracticeWindow('exam'), null, [null], () => []],
    ['set_restore_shortcut', () => bridge.setRestoreShortcut('Ctrl+K'), true, [], () => []],
    [
      'resize_practice_window',
      () => bridge.resizePracticeWindow('exam', 1, 2),
      undefined,
      [],
      () => [],
    ],
    ['show_appearance_preview', () => bridge.showAppearancePreview(), undefined, [], () => []],
    [
      'update_appearance_preview',
      () => bridge.updateAppearancePreview({}),
      undefined,
      [],
      () => [],
    ],
    [
      'resize_appearance_preview',
      () => bridge.resizeAppearancePreview(1, 2),
      undefined,
      [],
      () => [],
    ],
    ['close_appearance_preview', () => bridge.closeAppearancePreview(), undefined, [], () => []],
    ['start_window_drag', () => bridge.startWindowDrag('main'), undefined, [], () => []],
    [
      'set_capture_protection',
      () => bridge.setCaptureProtection('exam', true),
      {
        enabled: false,
        supported: false,
        mode: 'preview',
        message: '浏览器预览不会调用 Windows 防捕获 API。',
      },
      [],
      () => [],
    ],
    [
      'open_mock_test exam',
      () => bridge.openMockTest('exam'),
      null,
      [],
      () => [[`${origin()}/desktop/mock-exam`, '_blank', 'noopener,noreferrer']],
    ],
    [
      'open_mock_test interview',
      () => bridge.openMockTest('interview'),
      null,
      [],
      () => [[`${origin()}/desktop/mock-interview`, '_blank', 'noopener,noreferrer']],
    ],
    [
      'open_update_download_page',
      () => bridge.openUpdateDownloadPage(),
      null,
      [],
      () => [[`${bridge.RELEASE_SITE_BASE_URL}/downloads/`, '_blank', 'noopener,noreferrer']],
    ],
    [
      'check_update',
      () => bridge.checkUpdate('https://updates.test'),
      bridge.PREVIEW_UPDATE_RESULT,
      [],
      () => [],
    ],
    [
      'install_update_and_restart',
      () => bridge.installUpdateAndRestart('u', 's', 'f'),
      '浏览器预览不会替换桌面程序',
      [],
      () => [],
    ],
    [
      'desktop_traits',
      () => bridge.desktopTraits(),
      { windowSystem: 'x11', keepAbove: true, restoreShortcut: 'global' },
      [],
      () => [],
    ],
    ['minimize_main', () => bridge.minimizeMain(), undefined, [], () => []],
    ['close_main', () => bridge.closeMain(), undefined, [], () => []],
  ];

  test.each(cases)(
    '%s resolves its preview value with only its own side effects',
    async (_name, call, value, events, opens) => {
      await expect(call()).resolves.toStrictEqual(value);
      expect(windowEvents).toStrictEqual(events);
      expect(openSpy.mock.calls).toStrictEqual(opens());
    },
  );

  test('the preview update result is the fixed sample of a newer version', async () => {
    const result = await bridge.checkUpdate('https://updates.test');
    expect(result).toStrictEqual({
      available: true,
      currentVersion: '0.4.4-preview',
      manifest: {
        version: '0.4.4',
        publishedAt: '2026-08-23',
        notes: [expect.any(String), expect.any(String)],
        url: `${bridge.RELEASE_SITE_BASE_URL}/downloads/vireo-ai-0.4.4-windows-x64.exe`,
        sha256: 'preview',
        size: 0,
      },
      fromReleaseRepository: false,
    });
    result.manifest.notes.push('changed');
    expect(bridge.PREVIEW_UPDATE_RESULT.manifest.notes).toHaveLength(2);
  });

  test('preview window events are CustomEvents on window', async () => {
    const seen: Event[] = [];
    const keep = (event: Event) => seen.push(event);
    window.addEventListener(bridge.PREVIEW_WINDOW_EVENT, keep);
    await bridge.showExamWindow();
    window.removeEventListener(bridge.PREVIEW_WINDOW_EVENT, keep);
    expect(seen).toHaveLength(1);
    expect(seen[0]).toBeInstanceOf(CustomEvent);
    expect((seen[0] as CustomEvent).detail).toBe('exam');
  });

  test('a shell object without invoke is ignored, listen included', async () => {
    const fakeListen = vi.fn(() => () => {});
    (window as { vireo?: unknown }).vireo = { listen: fakeListen };

    const stop = bridge.listen('system-audio-chunk', () => {});
    stop();

    await expect(bridge.apiKeyPresent()).resolves.toBe(false);
    expect(fakeListen).not.toHaveBeenCalled();
  });
});

describe('release site base URL', () => {
  afterEach(() => {
    vi.unstubAllEnvs();
    vi.resetModules();
  });

  test.each([
    ['https://downloads.vireo.test', 'https://downloads.vireo.test'],
    ['https://downloads.vireo.test/', 'https://downloads.vireo.test'],
    ['https://host.test/vireo//', 'https://host.test/vireo'],
  ])('%s is used as %s', async (configured, base) => {
    vi.stubEnv('VITE_RELEASE_SITE_BASE_URL', configured);
    vi.resetModules();
    const fresh = await import('./bridge');
    const openSpy = vi.spyOn(window, 'open').mockReturnValue(null);

    expect(fresh.RELEASE_SITE_BASE_URL).toBe(base);
    await fresh.openUpdateDownloadPage();
    expect(openSpy).toHaveBeenCalledWith(`${base}/downloads/`, '_blank', 'noopener,noreferrer');
  });

  test('falls back to the built-in site when unset', async () => {
    vi.stubEnv('VITE_RELEASE_SITE_BASE_URL', '');
    vi.resetModules();
    const fresh = await import('./bridge');
    expect(fresh.RELEASE_SITE_BASE_URL).toMatch(/^https:\/\/[^/]+$/);
  });
});
