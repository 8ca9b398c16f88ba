import { describe, expect, test } from 'vitest';
import type { ServiceRole } from '../bridge';
import {
  DEFAULT_API_CONFIG,
  OPENAI_BASE_URL,
  presetModel,
  PROVIDER_PRESETS,
  SILICONFLOW_BASE_URL,
  type OwnServiceRole,
  type ServiceConfig,
} from './apiConfig';
import { modelCatalog } from './modelCatalog';
import {
  effectiveService,
  initialOwnService,
  keyBadge,
  missingRolesText,
  presetsForRole,
  roleWithoutServiceText,
  textServiceReady,
  type KeyState,
} from './serviceRoles';

const config = (patch: Partial<ServiceConfig> = {}): ServiceConfig => ({
  ...DEFAULT_API_CONFIG,
  ...patch,
});

const ids = (role: ServiceRole) => presetsForRole(role).map((preset) => preset.id);

test('each role is offered the presets that can serve it', () => {
  expect(ids('text')).toStrictEqual([
    'siliconflow',
    'openai',
    'custom',
    'deepseek',
    'ollama',
    'lmstudio',
  ]);
  expect(ids('vision')).toStrictEqual(['siliconflow', 'openai', 'custom', 'ollama', 'lmstudio']);
  expect(ids('speech')).toStrictEqual(['siliconflow', 'openai', 'custom']);
});

test.each(
  PROVIDER_PRESETS.flatMap((preset) =>
    (['text', 'vision', 'speech'] as const).map((role) => [preset.id, role] as const),
  ),
)(
  'the %s preset suggests for %s only a model its own catalogue knows, and none where it cannot serve',
  (id, role) => {
    const preset = PROVIDER_PRESETS.find((entry) => entry.id === id)!;
    const model = presetModel(preset, role);
    if (!preset.roles.includes(role)) expect(model).toBe('');
    else if (model !== '') expect(modelCatalog(id, role).map((entry) => entry.id)).toContain(model);
  },
);

describe('effectiveService', () => {
  test('a role without a service of its own asks the text service with its own model', () => {
    const shared = config();
    expect(effectiveService(shared, 'vision')).toStrictEqual({
      provider: 'siliconflow',
      endpoint: SILICONFLOW_BASE_URL,
      model: shared.visionModel,
      own: false,
      keyEndpoint: undefined,
      host: 'api.siliconflow.cn',
      privateAddress: false,
    });
    expect(effectiveService(shared, 'speech').model).toBe(shared.sttModel);
    expect(effectiveService(shared, 'text').model).toBe(shared.model);
  });

  test('a service of its own keeps its key under its address as typed', () => {
    const endpoint = ' http://192.168.1.5:8000/v1/ ';
    const service = effectiveService(
      config({ speech: { provider: 'custom', endpoint, model: 'whisper' } }),
      'speech',
    );
    expect(service).toStrictEqual({
      provider: 'custom',
      endpoint,
      model: 'whisper',
      own: true,
      keyEndpoint: endpoint,
      host: '192.168.1.5:8000',
      privateAddress: true,
    });
  });

  test.each([
    OPENAI_BASE_URL,
    `${OPENAI_BASE_URL}/`,
    `${OPENAI_BASE_URL}/chat/completions`,
    ` ${OPENAI_BASE_URL}/audio/transcriptions `,
  ])('an own service at %j is the text service and shares its key', (endpoint) => {
    const both = config({
      provider: 'openai',
      endpoint: OPENAI_BASE_URL,
      vision: { provider: 'openai', endpoint, model: 'gpt-4o' },
    });
    expect(effectiveService(both, 'vision')).toMatchObject({ own: true, keyEndpoint: undefined });
  });
});

describe('initialOwnService', () => {
  test('starts as the service the role used, when the text preset can serve it', () => {
    const openai = config({
      provider: 'openai',
      endpoint: OPENAI_BASE_URL,
      visionModel: 'gpt-4o',
      sttModel: 'whisper-1',
    });
    expect(initialOwnService(openai, 'vision')).toStrictEqual({
      provider: 'openai',
      endpoint: OPENAI_BASE_URL,
      model: 'gpt-4o',
    });
    const custom = config({ provider: 'custom', endpoint: 'https://llm.example.com/v1' });
    expect(initialOwnService(custom, 'speech')).toStrictEqual({
      provider: 'custom',
      endpoint: 'https://llm.example.com/v1',
      model: custom.sttModel,
    });
  });

  test.each<[string, OwnServiceRole, string]>([
    ['deepseek', 'vision', 'Qwen/Qwen3-VL-32B-Instruct'],
    ['deepseek', 'speech', 'FunAudioLLM/SenseVoiceSmall'],
    ['ollama', 'speech', 'FunAudioLLM/SenseVoiceSmall'],
  ])('after %s, %s starts from the first preset that can serve it', (provider, role, model) => {
    expect(initialOwnService(config({ provider }), role)).toStrictEqual({
      provider: 'siliconflow',
      endpoint: SILICONFLOW_BASE_URL,
      model,
    });
  });
});

describe('roles the text service cannot serve', () => {
  test.each<[string, Partial<ServiceConfig>, string, string, string]>([
    [
      'DeepSeek for everything',
      { provider: 'deepseek' },
      'DeepSeek 不提供看图识题和语音转写：这两项需要各自单独的服务，请在下方选择。',
      'DeepSeek 不提供看图识题，请选择“单独的服务”。',
      'DeepSeek 不提供语音转写，请选择“单独的服务”。',
    ],
    [
      'DeepSeek with a screenshot service of its own',
      {
        provider: 'deepseek',
        vision: { provider: 'openai', endpoint: OPENAI_BASE_URL, model: 'gpt-4o' },
      },
      'DeepSeek 不提供语音转写：这一项需要单独的服务，请在下方选择。',
      '',
      'DeepSeek 不提供语音转写，请选择“单独的服务”。',
    ],
    [
      'local Ollama',
      { provider: 'ollama' },
      '本地 Ollama 不提供语音转写：这一项需要单独的服务，请在下方选择。',
      '',
      '本地 Ollama 不提供语音转写，请选择“单独的服务”。',
    ],
    ['SiliconFlow', {}, '', '', ''],
    ['a custom service', { provider: 'custom' }, '', '', ''],
    ['a provider this build does not know', { provider: 'later-preset' }, '', '', ''],
  ])('%s', (_name, patch, summary, vision, speech) => {
    const chosen = config(patch);
    expect(missingRolesText(chosen)).toBe(summary);
    expect(roleWithoutServiceText(chosen, 'vision')).toBe(vision);
    expect(roleWithoutServiceText(chosen, 'speech')).toBe(speech);
  });
});

test.each<[KeyState, string, string, boolean]>([
  ['present', 'https://api.openai.com/v1', '已保存密钥', true],
  ['present', 'http://127.0.0.1:1234/v1', '已保存密钥', true],
  ['absent', 'https://api.openai.com/v1', '未保存密钥', false],
  ['absent', 'http://127.0.0.1:1234/v1', '本地服务可不填密钥', true],
  ['absent', '', '请先填写地址', false],
  ['unknown', 'https://api.openai.com/v1', '正在读取密钥状态', false],
  ['failed', 'http://127.0.0.1:1234/v1', '无法读取密钥状态', false],
])('a %s key at %j reads %j', (state, endpoint, text, ready) => {
  expect(keyBadge(state, endpoint)).toStrictEqual({ text, ready });
});

test.each<[string, boolean, boolean]>([
  [SILICONFLOW_BASE_URL, true, true],
  [SILICONFLOW_BASE_URL, false, false],
  ['http://127.0.0.1:11434/v1', false, true],
  ['http://10.0.0.8:8000/v1/', false, true],
  ['http://ollama.lan:11434/v1', false, false],
])('the text service at %j with a key %s is ready: %s', (endpoint, keyStored, ready) => {
  expect(textServiceReady(config({ endpoint }), keyStored)).toBe(ready);
});
