import { currentPlatform, type PlatformKind } from '../state/platform';

// Release notes as the user sees them. Notes of a fetched manifest are
// written by whoever publishes a release and may talk about how it was made;
// only what a user can use is shown.

// Case-insensitive and Unicode-aware; no "g" flag, so test() keeps no state
// between notes.
export const INTERNAL_WORDS =
  /管理员|服务器|部署|运维|签名密钥|公钥|私钥|数据库|审核后台|内部(?:接口|流程|实现)?|授权校验拓扑|密钥校验/iu;

export const FALLBACK_RELEASE_NOTE = '本次更新包含用户体验、稳定性与兼容性改进。';

const SHARED_NOTES_BEFORE = [
  '视觉模型列表已按硅基流动当前模型广场更新，移除已弃用的 Qwen2.5-VL 72B',
  '新增 Kimi K2.6、Kimi K2.7 Code、Qwen3.5 与 OCR 等当前可用视觉模型',
  '检测到新版时会主动展示面向用户的更新内容，可选择立即更新或稍后处理',
];
const SHARED_NOTES_AFTER = [
  '截图查题悬停缩短为 1.2 秒，隐藏、重置、监听和退出仍保留 1.5 秒防误触',
  '首次打开新增四步使用引导，也可从左侧随时重新查看',
  'API 服务、文本模型、识图模型和语音模型仍可自由选择，密钥保存在系统安全存储中',
  '资料库支持 DOCX 等常用格式和简历样例，回答时会优先复用姓名、学校与经历信息',
];

// What this system's build gained: a Linux user is not told about Mac
// packages or a capture protection Linux cannot give.
const PLATFORM_NOTES: Record<PlatformKind, string[]> = {
  mac: [
    '新增 macOS 通用版，Apple 芯片与 Intel Mac 均可使用同一个 DMG 安装包',
    '新增应用自有窗口隐私保护，减少支持的截图和录屏路径意外包含练习悬浮窗',
    'Mac 截图查题会在捕获瞬间自动避开本应用窗口，题目画面更干净',
  ],
  linux: [
    '新增 Debian 12 安装包，可从应用菜单启动，卸载时保留设置与资料库',
    '截图查题会在捕获瞬间隐藏本应用窗口，题目画面更干净',
  ],
  other: [
    '新增应用自有窗口隐私保护，减少支持的截图和录屏路径意外包含练习悬浮窗',
    '截图查题会在捕获瞬间自动避开本应用窗口，题目画面更干净',
  ],
};

export function builtInReleaseNotes(platform: PlatformKind = currentPlatform): string[] {
  return [...SHARED_NOTES_BEFORE, ...PLATFORM_NOTES[platform], ...SHARED_NOTES_AFTER];
}

// What is new in this version, shown on the update centre as written.
export const BUILT_IN_RELEASE_NOTES: readonly string[] = builtInReleaseNotes();

// Anything but a list counts as no notes; there is always at least one line.
export function filterReleaseNotes(notes: unknown): string[] {
  const entries: unknown[] = Array.isArray(notes) ? notes : [];
  const kept = entries
    .map((entry) => String(entry).trim())
    .filter((entry) => entry !== '' && !INTERNAL_WORDS.test(entry));
  return kept.length > 0 ? kept : [FALLBACK_RELEASE_NOTE];
}
