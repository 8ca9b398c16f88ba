import type { ApiConfig } from '../bridge';

// The configuration as stored and shown: the backend's ApiConfig plus the
// preset it came from (the backend ignores provider).
export type ServiceConfig = ApiConfig & { provider: string };

export type ProviderId = 'siliconflow' | 'openai' | 'custom';

export const SILICONFLOW_BASE_URL = 'https://api.siliconflow.cn/v1';
export const OPENAI_BASE_URL = 'https://api.openai.com/v1';

export const DEFAULT_SYSTEM_PROMPT =
  '不要复述题目，不要写开场白。只输出最重要的答案或结论；仅在必要时补充简短步骤，避免空行和重复内容。';

export const DEFAULT_API_CONFIG: Readonly<ServiceConfig> = Object.freeze({
  provider: 'siliconflow',
  endpoint: SILICONFLOW_BASE_URL,
  model: 'Qwen/Qwen3-30B-A3B-Instruct-2507',
  visionModel: 'Qwen/Qwen3-VL-32B-Instruct',
  sttModel: 'FunAudioLLM/SenseVoiceSmall',
  lowLatency: true,
  systemPrompt: DEFAULT_SYSTEM_PROMPT,
});

export interface ProviderPreset {
  id: ProviderId;
  name: string;
  endpoint: string;
  model: string;
  visionModel: string;
  sttModel: string;
  note: string;
}

export const PROVIDER_PRESETS: readonly ProviderPreset[] = [
  {
    id: 'siliconflow',
    name: '硅基流动',
    endpoint: SILICONFLOW_BASE_URL,
    model: 'Qwen/Qwen3-30B-A3B-Instruct-2507',
    visionModel: 'Qwen/Qwen3-VL-32B-Instruct',
    sttModel: 'FunAudioLLM/SenseVoiceSmall',
    note: '国内访问方便，模型选择多，推荐。',
  },
  {
    id: 'openai',
    name: 'OpenAI',
    endpoint: OPENAI_BASE_URL,
    model: 'gpt-4.1-mini',
    visionModel: 'gpt-4.1-mini',
    sttModel: 'gpt-4o-mini-transcribe',
    note: '能力稳定，但网络与费用取决于账号环境。',
  },
  {
    id: 'custom',
    name: '自定义兼容 API',
    endpoint: '',
    model: '',
    visionModel: '',
    sttModel: '',
    note: '可填写任意兼容 Chat Completions 与 Audio Transcriptions 的服务。',
  },
];

const RETIRED_VISION_MODELS = [
  'Qwen/Qwen2.5-VL-72B-Instruct',
  'Qwen/Qwen2-VL-72B-Instruct',
  'Qwen/QVQ-72B-Preview',
];

const CONFIG_TYPES: Record<keyof ServiceConfig, 'string' | 'boolean'> = {
  provider: 'string',
  endpoint: 'string',
  model: 'string',
  visionModel: 'string',
  sttModel: 'string',
  lowLatency: 'boolean',
  systemPrompt: 'string',
};

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function stripOneSlash(url: string): string {
  return url.endsWith('/') ? url.slice(0, -1) : url;
}

function openAiHost(): string {
  return new URL(OPENAI_BASE_URL).host;
}

export function guessProvider(endpoint: string): string {
  if (endpoint.includes('siliconflow')) return 'siliconflow';
  if (endpoint.includes(openAiHost())) return 'openai';
  return 'custom';
}

// What every view shows and sends. A stored field of the wrong type (hand
// edited, or written by a broken build) falls back to its default instead of
// reaching code that expects text.
export function normalizeApiConfig(stored: unknown): ServiceConfig {
  const source = isRecord(stored) ? stored : {};
  const text = (key: string) => (typeof source[key] === 'string' ? source[key] : '');

  const hasProvider = text('provider') !== '';
  if (
    !hasProvider &&
    typeof source.endpoint === 'string' &&
    stripOneSlash(source.endpoint) === OPENAI_BASE_URL &&
    source.model === 'gpt-4.1-mini' &&
    source.visionModel === 'gpt-4.1-mini' &&
    source.sttModel === 'gpt-4o-mini-transcribe'
  ) {
    const prompt = text('systemPrompt');
    return { ...DEFAULT_API_CONFIG, systemPrompt: prompt !== '' ? prompt : DEFAULT_SYSTEM_PROMPT };
  }

  const result: ServiceConfig = { ...DEFAULT_API_CONFIG };
  const extra: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(source)) {
    const expected = CONFIG_TYPES[key as keyof ServiceConfig] as string | undefined;
    if (expected === undefined) extra[key] = value;
    else if (typeof value === expected) (result as unknown as Record<string, unknown>)[key] = value;
  }
  // Known fields keep the default's order; extra keys follow.
  const merged: ServiceConfig = { ...result, ...extra };
  merged.provider = hasProvider ? text('provider') : guessProvider(merged.endpoint);
  merged.systemPrompt = merged.systemPrompt.trim() || DEFAULT_SYSTEM_PROMPT;
  if (RETIRED_VISION_MODELS.includes(merged.visionModel)) {
    merged.visionModel = 'Qwen/Qwen3-VL-32B-Instruct';
  }
  return merged;
}

// Choosing a preset: "custom" keeps every field; a named preset replaces the
// address and the three models but leaves the prompt and the switch.
export function applyProvider(config: ServiceConfig, id: ProviderId): ServiceConfig {
  if (id === 'custom') return { ...config, provider: 'custom' };
  const preset = PROVIDER_PRESETS.find((entry) => entry.id === id);
  if (!preset) return config;
  return {
    ...config,
    provider: preset.id,
    endpoint: preset.endpoint,
    model: preset.model,
    visionModel: preset.visionModel,
    sttModel: preset.sttModel,
  };
}

export function providerSwitchedText(id: ProviderId): string {
  const preset = PROVIDER_PRESETS.find((entry) => entry.id === id);
  return `已切换到${preset?.name ?? id}预设；请填写对应服务的 API Key 后保存。`;
}
