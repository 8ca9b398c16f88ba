import { describe, expect, test } from 'vitest';
import {
  applyProvider,
  DEFAULT_API_CONFIG,
  DEFAULT_SYSTEM_PROMPT,
  normalizeApiConfig,
  OPENAI_BASE_URL,
  providerSwitchedText,
  SILICONFLOW_BASE_URL,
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

  test('the default is the SiliconFlow preset with the default prompt', () => {
    expect(DEFAULT_API_CONFIG).toMatchObject({
      provider: 'siliconflow',
      endpoint: SILICONFLOW_BASE_URL,
      lowLatency: true,
      systemPrompt: DEFAULT_SYSTEM_PROMPT,
    });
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

  test('status text names the preset', () => {
    expect(providerSwitchedText('siliconflow')).toBe(
      '已切换到硅基流动预设；请填写对应服务的 API Key 后保存。',
    );
  });
});
