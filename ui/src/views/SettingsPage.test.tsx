import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import {
  DEFAULT_PRACTICE_OPTIONS,
  SPEECH_LANGUAGES,
  type PracticeOptions,
} from '../state/practiceOptions';
import {
  DEEPSEEK_BASE_URL,
  LM_STUDIO_BASE_URL,
  OLLAMA_BASE_URL,
  OPENAI_BASE_URL,
  SILICONFLOW_BASE_URL,
} from '../state/apiConfig';
import { API_CONFIG_KEY, PRACTICE_OPTIONS_KEY } from '../state/keys';
import { secretStoreName } from '../state/platform';
import {
  buttonIn,
  click,
  installShell,
  mount,
  mountPoint,
  pageLoaded,
  rejectWith,
  typeInto,
  unmount,
  type Answer,
  type FakeShell,
} from '../testing/fakeShell';
import { MainWindow } from './MainWindow';

const NEEDS_CONVERSATION = '需要开启连续对话才会发送你的回答。';

let root: HTMLElement;
const $ = <T extends HTMLElement = HTMLElement>(selector: string) =>
  root.querySelector<T>(selector);
const $$ = (selector: string) => [...root.querySelectorAll<HTMLElement>(selector)];
const card = () => $('.practice-settings')!;
const switchOf = (label: string) => {
  const found = [...card().querySelectorAll('.latency-setting')].find(
    (node) => node.querySelector('strong')?.textContent === label,
  );
  if (!found) throw new Error(`no switch ${label}`);
  return found.querySelector('input')!;
};
const pause = () => $<HTMLInputElement>('#practice-pause')!;
const language = () => $<HTMLSelectElement>('#practice-language')!;
const stored = () => JSON.parse(localStorage.getItem(PRACTICE_OPTIONS_KEY) ?? 'null') as unknown;

async function change(element: HTMLInputElement | HTMLSelectElement, value: string, event: string) {
  await act(() => {
    element.value = value;
    element.dispatchEvent(new Event(event, { bubbles: true }));
  });
}

async function openSettings(
  options?: unknown,
  { config, answers }: { config?: unknown; answers?: Record<string, Answer> } = {},
): Promise<FakeShell> {
  localStorage.setItem('vireo.onboarding.completed.v1', '1');
  if (options !== undefined) localStorage.setItem(PRACTICE_OPTIONS_KEY, JSON.stringify(options));
  if (config !== undefined) localStorage.setItem(API_CONFIG_KEY, JSON.stringify(config));
  const shell = installShell(answers);
  await mount(root, <MainWindow />);
  await click($$('.rail-button').find((button) => button.textContent === 'API 设置')!);
  await pageLoaded(root);
  return shell;
}

// What the card shows, control by control.
const shown = () => ({
  conversation: switchOf('连续对话').checked,
  microphone: switchOf('同时识别我的回答（麦克风）').checked,
  pauseMs: Number(pause().value),
  speechLanguage: language().value,
  knowledgeTerms: switchOf('用资料库提示专有名词').checked,
  showReasoning: switchOf('显示思考过程').checked,
  screenshotMonitor: $<HTMLSelectElement>('#screenshot-monitor')!.value,
});

beforeEach(() => {
  root = mountPoint();
});
afterEach(async () => {
  await unmount(root);
  localStorage.clear();
  delete window.vireo;
});

describe('practice options on the settings page', () => {
  test('the card sits between the shortcut and service cards and starts from the defaults', async () => {
    await openSettings();
    expect($$('.settings-card').map((node) => node.className)).toStrictEqual([
      'settings-card shortcut-settings-card',
      'settings-card practice-settings',
      'settings-card screenshot-settings',
      'settings-card api-settings',
    ]);
    expect(card().querySelector('h2')?.textContent).toBe('练习对话与语音');
    expect(shown()).toStrictEqual(DEFAULT_PRACTICE_OPTIONS);
    expect(card().querySelector('output')?.textContent).toBe('0.7 秒');
    expect([pause().min, pause().max, pause().step]).toStrictEqual(['500', '2000', '100']);
    expect([...language().options].map((option) => [option.value, option.text])).toStrictEqual(
      SPEECH_LANGUAGES.map((entry) => [entry.code, entry.name]),
    );
    expect(card().textContent).not.toContain(NEEDS_CONVERSATION);
    expect(stored()).toStrictEqual(DEFAULT_PRACTICE_OPTIONS);
  });

  test.each<[string, () => Promise<void>, Partial<PracticeOptions>]>([
    ['连续对话 off', () => click(switchOf('连续对话')), { conversation: false }],
    [
      'the microphone on',
      () => click(switchOf('同时识别我的回答（麦克风）')),
      { microphone: true },
    ],
    ['a longer pause', () => change(pause(), '1500', 'input'), { pauseMs: 1500 }],
    ['a language', () => change(language(), 'en', 'change'), { speechLanguage: 'en' }],
    ['knowledge terms on', () => click(switchOf('用资料库提示专有名词')), { knowledgeTerms: true }],
    ['the reasoning shown', () => click(switchOf('显示思考过程')), { showReasoning: true }],
  ])('%s is shown and stored at once', async (_name, operate, patch) => {
    await openSettings();
    await operate();
    const expected = { ...DEFAULT_PRACTICE_OPTIONS, ...patch };
    expect(shown()).toStrictEqual(expected);
    expect(stored()).toStrictEqual(expected);
  });

  test('the pause is said in seconds as it moves', async () => {
    await openSettings();
    await change(pause(), '1200', 'input');
    expect(card().querySelector('output')?.textContent).toBe('1.2 秒');
  });

  test('without the conversation the microphone card says its answers are not sent', async () => {
    await openSettings();
    await click(switchOf('连续对话'));
    const microphone = switchOf('同时识别我的回答（麦克风）').closest('.latency-setting')!;
    expect(microphone.querySelector('.setting-warning')?.textContent).toBe(NEEDS_CONVERSATION);
    await click(switchOf('连续对话'));
    expect(card().textContent).not.toContain(NEEDS_CONVERSATION);
  });

  test('stored options are shown normalised, and a change stores the normalised whole', async () => {
    await openSettings({
      conversation: false,
      microphone: true,
      pauseMs: 1234,
      speechLanguage: 'xx',
      knowledgeTerms: 'yes',
      showReasoning: 1,
    });
    const normalised = {
      conversation: false,
      microphone: true,
      pauseMs: 1200,
      speechLanguage: '',
      knowledgeTerms: false,
      showReasoning: false,
      screenshotMonitor: 'window',
    };
    expect(shown()).toStrictEqual(normalised);
    expect(card().querySelector('output')?.textContent).toBe('1.2 秒');
    await click(switchOf('用资料库提示专有名词'));
    expect(stored()).toStrictEqual({ ...normalised, knowledgeTerms: true });
  });

  test('an option that page storage refuses is reported in the card', async () => {
    await openSettings();
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    });
    await click(switchOf('同时识别我的回答（麦克风）'));
    expect(card().querySelector('.inline-notice')?.textContent).toBe(
      'QuotaExceededError: The quota has been exceeded.',
    );
  });
});

// The key store as the backend keeps it: the text role's key without an address, every other
// service's under its address.
function keyring(saved: Record<string, string> = {}) {
  const keys = new Map(Object.entries(saved));
  const slot = (args: Record<string, unknown>) => (args.endpoint as string | undefined) ?? '';
  const answers: Record<string, Answer> = {
    api_key_present: (args) => keys.has(slot(args)),
    save_api_key: (args) => {
      keys.set(slot(args), args.apiKey as string);
      return null;
    },
    delete_api_key: (args) => {
      keys.delete(slot(args));
      return null;
    },
  };
  return { keys, answers };
}

const section = (role: 'text' | 'vision' | 'speech') => $(`.service-role[data-role="${role}"]`)!;
const within = (role: 'text' | 'vision' | 'speech', selector: string) =>
  section(role).querySelector<HTMLElement>(selector);
const textIn = (role: 'text' | 'vision' | 'speech', selector: string) =>
  within(role, selector)?.textContent ?? null;
const buttonsIn = (role: 'text' | 'vision' | 'speech') =>
  [...section(role).querySelectorAll('button')].map((button) => button.textContent?.trim());
const presetsIn = (role: 'text' | 'vision' | 'speech') =>
  [...section(role).querySelectorAll('.provider-option strong')].map((name) => name.textContent);
const choosePreset = (role: 'text' | 'vision' | 'speech', name: string) =>
  click(
    [...section(role).querySelectorAll<HTMLElement>('.provider-option')].find(
      (option) => option.querySelector('strong')?.textContent === name,
    )!,
  );
const ownService = (role: 'vision' | 'speech') => click(buttonIn(section(role), '单独的服务'));
const sameAsText = (role: 'vision' | 'speech') => click(buttonIn(section(role), '与文本回答相同'));
const storedConfig = () =>
  JSON.parse(localStorage.getItem(API_CONFIG_KEY) ?? 'null') as Record<string, unknown>;
const keyInput = (role: 'text' | 'vision' | 'speech') =>
  within(role, 'input[type="password"]') as HTMLInputElement | null;
const modelOptions = (role: 'text' | 'vision' | 'speech') =>
  [...section(role).querySelectorAll('datalist option')].map((o) => o.getAttribute('value'));

const OPENAI_VISION = { provider: 'openai', endpoint: OPENAI_BASE_URL, model: 'gpt-4.1-mini' };
const LAN_SPEECH = { provider: 'custom', endpoint: 'http://192.168.1.5:8000/v1', model: 'whisper' };

describe('screenshots on the settings page', () => {
  const monitorSelect = () => $<HTMLSelectElement>('#screenshot-monitor')!;
  const modeSelect = () => $<HTMLSelectElement>('#screenshot-mode')!;
  const MONITORS = [
    { name: 'DP-1', x: 0, y: 0, width: 1920, height: 1080, primary: true },
    { name: 'HDMI-1', x: 1920, y: 0, width: 2560, height: 1440, primary: false },
  ];

  test('截图屏幕 lists the monitors with their sizes and stores the choice at once', async () => {
    await openSettings(undefined, { answers: { list_monitors: () => MONITORS } });
    expect([...monitorSelect().options].map((option) => option.text)).toStrictEqual([
      '跟随练习窗口',
      '主显示器',
      'DP-1（1920×1080，主显示器）',
      'HDMI-1（2560×1440）',
    ]);
    expect(monitorSelect().value).toBe('window');
    await change(monitorSelect(), 'HDMI-1', 'change');
    expect(stored()).toMatchObject({ screenshotMonitor: 'HDMI-1' });
  });

  test('a chosen monitor that is not connected stays chosen, marked so', async () => {
    await openSettings(
      { screenshotMonitor: 'DP-9' },
      { answers: { list_monitors: () => MONITORS } },
    );
    expect(monitorSelect().value).toBe('DP-9');
    expect(monitorSelect().selectedOptions[0].text).toBe('DP-9（未连接）');
  });

  test('monitors that cannot be listed are said in the card; the choices stay', async () => {
    await openSettings(undefined, {
      answers: { list_monitors: () => rejectWith('无法读取 Mac 屏幕列表：cannot connect') },
    });
    expect($('.screenshot-settings .inline-notice')?.textContent).toBe(
      '无法读取 Mac 屏幕列表：cannot connect',
    );
    expect(monitorSelect().options).toHaveLength(2);
  });

  test('识题方式: a text-only service answers screenshots through text recognition', async () => {
    await openSettings();
    await choosePreset('text', 'DeepSeek');
    expect(textIn('vision', '.role-warning')).toBe('DeepSeek 不提供看图识题，请选择“单独的服务”。');
    expect(modeSelect().value).toBe('vision');
    await change(modeSelect(), 'ocr', 'change');
    expect(storedConfig()).toMatchObject({ screenshotMode: 'ocr' });
    expect(within('vision', '.role-warning')).toBeNull();
    expect(textIn('vision', '.field-note')).toBe(
      '在本机识别截图中的文字（中文和英文），连同提示词交给文本回答的模型；截图不会上传。',
    );
    // "自动" reads text as long as no vision model is set.
    await change(modeSelect(), 'auto', 'change');
    expect(within('vision', '.role-warning')).toBeNull();
    await typeInto(within('vision', 'input[list="vision-models"]') as HTMLInputElement, 'some-vl');
    expect(textIn('vision', '.field-note')).toBe(
      '已填写视觉模型，截图交给视觉模型；不填视觉模型时改用本机文字识别。',
    );
    expect(storedConfig()).toMatchObject({ screenshotMode: 'auto', visionModel: 'some-vl' });
  });
});

describe('a service for each role', () => {
  test('by default the screenshot and speech roles use the text service, with their own models only', async () => {
    await openSettings();
    for (const role of ['vision', 'speech'] as const) {
      expect(within(role, '.role-mode-option.active')?.textContent).toBe('与文本回答相同');
      expect(textIn(role, '.role-shared-note')).toBe(
        '使用文本回答的服务（api.siliconflow.cn）和它的 API Key，只需填写模型。',
      );
      expect(buttonsIn(role)).toStrictEqual(['与文本回答相同', '单独的服务']);
      expect(within(role, 'input[type="url"]')).toBeNull();
      expect(keyInput(role)).toBeNull();
    }
    await typeInto(within('vision', 'input[list="vision-models"]') as HTMLInputElement, 'my-vl');
    await typeInto(within('speech', 'input[list="stt-models"]') as HTMLInputElement, 'my-asr');
    expect(storedConfig()).toMatchObject({ visionModel: 'my-vl', sttModel: 'my-asr' });
    expect(storedConfig()).not.toHaveProperty('vision');
    expect(storedConfig()).not.toHaveProperty('speech');
  });

  test('each role offers only the presets that can serve it', async () => {
    await openSettings();
    await ownService('vision');
    await ownService('speech');
    expect(presetsIn('text')).toStrictEqual([
      '硅基流动',
      'OpenAI',
      '自定义 OpenAI 兼容服务',
      'DeepSeek',
      '本地 Ollama',
      '本地 LM Studio',
    ]);
    expect(presetsIn('vision')).toStrictEqual([
      '硅基流动',
      'OpenAI',
      '自定义 OpenAI 兼容服务',
      '本地 Ollama',
      '本地 LM Studio',
    ]);
    expect(presetsIn('speech')).toStrictEqual(['硅基流动', 'OpenAI', '自定义 OpenAI 兼容服务']);
  });

  test.each<[string, string, Record<string, string>, string[]]>([
    [
      'DeepSeek',
      'DeepSeek 不提供看图识题和语音转写：这两项需要各自单独的服务，请在下方选择。',
      { endpoint: DEEPSEEK_BASE_URL, model: 'deepseek-chat', visionModel: '', sttModel: '' },
      ['vision', 'speech'],
    ],
    [
      '本地 Ollama',
      '本地 Ollama 不提供语音转写：这一项需要单独的服务，请在下方选择。',
      { endpoint: OLLAMA_BASE_URL, model: 'qwen3:8b', visionModel: 'qwen2.5vl:7b', sttModel: '' },
      ['speech'],
    ],
    [
      '本地 LM Studio',
      '本地 LM Studio 不提供语音转写：这一项需要单独的服务，请在下方选择。',
      { endpoint: LM_STUDIO_BASE_URL, model: '', visionModel: '', sttModel: '' },
      ['speech'],
    ],
    [
      'OpenAI',
      '',
      { endpoint: OPENAI_BASE_URL, model: 'gpt-4.1-mini', sttModel: 'gpt-4o-mini-transcribe' },
      [],
    ],
  ])(
    'the text role on %s says which roles need a service of their own',
    async (name, summary, fields, lacking) => {
      await openSettings();
      await choosePreset('text', name);
      expect(storedConfig()).toMatchObject(fields);
      expect(textIn('text', '.role-warning') ?? '').toBe(summary);
      for (const role of ['vision', 'speech'] as const) {
        expect(within(role, '.role-warning') !== null).toBe(lacking.includes(role));
      }
    },
  );

  test('a role given a service of its own no longer needs the text service to serve it', async () => {
    await openSettings();
    await choosePreset('text', 'DeepSeek');
    await ownService('vision');
    expect(storedConfig().vision).toStrictEqual({
      provider: 'siliconflow',
      endpoint: SILICONFLOW_BASE_URL,
      model: 'Qwen/Qwen3-VL-32B-Instruct',
    });
    expect(within('vision', '.role-warning')).toBeNull();
    expect(textIn('text', '.role-warning')).toBe(
      'DeepSeek 不提供语音转写：这一项需要单独的服务，请在下方选择。',
    );
  });

  test('a role switched to its own service starts as the text service, so nothing changes yet', async () => {
    const { calls } = await openSettings(undefined, { answers: keyring().answers });
    await ownService('speech');
    expect(storedConfig().speech).toStrictEqual({
      provider: 'siliconflow',
      endpoint: SILICONFLOW_BASE_URL,
      model: 'FunAudioLLM/SenseVoiceSmall',
    });
    // The same address is the same service: it shares the text role's key.
    expect(keyInput('speech')).toBeNull();
    expect(textIn('speech', '.shared-key-note')).toBe(
      '与文本回答是同一个服务地址，共用它的 API Key。',
    );
    expect(
      calls.filter(([name, args]) => name === 'api_key_present' && args.endpoint),
    ).toHaveLength(0);
  });

  test('a preset for a role fills its own service; switching back and forth keeps it', async () => {
    await openSettings();
    await ownService('vision');
    await choosePreset('vision', 'OpenAI');
    expect(storedConfig().vision).toStrictEqual(OPENAI_VISION);
    expect(textIn('vision', '.inline-notice')).toBe(
      '看图识题已切换到OpenAI预设；请填写对应服务的 API Key 后保存。',
    );
    expect(within('vision', '.provider-option.active strong')?.textContent).toBe('OpenAI');
    expect(storedConfig()).toMatchObject({
      provider: 'siliconflow',
      endpoint: SILICONFLOW_BASE_URL,
    });

    await sameAsText('vision');
    expect(storedConfig()).not.toHaveProperty('vision');
    await ownService('vision');
    expect(storedConfig().vision).toStrictEqual(OPENAI_VISION);

    await choosePreset('vision', '自定义 OpenAI 兼容服务');
    const url = within('vision', 'input[type="url"]') as HTMLInputElement;
    expect(url.value).toBe(OPENAI_BASE_URL);
    await typeInto(url, 'https://gateway.example.com/v1');
    expect(storedConfig().vision).toStrictEqual({
      provider: 'custom',
      endpoint: 'https://gateway.example.com/v1',
      model: 'gpt-4.1-mini',
    });
  });

  test.each<[string, string, string[]]>([
    ['OpenAI', 'gpt-4.1-mini', ['gpt-4.1-mini', 'gpt-4.1', 'gpt-4o-mini', 'gpt-4o']],
    ['DeepSeek', 'deepseek-chat', ['deepseek-chat', 'deepseek-reasoner']],
    ['本地 Ollama', 'qwen3:8b', ['qwen3:8b']],
    ['本地 LM Studio', '', []],
  ])('the text model field suggests what %s offers', async (name, model, suggested) => {
    await openSettings();
    await choosePreset('text', name);
    expect((within('text', 'input[list="text-models"]') as HTMLInputElement).value).toBe(model);
    expect(modelOptions('text')).toStrictEqual(suggested);
    if (model === '') expect(textIn('text', '.model-custom')).toBe('尚未填写模型 ID。');
    else expect(within('text', '.model-advice')).not.toBeNull();
  });

  test('each service shows its own key state, and a private one needs none', async () => {
    const { answers } = keyring({ '': 'sk-text', [OPENAI_BASE_URL]: 'sk-openai' });
    const { calls } = await openSettings(undefined, {
      config: { vision: OPENAI_VISION, speech: LAN_SPEECH },
      answers,
    });
    expect(calls.filter(([name]) => name === 'api_key_present')).toStrictEqual([
      ['api_key_present', {}],
      ['api_key_present', { endpoint: OPENAI_BASE_URL }],
      ['api_key_present', { endpoint: LAN_SPEECH.endpoint }],
    ]);
    expect(textIn('text', '.key-badge')).toBe('已保存密钥');
    expect(textIn('vision', '.key-badge')).toBe('已保存密钥');
    expect(textIn('speech', '.key-badge')).toBe('本地服务可不填密钥');
    expect(within('speech', '.key-badge')?.classList.contains('ready')).toBe(true);
    expect(keyInput('speech')?.placeholder).toBe('本地服务可留空');
    expect(textIn('vision', '.key-field .field-note')).toBe(
      `密钥写入${secretStoreName()}，只用于 api.openai.com。`,
    );
    expect(buttonsIn('speech')).not.toContain('删除密钥');
  });

  test('a public service without its key says so; an unfinished address knows no key', async () => {
    await openSettings(undefined, {
      config: { vision: OPENAI_VISION },
      answers: keyring({ [OPENAI_BASE_URL]: 'sk-openai' }).answers,
    });
    expect(textIn('vision', '.key-badge')).toBe('已保存密钥');
    const url = within('vision', 'input[type="url"]') as HTMLInputElement;
    await typeInto(url, 'https://api.openai.com');
    await vi.waitFor(() => expect(textIn('vision', '.key-badge')).toBe('未保存密钥'));
    expect(within('vision', '.key-badge')?.classList.contains('ready')).toBe(false);
    expect(keyInput('vision')?.placeholder).toBe('sk-...');
    await typeInto(url, 'api.openai');
    expect(textIn('vision', '.key-badge')).toBe('请先填写地址');
    expect(buttonsIn('vision')).not.toContain('删除密钥');
  });

  test('a key state that cannot be read is shown with the reason', async () => {
    await openSettings(undefined, {
      config: { vision: OPENAI_VISION },
      answers: {
        api_key_present: (args) =>
          args.endpoint ? rejectWith('无法读取系统钥匙环：locked') : true,
      },
    });
    expect(textIn('vision', '.key-badge')).toBe('无法读取密钥状态');
    expect(textIn('vision', '.key-field .role-warning')).toBe('无法读取系统钥匙环：locked');
  });

  test('"保存配置" saves every typed key under its service, the text role\'s without an address', async () => {
    const ring = keyring();
    const { calls } = await openSettings(undefined, {
      config: { vision: OPENAI_VISION, speech: LAN_SPEECH },
      answers: ring.answers,
    });
    await typeInto(keyInput('text')!, ' sk-text-1 ');
    await typeInto(keyInput('vision')!, 'sk-openai-2');
    await typeInto(keyInput('speech')!, 'sk-lan-3');
    await click(buttonIn(root, '保存配置'));
    expect(calls.filter(([name]) => name === 'save_api_key')).toStrictEqual([
      ['save_api_key', { apiKey: 'sk-text-1' }],
      ['save_api_key', { apiKey: 'sk-openai-2', endpoint: OPENAI_BASE_URL }],
      ['save_api_key', { apiKey: 'sk-lan-3', endpoint: LAN_SPEECH.endpoint }],
    ]);
    expect([
      keyInput('text')!.value,
      keyInput('vision')!.value,
      keyInput('speech')!.value,
    ]).toStrictEqual(['', '', '']);
    expect($('.api-settings > .inline-notice')?.textContent).toBe('配置已保存到本机');
    await vi.waitFor(() => expect(textIn('vision', '.key-badge')).toBe('已保存密钥'));
    expect(textIn('speech', '.key-badge')).toBe('已保存密钥');
    expect(textIn('text', '.key-badge')).toBe('已保存密钥');
  });

  test("a service at the text role's address shares its key: nothing is saved under the address", async () => {
    const { calls } = await openSettings(undefined, {
      config: {
        provider: 'openai',
        endpoint: OPENAI_BASE_URL,
        vision: { ...OPENAI_VISION, endpoint: `${OPENAI_BASE_URL}/chat/completions` },
      },
      answers: keyring().answers,
    });
    expect(keyInput('vision')).toBeNull();
    await typeInto(keyInput('text')!, 'sk-shared');
    await click(buttonIn(root, '保存配置'));
    expect(calls.filter(([name]) => name === 'save_api_key')).toStrictEqual([
      ['save_api_key', { apiKey: 'sk-shared' }],
    ]);
    expect(calls.some(([, args]) => 'endpoint' in args)).toBe(false);
  });

  test('a key the store refuses stops the save there and stays in its field', async () => {
    const ring = keyring();
    const { calls } = await openSettings(undefined, {
      config: { vision: OPENAI_VISION, speech: LAN_SPEECH },
      answers: {
        ...ring.answers,
        save_api_key: (args) =>
          args.endpoint === OPENAI_BASE_URL
            ? rejectWith('无法写入系统钥匙环：locked')
            : ring.answers.save_api_key(args),
      },
    });
    await typeInto(keyInput('text')!, 'sk-text-1');
    await typeInto(keyInput('vision')!, 'sk-openai-2');
    await typeInto(keyInput('speech')!, 'sk-lan-3');
    await click(buttonIn(root, '保存配置'));
    expect($('.api-settings > .inline-notice')?.textContent).toBe('无法写入系统钥匙环：locked');
    expect(calls.filter(([name]) => name === 'save_api_key')).toHaveLength(2);
    expect(keyInput('text')!.value).toBe('');
    expect(keyInput('vision')!.value).toBe('sk-openai-2');
    expect(keyInput('speech')!.value).toBe('sk-lan-3');
  });

  test('"删除密钥" removes the text key in both places it may be, and a service\'s key under its address', async () => {
    const ring = keyring({ '': 'sk-text', [OPENAI_BASE_URL]: 'sk-openai' });
    const { calls } = await openSettings(undefined, {
      config: { vision: OPENAI_VISION },
      answers: ring.answers,
    });
    expect($('.api-state strong')?.textContent).toBe('API 已就绪');

    await click(buttonIn(section('text'), '删除密钥'));
    expect(calls.filter(([name]) => name === 'delete_api_key')).toStrictEqual([
      ['delete_api_key', {}],
      ['delete_api_key', { endpoint: SILICONFLOW_BASE_URL }],
    ]);
    expect(textIn('text', '.inline-notice')).toBe('已删除文本回答服务的 API Key。');
    expect(textIn('text', '.key-badge')).toBe('未保存密钥');
    expect(buttonsIn('text')).not.toContain('删除密钥');
    expect($('.api-settings .card-head .status-badge')?.textContent).toBe('未配置');
    expect($('.api-state strong')?.textContent).toBe('等待配置 API');

    await click(buttonIn(section('vision'), '删除密钥'));
    expect(calls.filter(([name]) => name === 'delete_api_key').at(-1)).toStrictEqual([
      'delete_api_key',
      { endpoint: OPENAI_BASE_URL },
    ]);
    expect(textIn('vision', '.inline-notice')).toBe('已删除 api.openai.com 的 API Key。');
    expect(textIn('vision', '.key-badge')).toBe('未保存密钥');
    expect(ring.keys.size).toBe(0);
  });

  test('each own service is tested and listed for its role; a shared role offers neither', async () => {
    const { calls } = await openSettings(undefined, {
      config: { vision: OPENAI_VISION },
      answers: {
        ...keyring().answers,
        test_api: (args) =>
          args.role === 'vision'
            ? rejectWith('请先为 api.openai.com 保存 API Key。')
            : '连接成功：文本模型回复正常',
        list_models: (args) => (args.role === 'vision' ? ['gpt-4o-2024', 'gpt-4.1-mini'] : []),
      },
    });
    expect(buttonsIn('speech')).not.toContain('测试连接');
    expect(buttonsIn('speech')).not.toContain('获取模型列表');

    await click(buttonIn(section('vision'), '测试连接'));
    const tested = calls.filter(([name]) => name === 'test_api');
    expect(tested.map(([, args]) => args.role)).toStrictEqual(['vision']);
    expect(tested[0][1].config).toMatchObject({ vision: OPENAI_VISION });
    expect(textIn('vision', '.inline-notice')).toBe('请先为 api.openai.com 保存 API Key。');
    expect(within('text', '.inline-notice')).toBeNull();

    await click(buttonIn(section('text'), '测试连接'));
    expect(calls.filter(([name]) => name === 'test_api').at(-1)?.[1].role).toBe('text');
    expect(textIn('text', '.inline-notice')).toBe('连接成功：文本模型回复正常');
    expect(within('vision', '.inline-notice')).toBeNull();

    await click(buttonIn(section('vision'), '获取模型列表'));
    expect(
      calls.filter(([name]) => name === 'list_models').map(([, args]) => args.role),
    ).toStrictEqual(['vision']);
    expect(modelOptions('vision')).toContain('gpt-4o-2024');
    // A list belongs to the service it came from.
    await choosePreset('vision', '硅基流动');
    expect(modelOptions('vision')).not.toContain('gpt-4o-2024');
    expect(textIn('vision', '.model-fetch-note')).toBeNull();
  });

  test('a text service on a private address is configured without a key', async () => {
    await openSettings(undefined, {
      config: { provider: 'ollama', endpoint: OLLAMA_BASE_URL, model: 'qwen3:8b' },
      answers: keyring().answers,
    });
    expect($('.api-settings .card-head .status-badge')?.textContent).toBe('已配置');
    expect(textIn('text', '.key-badge')).toBe('本地服务可不填密钥');
    expect(keyInput('text')?.placeholder).toBe('本地服务可留空');
    expect($('.api-state strong')?.textContent).toBe('API 已就绪');
  });
});
