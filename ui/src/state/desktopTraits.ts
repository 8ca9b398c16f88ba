import { useEffect, useState } from 'preact/hooks';
import { desktopTraits, listen, type DesktopTraits } from '../bridge';

// The command that brings back a hidden practice window from anywhere: a
// second start hands over to the running app, which shows its windows.
export const RESTORE_COMMAND = 'vireo-ai';
// The name the desktop's shortcut settings list the restore shortcut under (the backend's
// description of it).
export const RESTORE_SHORTCUT_NAME = '显示隐藏的 Vireo AI 练习窗口';

export const KEEP_ABOVE_UNAVAILABLE = '当前桌面不支持窗口置顶';
export const KEEP_ABOVE_UNAVAILABLE_DETAIL =
  '当前桌面的窗口管理器不支持让练习窗口保持在其他窗口之上，请把它放在不会被遮挡的位置。';

// The footer's note for a practice window, when there is something to say.
export function keepAboveNote(traits: DesktopTraits | undefined): string | undefined {
  return traits && !traits.keepAbove ? KEEP_ABOVE_UNAVAILABLE : undefined;
}

export interface RestoreShortcutNote {
  text: string;
  // Shown with a copy button when the shortcut alone cannot be relied on.
  command?: string;
}

// What the settings page says next to the restore shortcut. Nothing on a
// desktop where the shortcut works everywhere.
export function restoreShortcutNote(
  traits: DesktopTraits | undefined,
): RestoreShortcutNote | undefined {
  switch (traits?.restoreShortcut) {
    case 'desktop':
      return {
        text: '快捷键已登记到桌面的全局快捷键服务；实际按键以系统设置中的为准，可在那里修改。',
      };
    case 'confirming':
      return {
        text: '正在向桌面的全局快捷键服务登记此快捷键。如果系统弹出对话框，请在其中确认；在此之前，快捷键只在 Vireo AI 的窗口获得焦点时有效。',
      };
    case 'unassigned':
      return {
        text: `快捷键已登记到桌面的全局快捷键服务，但桌面没有为它分配按键（这组按键可能已被其他程序占用）。请在系统设置的快捷键页面为“${RESTORE_SHORTCUT_NAME}”指定按键，或在此录入另一组快捷键。`,
      };
    case 'unanswered':
      return {
        text: `桌面的全局快捷键服务没有确认此快捷键，它只在 Vireo AI 的窗口获得焦点时有效。请在系统弹出的对话框中允许后，在此重新录入快捷键；或在系统设置中添加一个运行 ${RESTORE_COMMAND} 的自定义快捷键。`,
        command: RESTORE_COMMAND,
      };
    case 'focused':
      return {
        text: `当前 Wayland 桌面没有提供全局快捷键接口，此快捷键只在 Vireo AI 的窗口获得焦点时有效。任何时候都可用的方法：在系统设置中添加一个运行 ${RESTORE_COMMAND} 的自定义快捷键，再次启动会显示隐藏的练习窗口。`,
        command: RESTORE_COMMAND,
      };
    default:
      return undefined;
  }
}

export function isWayland(traits: DesktopTraits | undefined): boolean {
  return traits?.windowSystem === 'wayland';
}

// The desktop's traits as the backend reports them, followed when they change
// (a shortcut service that answers after the page has loaded). Undefined until
// the first answer, and when the backend cannot say.
export function useDesktopTraits(): DesktopTraits | undefined {
  const [traits, setTraits] = useState<DesktopTraits | undefined>(undefined);
  useEffect(() => {
    let answerWanted = true;
    const unlisten = listen('desktop-traits', (next) => {
      answerWanted = false;
      setTraits(next);
    });
    desktopTraits()
      .then((first) => {
        // An event that came first is newer than this answer.
        if (answerWanted) setTraits(first);
      })
      .catch(() => {});
    return () => {
      answerWanted = false;
      unlisten();
    };
  }, []);
  return traits;
}
