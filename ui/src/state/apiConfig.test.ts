import { describe, expect, test } from 'vitest';
import type { ServiceRole } from '../bridge';
import {
  applyProvider,
  applyRolePreset,
  DEEPSEEK_BASE_URL,
  DEFAULT_API_CONFIG,
  DEFAULT_SYSTEM_PROMPT,
  LM_STUDIO_BASE_URL,
  normalizeApiConfig,
  OLLAMA_BASE_URL,
  OPENAI_BASE_URL,
  providerSwitchedText,
  readsScreensAsText,
  SILICONFLOW_BASE_URL,
  type OwnServiceRole,
  type ProviderId,
  type RoleServiceConfig,
  type ServiceConfig,
} from './apiConfig';

const retiredOpenAi = {
  endpoint: OPENAI_BASE_URL,
  model: 'gpt-4.1-mini',
  visionModel: 'gpt-4.1-mini',
  sttModel: 'gpt-4o-mini-transcribe',
  lowLatency: false,
};

describe('normalizeApiConfig', () => {
  test.each<[string, unknown, Partial<ServiceConfig>]>([
    ['nothing stored', undefined, {}],
    ['null', null, {}],
    ['a list', [1, 2], {}],
    ['text', 'hello', {}],
    [
      'retired OpenAI default becomes the SiliconFlow default',
      { ...retiredOpenAi, systemPrompt: '只给答案' },
      { systemPrompt: '只给答案' },
    ],
    [
      'retired OpenAI default with one trailing slash',
      { ...retiredOpenAi, endpoint: `${OPENAI_BASE_URL}/`, systemPrompt: '' },
      {},
    ],
    [
      'two trailing slashes are not the retired default',
      { ...retiredOpenAi, endpoint: `${OPENAI_BASE_URL}//` },
      { ...retiredOpenAi, endpoint: `${OPENAI_BASE_URL}//`, provider: 'openai' },
    ],
    [
      'an explicit OpenAI provider is kept as chosen',
      { ...retiredOpenAi, provider: 'openai' },
      { ...retiredOpenAi, provider: 'openai' },
    ],
    [
      'one model changed is a user choice, not the retired default',
      { ...retiredOpenAi, model: 'gpt-4o' },
      { ...retiredOpenAi, model: 'gpt-4o', provider: 'openai' },
    ],
    [
      'provider guessed as siliconflow',
      { endpoint: 'https://api.siliconflow.com/v1' },
      { endpoint: 'https://api.siliconflow.com/v1', provider: 'siliconflow' },
    ],
    [
      'provider guessed as custom',
      { endpoint: 'http://127.0.0.1:8080/v1', model: 'local' },
      { endpoint: 'http://127.0.0.1:8080/v1', model: 'local', provider: 'custom' },
    ],
    [
      'empty provider is guessed',
      { provider: '', endpoint: 'https://api.openai.com/v1/', model: 'x' },
      { provider: 'openai', endpoint: 'https://api.openai.com/v1/', model: 'x' },
    ],
    ['blank prompt restores the default', { systemPrompt: '  \n\t ' }, {}],
    ['prompt is trimmed', { systemPrompt: '  简短回答 \n' }, { systemPrompt: '简短回答' }],
    [
      'retired vision model replaced',
      { visionModel: 'Qwen/Qwen2.5-VL-72B-Instruct' },
      { visionModel: 'Qwen/Qwen3-VL-32B-Instruct' },
    ],
    [
      'retired QVQ replaced',
      { provider: 'custom', visionModel: 'Qwen/QVQ-72B-Preview' },
      { provider: 'custom', visionModel: 'Qwen/Qwen3-VL-32B-Instruct' },
    ],
    [
      'wrong types fall back field by field',
      { model: 42, lowLatency: 'no', systemPrompt: null, sttModel: 'x' },
      { sttModel: 'x' },
    ],
  ])('%s', (_name, stored, expected) => {
    expect(normalizeApiConfig(stored)).toStrictEqual({ ...DEFAULT_API_CONFIG, ...expected });
  });

  test('keeps unknown keys after the known fields, in the default order', () => {
    const result = normalizeApiConfig({ extra: 1, systemPrompt: 'p', provider: 'custom' });
    expect(Object.keys(result)).toStrictEqual([
      'provider',
      'endpoint',
      'model',
      'visionModel',
      'sttModel',
      'lowLatency',
      'systemPrompt',
      'extra',
    ]);
  });

  const openAiVision = { provider: 'openai', endpoint: OPENAI_BASE_URL, model: 'gpt-4o' };

  test("the roles' own services follow the known fields, and extra keys come last", () => {
    const speech = { provider: 'custom', endpoint: 'http://10.0.0.2:9000/v1', model: 'whisper' };
    const result = normalizeApiConfig({
      extra: 1,
      speech,
      vision: openAiVision,
      provider: 'deepseek',
      endpoint: DEEPSEEK_BASE_URL,
    });
    expect(result).toStrictEqual({
      ...DEFAULT_API_CONFIG,
      provider: 'deepseek',
      endpoint: DEEPSEEK_BASE_URL,
      vision: openAiVision,
      speech,
      extra: 1,
    });
    expect(Object.keys(result).slice(-3)).toStrictEqual(['vision', 'speech', 'extra']);
  });

  test.each<[string, unknown, RoleServiceConfig]>([
    [
      'without a provider it is guessed from the address',
      { endpoint: `${OPENAI_BASE_URL}/`, model: 'gpt-4o' },
      { provider: 'openai', endpoint: `${OPENAI_BASE_URL}/`, model: 'gpt-4o' },
    ],
    [
      'a blank provider is guessed too',
      { provider: '', endpoint: 'http://127.0.0.1:1234/v1', model: 'm' },
      { provider: 'custom', endpoint: 'http://127.0.0.1:1234/v1', model: 'm' },
    ],
    [
      'keys the backend does not read are left behind',
      { ...openAiVision, apiKey: 'sk-never-stored', note: 1 },
      openAiVision,
    ],
    [
      "blank address and model are the user's to fill in",
      { provider: 'custom', endpoint: '', model: '' },
      { provider: 'custom', endpoint: '', model: '' },
    ],
  ])('a role service: %s', (_name, stored, expected) => {
    expect(normalizeApiConfig({ vision: stored, speech: stored })).toMatchObject({
      vision: expected,
      speech: expected,
    });
  });

  test.each<[string, unknown]>([
    ['null', null],
    ['text', 'https://api.openai.com/v1'],
    ['a list', [openAiVision]],
    ['an address of the wrong type', { ...openAiVision, endpoint: 42 }],
    ['no model', { provider: 'openai', endpoint: OPENAI_BASE_URL }],
    ['a model of the wrong type', { ...openAiVision, model: null }],
    ['a provider of the wrong type', { ...openAiVision, provider: true }],
  ])('a malformed role service (%s) is dropped, never passed on', (_name, stored) => {
    expect(normalizeApiConfig({ vision: stored, speech: stored })).toStrictEqual(
      DEFAULT_API_CONFIG,
    );
  });

  test('the retired OpenAI default keeps a role service of its own', () => {
    expect(normalizeApiConfig({ ...retiredOpenAi, vision: openAiVision })).toStrictEqual({
      ...DEFAULT_API_CONFIG,
      vision: openAiVision,
    });
  });

  test('the default is the SiliconFlow preset with the default prompt', () => {
    expect(DEFAULT_API_CONFIG).toMatchObject({
      provider: 'siliconflow',
      endpoint: SILICONFLOW_BASE_URL,
      lowLatency: true,
      systemPrompt: DEFAULT_SYSTEM_PROMPT,
    });
  });
});

describe('screenshotMode', () => {
  test('a known mode is kept; an unknown one is dropped, which the backend reads as "vision"', () => {
    for (const mode of ['vision', 'ocr', 'auto']) {
      expect(normalizeApiConfig({ screenshotMode: mode }).screenshotMode).toBe(mode);
    }
    for (const mode of ['OCR', '', 3, null]) {
      expect(normalizeApiConfig({ screenshotMode: mode })).not.toHaveProperty('screenshotMode');
    }
    expect(normalizeApiConfig({})).not.toHaveProperty('screenshotMode');
  });

  test.each<[string, Partial<ServiceConfig>, boolean]>([
    ['no mode', {}, false],
    ['vision', { screenshotMode: 'vision', visionModel: '' }, false],
    ['ocr', { screenshotMode: 'ocr', visionModel: 'vl' }, true],
    ['auto with a vision model', { screenshotMode: 'auto', visionModel: 'vl' }, false],
    ['auto without one', { screenshotMode: 'auto', visionModel: '  ' }, true],
    [
      "auto, the picture role's own model counts",
      {
        screenshotMode: 'auto',
        visionModel: '',
        vision: { provider: 'openai', endpoint: OPENAI_BASE_URL, model: 'gpt-4.1-mini' },
      },
      false,
    ],
  ])('%s: read as text %s', (_name, patch, expected) => {
    expect(readsScreensAsText({ ...DEFAULT_API_CONFIG, ...patch })).toBe(expected);
  });
});

describe('applyProvider', () => {
  const openai = normalizeApiConfig({ ...retiredOpenAi, provider: 'openai', systemPrompt: 'p' });

  test('custom keeps the address and models', () => {
    expect(applyProvider(openai, 'custom')).toStrictEqual({ ...openai, provider: 'custom' });
  });

  test('a named preset overwrites address and models but not prompt or switch', () => {
    expect(applyProvider(openai, 'siliconflow')).toStrictEqual({
      ...DEFAULT_API_CONFIG,
      lowLatency: false,
      systemPrompt: 'p',
    });
  });

  test.each<[ProviderId, Partial<ServiceConfig>]>([
    [
      'deepseek',
      { endpoint: DEEPSEEK_BASE_URL, model: 'deepseek-chat', visionModel: '', sttModel: '' },
    ],
    [
      'ollama',
      { endpoint: OLLAMA_BASE_URL, model: 'qwen3:8b', visionModel: 'qwen2.5vl:7b', sttModel: '' },
    ],
    ['lmstudio', { endpoint: LM_STUDIO_BASE_URL, model: '', visionModel: '', sttModel: '' }],
  ])(
    "%s leaves blank the models it has none of, and the roles' own services alone",
    (id, expected) => {
      const vision = { provider: 'openai', endpoint: OPENAI_BASE_URL, model: 'gpt-4o' };
      expect(applyProvider({ ...openai, vision }, id)).toStrictEqual({
        ...openai,
        vision,
        provider: id,
        ...expected,
      });
    },
  );

  test.each<[ProviderId, ServiceRole, string]>([
    ['siliconflow', 'text', '已切换到硅基流动预设；请填写对应服务的 API Key 后保存。'],
    ['ollama', 'text', '已切换到本地 Ollama预设；本地服务可不填 API Key。'],
    ['openai', 'vision', '看图识题已切换到OpenAI预设；请填写对应服务的 API Key 后保存。'],
    ['lmstudio', 'vision', '看图识题已切换到本地 LM Studio预设；本地服务可不填 API Key。'],
    [
      'custom',
      'speech',
      '语音转写已切换到自定义 OpenAI 兼容服务预设；请填写对应服务的 API Key 后保存。',
    ],
  ])('switching to %s for %s says %j', (id, role, text) => {
    expect(providerSwitchedText(id, role)).toBe(text);
  });
});

describe('applyRolePreset', () => {
  const own: RoleServiceConfig = {
    provider: 'custom',
    endpoint: 'https://gateway.example.com/v1',
    model: 'my-vl',
  };

  test('custom keeps the address and model; without a service it starts blank', () => {
    expect(applyRolePreset(own, 'custom', 'vision')).toStrictEqual(own);
    expect(applyRolePreset(undefined, 'custom', 'speech')).toStrictEqual({
      provider: 'custom',
      endpoint: '',
      model: '',
    });
  });

  test.each<[ProviderId, OwnServiceRole, RoleServiceConfig]>([
    [
      'openai',
      'speech',
      { provider: 'openai', endpoint: OPENAI_BASE_URL, model: 'gpt-4o-mini-transcribe' },
    ],
    [
      'siliconflow',
      'vision',
      {
        provider: 'siliconflow',
        endpoint: SILICONFLOW_BASE_URL,
        model: 'Qwen/Qwen3-VL-32B-Instruct',
      },
    ],
    ['ollama', 'vision', { provider: 'ollama', endpoint: OLLAMA_BASE_URL, model: 'qwen2.5vl:7b' }],
    // A preset that cannot serve the role changes nothing.
    ['deepseek', 'vision', own],
    ['ollama', 'speech', own],
  ])('%s for %s', (id, role, expected) => {
    expect(applyRolePreset(own, id, role)).toStrictEqual(expected);
  });
});
