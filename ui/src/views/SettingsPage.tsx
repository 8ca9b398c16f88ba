import { Copy, PlugZap, Save } from 'lucide-preact';
import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { isDesktop, listModels, saveApiKey, testApi } from '../bridge';
import { ActionIcon } from '../components/ActionIcon';
import { InlineNotice } from '../components/InlineNotice';
import { ModelField } from '../components/ModelField';
import { PageTitle } from '../components/PageTitle';
import { ShortcutRecorder } from '../components/ShortcutRecorder';
import {
  applyProvider,
  PROVIDER_PRESETS,
  providerSwitchedText,
  type ProviderId,
  type ServiceConfig,
} from '../state/apiConfig';
import { restoreShortcutNote, useDesktopTraits } from '../state/desktopTraits';
import { errorText } from '../state/errorText';
import type { StorageWrite } from '../state/usePersistentState';
import { STT_MODELS, TEXT_MODELS, VISION_MODELS } from '../state/modelCatalog';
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

type Action = 'save' | 'test' | null;

const COPIED_MS = 1500;

// The command for a desktop shortcut, with a button that puts it on the clipboard.
function RestoreCommand({ command }: { command: string }) {
  const [copy, setCopy] = useState<'idle' | 'copied' | 'failed'>('idle');
  useEffect(() => {
    if (copy !== 'copied') return;
    const timer = setTimeout(() => setCopy('idle'), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copy]);
  const copyCommand = () => {
    const clipboard = typeof navigator === 'undefined' ? undefined : navigator.clipboard;
    if (!clipboard) return setCopy('failed');
    clipboard.writeText(command).then(
      () => setCopy('copied'),
      () => setCopy('failed'),
    );
  };
  return (
    <div class="restore-command">
      <code>{command}</code>
      <button type="button" class="copy-restore-command" onClick={copyCommand}>
        <Copy size={13} />
        <span>{copy === 'copied' ? '已复制' : '复制命令'}</span>
      </button>
      {copy === 'failed' && (
        <small class="field-note">无法写入剪贴板，请手动选择上面的命令复制。</small>
      )}
    </div>
  );
}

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

      <InlineNotice text={storage?.error === undefined ? '' : errorText(storage.error)} />
    </div>
  );
}

export function SettingsPage(props: SettingsPageProps) {
  const { config, onConfigChange, keyStored, onKeyStored, configStorage } = props;
  const [apiKey, setApiKey] = useState('');
  const [status, setStatus] = useState('');
  const [busy, setBusy] = useState<Action>(null);
  const shortcutNote = restoreShortcutNote(useDesktopTraits());

  // A change that page storage refused is not kept: say so where the user is looking.
  const storageError = configStorage?.error;
  useEffect(() => {
    if (storageError !== undefined) setStatus(errorText(storageError));
  }, [storageError]);

  const edit = (patch: Partial<ServiceConfig>) => onConfigChange({ ...config, ...patch });

  const chooseProvider = (id: ProviderId) => {
    onConfigChange(applyProvider(config, id));
    setStatus(providerSwitchedText(id));
  };

  const save = async () => {
    setBusy('save');
    setStatus('');
    try {
      const key = apiKey.trim();
      if (key) await saveApiKey(key);
      if (key || !isDesktop()) onKeyStored(true);
      setApiKey('');
      const failure = configStorage?.write();
      setStatus(failure === undefined ? '配置已保存到本机' : errorText(failure));
    } catch (error) {
      setStatus(errorText(error));
    } finally {
      setBusy(null);
    }
  };

  const test = async () => {
    setBusy('test');
    setStatus('正在测试连接…');
    try {
      setStatus(await testApi(config));
      onKeyStored(true);
    } catch (error) {
      setStatus(errorText(error));
    } finally {
      setBusy(null);
    }
  };

  return (
    <section class="settings-page">
      <PageTitle
        eyebrow="OWN YOUR API"
        title="API 设置"
        description="默认使用硅基流动，也可自由切换 OpenAI 或任意兼容接口。模型与密钥均由你决定。"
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
              {shortcutNote.command && <RestoreCommand command={shortcutNote.command} />}
            </div>
          )}
        </div>
      </div>

      <PracticeSettings
        options={props.practiceOptions ?? DEFAULT_PRACTICE_OPTIONS}
        onChange={props.onPracticeOptionsChange ?? (() => {})}
        storage={props.practiceStorage}
      />

      <div class="settings-card api-settings">
        <div class="card-head">
          <div>
            <h2>AI 服务连接</h2>
            <p>兼容 Chat Completions、视觉消息和 Audio Transcriptions。</p>
          </div>
          <span class={keyStored ? 'status-badge ready' : 'status-badge'}>
            {keyStored ? '已配置' : '未配置'}
          </span>
        </div>

        <div class="input-field">
          <span class="field-label" id="provider-label">
            API 服务
          </span>
          <div class="provider-picker" role="group" aria-labelledby="provider-label">
            {PROVIDER_PRESETS.map((preset) => (
              <button
                key={preset.id}
                type="button"
                class={preset.id === config.provider ? 'provider-option active' : 'provider-option'}
                aria-pressed={preset.id === config.provider}
                onClick={() => chooseProvider(preset.id)}
              >
                <strong>{preset.name}</strong>
                <small>{preset.note}</small>
              </button>
            ))}
          </div>
        </div>

        <label class="input-field">
          <span class="field-label">API Base URL</span>
          <input
            type="url"
            value={config.endpoint}
            spellcheck={false}
            autocomplete="off"
            onInput={(event) => edit({ endpoint: event.currentTarget.value })}
          />
        </label>

        <label class="input-field">
          <span class="field-label">API Key</span>
          <input
            type="password"
            value={apiKey}
            autocomplete="off"
            placeholder={keyStored ? '已安全保存；留空表示不修改' : 'sk-...'}
            onInput={(event) => setApiKey(event.currentTarget.value)}
          />
          <small class="field-note">
            {`密钥写入${secretStoreName()}；切换服务时请保存该服务对应的 Key。`}
          </small>
        </label>

        <div class="model-fields">
          <ModelField
            id="text"
            label="文本回答模型"
            value={config.model}
            catalog={TEXT_MODELS}
            onChange={(model) => edit({ model })}
            fetchModels={() => listModels(config)}
          />
          <ModelField
            id="vision"
            label="截图识题模型"
            value={config.visionModel}
            catalog={VISION_MODELS}
            onChange={(visionModel) => edit({ visionModel })}
            fetchModels={() => listModels(config)}
          />
          <ModelField
            id="stt"
            label="语音识别模型"
            value={config.sttModel}
            catalog={STT_MODELS}
            onChange={(sttModel) => edit({ sttModel })}
            fetchModels={() => listModels(config)}
          />
        </div>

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
              通过缩短最大输出降低等待时间，不再向不兼容模型发送 enable_thinking；语音先由专用 ASR
              转文字，再交给文本模型流式回答。
            </small>
          </span>
        </label>

        <div class="speech-pipeline">
          <strong>当前语音链路</strong>
          <span class="pipeline-line">{speechPipelineText(config.sttModel, config.model)}</span>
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

        <InlineNotice text={status} />

        <div class="settings-actions">
          <button
            type="button"
            class="outline-button"
            disabled={busy !== null}
            onClick={() => void test()}
          >
            <ActionIcon icon={PlugZap} busy={busy === 'test'} />
            测试连接
          </button>
          <button
            type="button"
            class="primary-button"
            disabled={busy !== null}
            onClick={() => void save()}
          >
            <ActionIcon icon={Save} busy={busy === 'save'} /> 保存配置
          </button>
        </div>
      </div>
    </section>
  );
}
