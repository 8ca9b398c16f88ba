import type { PlatformKind } from '../state/platform';

// What the privacy switch can do on each system. X11 has no way to keep a
// window out of another program's capture; Linux says so and names what the
// screenshot question does instead.
const NOTES: Record<PlatformKind, string> = {
  mac: '仅保护Vireo AI 自己创建的窗口；macOS 会启用系统兼容保护，但新版 ScreenCaptureKit 仍可能捕获。',
  linux:
    'Linux 桌面不能把任何窗口排除在其他程序的截图和录屏之外；本应用截图查题时会先隐藏自己的窗口，题目画面不会被遮挡。',
  other:
    '仅保护Vireo AI 自己创建的窗口，不修改其他进程。Windows 10 2004 及以上优先使用 EXCLUDEFROMCAPTURE。',
};

const WAYLAND_NOTE =
  'Wayland 桌面同样不能把任何窗口排除在其他程序的截图和录屏之外；本应用通过系统截图接口查题，截图前会先隐藏自己的窗口，题目画面不会被遮挡。';

export function captureNote(platform: PlatformKind, wayland = false): string {
  return platform === 'linux' && wayland ? WAYLAND_NOTE : NOTES[platform];
}
