import type { ServiceRole } from '../bridge';
import {
  applyRolePreset,
  findPreset,
  OWN_SERVICE_ROLES,
  PROVIDER_PRESETS,
  readsScreensAsText,
  ROLE_NAMES,
  type OwnServiceRole,
  type ProviderPreset,
  type RoleServiceConfig,
  type ServiceConfig,
} from './apiConfig';
import { isPrivateServiceUrl, isServiceUrl, sameService, urlHost } from './serviceUrl';

// The presets a role may choose from, in the picker's order.
export function presetsForRole(role: ServiceRole): readonly ProviderPreset[] {
  return PROVIDER_PRESETS.filter((preset) => preset.roles.includes(role));
}

// An unknown provider (hand edited, or from a later build) is taken to be able to do anything:
// the page cannot know better, and the backend says so if it cannot.
export function providerServes(provider: string, role: ServiceRole): boolean {
  const preset = findPreset(provider);
  return !preset || preset.roles.includes(role);
}

// Where a role's requests go, worked out the way the backend does.
export interface EffectiveService {
  provider: string;
  endpoint: string;
  model: string;
  // The role has a service of its own instead of the text role's.
  own: boolean;
  // The address the role's key is saved under; undefined: the text role's key, which a role
  // shares when it has no service of its own or its own service is the text role's.
  keyEndpoint: string | undefined;
  host: string;
  // Loopback or private network: asked without a key when none is saved.
  privateAddress: boolean;
}

export function effectiveService(config: ServiceConfig, role: ServiceRole): EffectiveService {
  const own = role === 'text' ? undefined : config[role];
  if (own) {
    return {
      provider: own.provider,
      endpoint: own.endpoint,
      model: own.model,
      own: true,
      keyEndpoint: sameService(config.endpoint, own.endpoint) ? undefined : own.endpoint,
      host: urlHost(own.endpoint),
      privateAddress: isPrivateServiceUrl(own.endpoint),
    };
  }
  const model =
    role === 'vision' ? config.visionModel : role === 'speech' ? config.sttModel : config.model;
  return {
    provider: config.provider,
    endpoint: config.endpoint,
    model,
    own: false,
    keyEndpoint: undefined,
    host: urlHost(config.endpoint),
    privateAddress: isPrivateServiceUrl(config.endpoint),
  };
}

// A role switched to a service of its own starts as the service it used until then, so nothing
// changes before the user chooses; when the text role's preset cannot serve it, as the first
// preset that can.
export function initialOwnService(config: ServiceConfig, role: OwnServiceRole): RoleServiceConfig {
  if (findPreset(config.provider)?.roles.includes(role)) {
    const model = role === 'vision' ? config.visionModel : config.sttModel;
    return { provider: config.provider, endpoint: config.endpoint, model };
  }
  return applyRolePreset(undefined, presetsForRole(role)[0].id, role);
}

// The roles that use the text role's service although its preset cannot serve them.
// Screenshots read as text on this computer need no picture service.
export function rolesWithoutService(config: ServiceConfig): OwnServiceRole[] {
  return OWN_SERVICE_ROLES.filter(
    (role) =>
      !config[role] &&
      !providerServes(config.provider, role) &&
      !(role === 'vision' && readsScreensAsText(config)),
  );
}

function presetName(provider: string): string {
  return findPreset(provider)?.name ?? provider;
}

// Under the text role's presets: which roles the chosen one leaves without a service.
export function missingRolesText(config: ServiceConfig): string {
  const roles = rolesWithoutService(config);
  if (roles.length === 0) return '';
  const names = roles.map((role) => ROLE_NAMES[role]).join('和');
  const which = roles.length > 1 ? '这两项需要各自单独的服务' : '这一项需要单独的服务';
  return `${presetName(config.provider)} 不提供${names}：${which}，请在下方选择。`;
}

// In a role's own section, while it still uses a text service that cannot serve it.
export function roleWithoutServiceText(config: ServiceConfig, role: OwnServiceRole): string {
  if (!rolesWithoutService(config).includes(role)) return '';
  return `${presetName(config.provider)} 不提供${ROLE_NAMES[role]}，请选择“单独的服务”。`;
}

// What is known of a service's key.
export type KeyState = 'unknown' | 'present' | 'absent' | 'failed';

export interface KeyBadge {
  text: string;
  // The service can be asked: a key is saved, or it needs none.
  ready: boolean;
}

export function keyBadge(state: KeyState, endpoint: string): KeyBadge {
  if (state === 'present') return { text: '已保存密钥', ready: true };
  if (state === 'failed') return { text: '无法读取密钥状态', ready: false };
  if (!isServiceUrl(endpoint)) return { text: '请先填写地址', ready: false };
  if (state === 'unknown') return { text: '正在读取密钥状态', ready: false };
  if (isPrivateServiceUrl(endpoint)) return { text: '本地服务可不填密钥', ready: true };
  return { text: '未保存密钥', ready: false };
}

// The text role's service can be asked: the rail and the home page say "ready".
export function textServiceReady(config: ServiceConfig, keyStored: boolean): boolean {
  return keyStored || isPrivateServiceUrl(config.endpoint);
}
