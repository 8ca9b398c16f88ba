import { afterEach, describe, expect, test, vi } from 'vitest';
import type { DesktopTraits } from '../bridge';
import {
  click,
  deferred,
  installShell,
  mount,
  mountPoint,
  settle,
  unmount,
} from '../testing/fakeShell';
import { SettingsPage } from '../views/SettingsPage';
import { DEFAULT_API_CONFIG } from './apiConfig';
import {
  keepAboveNote,
  restoreShortcutNote,
  useDesktopTraits,
  type RestoreShortcutNote,
} from './desktopTraits';

const traits = (
  windowSystem: DesktopTraits['windowSystem'],
  keepAbove: boolean,
  restoreShortcut: DesktopTraits['restoreShortcut'],
): DesktopTraits => ({ windowSystem, keepAbove, restoreShortcut });

afterEach(() => {
  delete window.vireo;
  vi.unstubAllGlobals();
});

describe('what the pages say about the desktop', () => {
  test.each([
    ['unknown yet', undefined, undefined, undefined],
    ['X11 with a window manager', traits('x11', true, 'global'), undefined, undefined],
    ['X11 without keep-above', traits('x11', false, 'global'), '当前桌面不支持窗口置顶', undefined],
    ['sway', traits('wayland', false, 'focused'), '当前桌面不支持窗口置顶', 'vireo-ai'],
    ['GNOME without the portal', traits('wayland', true, 'focused'), undefined, 'vireo-ai'],
    ['a desktop with the portal', traits('wayland', true, 'desktop'), undefined, undefined],
    ['a portal asking the user', traits('wayland', true, 'confirming'), undefined, undefined],
    ['a portal that gave no keys', traits('wayland', true, 'unassigned'), undefined, undefined],
    ['a portal that never answered', traits('wayland', true, 'unanswered'), undefined, 'vireo-ai'],
  ])('%s', (_, desktop, footer, command) => {
    expect(keepAboveNote(desktop)).toBe(footer);
    const note: RestoreShortcutNote | undefined = restoreShortcutNote(desktop);
    expect(note?.command).toBe(command);
    if (desktop?.restoreShortcut === 'focused') {
      expect(note?.text).toContain('只在 Vireo AI 的窗口获得焦点时有效');
      expect(note?.text).toContain('运行 vireo-ai 的自定义快捷键');
    }
    if (desktop?.restoreShortcut === 'desktop') expect(note?.text).toContain('系统设置');
    if (desktop?.restoreShortcut === 'confirming') expect(note?.text).toContain('请在其中确认');
    // The user finds the shortcut in the desktop's settings under the name the backend gives it.
    if (desktop?.restoreShortcut === 'unassigned')
      expect(note?.text).toContain('为“显示隐藏的 Vireo AI 练习窗口”指定按键');
    if (desktop?.restoreShortcut === 'unanswered') {
      expect(note?.text).toContain('没有确认');
      expect(note?.text).toContain('重新录入快捷键');
    }
  });
});

function Probe() {
  const seen = useDesktopTraits();
  return <p>{seen ? `${seen.windowSystem} ${seen.restoreShortcut}` : 'unknown'}</p>;
}

describe('useDesktopTraits', () => {
  test('asks the backend, then follows its announcements', async () => {
    const shell = installShell({ desktop_traits: () => traits('wayland', false, 'focused') });
    const root = mountPoint();
    await mount(root, <Probe />);
    expect(root.textContent).toBe('wayland focused');
    await settle();
    shell.emit('desktop-traits', traits('wayland', false, 'desktop'));
    await settle();
    expect(root.textContent).toBe('wayland desktop');
    await unmount(root);
  });

  test('an announcement heard before the answer is not overwritten by it', async () => {
    const answer = deferred<DesktopTraits>();
    const shell = installShell({ desktop_traits: () => answer.promise });
    const root = mountPoint();
    await mount(root, <Probe />);
    expect(root.textContent).toBe('unknown');
    shell.emit('desktop-traits', traits('wayland', true, 'desktop'));
    answer.resolve(traits('wayland', true, 'focused'));
    await settle();
    expect(root.textContent).toBe('wayland desktop');
    await unmount(root);
  });

  test('a backend without the command leaves the traits unknown', async () => {
    installShell({
      desktop_traits: () => {
        throw new Error('unknown command');
      },
    });
    const root = mountPoint();
    await mount(root, <Probe />);
    expect(root.textContent).toBe('unknown');
    await unmount(root);
  });
});

describe('the settings page next to the restore shortcut', () => {
  async function settingsOn(desktop: DesktopTraits) {
    installShell({ desktop_traits: () => desktop, api_key_present: () => false });
    const root = mountPoint();
    await mount(
      root,
      <SettingsPage
        config={{ ...DEFAULT_API_CONFIG }}
        promptText=""
        onConfigChange={() => {}}
        keyStored={false}
        onKeyStored={() => {}}
        shortcut="Ctrl+Alt+R"
        shortcutStatus={{ ok: true, label: '已启用' }}
        onShortcutRecorded={() => {}}
      />,
    );
    return root;
  }

  test('on Wayland without the portal: the truth, the command and a copy button', async () => {
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    const root = await settingsOn(traits('wayland', true, 'focused'));
    const note = root.querySelector('.shortcut-settings-card .restore-shortcut-note')!;
    expect(note.textContent).toContain('只在 Vireo AI 的窗口获得焦点时有效');
    expect(note.querySelector('code')!.textContent).toBe('vireo-ai');
    const copy = note.querySelector<HTMLButtonElement>('.copy-command-button')!;
    await click(copy);
    expect(writeText).toHaveBeenCalledWith('vireo-ai');
    expect(copy.textContent).toBe('已复制');
    await unmount(root);
  });

  test('a refused clipboard says how to copy by hand', async () => {
    vi.stubGlobal('navigator', {
      ...navigator,
      clipboard: { writeText: () => Promise.reject(new Error('denied')) },
    });
    const root = await settingsOn(traits('wayland', false, 'focused'));
    await click(root.querySelector<HTMLButtonElement>('.copy-command-button')!);
    expect(root.querySelector('.copy-command')!.textContent).toContain('请手动选择');
    await unmount(root);
  });

  test('where the shortcut works everywhere nothing is added', async () => {
    const root = await settingsOn(traits('x11', true, 'global'));
    expect(root.querySelector('.restore-shortcut-note')).toBeNull();
    await unmount(root);
  });
});
