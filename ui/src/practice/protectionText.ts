import type { CaptureProtectionStatus } from '../bridge';
import type { PlatformKind } from '../state/platform';
import type { PracticeKind } from './session';

interface ProtectionTexts {
  unavailable: string;
  pending: string;
  examCapture: string;
}

// Each system names what it really does: Linux (X11) cannot keep a window out
// of screenshots, and its screenshots hide the application's windows instead.
const TEXTS: Record<PlatformKind, ProtectionTexts> = {
  mac: {
    unavailable: 'macOS 不支持可靠窗口防捕获',
    pending: '正在检查 macOS 隐私保护能力',
    examCapture: '截图时临时使用系统排除捕获，避免窗口闪烁',
  },
  linux: {
    unavailable: 'Linux 桌面不支持窗口防捕获，当前正常显示',
    pending: '正在检查 Linux 窗口隐私保护能力',
    examCapture: '截图时临时隐藏本应用窗口，避免遮挡题目',
  },
  other: {
    unavailable: 'Windows 防捕获不可用，当前正常显示',
    pending: '正在应用 Windows 防捕获保护',
    examCapture: '截图时临时使用系统排除捕获，避免窗口闪烁',
  },
};

// On Wayland the windows live on XWayland and any program may capture the
// screen through the desktop's portal: no window can be kept out either.
const WAYLAND_UNAVAILABLE = 'Wayland 桌面不支持窗口防捕获，当前正常显示';

export function protectionText(
  kind: PracticeKind,
  status: CaptureProtectionStatus | undefined,
  captureProtection: boolean,
  platform: PlatformKind,
  wayland = false,
): string {
  const texts = TEXTS[platform];
  switch (status?.mode) {
    case 'exclude':
      return 'Windows 防捕获已启用';
    case 'monitor':
      return '兼容防捕获已启用，可能出现空白区域';
    case 'macos-compatibility':
      return 'macOS 窗口兼容隐私保护已启用';
    case 'unavailable':
      return platform === 'linux' && wayland ? WAYLAND_UNAVAILABLE : texts.unavailable;
  }
  if (captureProtection) return texts.pending;
  return kind === 'exam' ? texts.examCapture : '音频采集由按钮明确控制';
}
