import type { ApiConfig, RoleService, ScreenshotMode, ServiceRole } from '../bridge';
import { isPrivateServiceUrl } from './serviceUrl';

// A role's own service as stored: the preset it came from is always named.
export type RoleServiceConfig = RoleService & { provider: string };

// The roles that may have a service of their own; the text role's service is the config itself.
export type OwnServiceRole = Exclude<ServiceRole, 'text'>;
export const OWN_SERVICE_ROLES: readonly OwnServiceRole[] = ['vision', 'speech'];

export const ROLE_NAMES: Readonly<Record<ServiceRole, string>> = {
  text: '文本回答',
  vision: '看图识题',
  speech: '语音转写',
};

// The configuration as stored and shown: the backend's ApiConfig plus the
// preset it came from (the backend ignores provider).
export type ServiceConfig = ApiConfig & {
  provider: string;
  vision?: RoleServiceConfig;
  speech?: RoleServiceConfig;
};

// The first three keep the places they had before the other presets came.
export type ProviderId = 'siliconflow' | 'openai' | 'custom' | 'deepseek' | 'ollama' | 'lmstudio';

export const SILICONFLOW_BASE_URL = 'https://api.siliconflow.cn/v1';
export const OPENAI_BASE_URL = 'https://api.openai.com/v1';
export const DEEPSEEK_BASE_URL = 'https://api.deepseek.com/v1';
export const OLLAMA_BASE_URL = 'http://127.0.0.1:11434/v1';
export const LM_STUDIO_BASE_URL = 'http://127.0.0.1:1234/v1';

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
  // Blank where the service has no such model, or none that every installation has.
  model: string;
  visionModel: string;
  sttModel: string;
  note: string;
  // What the service can do: a preset is offered only to these roles.
  roles: readonly ServiceRole[];
}

const ALL_ROLES: readonly ServiceRole[] = ['text', 'vision', 'speech'];
const NO_SPEECH: readonly ServiceRole[] = ['text', 'vision'];

export const PROVIDER_PRESETS: readonly ProviderPreset[] = [
  {
    id: 'siliconflow',
    name: '硅基流动',
    endpoint: SILICONFLOW_BASE_URL,
    model: 'Qwen/Qwen3-30B-A3B-Instruct-2507',
    visionModel: 'Qwen/Qwen3-VL-32B-Instruct',
    sttModel: 'FunAudioLLM/SenseVoiceSmall',
    note: '国内访问方便，模型选择多，推荐。',
    roles: ALL_ROLES,
  },
  {
    id: 'openai',
    name: 'OpenAI',
    endpoint: OPENAI_BASE_URL,
    model: 'gpt-4.1-mini',
    visionModel: 'gpt-4.1-mini',
    sttModel: 'gpt-4o-mini-transcribe',
    note: '能力稳定，但网络与费用取决于账号环境。',
    roles: ALL_ROLES,
  },
  {
    id: 'custom',
    name: '自定义 OpenAI 兼容服务',
    endpoint: '',
    model: '',
    visionModel: '',
    sttModel: '',
    note: '可填写任意兼容 Chat Completions 与 Audio Transcriptions 的服务。',
    roles: ALL_ROLES,
  },
  {
    id: 'deepseek',
    name: 'DeepSeek',
    endpoint: DEEPSEEK_BASE_URL,
    model: 'deepseek-chat',
    visionModel: '',
    sttModel: '',
    note: '只做文本回答；看图识题和语音转写需另选服务。',
    roles: ['text'],
  },
  {
    id: 'ollama',
    name: '本地 Ollama',
    endpoint: OLLAMA_BASE_URL,
    model: 'qwen3:8b',
    visionModel: 'qwen2.5vl:7b',
    sttModel: '',
    note: '模型在本机运行，可不填密钥；不能转写语音。',
    roles: NO_SPEECH,
  },
  {
    id: 'lmstudio',
    name: '本地 LM Studio',
    endpoint: LM_STUDIO_BASE_URL,
    model: '',
    visionModel: '',
    sttModel: '',
    note: '使用本机已加载的模型，可不填密钥；不能转写语音。',
    roles: NO_SPEECH,
  },
];

export function findPreset(id: string): ProviderPreset | undefined {
  return PROVIDER_PRESETS.find((entry) => entry.id === id);
}

// The model a preset suggests for a role; blank where it has none.
export function presetModel(preset: ProviderPreset, role: ServiceRole): string {
  if (role === 'vision') return preset.visionModel;
  if (role === 'speech') return preset.sttModel;
  return preset.model;
}

const RETIRED_VISION_MODELS = [
  'Qwen/Qwen2.5-VL-72B-Instruct',
  'Qwen/Qwen2-VL-72B-Instruct',
  'Qwen/QVQ-72B-Preview',
];

export const SCREENSHOT_MODES: readonly { id: ScreenshotMode; name: string }[] = [
  { id: 'vision', name: '视觉模型' },
  { id: 'ocr', name: '本地文字识别 + 文本模型' },
  { id: 'auto', name: '自动' },
];

function isScreenshotMode(value: unknown): value is ScreenshotMode {
  return SCREENSHOT_MODES.some((mode) => mode.id === value);
}

// Whether "查题" reads the screen's text on this computer and asks the text model, as the backend
// decides it: always with "ocr", with "auto" when no vision model is set.
export function readsScreensAsText(config: ApiConfig): boolean {
  if (config.screenshotMode === 'ocr') return true;
  if (config.screenshotMode !== 'auto') return false;
  return (config.vision ? config.vision.model : config.visionModel).trim() === '';
}

type PlainField = Exclude<keyof ServiceConfig, OwnServiceRole | 'screenshotMode'>;

const CONFIG_TYPES: Record<PlainField, 'string' | 'boolean'> = {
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

// A role's own service, or nothing when the stored value is not one: the backend refuses a whole
// configuration over one malformed service, so such a value must not travel with it.
function roleService(stored: unknown): RoleServiceConfig | undefined {
  if (!isRecord(stored)) return undefined;
  const { provider, endpoint, model } = stored;
  if (typeof endpoint !== 'string' || typeof model !== 'string') return undefined;
  if (provider !== undefined && typeof provider !== 'string') return undefined;
  return { provider: provider || guessProvider(endpoint), endpoint, model };
}

function roleServices(source: Record<string, unknown>): Partial<ServiceConfig> {
  const services: Partial<ServiceConfig> = {};
  for (const role of OWN_SERVICE_ROLES) {
    const service = roleService(source[role]);
    if (service) services[role] = service;
  }
  return services;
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
    return {
      ...DEFAULT_API_CONFIG,
      systemPrompt: prompt !== '' ? prompt : DEFAULT_SYSTEM_PROMPT,
      ...roleServices(source),
    };
  }

  const result: ServiceConfig = { ...DEFAULT_API_CONFIG };
  const extra: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(source)) {
    if ((OWN_SERVICE_ROLES as readonly string[]).includes(key) || key === 'screenshotMode')
      continue;
    const expected = CONFIG_TYPES[key as PlainField] as string | undefined;
    if (expected === undefined) extra[key] = value;
    else if (typeof value === expected) (result as unknown as Record<string, unknown>)[key] = value;
  }
  // Known fields keep the default's order, the roles' services follow them; extra keys come last.
  const merged: ServiceConfig = { ...result, ...roleServices(source), ...extra };
  // The backend refuses a configuration with a mode it does not know: such a value goes.
  if (isScreenshotMode(source.screenshotMode)) merged.screenshotMode = source.screenshotMode;
  merged.provider = hasProvider ? text('provider') : guessProvider(merged.endpoint);
  merged.systemPrompt = merged.systemPrompt.trim() || DEFAULT_SYSTEM_PROMPT;
  if (RETIRED_VISION_MODELS.includes(merged.visionModel)) {
    merged.visionModel = 'Qwen/Qwen3-VL-32B-Instruct';
  }
  return merged;
}

// Choosing a preset for the text role: "custom" keeps every field; a named
// preset replaces the address and the three models (blank where it has none)
// but leaves the prompt, the switch and the other roles' own services.
export function applyProvider(config: ServiceConfig, id: ProviderId): ServiceConfig {
  if (id === 'custom') return { ...config, provider: 'custom' };
  const preset = findPreset(id);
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

// Choosing a preset for a role's own service, with the same rule as the text role's.
export function applyRolePreset(
  service: RoleServiceConfig | undefined,
  id: ProviderId,
  role: OwnServiceRole,
): RoleServiceConfig {
  const current = service ?? { provider: 'custom', endpoint: '', model: '' };
  if (id === 'custom') return { ...current, provider: 'custom' };
  const preset = findPreset(id);
  if (!preset || !preset.roles.includes(role)) return current;
  return { provider: preset.id, endpoint: preset.endpoint, model: presetModel(preset, role) };
}

// The text role's switch keeps the words it always had; another role's names the role.
export function providerSwitchedText(id: ProviderId, role: ServiceRole = 'text'): string {
  const preset = findPreset(id);
  const then =
    preset && isPrivateServiceUrl(preset.endpoint)
      ? '本地服务可不填 API Key。'
      : '请填写对应服务的 API Key 后保存。';
  const who = role === 'text' ? '' : ROLE_NAMES[role];
  return `${who}已切换到${preset?.name ?? id}预设；${then}`;
}
