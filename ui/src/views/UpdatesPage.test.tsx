import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { act } from 'preact/test-utils';
import { RELEASE_SITE_BASE_URL, type UpdateCheckResult } from '../bridge';
import type { PlatformKind } from '../state/platform';
import {
  buttonIn,
  click,
  deferred,
  installShell,
  mount,
  mountPoint,
  rejectWith,
  settle,
  unmount,
} from '../testing/fakeShell';
import { FALLBACK_RELEASE_NOTE } from '../updates/releaseNotes';
import { APT_UPGRADE_COMMAND, SYSTEM_UPDATE_TEXT } from '../updates/updateRules';
import { STARTUP_UPDATE_CHECK_DELAY_MS, useStartupUpdate } from '../updates/useStartupUpdate';
import { MainWindow } from './MainWindow';
import { TestsPage } from './TestsPage';
import { UpdateNotice } from './UpdateNotice';
import { UpdatesPage } from './UpdatesPage';

const SHA = 'ab'.repeat(32);

function release(version: string, patch: Partial<UpdateCheckResult> = {}): UpdateCheckResult {
  return {
    available: true,
    currentVersion: '0.4.7',
    manifest: {
      version,
      publishedAt: '2026-12-01',
      notes: ['新增深色主题', '服务器迁移', '  修复复制按钮 '],
      url: `https://dl.example.com/vireo-ai-${version}.exe`,
      sha256: SHA,
      size: 3.5 * 1024 * 1024,
    },
    fromReleaseRepository: false,
    ...patch,
  };
}

let root: HTMLElement;
const $ = (selector: string) => root.querySelector<HTMLElement>(selector);
const $$ = (selector: string) => [...root.querySelectorAll<HTMLElement>(selector)];
const text = (selector: string) => $(selector)?.textContent ?? null;
const button = (label: string) => buttonIn(root, label);

beforeEach(() => {
  root = mountPoint();
});

afterEach(async () => {
  await unmount(root);
  localStorage.clear();
  delete window.vireo;
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const labels = () => $$('button').map((node) => node.textContent?.trim());

// A clipboard that records what the page puts on it.
function stubClipboard() {
  const writeText = vi.fn<(text: string) => Promise<void>>(() => Promise.resolve());
  vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
  return writeText;
}

describe('update centre', () => {
  test('a check shows the busy state, then the new version, its size and filtered notes', async () => {
    const answer = deferred<UpdateCheckResult>();
    const shell = installShell({ check_update: () => answer.promise });
    await mount(root, <UpdatesPage platform="linux" />);
    const check = button('检查更新');
    expect(check.textContent).toBe(' 检查更新');

    await click(check);
    expect(shell.calls).toStrictEqual([['check_update', { updateBaseUrl: RELEASE_SITE_BASE_URL }]]);
    expect(check.disabled).toBe(true);
    expect(check.querySelector('.spin')).not.toBeNull();
    expect(text('.update-message')).toBe('正在读取更新清单…');

    answer.resolve(release('0.4.8'));
    await settle();
    expect(check.disabled).toBe(false);
    expect($('.update-message')?.className).toBe('update-message available');
    expect($$('.update-message > *').map((node) => node.textContent)).toStrictEqual([
      '发现新版安装包',
      '最新版本 v0.4.8 · 3.5 MB',
    ]);
    expect(text('.release-card h2')).toBe('Vireo AI v0.4.8');
    expect(text('.release-card time')).toBe('2026-12-01');
    expect($$('.release-card li').map((node) => node.textContent)).toStrictEqual([
      '新增深色主题',
      '修复复制按钮',
    ]);
  });

  test('up to date: no release card, the latest version still named', async () => {
    installShell({ check_update: () => release('0.4.7', { available: false }) });
    await mount(root, <UpdatesPage platform="linux" />);
    await click(button('检查更新'));
    expect($('.update-message')?.className).toBe('update-message');
    expect(text('.update-message')).toBe('当前已是最新版本最新版本 v0.4.7 · 3.5 MB');
    expect($('.release-card')).toBeNull();
  });

  test('a failed check after a successful one removes the release card', async () => {
    let fail = false;
    installShell({
      check_update: () => (fail ? rejectWith('更新服务器返回 HTTP 503。') : release('0.4.8')),
    });
    await mount(root, <UpdatesPage platform="linux" />);
    await click(button('检查更新'));
    expect($('.release-card')).not.toBeNull();
    fail = true;
    await click(button('检查更新'));
    expect($('.release-card')).toBeNull();
    expect(text('.update-message')).toBe('更新服务器返回 HTTP 503。');
  });

  test('all-internal notes show the single fallback line', async () => {
    installShell({
      check_update: () => {
        const found = release('0.4.8');
        found.manifest.notes = ['服务器扩容', '数据库升级'];
        return found;
      },
    });
    await mount(root, <UpdatesPage platform="linux" />);
    await click(button('检查更新'));
    expect($$('.release-card li').map((node) => node.textContent)).toStrictEqual([
      FALLBACK_RELEASE_NOTE,
    ]);
  });

  test.each<[PlatformKind, string]>([
    ['linux', 'Linux 安装包更新通道'],
    ['mac', 'macOS 安装包更新通道'],
  ])(
    '%s: the release card opens the download page; the message stays',
    async (platform, channel) => {
      const shell = installShell({ check_update: () => release('0.4.8') });
      await mount(root, <UpdatesPage platform={platform} />);
      expect(text('.update-hero h2')).toBe(channel);
      await click(button('检查更新'));
      await click(button('打开发布页下载'));
      expect(shell.names()).toStrictEqual(['check_update', 'open_update_download_page']);
      expect(text('.update-message strong')).toBe('正在默认浏览器中打开 GitHub 新版发布页…');
    },
  );

  test('Linux from the release repository: the release card gives the system-update command', async () => {
    const writeText = stubClipboard();
    const shell = installShell({
      check_update: () => release('0.4.8', { fromReleaseRepository: true }),
    });
    await mount(root, <UpdatesPage platform="linux" />);
    await click(button('检查更新'));
    expect(text('.update-message strong')).toBe(SYSTEM_UPDATE_TEXT);
    expect(text('.release-card .system-update p')).toBe(SYSTEM_UPDATE_TEXT);
    expect(text('.release-card .copy-command code')).toBe(APT_UPGRADE_COMMAND);
    expect(labels()).not.toContain('打开发布页下载');
    await click(button('复制命令'));
    expect(writeText.mock.calls).toStrictEqual([[APT_UPGRADE_COMMAND]]);
    expect(text('.copy-command-button')).toBe('已复制');
    expect(shell.names()).toStrictEqual(['check_update']);
  });

  test('a refused download page shows the reason', async () => {
    installShell({
      open_update_download_page: () => rejectWith('无法打开默认浏览器：No such file'),
    });
    await mount(root, <UpdatesPage platform="linux" />);
    await click(button('打开 GitHub 发布页'));
    expect(text('.update-message strong')).toBe('无法打开默认浏览器：No such file');
  });

  test('Windows: the release card downloads and replaces the program', async () => {
    const install = deferred<string>();
    const shell = installShell({
      check_update: () => release('0.4.8'),
      install_update_and_restart: () => install.promise,
    });
    await mount(root, <UpdatesPage platform="other" />);
    await click(button('检查更新'));
    expect(text('.update-message strong')).toBe('发现新版 EXE');
    const update = button('立即更新并重启');
    await click(update);
    expect(shell.calls.at(-1)).toStrictEqual([
      'install_update_and_restart',
      {
        url: 'https://dl.example.com/vireo-ai-0.4.8.exe',
        sha256: SHA,
        fileName: 'vireo-ai-0.4.8-windows-x64.exe',
      },
    ]);
    expect(update.disabled).toBe(true);
    expect(button('检查更新').disabled).toBe(true);
    expect(text('.update-message strong')).toBe('正在下载新版 EXE 并校验 SHA-256…');

    install.reject('更新包校验失败：期望 x，实际 y。文件未保存。');
    await settle();
    expect(update.disabled).toBe(false);
    expect(text('.update-message strong')).toBe('更新包校验失败：期望 x，实际 y。文件未保存。');
  });

  test('the state is dropped when the page is left', async () => {
    installShell({ check_update: () => release('0.4.8') });
    localStorage.setItem('vireo.onboarding.completed.v1', '1');
    await mount(root, <MainWindow />);
    const rail = (label: string) => click($$('.rail-button').find((b) => b.textContent === label)!);
    await rail('检查更新');
    await click($('.page-title-action button')!);
    expect($('.release-card')).not.toBeNull();
    await rail('工作台');
    await rail('检查更新');
    expect($('.update-hero')).not.toBeNull();
    expect($('.update-message')).toBeNull();
    expect($('.release-card')).toBeNull();
  });
});

describe('start-up update notice', () => {
  async function startWith(answers: Parameters<typeof installShell>[0]) {
    vi.useFakeTimers();
    localStorage.setItem('vireo.onboarding.completed.v1', '1');
    const shell = installShell(answers);
    await mount(root, <MainWindow />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(STARTUP_UPDATE_CHECK_DELAY_MS);
    });
    await settle();
    return shell;
  }

  test('shows the version, the filtered notes and the download button', async () => {
    await startWith({ check_update: () => release('0.4.8') });
    const dialog = $('.update-notice-modal');
    expect(dialog?.getAttribute('aria-label')).toBe('发现Vireo AI v0.4.8');
    expect(text('.update-notice-head h2')).toBe('发现新版 v0.4.8');
    expect($$('.update-notice-modal li').map((node) => node.textContent)).toStrictEqual([
      '新增深色主题',
      '修复复制按钮',
    ]);
    expect($('.update-notice-message')).toBeNull();
    // Clicking beside the dialog does nothing.
    await click($('.update-notice-backdrop')!);
    expect($('.update-notice-modal')).not.toBeNull();
  });

  test.each(['暂不更新', '稍后更新'])('"%s" remembers the version and closes', async (label) => {
    const shell = await startWith({ check_update: () => release('0.4.8') });
    await click(button(label));
    expect($('.update-notice-modal')).toBeNull();
    expect(localStorage.getItem('vireo.update.dismissedVersion')).toBe('0.4.8');
    expect(shell.names()).not.toContain('open_update_download_page');
  });

  test('the download button opens the page, then remembers the version and closes', async () => {
    const opened = deferred();
    const shell = await startWith({
      check_update: () => release('0.4.8'),
      open_update_download_page: () => opened.promise,
    });
    await click(button('打开发布页下载'));
    expect(shell.names().at(-1)).toBe('open_update_download_page');
    expect(text('.update-notice-message')).toBe('正在打开新版下载页…');
    expect($('.update-notice-message .spin')).not.toBeNull();
    for (const node of $$('.update-notice-modal button')) {
      expect((node as HTMLButtonElement).disabled).toBe(true);
    }
    expect(localStorage.getItem('vireo.update.dismissedVersion')).toBeNull();

    opened.resolve(null);
    await settle();
    expect($('.update-notice-modal')).toBeNull();
    expect(localStorage.getItem('vireo.update.dismissedVersion')).toBe('0.4.8');
  });

  test('a refused download page keeps the notice with the reason', async () => {
    await startWith({
      check_update: () => release('0.4.8'),
      open_update_download_page: () => rejectWith('无法打开默认浏览器：没有浏览器'),
    });
    await click(button('打开发布页下载'));
    expect(text('.update-notice-message')).toBe('无法打开默认浏览器：没有浏览器');
    expect($('.update-notice-message .spin')).toBeNull();
    expect(button('暂不更新').disabled).toBe(false);
    expect(localStorage.getItem('vireo.update.dismissedVersion')).toBeNull();
  });

  test('Linux from the release repository: the system-update text and command, no download', async () => {
    const writeText = stubClipboard();
    const shell = await startWith({
      check_update: () => release('0.4.8', { fromReleaseRepository: true }),
    });
    expect(text('.update-notice-head h2')).toBe('发现新版 v0.4.8');
    expect(text('.update-notice-modal .system-update p')).toBe(SYSTEM_UPDATE_TEXT);
    expect(text('.update-notice-modal .copy-command code')).toBe(APT_UPGRADE_COMMAND);
    expect(labels()).not.toContain('打开发布页下载');
    expect($$('.update-notice-modal li').map((node) => node.textContent)).toStrictEqual([
      '新增深色主题',
      '修复复制按钮',
    ]);
    await click(button('复制命令'));
    expect(writeText.mock.calls).toStrictEqual([[APT_UPGRADE_COMMAND]]);
    expect(text('.copy-command-button')).toBe('已复制');
    await click(button('知道了'));
    expect($('.update-notice-modal')).toBeNull();
    expect(localStorage.getItem('vireo.update.dismissedVersion')).toBe('0.4.8');
    expect(shell.names()).not.toContain('open_update_download_page');
  });

  test('Linux not from the release repository: the download page as before', async () => {
    await startWith({ check_update: () => release('0.4.8', { fromReleaseRepository: false }) });
    expect($('.system-update')).toBeNull();
    expect(labels()).toContain('打开发布页下载');
  });

  test('an unavailable or failed check stays silent', async () => {
    await startWith({ check_update: () => release('0.4.7', { available: false }) });
    expect($('.update-notice-modal')).toBeNull();
    await unmount(root);
    root = mountPoint();
    await startWith({ check_update: () => rejectWith('检查更新失败：timeout') });
    expect($('.update-notice-modal')).toBeNull();
    expect(text('.inline-notice')).toBeNull();
  });

  // Windows replaces its program: the notice stays open with the answer.
  function WindowsNotice() {
    const { notice, dismiss, update } = useStartupUpdate('other');
    return notice ? (
      <UpdateNotice
        notice={notice}
        platform="other"
        onDismiss={dismiss}
        onUpdate={() => void update()}
      />
    ) : null;
  }

  test('Windows: the update button installs and shows the answer, the notice stays', async () => {
    vi.useFakeTimers();
    const shell = installShell({
      check_update: () => release('0.4.8'),
      install_update_and_restart: () => '新版已下载，将在退出后替换。',
    });
    await mount(root, <WindowsNotice />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(STARTUP_UPDATE_CHECK_DELAY_MS);
    });
    await settle();
    await click(button('更新并重启'));
    expect(shell.calls.at(-1)).toStrictEqual([
      'install_update_and_restart',
      {
        url: 'https://dl.example.com/vireo-ai-0.4.8.exe',
        sha256: SHA,
        fileName: 'vireo-ai-0.4.8-windows-x64.exe',
      },
    ]);
    expect(text('.update-notice-message')).toBe('新版已下载，将在退出后替换。');
    expect($('.update-notice-modal')).not.toBeNull();
    expect(localStorage.getItem('vireo.update.dismissedVersion')).toBeNull();
  });
});

describe('mock-test launcher', () => {
  test('both buttons wait while one page opens; success and failure are told', async () => {
    const opening = deferred();
    let next: () => unknown = () => opening.promise;
    const shell = installShell({ open_mock_test: () => next() });
    await mount(root, <TestsPage platform="linux" />);
    const cards = $$('.test-launch-grid button') as HTMLButtonElement[];
    expect(cards.map((card) => card.className)).toStrictEqual([
      'test-launch-card exam',
      'test-launch-card interview',
    ]);
    expect($('.test-launch-status')).toBeNull();

    await click(cards[1]);
    expect(shell.calls).toStrictEqual([['open_mock_test', { kind: 'interview' }]]);
    expect(cards.map((card) => card.disabled)).toStrictEqual([true, true]);
    expect(cards[1].querySelector('.spin')).not.toBeNull();
    expect(cards[0].querySelector('.spin')).toBeNull();
    expect(text('.test-launch-status')).toBe('正在打开默认浏览器…');
    await click(cards[0]);
    expect(shell.calls).toHaveLength(1);

    opening.resolve(null);
    await settle();
    expect(cards.map((card) => card.disabled)).toStrictEqual([false, false]);
    expect(text('.test-launch-status')).toBe('已在默认浏览器中打开。');

    next = () => rejectWith('测试网页必须使用 HTTPS，才能申请录屏或麦克风权限。');
    await click(cards[0]);
    expect(shell.calls.at(-1)).toStrictEqual(['open_mock_test', { kind: 'exam' }]);
    expect(text('.test-launch-status')).toBe('测试网页必须使用 HTTPS，才能申请录屏或麦克风权限。');
  });

  test('in browser preview the page opens in a new tab of the same origin', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    await mount(root, <TestsPage platform="linux" />);
    await click($$('.test-launch-grid button')[0]);
    expect(open).toHaveBeenCalledWith(
      `${window.location.origin}/desktop/mock-exam`,
      '_blank',
      'noopener,noreferrer',
    );
    expect(text('.test-launch-status')).toBe('已在默认浏览器中打开。');
  });

  test.each<[PlatformKind, string]>([
    ['linux', '选择测试类型后，会在 Linux 默认浏览器中打开独立网页，不再嵌套在桌面软件里。'],
    ['mac', '选择测试类型后，会在 Windows 默认浏览器中打开独立网页，不再嵌套在桌面软件里。'],
  ])('%s description', async (platform, description) => {
    await mount(root, <TestsPage platform={platform} />);
    expect(text('.page-title p')).toBe(description);
  });
});
