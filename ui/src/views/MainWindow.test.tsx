import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { RELEASE_SITE_BASE_URL } from '../bridge';
import { DEFAULT_SYSTEM_PROMPT } from '../state/apiConfig';
import { MainWindow } from './MainWindow';

type Handler = (args: Record<string, unknown>) => unknown;

// A desktop shell whose commands answer from a table (default: null).
function installShell(answers: Record<string, Handler> = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  const invoke = vi.fn((command: string, args: object) => {
    const record = args as Record<string, unknown>;
    calls.push([command, record]);
    const answer = answers[command];
    return Promise.resolve(answer ? answer(record) : null);
  });
  window.vireo = { invoke, listen: () => () => {} };
  return calls;
}

// The backend rejects with its plain error text, not an Error object.
// eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors
const reject = (text: string) => Promise.reject(text);
const fail = (text: string) => () => reject(text);

let root: HTMLElement;

beforeEach(() => {
  root = document.createElement('div');
  document.body.append(root);
});

afterEach(async () => {
  // Unmounting inside act runs every pending effect and cleanup now, not
  // after the test environment is gone.
  await act(() => {
    render(null, root);
  });
  root.remove();
  localStorage.clear();
  delete window.vireo;
  vi.useRealTimers();
});

const settle = () =>
  act(async () => {
    for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0));
  });

async function start(storage: Record<string, string> = { 'vireo.onboarding.completed.v1': '1' }) {
  for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
  await act(() => {
    render(<MainWindow />, root);
  });
  await settle();
}

const $ = <T extends HTMLElement = HTMLElement>(selector: string) =>
  root.querySelector<T>(selector);
const $$ = (selector: string) => [...root.querySelectorAll<HTMLElement>(selector)];
const text = (selector: string) => $(selector)?.textContent ?? null;
const button = (label: string) => {
  const found = $$('button').find((candidate) => candidate.textContent?.trim() === label);
  if (!found) throw new Error(`no button ${label}`);
  return found;
};
const click = async (element: HTMLElement) => {
  await act(() => element.click());
  await settle();
};
// Pages other than home load their code on the first visit: wait for it.
const navigate = async (label: string) => {
  await click(button(label));
  await vi.waitFor(
    () => {
      if ($('.page-loading[aria-busy="true"]')) throw new Error(`the page of ${label} is loading`);
    },
    { timeout: 60_000, interval: 20 },
  );
  await settle();
};
const type = async (element: HTMLInputElement | HTMLTextAreaElement, value: string) => {
  await act(() => {
    element.value = value;
    element.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await settle();
};
const stored = (key: string): unknown => JSON.parse(localStorage.getItem(key) ?? 'null');

describe('start-up sequence', () => {
  test('probes the key, protects the main window and registers the shortcut, in order', async () => {
    const calls = installShell({ api_key_present: () => true });
    await start();
    expect(calls.map(([name]) => name)).toStrictEqual([
      'api_key_present',
      'set_capture_protection',
      'set_restore_shortcut',
    ]);
    expect(calls[1][1]).toStrictEqual({ label: 'main', enabled: true });
    expect(calls[2][1]).toStrictEqual({ shortcut: 'Ctrl+Alt+R' });
    expect(text('.api-state strong')).toBe('API 已就绪');
    expect(localStorage.getItem('vireo.capture-protection.default-on.v1')).toBe('1');
  });

  test('checks for updates 1400 ms after start, in the desktop shell only', async () => {
    vi.useFakeTimers();
    const calls = installShell();
    for (const [key, value] of Object.entries({ 'vireo.onboarding.completed.v1': '1' })) {
      localStorage.setItem(key, value);
    }
    await act(() => {
      render(<MainWindow />, root);
    });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1399);
    });
    expect(calls.some(([name]) => name === 'check_update')).toBe(false);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(calls.filter(([name]) => name === 'check_update')).toStrictEqual([
      ['check_update', { updateBaseUrl: RELEASE_SITE_BASE_URL }],
    ]);
  });

  const update = (version: string) => ({
    available: true,
    currentVersion: '0.4.7',
    manifest: { version, publishedAt: '', notes: [], url: '', sha256: '', size: 1 },
  });

  test.each<[string, string | null, boolean]>([
    ['a new version is announced', null, true],
    ['a dismissed version stays quiet', '0.4.8', false],
    ['a newer one than the dismissed is announced', '0.4.7', true],
  ])('%s', async (_name, dismissed, shown) => {
    vi.useFakeTimers();
    installShell({ check_update: () => update('0.4.8') });
    localStorage.setItem('vireo.onboarding.completed.v1', '1');
    if (dismissed) localStorage.setItem('vireo.update.dismissedVersion', dismissed);
    await act(() => {
      render(<MainWindow />, root);
    });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1500);
    });
    expect($('.update-notice-modal')?.getAttribute('aria-label') ?? null).toBe(
      shown ? '发现Vireo AI v0.4.8' : null,
    );
  });

  test('the update notice waits while the guide is open', async () => {
    vi.useFakeTimers();
    installShell({ check_update: () => update('0.4.9') });
    await act(() => {
      render(<MainWindow />, root);
    });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1500);
    });
    expect($('.update-notice-modal')).toBeNull();
    await act(() => button('跳过').click());
    expect($('.update-notice-modal')).not.toBeNull();
  });

  test('protection is switched on once per profile, later choices stay', async () => {
    const style = JSON.stringify({ theme: 'dark', captureProtection: false, width: 300 });
    let calls = installShell();
    await start({ 'vireo.onboarding.completed.v1': '1', 'vireo.window.style': style });
    expect(stored('vireo.window.style')).toStrictEqual({
      theme: 'dark',
      captureProtection: true,
      width: 300,
      opacity: 94,
      fontScale: 100,
      height: 350,
    });
    expect(calls.filter(([name]) => name === 'set_capture_protection').at(-1)?.[1]).toStrictEqual({
      label: 'main',
      enabled: true,
    });

    await act(() => {
      render(null, root);
    });
    localStorage.setItem('vireo.window.style', style);
    calls = installShell();
    await start();
    expect(stored('vireo.window.style')).toStrictEqual(JSON.parse(style));
    expect(calls.filter(([name]) => name === 'set_capture_protection')).toStrictEqual([
      ['set_capture_protection', { label: 'main', enabled: false }],
    ]);
  });

  test('background failures are ignored and the key flag stays unknown', async () => {
    installShell({
      api_key_present: fail('钥匙环不可用'),
      set_capture_protection: fail('x'),
    });
    await start();
    expect(text('.api-state strong')).toBe('等待配置 API');
  });

  // A service on this machine or the local network is asked without a key when none is saved.
  test.each<[string, string]>([
    ['http://127.0.0.1:11434/v1', 'API 已就绪'],
    ['http://[::1]:1234/v1', 'API 已就绪'],
    ['http://192.168.1.20:8000/v1', 'API 已就绪'],
    ['http://ollama.lan:11434/v1', '等待配置 API'],
    ['https://api.openai.com/v1', '等待配置 API'],
  ])('a text service at %s without a key: %s', async (endpoint, state) => {
    installShell({ api_key_present: () => false });
    await start({
      'vireo.onboarding.completed.v1': '1',
      'vireo.api.config': JSON.stringify({ provider: 'custom', endpoint }),
    });
    expect(text('.api-state strong')).toBe(state);
    expect(button(state === 'API 已就绪' ? 'API 已配置' : '配置 API')).toBeTruthy();
  });

  test('browser preview starts ready and then takes the probe answer', async () => {
    await start();
    expect(text('.api-state strong')).toBe('等待配置 API');
  });
});

describe('shared keys', () => {
  test('legacy values are shown and copied under the new keys; legacy keys stay', async () => {
    const legacyConfig = JSON.stringify({ endpoint: 'http://127.0.0.1:9/v1', model: 'm-legacy' });
    const legacyHistory = JSON.stringify([
      { id: 1, mode: 'interview', question: '旧问题', answer: '旧回答', createdAt: 1 },
    ]);
    const legacyStyle = JSON.stringify({ width: 400, captureProtection: true });
    installShell();
    await start({
      'vireo.onboarding.completed.v1': '1',
      'vireo.capture-protection.default-on.v1': '1',
      'ostra.api.config': legacyConfig,
      'ostra.history': legacyHistory,
      'ostra.overlay.style': legacyStyle,
    });
    expect(localStorage.getItem('vireo.api.config')).toBe(legacyConfig);
    expect(localStorage.getItem('vireo.history')).toBe(legacyHistory);
    expect(localStorage.getItem('vireo.window.style')).toBe(legacyStyle);
    expect(localStorage.getItem('ostra.api.config')).toBe(legacyConfig);
    expect(text('.desk-grid')).toContain('1 条本地记录');
    await navigate('API 设置');
    expect($<HTMLInputElement>('.model-field input')?.value).toBe('m-legacy');
    expect($('.provider-option.active')?.textContent).toContain('自定义 OpenAI 兼容服务');
  });

  test('unreadable JSON gives the default, written back over it', async () => {
    installShell();
    await start({ 'vireo.onboarding.completed.v1': '1', 'vireo.history': '[{broken' });
    expect(localStorage.getItem('vireo.history')).toBe('[]');
  });

  test('a storage notification with equal JSON writes nothing; a new value is taken', async () => {
    const calls = installShell();
    await start();
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    const current = localStorage.getItem('vireo.window.style');
    await act(() => {
      window.dispatchEvent(
        new StorageEvent('storage', { key: 'vireo.window.style', newValue: current }),
      );
    });
    await settle();
    expect(setItem).not.toHaveBeenCalled();

    const next = JSON.stringify({ ...JSON.parse(current ?? '{}'), captureProtection: false });
    await act(() => {
      window.dispatchEvent(
        new StorageEvent('storage', { key: 'vireo.window.style', newValue: next }),
      );
    });
    await settle();
    expect(calls.at(-1)).toStrictEqual([
      'set_capture_protection',
      { label: 'main', enabled: false },
    ]);
  });
});

describe('onboarding guide', () => {
  const ways: [string, () => Promise<void>][] = [
    ['skip', () => click(button('跳过'))],
    ['close button', () => click($('[aria-label="关闭引导"]')!)],
    ['backdrop', () => click($('[aria-label="跳过使用引导"]')!)],
    [
      'last step',
      async () => {
        for (let i = 0; i < 3; i++) await click(button('下一步'));
        expect(text('.onboarding-body h2')).toBe('开始笔试或面试练习');
        expect($('.onboarding-progress')?.getAttribute('aria-label')).toBe('第 4 步，共 4 步');
        await click(button('开始使用'));
      },
    ],
  ];

  test.each(ways)('closing by %s marks it done and lands on home', async (_name, close) => {
    installShell();
    await start({});
    expect($('[role="dialog"]')?.getAttribute('aria-label')).toBe('首次使用引导');
    await navigate('练习记录');
    await close();
    expect($('.onboarding-modal')).toBeNull();
    expect(localStorage.getItem('vireo.onboarding.completed.v1')).toBe('1');
    expect($('.home-page')).not.toBeNull();
  });

  test('the rail entry reopens it at the first step', async () => {
    installShell();
    await start();
    expect($('.onboarding-modal')).toBeNull();
    await click($('.guide-entry')!);
    expect(text('.onboarding-eyebrow')).toBe('WELCOME');
    expect($$('.progress-dot.active')).toHaveLength(1);
    await click(button('下一步'));
    expect($$('.progress-dot.active')).toHaveLength(2);
    expect(button('上一步').textContent).toBe(' 上一步');
  });
});

describe('restore shortcut', () => {
  const press = (init: KeyboardEventInit) =>
    act(() => {
      window.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, ...init }));
    });

  test('a recorded combination is registered once, then stored', async () => {
    const calls = installShell();
    await start();
    await navigate('API 设置');
    expect(text('.shortcut-settings-card .status-badge')).toBe('已启用');
    await click($('.shortcut-recorder')!);
    expect(text('.shortcut-recorder')).toContain('请按键盘组合键，或按鼠标中键/侧键…');
    await press({ key: 'Control', ctrlKey: true });
    await press({ key: 'Shift', ctrlKey: true, shiftKey: true });
    await press({ key: 'k', ctrlKey: true, shiftKey: true });
    await settle();
    expect(calls.filter(([name]) => name === 'set_restore_shortcut')).toStrictEqual([
      ['set_restore_shortcut', { shortcut: 'Ctrl+Alt+R' }],
      ['set_restore_shortcut', { shortcut: 'Ctrl+Shift+K' }],
    ]);
    expect(localStorage.getItem('vireo.restore.shortcut')).toBe('"Ctrl+Shift+K"');
    expect(text('.shortcut-recorder strong')).toBe('Ctrl + Shift + K');
  });

  test('a refused registration shows the reason and keeps the stored shortcut', async () => {
    installShell({
      set_restore_shortcut: (args) => {
        return args.shortcut === 'Ctrl+Alt+R' ? null : reject('快捷键已被占用。');
      },
    });
    await start();
    await navigate('API 设置');
    await click($('.shortcut-recorder')!);
    await press({ key: 'F8' });
    await settle();
    expect(text('.shortcut-settings-card .status-badge')).toBe('注册失败：快捷键已被占用。');
    expect(localStorage.getItem('vireo.restore.shortcut')).toBe('"Ctrl+Alt+R"');
  });

  test('Escape ends recording without a change; middle button on the recorder is taken', async () => {
    const calls = installShell();
    await start();
    await navigate('API 设置');
    await click($('.shortcut-recorder')!);
    await press({ key: 'Escape' });
    expect(text('.shortcut-recorder strong')).toBe('Ctrl + Alt + R');
    expect($('.shortcut-recorder.recording')).toBeNull();

    await act(() => {
      $('.shortcut-recorder')!.dispatchEvent(
        new MouseEvent('mousedown', { bubbles: true, button: 1 }),
      );
    });
    await settle();
    expect(calls.at(-1)).toStrictEqual(['set_restore_shortcut', { shortcut: 'MouseMiddle' }]);
    expect(text('.shortcut-recorder strong')).toBe('鼠标中键');
  });
});

describe('settings', () => {
  test('the key goes to the backend only, never into page storage', async () => {
    const calls = installShell();
    await start();
    await navigate('API 设置');
    const key = $<HTMLInputElement>('input[type="password"]')!;
    expect(key.placeholder).toBe('sk-...');
    await type(key, '  sk-secret-123  ');
    await click(button('保存配置'));
    expect(calls.filter(([name]) => name === 'save_api_key')).toStrictEqual([
      ['save_api_key', { apiKey: 'sk-secret-123' }],
    ]);
    expect(text('.inline-notice')).toBe('配置已保存到本机');
    expect(key.value).toBe('');
    expect(key.placeholder).toBe('已安全保存；留空表示不修改');
    expect(text('.api-state strong')).toBe('API 已就绪');
    for (let i = 0; i < localStorage.length; i++) {
      expect(localStorage.getItem(localStorage.key(i)!)).not.toContain('sk-secret');
    }
  });

  test('saving with an empty key field sends no key and still reports success', async () => {
    const calls = installShell();
    await start();
    await navigate('API 设置');
    await click(button('保存配置'));
    expect(calls.some(([name]) => name === 'save_api_key')).toBe(false);
    expect(text('.inline-notice')).toBe('配置已保存到本机');
    expect(text('.api-state strong')).toBe('等待配置 API');
  });

  test('a configuration that page storage refuses is reported, never called saved', async () => {
    installShell();
    await start();
    await navigate('API 设置');
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    });
    try {
      await click(button('保存配置'));
      expect(text('.inline-notice')).toBe('QuotaExceededError: The quota has been exceeded.');
    } finally {
      setItem.mockRestore();
    }
    await click(button('保存配置'));
    expect(text('.inline-notice')).toBe('配置已保存到本机');
  });

  test('a failed save shows the backend text and keeps the typed key', async () => {
    installShell({ save_api_key: fail('无法写入系统钥匙环：locked') });
    await start();
    await navigate('API 设置');
    const key = $<HTMLInputElement>('input[type="password"]')!;
    await type(key, 'sk-x');
    await click(button('保存配置'));
    expect(text('.inline-notice')).toBe('无法写入系统钥匙环：locked');
    expect(key.value).toBe('sk-x');
  });

  test('test sends the normalised configuration and shows the answer', async () => {
    const calls = installShell({ test_api: () => '连接成功：gpt 回复正常' });
    await start({
      'vireo.onboarding.completed.v1': '1',
      'vireo.api.config': JSON.stringify({
        endpoint: 'https://api.openai.com/v1',
        systemPrompt: ' ',
      }),
    });
    await navigate('API 设置');
    await click(button('测试连接'));
    const sent = calls.find(([name]) => name === 'test_api')?.[1].config;
    expect(sent).toMatchObject({ provider: 'openai', systemPrompt: DEFAULT_SYSTEM_PROMPT });
    expect(text('.inline-notice')).toBe('连接成功：gpt 回复正常');
    expect(text('.api-state strong')).toBe('API 已就绪');
  });

  test('"获取模型列表" offers the service\'s models as suggestions; typing stays free', async () => {
    let answer: () => unknown = () => ['my-org/custom-model', 'Qwen/Qwen3-8B'];
    const calls = installShell({ list_models: () => answer() });
    await start();
    await navigate('API 设置');
    const [text_field] = $$('.model-field');
    await click(text_field.querySelector('.fetch-models')!);
    expect(calls.find(([name]) => name === 'list_models')?.[1].config).toMatchObject({
      provider: 'siliconflow',
    });
    const options = [...text_field.querySelectorAll('datalist option')].map((o) =>
      o.getAttribute('value'),
    );
    expect(options).toContain('my-org/custom-model');
    expect(options.filter((id) => id === 'Qwen/Qwen3-8B').length).toBeLessThanOrEqual(1);
    expect(text_field.querySelector('.model-fetch-note')!.textContent).toContain('已获取 2 个模型');
    answer = () => reject('连接测试失败：Could not resolve host');
    await click(text_field.querySelector('.fetch-models')!);
    expect(text_field.querySelector('.model-fetch-note')!.textContent).toBe(
      '连接测试失败：Could not resolve host',
    );
  });

  test('provider switch: custom keeps the fields, a preset overwrites them', async () => {
    installShell();
    await start();
    await navigate('API 设置');
    await click($$('.provider-option')[1]);
    expect(text('.inline-notice')).toBe('已切换到OpenAI预设；请填写对应服务的 API Key 后保存。');
    await click($$('.provider-option')[2]);
    expect(stored('vireo.api.config')).toMatchObject({
      provider: 'custom',
      endpoint: 'https://api.openai.com/v1',
      model: 'gpt-4.1-mini',
      sttModel: 'gpt-4o-mini-transcribe',
    });
    expect(text('.model-custom')).toBe(
      '当前使用自定义模型 ID；请确认所选 API 服务支持该模型和对应能力。',
    );
    await click($$('.provider-option')[0]);
    expect(stored('vireo.api.config')).toMatchObject({
      provider: 'siliconflow',
      model: 'Qwen/Qwen3-30B-A3B-Instruct-2507',
    });
    expect(text('.model-advice')).toContain('速度：较快');
  });

  test('emptying the prompt brings back the default; typed spaces survive', async () => {
    installShell();
    await start();
    await navigate('API 设置');
    const prompt = $<HTMLTextAreaElement>('textarea')!;
    await type(prompt, '只回答 ');
    expect(prompt.value).toBe('只回答 ');
    expect(stored('vireo.api.config')).toMatchObject({ systemPrompt: '只回答 ' });
    await type(prompt, '');
    expect(prompt.value).toBe(DEFAULT_SYSTEM_PROMPT);
  });
});

describe('home and history', () => {
  test('launch sends the stored style; a refusal is shown on the card', async () => {
    const calls = installShell({ show_interview_window: fail('窗口尺寸超出范围。') });
    await start({
      'vireo.onboarding.completed.v1': '1',
      'vireo.capture-protection.default-on.v1': '1',
      'vireo.window.style': JSON.stringify({
        width: '1000',
        height: 300,
        captureProtection: false,
      }),
    });
    await click(button('打开面试窗口'));
    expect(calls.find(([name]) => name === 'show_interview_window')?.[1]).toStrictEqual({
      captureProtection: false,
      width: 1000,
      height: 300,
    });
    expect(text('.launch-card.interview .inline-notice')).toBe('窗口尺寸超出范围。');
    expect($('.launch-card.exam .inline-notice')).toBeNull();
  });

  test('history lists newest first and clears at once', async () => {
    installShell();
    const records = [
      { id: 2, mode: 'interview', question: '自我介绍', answer: '我叫林知夏', createdAt: 2 },
      { id: 1, mode: 'exam', question: '截图内容', answer: 'B', createdAt: 1 },
    ];
    await start({
      'vireo.onboarding.completed.v1': '1',
      'vireo.history': JSON.stringify(records),
    });
    await navigate('练习记录');
    expect($$('.mode-badge').map((badge) => badge.textContent)).toStrictEqual(['面试', '笔试']);
    expect($$('.history-item h3').map((title) => title.textContent)).toStrictEqual([
      '自我介绍',
      '截图内容',
    ]);
    await click(button('清空记录'));
    expect(localStorage.getItem('vireo.history')).toBe('[]');
    expect(text('.empty-state strong')).toBe('还没有练习记录');
  });
});
