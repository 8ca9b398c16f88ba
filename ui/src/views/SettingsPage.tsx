import { PlugZap, Save } from 'lucide-preact';
import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import {
  apiKeyPresent,
  deleteApiKey,
  isDesktop,
  listModels,
  listMonitors,
  saveApiKey,
  testApi,
  type DisplayMonitor,
  type ScreenshotMode,
  type ServiceRole,
} from '../bridge';
import { ActionIcon } from '../components/ActionIcon';
import { CopyCommand } from '../components/CopyCommand';
import { InlineNotice } from '../components/InlineNotice';
import { ModelField } from '../components/ModelField';
import { PageTitle } from '../components/PageTitle';
import { ShortcutRecorder } from '../components/ShortcutRecorder';
import {
  applyProvider,
  applyRolePreset,
  OWN_SERVICE_ROLES,
  providerSwitchedText,
  readsScreensAsText,
  ROLE_NAMES,
  SCREENSHOT_MODES,
  type OwnServiceRole,
  type ProviderId,
  type ProviderPreset,
  type RoleServiceConfig,
  type ServiceConfig,
} from '../state/apiConfig';
import { restoreShortcutNote, useDesktopTraits } from '../state/desktopTraits';
import { errorText } from '../state/errorText';
import type { StorageWrite } from '../state/usePersistentState';
import { modelCatalog } from '../state/modelCatalog';
import { monitorOptions } from '../state/screenshotMonitors';
import { secretStoreName, speechPipelineText } from '../state/platform';
import {
  DEFAULT_PRACTICE_OPTIONS,
  MAX_PAUSE_MS,
  MIN_PAUSE_MS,
  PAUSE_STEP_MS,
  pauseSeconds,
  SPEECH_LANGUAGES,
  type PracticeOptions,
} from '../state/practiceOptions';
import {
  effectiveService,
  initialOwnService,
  keyBadge,
  missingRolesText,
  presetsForRole,
  roleWithoutServiceText,
  textServiceReady,
  type EffectiveService,
  type KeyState,
} from '../state/serviceRoles';
import { isServiceUrl, normalizeBaseUrl } from '../state/serviceUrl';

export interface ShortcutStatus {
  ok: boolean;
  label: string;
}

interface SettingsPageProps {
  config: ServiceConfig;
  // The prompt as typed (untrimmed), or the default when the stored one is
  // blank; trimming on every keystroke would swallow each space as it is typed.
  promptText: string;
  onConfigChange: (config: ServiceConfig) => void;
  // How the configuration's last write to page storage went.
  configStorage?: StorageWrite;
  keyStored: boolean;
  onKeyStored: (stored: boolean) => void;
  shortcut: string;
  shortcutStatus: ShortcutStatus;
  onShortcutRecorded: (shortcut: string) => void;
  // The practice windows' options; without an owner the card shows the defaults and keeps no change.
  practiceOptions?: PracticeOptions;
  onPracticeOptionsChange?: (options: PracticeOptions) => void;
  // How the practice options' last write to page storage went.
  practiceStorage?: StorageWrite;
}

// The action under way, and the role it is for.
type Busy = { action: 'save' | 'test' | 'delete'; role?: ServiceRole } | null;

// A switch drawn like the low-latency one: the checkbox hidden over its track.
function SettingSwitch({
  label,
  note,
  checked,
  onChange,
  children,
}: {
  label: string;
  note: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  children?: ComponentChildren;
}) {
  return (
    <label class="latency-setting">
      <input
        type="checkbox"
        role="switch"
        checked={checked}
        onChange={(event) => onChange(event.currentTarget.checked)}
      />
      <span class="switch-track" aria-hidden="true" />
      <span class="latency-text">
        <strong>{label}</strong>
        <small>{note}</small>
        {children}
      </span>
    </label>
  );
}

// How the practice windows talk and listen. The windows read these options from page storage, so
// every change is stored at once.
function PracticeSettings({
  options,
  onChange,
  storage,
}: {
  options: PracticeOptions;
  onChange: (options: PracticeOptions) => void;
  storage?: StorageWrite;
}) {
  const edit = (patch: Partial<PracticeOptions>) => onChange({ ...options, ...patch });
  return (
    <div class="settings-card practice-settings">
      <div class="card-head">
        <div>
          <h2>练习对话与语音</h2>
        </div>
      </div>

      <SettingSwitch
        label="连续对话"
        note="追问时带上本窗口最近的问答（最多 6 轮），重置或关闭练习窗后重新开始。关闭后每个问题单独提问。"
        checked={options.conversation}
        onChange={(conversation) => edit({ conversation })}
      />

      <SettingSwitch
        label="同时识别我的回答（麦克风）"
        note="监听时同时录制默认麦克风：你说的话会作为“我的回答”随下一个问题发送，不会被单独回答。未戴耳机时，面试官的声音不会被当作你的回答。"
        checked={options.microphone}
        onChange={(microphone) => edit({ microphone })}
      >
        {!options.conversation && (
          <small class="setting-warning">需要开启连续对话才会发送你的回答。</small>
        )}
      </SettingSwitch>

      <div class="input-field pause-setting">
        <span class="pause-head">
          <label class="field-label" for="practice-pause">
            停顿多久算一句话结束
          </label>
          <output for="practice-pause">{`${pauseSeconds(options.pauseMs)} 秒`}</output>
        </span>
        <input
          id="practice-pause"
          type="range"
          min={MIN_PAUSE_MS}
          max={MAX_PAUSE_MS}
          step={PAUSE_STEP_MS}
          value={options.pauseMs}
          onInput={(event) => edit({ pauseMs: Number(event.currentTarget.value) })}
        />
        <small class="field-note">
          面试官停顿超过这个时长，就把刚才的话当作一句识别。问题中间常有停顿时调长一些；也可以悬停练习窗的“立即回答”。
        </small>
      </div>

      <div class="input-field">
        <label class="field-label" for="practice-language">
          语音语言
        </label>
        <select
          id="practice-language"
          value={options.speechLanguage}
          onChange={(event) => edit({ speechLanguage: event.currentTarget.value })}
        >
          {SPEECH_LANGUAGES.map((language) => (
            <option key={language.code} value={language.code}>
              {language.name}
            </option>
          ))}
        </select>
        <small class="field-note">自动：由语音服务判断。指定语言可减少识别错误。</small>
      </div>

      <SettingSwitch
        label="用资料库提示专有名词"
        note="把资料库里的人名、学校、公司和技术名词（最多 200 字）一起发给语音识别，帮助写对你的专有名词。"
        checked={options.knowledgeTerms}
        onChange={(knowledgeTerms) => edit({ knowledgeTerms })}
      />

      <SettingSwitch
        label="显示思考过程"
        note="推理模型回答前的思考内容会以浅色显示在回答上方；不计入历史记录。"
        checked={options.showReasoning}
        onChange={(showReasoning) => edit({ showReasoning })}
      />

      <InlineNotice text={storage?.error === undefined ? '' : errorText(storage.error)} />
    </div>
  );
}

// Which monitor "查题" and "续截" photograph; the monitors are read when the page opens.
function ScreenshotMonitorSettings({
  options,
  onChange,
}: {
  options: PracticeOptions;
  onChange: (options: PracticeOptions) => void;
}) {
  const [monitors, setMonitors] = useState<DisplayMonitor[]>([]);
  const [failure, setFailure] = useState('');
  useEffect(() => {
    let current = true;
    listMonitors().then(
      (found) => current && setMonitors(Array.isArray(found) ? found : []),
      (error: unknown) => current && setFailure(errorText(error)),
    );
    return () => {
      current = false;
    };
  }, []);
  return (
    <div class="settings-card screenshot-settings">
      <div class="card-head">
        <div>
          <h2>笔试截图</h2>
        </div>
      </div>
      <div class="input-field">
        <label class="field-label" for="screenshot-monitor">
          截图屏幕
        </label>
        <select
          id="screenshot-monitor"
          value={options.screenshotMonitor}
          onChange={(event) =>
            onChange({ ...options, screenshotMonitor: event.currentTarget.value })
          }
        >
          {monitorOptions(monitors, options.screenshotMonitor).map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
        <small class="field-note">
          跟随练习窗口：截取练习窗所在的显示器。指定的显示器未连接时改为截取主显示器，练习窗底部会提示。
        </small>
        <InlineNotice text={failure} />
      </div>
    </div>
  );
}

// What the page knows of the key saved for one service address.
interface KeyStatus {
  state: KeyState;
  // Why the state could not be read.
  detail?: string;
}

// The key state of a role's own service, read again when its address or `round` changes.
// `endpoint` undefined: the role uses the text role's key, which the window already knows.
function useKeyStatus(endpoint: string | undefined, round: number) {
  const [status, setStatus] = useState<KeyStatus>({ state: 'unknown' });
  const base = endpoint === undefined ? undefined : normalizeBaseUrl(endpoint);
  useEffect(() => {
    if (endpoint === undefined) return;
    // What was known of the previous address says nothing of an unfinished one.
    if (!isServiceUrl(endpoint)) {
      setStatus({ state: 'unknown' });
      return;
    }
    let live = true;
    apiKeyPresent(endpoint).then(
      (present) => live && setStatus({ state: present ? 'present' : 'absent' }),
      (error: unknown) => live && setStatus({ state: 'failed', detail: errorText(error) }),
    );
    return () => {
      live = false;
    };
    // The address goes as typed, but only a change of the service it names asks again.
  }, [base, round]);
  return [status, setStatus] as const;
}

function ProviderPicker({
  presets,
  active,
  labelledBy,
  onChoose,
}: {
  presets: readonly ProviderPreset[];
  active: string;
  labelledBy: string;
  onChoose: (id: ProviderId) => void;
}) {
  return (
    <div class="provider-picker" role="group" aria-labelledby={labelledBy}>
      {presets.map((preset) => (
        <button
          key={preset.id}
          type="button"
          class={preset.id === active ? 'provider-option active' : 'provider-option'}
          aria-pressed={preset.id === active}
          onClick={() => onChoose(preset.id)}
        >
          <strong>{preset.name}</strong>
          <small>{preset.note}</small>
        </button>
      ))}
    </div>
  );
}

// A service's key: what is saved (a badge), a field for a new one and a way to remove it.
function KeyField({
  role,
  service,
  status,
  value,
  note,
  busy,
  onInput,
  onDelete,
}: {
  role: ServiceRole;
  service: EffectiveService;
  status: KeyStatus;
  value: string;
  note: string;
  busy: boolean;
  onInput: (value: string) => void;
  onDelete: () => void;
}) {
  const badge = keyBadge(status.state, service.endpoint);
  const inputId = `service-key-${role}`;
  // The text role's key is one item whatever its address; another service's needs an address.
  const deletable =
    status.state !== 'absent' && (role === 'text' || isServiceUrl(service.endpoint));
  let placeholder = 'sk-...';
  if (status.state === 'present') placeholder = '已安全保存；留空表示不修改';
  else if (service.privateAddress) placeholder = '本地服务可留空';
  return (
    <div class="input-field key-field">
      <span class="field-label key-field-label">
        <label for={inputId}>API Key</label>
        <span class="key-field-state">
          <span class={badge.ready ? 'status-badge key-badge ready' : 'status-badge key-badge'}>
            {badge.text}
          </span>
          {deletable && (
            <button type="button" class="delete-key" disabled={busy} onClick={onDelete}>
              删除密钥
            </button>
          )}
        </span>
      </span>
      <input
        id={inputId}
        type="password"
        value={value}
        autocomplete="off"
        placeholder={placeholder}
        onInput={(event) => onInput(event.currentTarget.value)}
      />
      <small class="field-note">{note}</small>
      {status.detail && <small class="role-warning">{status.detail}</small>}
    </div>
  );
}

const ROLE_PURPOSES: Readonly<Record<ServiceRole, string>> = {
  text: '手动提问和语音问题的回答；另外两项默认也用这个服务。',
  vision: '截图里的题目交给能看图的模型。',
  speech: '把系统声音和麦克风里的话转成文字。',
};

const MODEL_LABELS: Readonly<Record<ServiceRole, string>> = {
  text: '文本回答模型',
  vision: '截图识题模型',
  speech: '语音识别模型',
};

// The model fields keep the ids their datalists always had.
const MODEL_FIELD_IDS: Readonly<Record<ServiceRole, string>> = {
  text: 'text',
  vision: 'vision',
  speech: 'stt',
};

const NO_TYPED_KEYS: Readonly<Record<ServiceRole, string>> = { text: '', vision: '', speech: '' };

export function SettingsPage(props: SettingsPageProps) {
  const { config, onConfigChange, keyStored, onKeyStored, configStorage } = props;
  const [typedKeys, setTypedKeys] = useState<Record<ServiceRole, string>>(NO_TYPED_KEYS);
  // One status line, shown in the section whose action it answers (none: the card's end).
  const [status, setStatus] = useState<{ text: string; role?: ServiceRole }>({ text: '' });
  const say = (text: string, role?: ServiceRole) => setStatus({ text, role });
  const [busy, setBusy] = useState<Busy>(null);
  const [keyRound, setKeyRound] = useState(0);
  const shortcutNote = restoreShortcutNote(useDesktopTraits());
  // A role's own service switched back to the text role's: kept, in case the switch was a slip.
  const laidAside = useRef<Partial<Record<OwnServiceRole, RoleServiceConfig>>>({});

  const services: Record<ServiceRole, EffectiveService> = {
    text: effectiveService(config, 'text'),
    vision: effectiveService(config, 'vision'),
    speech: effectiveService(config, 'speech'),
  };
  const [visionKey, setVisionKey] = useKeyStatus(services.vision.keyEndpoint, keyRound);
  const [speechKey, setSpeechKey] = useKeyStatus(services.speech.keyEndpoint, keyRound);
  const setOwnKey = { vision: setVisionKey, speech: setSpeechKey };
  const keyStatusOf = (role: ServiceRole): KeyStatus => {
    if (role === 'text' || services[role].keyEndpoint === undefined) {
      return { state: keyStored ? 'present' : 'absent' };
    }
    return role === 'vision' ? visionKey : speechKey;
  };

  // A change that page storage refused is not kept: say so where the user is looking.
  const storageError = configStorage?.error;
  useEffect(() => {
    if (storageError !== undefined) say(errorText(storageError));
  }, [storageError]);

  const edit = (patch: Partial<ServiceConfig>) => onConfigChange({ ...config, ...patch });
  const editOwn = (role: OwnServiceRole, patch: Partial<RoleServiceConfig>) => {
    const own = config[role];
    if (own) onConfigChange({ ...config, [role]: { ...own, ...patch } });
  };
  const typeKey = (role: ServiceRole, value: string) =>
    setTypedKeys((current) => ({ ...current, [role]: value }));

  const chooseProvider = (id: ProviderId) => {
    onConfigChange(applyProvider(config, id));
    say(providerSwitchedText(id), 'text');
  };

  const chooseRolePreset = (role: OwnServiceRole, id: ProviderId) => {
    onConfigChange({ ...config, [role]: applyRolePreset(config[role], id, role) });
    say(providerSwitchedText(id, role), role);
  };

  const setOwnService = (role: OwnServiceRole, own: boolean) => {
    const current = config[role];
    if (own === (current !== undefined)) return;
    if (own) {
      const next = laidAside.current[role] ?? initialOwnService(config, role);
      onConfigChange({ ...config, [role]: next });
      return;
    }
    laidAside.current[role] = current;
    const next = { ...config };
    delete next[role];
    onConfigChange(next);
  };

  // The typed keys go to the key store one by one, each under its service's address (the text
  // role's as before, without one); a failure stops there and keeps the keys not yet saved.
  const save = async () => {
    setBusy({ action: 'save' });
    say('');
    try {
      const key = typedKeys.text.trim();
      if (key) await saveApiKey(key);
      if (key || !isDesktop()) onKeyStored(true);
      typeKey('text', '');
      for (const role of OWN_SERVICE_ROLES) {
        const endpoint = services[role].keyEndpoint;
        if (!services[role].own || endpoint === undefined) continue;
        const typed = typedKeys[role].trim();
        if (typed) await saveApiKey(typed, endpoint);
        if (typed || !isDesktop()) setOwnKey[role]({ state: 'present' });
        typeKey(role, '');
      }
      if (isDesktop()) setKeyRound((round) => round + 1);
      const failure = configStorage?.write();
      say(failure === undefined ? '配置已保存到本机' : errorText(failure));
    } catch (error) {
      say(errorText(error));
    } finally {
      setBusy(null);
    }
  };

  const test = async (role: ServiceRole) => {
    setBusy({ action: 'test', role });
    say('正在测试连接…', role);
    try {
      say(await testApi(config, role), role);
      // A public service answered, so its key is there; a private one may have none.
      const service = services[role];
      if (!service.privateAddress) {
        if (role === 'text') onKeyStored(true);
        else if (service.keyEndpoint !== undefined) setOwnKey[role]({ state: 'present' });
      }
    } catch (error) {
      say(errorText(error), role);
    } finally {
      setBusy(null);
    }
  };

  // The text role's key may be saved both as the key of old and under its address: both go.
  const deleteKey = async (role: ServiceRole) => {
    setBusy({ action: 'delete', role });
    try {
      const endpoint = services[role].keyEndpoint;
      if (role === 'text') {
        await deleteApiKey();
        if (isServiceUrl(config.endpoint)) await deleteApiKey(config.endpoint);
        onKeyStored(false);
        say('已删除文本回答服务的 API Key。', role);
      } else if (endpoint !== undefined) {
        await deleteApiKey(endpoint);
        setOwnKey[role]({ state: 'absent' });
        say(`已删除 ${services[role].host} 的 API Key。`, role);
      }
      if (isDesktop()) setKeyRound((round) => round + 1);
    } catch (error) {
      say(errorText(error), role);
    } finally {
      setBusy(null);
    }
  };

  const notice = (role: ServiceRole) => status.role === role && <InlineNotice text={status.text} />;

  const testButton = (role: ServiceRole) => (
    <div class="service-actions">
      <button
        type="button"
        class="outline-button"
        disabled={busy !== null}
        onClick={() => void test(role)}
      >
        <ActionIcon icon={PlugZap} busy={busy?.action === 'test' && busy.role === role} />
        测试连接
      </button>
    </div>
  );

  const modelField = (role: ServiceRole, fetchable: boolean) => {
    const service = services[role];
    return (
      <ModelField
        id={MODEL_FIELD_IDS[role]}
        label={MODEL_LABELS[role]}
        value={service.model}
        catalog={modelCatalog(service.provider, role)}
        onChange={(model) => {
          if (role !== 'text' && service.own) editOwn(role, { model });
          else if (role === 'vision') edit({ visionModel: model });
          else if (role === 'speech') edit({ sttModel: model });
          else edit({ model });
        }}
        fetchModels={fetchable ? () => listModels(config, role) : undefined}
        source={fetchable ? normalizeBaseUrl(service.endpoint) : undefined}
      />
    );
  };

  const urlField = (role: ServiceRole, value: string, onInput: (value: string) => void) => (
    <div class="input-field">
      <label class="field-label" for={`service-url-${role}`}>
        API Base URL
      </label>
      <input
        id={`service-url-${role}`}
        type="url"
        value={value}
        spellcheck={false}
        autocomplete="off"
        onInput={(event) => onInput(event.currentTarget.value)}
      />
    </div>
  );

  const keyField = (role: ServiceRole, note: string) => (
    <KeyField
      role={role}
      service={services[role]}
      status={keyStatusOf(role)}
      value={typedKeys[role]}
      note={note}
      busy={busy !== null}
      onInput={(value) => typeKey(role, value)}
      onDelete={() => void deleteKey(role)}
    />
  );

  const missingRoles = missingRolesText(config);
  const textReady = textServiceReady(config, keyStored);

  const screenshotMode = config.screenshotMode ?? 'vision';
  const screenshotModeField = (
    <div class="input-field">
      <label class="field-label" for="screenshot-mode">
        识题方式
      </label>
      <select
        id="screenshot-mode"
        value={screenshotMode}
        onChange={(event) => edit({ screenshotMode: event.currentTarget.value as ScreenshotMode })}
      >
        {SCREENSHOT_MODES.map((mode) => (
          <option key={mode.id} value={mode.id}>
            {mode.name}
          </option>
        ))}
      </select>
      <small class="field-note">
        {readsScreensAsText(config)
          ? '在本机识别截图中的文字（中文和英文），连同提示词交给文本回答的模型；截图不会上传。'
          : screenshotMode === 'auto'
            ? '已填写视觉模型，截图交给视觉模型；不填视觉模型时改用本机文字识别。'
            : '截图交给视觉模型识别。只有文本模型时，可选“本地文字识别 + 文本模型”。'}
      </small>
    </div>
  );

  const ownRoleSection = (role: OwnServiceRole) => {
    const service = services[role];
    const own = config[role];
    const titleId = `role-${role}-title`;
    const pickerId = `role-${role}-provider`;
    const warning = roleWithoutServiceText(config, role);
    return (
      <section class="service-role" data-role={role} aria-labelledby={titleId}>
        <div class="service-role-head">
          <div>
            <h3 id={titleId}>{ROLE_NAMES[role]}</h3>
            <small>{ROLE_PURPOSES[role]}</small>
          </div>
          <div class="role-mode" role="group" aria-label={`${ROLE_NAMES[role]}使用的服务`}>
            {[false, true].map((choice) => (
              <button
                key={String(choice)}
                type="button"
                class={choice === Boolean(own) ? 'role-mode-option active' : 'role-mode-option'}
                aria-pressed={choice === Boolean(own)}
                onClick={() => setOwnService(role, choice)}
              >
                {choice ? '单独的服务' : '与文本回答相同'}
              </button>
            ))}
          </div>
        </div>

        {role === 'vision' && screenshotModeField}

        {own ? (
          <>
            <div class="input-field">
              <span class="field-label" id={pickerId}>
                API 服务
              </span>
              <ProviderPicker
                presets={presetsForRole(role)}
                active={own.provider}
                labelledBy={pickerId}
                onChoose={(id) => chooseRolePreset(role, id)}
              />
            </div>
            {urlField(role, own.endpoint, (endpoint) => editOwn(role, { endpoint }))}
            {service.keyEndpoint === undefined ? (
              <small class="field-note shared-key-note">
                与文本回答是同一个服务地址，共用它的 API Key。
              </small>
            ) : (
              keyField(role, `密钥写入${secretStoreName()}，只用于 ${service.host || '这个地址'}。`)
            )}
            {modelField(role, true)}
            {testButton(role)}
          </>
        ) : (
          <>
            <small class="field-note role-shared-note">
              {`使用文本回答的服务（${services.text.host || '尚未填写地址'}）和它的 API Key，只需填写模型。`}
            </small>
            {warning && <small class="role-warning">{warning}</small>}
            {modelField(role, false)}
          </>
        )}
        {notice(role)}
      </section>
    );
  };

  return (
    <section class="settings-page">
      <PageTitle
        eyebrow="OWN YOUR API"
        title="API 设置"
        description="默认使用硅基流动，也可切换 OpenAI、DeepSeek、本地模型或任意兼容接口；文本回答、看图识题和语音转写可各用一个服务。模型与密钥均由你决定。"
      />

      <div class="settings-card shortcut-settings-card">
        <div class="card-head">
          <div>
            <h2>隐藏窗口恢复键</h2>
            <p>
              练习窗隐藏后，按自定义键盘组合键、鼠标中键或侧键恢复刚才的笔试或面试窗口，不会打开主界面。
            </p>
          </div>
          <span class={props.shortcutStatus.ok ? 'status-badge ready' : 'status-badge'}>
            {props.shortcutStatus.label}
          </span>
        </div>
        <div class="input-field">
          <span class="field-label">恢复键</span>
          <ShortcutRecorder value={props.shortcut} onRecord={props.onShortcutRecorded} />
          <small class="field-note">
            鼠标仅支持中键、侧键 1 和侧键
            2，避免普通左右点击误触。若键盘组合已被其他程序占用，请重新录入。
          </small>
          {shortcutNote && (
            <div class="restore-shortcut-note">
              <small class="field-note">{shortcutNote.text}</small>
              {shortcutNote.command && <CopyCommand command={shortcutNote.command} />}
            </div>
          )}
        </div>
      </div>

      <PracticeSettings
        options={props.practiceOptions ?? DEFAULT_PRACTICE_OPTIONS}
        onChange={props.onPracticeOptionsChange ?? (() => {})}
        storage={props.practiceStorage}
      />

      <ScreenshotMonitorSettings
        options={props.practiceOptions ?? DEFAULT_PRACTICE_OPTIONS}
        onChange={props.onPracticeOptionsChange ?? (() => {})}
      />

      <div class="settings-card api-settings">
        <div class="card-head">
          <div>
            <h2>AI 服务连接</h2>
            <p>
              兼容 Chat Completions、视觉消息和 Audio
              Transcriptions。看图识题和语音转写默认使用文本回答的服务，也可各选一个。
            </p>
          </div>
          <span class={textReady ? 'status-badge ready' : 'status-badge'}>
            {textReady ? '已配置' : '未配置'}
          </span>
        </div>

        <section class="service-role" data-role="text" aria-labelledby="role-text-title">
          <div class="service-role-head">
            <div>
              <h3 id="role-text-title">{ROLE_NAMES.text}</h3>
              <small>{ROLE_PURPOSES.text}</small>
            </div>
          </div>

          <div class="input-field">
            <span class="field-label" id="provider-label">
              API 服务
            </span>
            <ProviderPicker
              presets={presetsForRole('text')}
              active={config.provider}
              labelledBy="provider-label"
              onChoose={chooseProvider}
            />
            {missingRoles && <small class="role-warning">{missingRoles}</small>}
          </div>

          {urlField('text', config.endpoint, (endpoint) => edit({ endpoint }))}
          {keyField('text', `密钥写入${secretStoreName()}；切换服务时请保存该服务对应的 Key。`)}
          {modelField('text', true)}
          {testButton('text')}
          {notice('text')}
        </section>

        {ownRoleSection('vision')}
        {ownRoleSection('speech')}

        <label class="latency-setting">
          <input
            type="checkbox"
            role="switch"
            checked={config.lowLatency}
            onChange={(event) => edit({ lowLatency: event.currentTarget.checked })}
          />
          <span class="switch-track" aria-hidden="true" />
          <span class="latency-text">
            <strong>低延迟回答</strong>
            <small>
              通过缩短最大输出降低等待时间；使用硅基流动时还会请混合思考模型跳过思考（enable_thinking:
              false），发给其他服务的请求不带这类参数。语音先由专用 ASR
              转文字，再交给文本模型流式回答。
            </small>
          </span>
        </label>

        <div class="speech-pipeline">
          <strong>当前语音链路</strong>
          <span class="pipeline-line">
            {speechPipelineText(services.speech.model, services.text.model)}
          </span>
          <small>
            专用 ASR
            通常比直接让大型多模态模型处理整段音频更快。速度/准确率标签是场景建议，不是服务商 SLA。
          </small>
        </div>

        <label class="input-field">
          <span class="field-label">系统 Prompt（唯一行为提示词）</span>
          <textarea
            rows={4}
            value={props.promptText}
            placeholder="例如：回答时不要复述题目，直接给出结论和必要步骤。"
            onInput={(event) => edit({ systemPrompt: event.currentTarget.value })}
          />
          <small class="field-note">
            截图、手动提问和语音回答共用这里的 Prompt；程序不再附加固定的解题格式提示。
          </small>
        </label>

        {status.role === undefined && <InlineNotice text={status.text} />}

        <div class="settings-actions">
          <button
            type="button"
            class="primary-button"
            disabled={busy !== null}
            onClick={() => void save()}
          >
            <ActionIcon icon={Save} busy={busy?.action === 'save'} /> 保存配置
          </button>
        </div>
      </div>
    </section>
  );
}
