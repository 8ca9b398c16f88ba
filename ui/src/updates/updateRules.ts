import type { UpdateCheckResult } from '../bridge';
import type { PlatformKind } from '../state/platform';

// How a newer version gets installed, and the texts that name it. macOS and
// Linux send the user to the download page; only the Windows build replaces
// its own program file.
export interface UpdatePath {
  replacesProgram: boolean;
  description: string;
  channel: string;
  packagePoint: string;
  installPoint: string;
  // Appended to "发现新版" when a check finds one.
  foundSuffix: string;
  releaseButton: string;
  noticeButton: string;
  noticeBusy: string;
}

const DOWNLOAD_PAGE = {
  replacesProgram: false,
  installPoint: '发布页手动安装',
  foundSuffix: '安装包',
  releaseButton: '打开发布页下载',
  noticeButton: '打开发布页下载',
  noticeBusy: '正在打开新版下载页…',
};

const PATHS: Record<PlatformKind, UpdatePath> = {
  mac: {
    ...DOWNLOAD_PAGE,
    description: '检查 macOS 新版安装包，并打开官方发布页下载安装。',
    channel: 'macOS 安装包更新通道',
    packagePoint: '通用 DMG 安装包',
  },
  linux: {
    ...DOWNLOAD_PAGE,
    description: '检查 Linux 新版安装包，并打开官方发布页下载安装。',
    channel: 'Linux 安装包更新通道',
    packagePoint: 'DEB 安装包',
  },
  other: {
    replacesProgram: true,
    description:
      '可自动校验并替换当前程序；若自动更新受系统权限或安全软件影响，也可打开 GitHub 发布页手动下载安装。',
    channel: '官方单 EXE 更新通道',
    packagePoint: '自动替换当前 EXE',
    installPoint: '替换后自动重启',
    foundSuffix: ' EXE',
    releaseButton: '立即更新并重启',
    noticeButton: '更新并重启',
    noticeBusy: '正在下载新版并校验完整性…',
  },
};

export function updatePath(platform: PlatformKind): UpdatePath {
  return PATHS[platform];
}

export const SYSTEM_UPDATE_TEXT = '新版已发布到软件源，可通过系统更新安装';
export const APT_UPGRADE_COMMAND = 'sudo apt update && sudo apt install --only-upgrade vireo-ai';

// A package installed from the release site's APT repository is updated by the
// system's own updates: the user is given the command, not the download page.
export function updatesThroughSystem(result: UpdateCheckResult, platform: PlatformKind): boolean {
  return platform === 'linux' && result.fromReleaseRepository;
}

export function checkedMessage(result: UpdateCheckResult, platform: PlatformKind): string {
  if (!result.available) return '当前已是最新版本';
  if (updatesThroughSystem(result, platform)) return SYSTEM_UPDATE_TEXT;
  return `发现新版${PATHS[platform].foundSuffix}`;
}

// The name the downloaded program is saved under.
export function installFileName(version: string): string {
  return `vireo-ai-${version}-windows-x64.exe`;
}

// The start-up check announces a newer version unless the user already
// dismissed (or went to download) exactly that version.
export function shouldAnnounce(
  result: UpdateCheckResult,
  dismissedVersion: string | null,
): boolean {
  return result.available && result.manifest.version !== dismissedVersion;
}
