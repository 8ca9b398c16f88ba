// Texts that name a system facility. The page tells the systems apart by the
// user agent; the Linux desktop build names what it really uses (the Secret
// Service keyring, PulseAudio's monitor of the default output).
export type PlatformKind = 'mac' | 'linux' | 'other';

export function platformOf(userAgent: string): PlatformKind {
  if (/Macintosh|Mac OS X/i.test(userAgent)) return 'mac';
  if (/Linux|X11/i.test(userAgent) && !/Android/i.test(userAgent)) return 'linux';
  return 'other';
}

export const currentPlatform: PlatformKind =
  typeof navigator === 'undefined' ? 'other' : platformOf(navigator.userAgent);

const SECRET_STORE: Record<PlatformKind, string> = {
  mac: ' macOS 钥匙串',
  linux: ' Linux 系统密钥环',
  other: ' Windows 凭据管理器',
};

export function secretStoreName(platform: PlatformKind = currentPlatform): string {
  return SECRET_STORE[platform];
}

export function speechPipelineText(
  sttModel: string,
  model: string,
  platform: PlatformKind = currentPlatform,
): string {
  if (platform === 'mac') return 'macOS 当前不提供系统播放音频采集；可使用截图、文本与资料库';
  const source = platform === 'linux' ? 'PulseAudio 系统音频' : 'WASAPI 系统音频';
  return `${source} → 去除首尾静音 → ${sttModel || 'ASR'} → ${model || '文本模型'}`;
}

const EXAM_CARD_TEXT: Record<PlatformKind, string> = {
  mac: '主动截取题目画面，调用你的视觉模型分析。支持的 Windows 会临时排除本应用窗口，减少截图闪烁。',
  other:
    '主动截取题目画面，调用你的视觉模型分析。支持的 Windows 会临时排除本应用窗口，减少截图闪烁。',
  linux: '主动截取题目画面，调用你的视觉模型分析。截图瞬间会临时隐藏本应用窗口，避免遮挡题目。',
};

export function examCardText(platform: PlatformKind = currentPlatform): string {
  return EXAM_CARD_TEXT[platform];
}
