// The only module that talks to the desktop backend. Every command and event
// the UI uses is declared here with its types. In an ordinary browser (no
// desktop shell) each call returns a preview value instead, so the UI can be
// developed and demoed without the backend.

export const APP_VERSION = '0.4.7';

export const RELEASE_SITE_BASE_URL: string = (
  import.meta.env.VITE_RELEASE_SITE_BASE_URL || 'https://vireo-ai.example.com'
).replace(/\/+$/, '');

export const isMac: boolean =
  typeof navigator !== 'undefined' && /Macintosh|Mac OS X/i.test(navigator.userAgent);

export const PREVIEW_ANSWER =
  '这是浏览器预览结果。\n\n连接你自己的硅基流动、OpenAI 或其他兼容 API 后，这里会显示真实回答。桌面版支持文本提问、主动截图识别和系统音频转写。';

// Fired on window in preview mode where the desktop would open or hide a
// practice window, so the page can simulate it. detail is the window kind, or
// null when hidden.
export const PREVIEW_WINDOW_EVENT = 'vireo-preview-window';
export type PreviewWindowDetail = 'exam' | 'interview' | null;

// ----------------------------------------------------------------- types

// What a role needs of a service: text answers, screenshot questions, transcriptions.
export type ServiceRole = 'text' | 'vision' | 'speech';

// A service of its own for the screenshot or the speech role; `provider` names the preset it
// came from (the backend asks it only whether the service knows how to skip thinking).
export interface RoleService {
  provider?: string;
  endpoint: string;
  model: string;
}

// The text role's service, and the other two roles' services where they differ from it:
// absent, a role asks `endpoint` with `visionModel` or `sttModel`.
export interface ApiConfig {
  provider?: string;
  endpoint: string;
  model: string;
  visionModel: string;
  sttModel: string;
  lowLatency: boolean;
  systemPrompt: string;
  vision?: RoleService;
  speech?: RoleService;
  // How a screenshot question is read; absent: by the vision model.
  screenshotMode?: ScreenshotMode;
}

// "vision": the picture goes to the vision model; "ocr": its text is recognised on this computer
// and goes to the text model; "auto": text recognition when no vision model is set.
export type ScreenshotMode = 'vision' | 'ocr' | 'auto';

// Which monitor a screenshot is taken of: the practice window's own, the primary one, or one by
// its name.
export type MonitorChoice = 'window' | 'primary' | (string & {});

// A monitor as the window system lays it out, in physical pixels.
export interface DisplayMonitor {
  name: string;
  x: number;
  y: number;
  width: number;
  height: number;
  primary: boolean;
}

// One earlier question of a practice window's conversation with its final answer, and what the
// candidate said after it.
export interface Exchange {
  question: string;
  answer: string;
  reply?: string;
}

// What the speech model is told beyond the audio; an absent field is not sent.
export interface TranscriptionHints {
  language?: string;
  prompt?: string;
}

// A name the window gives a request so that it can stop that request alone.
export interface RequestName {
  requestId?: string;
}

export type AudioSourceName = 'system' | 'microphone';

export interface CaptureProtectionStatus {
  enabled: boolean;
  supported: boolean;
  mode: string;
  message: string;
}

// What the desktop can do for the windows: a Wayland desktop, a window
// manager that ignores "always on top", a restore shortcut that only works
// while one of the app's windows has the keyboard.
export interface DesktopTraits {
  windowSystem: 'x11' | 'wayland';
  keepAbove: boolean;
  // desktop: bound by the desktop's shortcut service; confirming: that service is asking the user;
  // unassigned: it took the shortcut without keys; unanswered: it did not answer in time.
  restoreShortcut: 'global' | 'desktop' | 'focused' | 'confirming' | 'unassigned' | 'unanswered';
}

export interface UpdateManifest {
  version: string;
  publishedAt: string;
  notes: string[];
  url: string;
  sha256: string;
  size: number;
}

export interface UpdateCheckResult {
  available: boolean;
  currentVersion: string;
  manifest: UpdateManifest;
  // The installed package comes from the release site's APT repository (Linux).
  fromReleaseRepository: boolean;
}

export type MockTestKind = 'exam' | 'interview';

type NoArgs = Record<string, never>;

// Argument object and backend result of every command.
export interface Commands {
  // Without `endpoint`: the text role's key, as stored before services had keys of their own.
  save_api_key: { args: { apiKey: string; endpoint?: string }; result: null };
  api_key_present: { args: { endpoint?: string }; result: boolean };
  delete_api_key: { args: { endpoint?: string }; result: null };
  test_api: { args: { config: ApiConfig; role?: ServiceRole }; result: string };
  list_models: { args: { config: ApiConfig; role?: ServiceRole }; result: string[] };
  chat_stream: {
    args: { config: ApiConfig; question: string; history?: Exchange[] };
    result: string;
  };
  // `images`: the screens captured before for the same question, oldest first (at most 3).
  capture_and_stream: {
    args: {
      config: ApiConfig;
      prompt: string;
      history?: Exchange[];
      images?: string[];
      monitor?: MonitorChoice;
    };
    result: string;
  };
  // One screen of a question that runs over several: a JPEG data URL; nothing is asked.
  capture_screenshot: { args: { monitor?: MonitorChoice }; result: string };
  list_monitors: { args: NoArgs; result: DisplayMonitor[] };
  transcribe_audio: {
    args: { config: ApiConfig; wavBase64: string } & TranscriptionHints & RequestName;
    result: string;
  };
  cancel_ai_requests: { args: NoArgs; result: null };
  cancel_ai_request: { args: { requestId: string }; result: null };
  warm_service_connections: { args: { config: ApiConfig }; result: null };
  start_system_audio_capture: { args: { microphone?: boolean }; result: null };
  stop_system_audio_capture: { args: NoArgs; result: null };
  show_exam_window: { args: WindowShowArgs; result: CaptureProtectionStatus };
  show_interview_window: { args: WindowShowArgs; result: CaptureProtectionStatus };
  hide_practice_window: { args: { label: string }; result: null };
  set_restore_shortcut: { args: { shortcut: string }; result: null };
  resize_practice_window: { args: { label: string; width: number; height: number }; result: null };
  show_appearance_preview: { args: WindowShowArgs; result: CaptureProtectionStatus };
  update_appearance_preview: { args: { style: unknown }; result: null };
  resize_appearance_preview: { args: { width: number; height: number }; result: null };
  close_appearance_preview: { args: NoArgs; result: null };
  start_window_drag: { args: { label: string }; result: null };
  set_capture_protection: {
    args: { label: string; enabled: boolean };
    result: CaptureProtectionStatus;
  };
  open_mock_test: { args: { kind: MockTestKind }; result: null };
  open_update_download_page: { args: NoArgs; result: null };
  check_update: { args: { updateBaseUrl: string }; result: UpdateCheckResult };
  install_update_and_restart: {
    args: { url: string; sha256: string; fileName: string };
    result: string;
  };
  desktop_traits: { args: NoArgs; result: DesktopTraits };
  minimize_main: { args: NoArgs; result: null };
  close_main: { args: NoArgs; result: null };
}

export type CommandName = keyof Commands;

interface WindowShowArgs {
  captureProtection: boolean;
  width: number;
  height: number;
}

// Payload of every event the backend emits.
export interface BackendEvents {
  'ai-answer-delta': { delta: string; reset: boolean };
  // What a reasoning model thinks before it answers; never part of the answer.
  'ai-reasoning-delta': { delta: string; reset: boolean };
  // Without a source: the system's playback.
  'system-audio-chunk': { pcmBase64: string; source?: AudioSourceName };
  // From the microphone only the microphone stopped; otherwise the capture has ended.
  'system-audio-error': { message: string; source?: AudioSourceName };
  'capture-protection-status': CaptureProtectionStatus;
  'appearance-preview-update': unknown;
  'desktop-traits': DesktopTraits;
  // After every screenshot: the monitor taken, and why it is not the one asked for, if it is not.
  'screenshot-monitor': { monitor: string; notice: string };
}

export type BackendEventName = keyof BackendEvents;

// What the desktop shell installs on window before any page script runs.
// invoke rejects with the backend's error text as a plain string.
export interface VireoShell {
  invoke(command: string, args: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    vireo?: VireoShell;
  }
}

// ------------------------------------------------------------- transport

// Read at call time rather than cached at import, so a shell installed later
// (or a fake one in tests) is picked up.
function shell(): VireoShell | undefined {
  const candidate = typeof window === 'undefined' ? undefined : window.vireo;
  return candidate && typeof candidate.invoke === 'function' ? candidate : undefined;
}

export function isDesktop(): boolean {
  return shell() !== undefined;
}

function send<C extends CommandName>(
  desktop: VireoShell,
  command: C,
  args: Commands[C]['args'],
): Promise<Commands[C]['result']> {
  return desktop.invoke(command, args) as Promise<Commands[C]['result']>;
}

export function listen<E extends BackendEventName>(
  event: E,
  handler: (payload: BackendEvents[E]) => void,
): () => void {
  const desktop = shell();
  if (!desktop) return () => {};
  return desktop.listen(event, (payload) => handler(payload as BackendEvents[E]));
}

function announcePreviewWindow(detail: PreviewWindowDetail): void {
  window.dispatchEvent(new CustomEvent<PreviewWindowDetail>(PREVIEW_WINDOW_EVENT, { detail }));
}

function openInBrowser(url: string): void {
  window.open(url, '_blank', 'noopener,noreferrer');
}

function previewProtection(message: string): CaptureProtectionStatus {
  return { enabled: false, supported: false, mode: 'preview', message };
}

const PREVIEW_WINDOW_PROTECTION = '浏览器预览不启用防捕获。';

// A sample "newer version" so the update pages can be tried in a browser.
export const PREVIEW_UPDATE_RESULT: UpdateCheckResult = {
  available: true,
  currentVersion: '0.4.4-preview',
  manifest: {
    version: '0.4.4',
    publishedAt: '2026-08-23',
    // Both lines pass the internal-words filter of the release notes.
    notes: ['浏览器预览：这里展示新版的更新内容示例', '桌面版会读取发布站上的真实更新清单'],
    url: `${RELEASE_SITE_BASE_URL}/downloads/vireo-ai-0.4.4-windows-x64.exe`,
    sha256: 'preview',
    size: 0,
  },
  fromReleaseRepository: false,
};

// -------------------------------------------------------------- commands
// In preview, settings-style commands whose backend result is null resolve
// true (an acknowledgement); pure window management does nothing and resolves
// undefined.

// `endpoint` names the service whose key this is; without it, the text role's key.
export async function saveApiKey(apiKey: string, endpoint?: string): Promise<null | true> {
  const desktop = shell();
  if (!desktop) return true;
  return send(desktop, 'save_api_key', endpoint === undefined ? { apiKey } : { apiKey, endpoint });
}

export async function apiKeyPresent(endpoint?: string): Promise<boolean> {
  const desktop = shell();
  if (!desktop) return false;
  return send(desktop, 'api_key_present', endpoint === undefined ? {} : { endpoint });
}

export async function deleteApiKey(endpoint?: string): Promise<null | true> {
  const desktop = shell();
  if (!desktop) return true;
  return send(desktop, 'delete_api_key', endpoint === undefined ? {} : { endpoint });
}

// Without a role, the text role's service is tested as before roles existed.
export async function testApi(config: ApiConfig, role?: ServiceRole): Promise<string> {
  const desktop = shell();
  if (!desktop) return '浏览器预览模式：配置格式有效';
  return send(desktop, 'test_api', role === undefined ? { config } : { config, role });
}

// The model ids the service of a role offers, for suggestions.
export async function listModels(config: ApiConfig, role?: ServiceRole): Promise<string[]> {
  const desktop = shell();
  if (!desktop) return Promise.reject(new Error('浏览器预览无法向服务获取模型列表。'));
  return send(desktop, 'list_models', role === undefined ? { config } : { config, role });
}

// A question asked after the window's earlier exchanges (oldest first); none: it stands alone.
export async function chatStream(
  config: ApiConfig,
  question: string,
  history: Exchange[] = [],
): Promise<string> {
  const desktop = shell();
  if (!desktop) return PREVIEW_ANSWER;
  return send(
    desktop,
    'chat_stream',
    history.length ? { config, question, history } : { config, question },
  );
}

export async function captureAndStream(
  config: ApiConfig,
  prompt: string,
  history: Exchange[] = [],
  images: string[] = [],
  monitor?: MonitorChoice,
): Promise<string> {
  const desktop = shell();
  if (!desktop) return PREVIEW_ANSWER;
  const args: Commands['capture_and_stream']['args'] = { config, prompt };
  if (history.length) args.history = history;
  if (images.length) args.images = images;
  if (monitor) args.monitor = monitor;
  return send(desktop, 'capture_and_stream', args);
}

// A blank white picture stands in for the screen in a browser.
const PREVIEW_SCREEN =
  'data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQH/wAALCAABAAEBAREA/8QAFAABAAAAAAAAAAAAAAAAAAAACf/EABQQAQAAAAAAAAAAAAAAAAAAAAD/2gAIAQEAAD8AKp//2Q==';

export async function captureScreenshot(monitor?: MonitorChoice): Promise<string> {
  const desktop = shell();
  if (!desktop) return PREVIEW_SCREEN;
  return send(desktop, 'capture_screenshot', monitor ? { monitor } : {});
}

export const PREVIEW_MONITORS: readonly DisplayMonitor[] = [
  { name: 'DP-1', x: 0, y: 0, width: 1920, height: 1080, primary: true },
  { name: 'HDMI-1', x: 1920, y: 0, width: 2560, height: 1440, primary: false },
];

export async function listMonitors(): Promise<DisplayMonitor[]> {
  const desktop = shell();
  if (!desktop) return PREVIEW_MONITORS.map((monitor) => ({ ...monitor }));
  return send(desktop, 'list_monitors', {});
}

export async function transcribeAudio(
  config: ApiConfig,
  wavBase64: string,
  hints: TranscriptionHints = {},
  requestId?: string,
): Promise<string> {
  const desktop = shell();
  if (!desktop) return '请介绍一下你最有挑战性的项目经历。';
  const args: Commands['transcribe_audio']['args'] = { config, wavBase64 };
  if (hints.language) args.language = hints.language;
  if (hints.prompt) args.prompt = hints.prompt;
  if (requestId) args.requestId = requestId;
  return send(desktop, 'transcribe_audio', args);
}

// Stops the one request this window named `requestId`, also when it has not begun yet.
export async function cancelAiRequest(requestId: string): Promise<null | undefined> {
  const desktop = shell();
  if (!desktop) return undefined;
  return send(desktop, 'cancel_ai_request', { requestId });
}

// Opens connections to the service ahead of the next question.
export async function warmServiceConnections(config: ApiConfig): Promise<null | undefined> {
  const desktop = shell();
  if (!desktop) return undefined;
  return send(desktop, 'warm_service_connections', { config });
}

// Stops the answers and transcriptions that this window asked for.
export async function cancelAiRequests(): Promise<null | undefined> {
  const desktop = shell();
  if (!desktop) return undefined;
  return send(desktop, 'cancel_ai_requests', {});
}

// With `microphone`, the default microphone is recorded too, as a second source.
export async function startSystemAudioCapture(microphone = false): Promise<null | true> {
  const desktop = shell();
  if (!desktop) return true;
  return send(desktop, 'start_system_audio_capture', microphone ? { microphone } : {});
}

export async function stopSystemAudioCapture(): Promise<null | true> {
  const desktop = shell();
  if (!desktop) return true;
  return send(desktop, 'stop_system_audio_capture', {});
}

export async function showExamWindow(
  captureProtection = true,
  width = 350,
  height = 350,
): Promise<CaptureProtectionStatus> {
  const desktop = shell();
  if (!desktop) {
    announcePreviewWindow('exam');
    return previewProtection(PREVIEW_WINDOW_PROTECTION);
  }
  return send(desktop, 'show_exam_window', { captureProtection, width, height });
}

export async function showInterviewWindow(
  captureProtection = true,
  width = 350,
  height = 350,
): Promise<CaptureProtectionStatus> {
  const desktop = shell();
  if (!desktop) {
    announcePreviewWindow('interview');
    return previewProtection(PREVIEW_WINDOW_PROTECTION);
  }
  return send(desktop, 'show_interview_window', { captureProtection, width, height });
}

export async function hidePracticeWindow(label: string): Promise<null> {
  const desktop = shell();
  if (!desktop) {
    announcePreviewWindow(null);
    return null;
  }
  return send(desktop, 'hide_practice_window', { label });
}

export async function setRestoreShortcut(shortcut: string): Promise<null | true> {
  const desktop = shell();
  if (!desktop) return true;
  return send(desktop, 'set_restore_shortcut', { shortcut });
}

export async function resizePracticeWindow(
  label: string,
  width: number,
  height: number,
): Promise<null | undefined> {
  const desktop = shell();
  if (!desktop) return undefined;
  return send(desktop, 'resize_practice_window', { label, width, height });
}

export async function showAppearancePreview(
  width = 350,
  height = 350,
  captureProtection = true,
): Promise<CaptureProtectionStatus | undefined> {
  const desktop = shell();
  if (!desktop) return undefined;
  return send(desktop, 'show_appearance_preview', { width, height, captureProtection });
}

export async function updateAppearancePreview(style: unknown): Promise<null | undefined> {
  const desktop = shell();
  if (!desktop) return undefined;
  return send(desktop, 'update_appearance_preview', { style });
}

export async function resizeAppearancePreview(
  width: number,
  height: number,
): Promise<null | undefined> {
  const desktop = shell();
  if (!desktop) return undefined;
  return send(desktop, 'resize_appearance_preview', { width, height });
}

export async function closeAppearancePreview(): Promise<null | undefined> {
  const desktop = shell();
  if (!desktop) return undefined;
  return send(desktop, 'close_appearance_preview', {});
}

export async function startWindowDrag(label: string): Promise<null | undefined> {
  const desktop = shell();
  if (!desktop) return undefined;
  return send(desktop, 'start_window_drag', { label });
}

export async function setCaptureProtection(
  label: string,
  enabled: boolean,
): Promise<CaptureProtectionStatus> {
  const desktop = shell();
  if (!desktop) return previewProtection('浏览器预览不会调用 Windows 防捕获 API。');
  return send(desktop, 'set_capture_protection', { label, enabled });
}

export async function openMockTest(kind: MockTestKind): Promise<null> {
  const desktop = shell();
  if (!desktop) {
    const path = kind === 'interview' ? '/desktop/mock-interview' : '/desktop/mock-exam';
    openInBrowser(`${window.location.origin}${path}`);
    return null;
  }
  return send(desktop, 'open_mock_test', { kind });
}

export async function openUpdateDownloadPage(): Promise<null> {
  const desktop = shell();
  if (!desktop) {
    openInBrowser(`${RELEASE_SITE_BASE_URL}/downloads/`);
    return null;
  }
  return send(desktop, 'open_update_download_page', {});
}

export async function checkUpdate(updateBaseUrl: string): Promise<UpdateCheckResult> {
  const desktop = shell();
  if (!desktop) return structuredClone(PREVIEW_UPDATE_RESULT);
  return send(desktop, 'check_update', { updateBaseUrl });
}

export async function installUpdateAndRestart(
  url: string,
  sha256: string,
  fileName: string,
): Promise<string> {
  const desktop = shell();
  if (!desktop) return '浏览器预览不会替换桌面程序';
  return send(desktop, 'install_update_and_restart', { url, sha256, fileName });
}

// In a browser the page knows nothing of the desktop: it assumes one that
// keeps windows above and delivers the shortcut everywhere.
export const PREVIEW_DESKTOP_TRAITS: DesktopTraits = {
  windowSystem: 'x11',
  keepAbove: true,
  restoreShortcut: 'global',
};

export async function desktopTraits(): Promise<DesktopTraits> {
  const desktop = shell();
  if (!desktop) return PREVIEW_DESKTOP_TRAITS;
  return send(desktop, 'desktop_traits', {});
}

export async function minimizeMain(): Promise<null | undefined> {
  const desktop = shell();
  if (!desktop) return undefined;
  return send(desktop, 'minimize_main', {});
}

export async function closeMain(): Promise<null | undefined> {
  const desktop = shell();
  if (!desktop) return undefined;
  return send(desktop, 'close_main', {});
}
