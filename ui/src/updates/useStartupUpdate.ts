import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import {
  checkUpdate,
  installUpdateAndRestart,
  isDesktop,
  openUpdateDownloadPage,
  RELEASE_SITE_BASE_URL,
  type UpdateCheckResult,
} from '../bridge';
import { errorText } from '../state/errorText';
import { readFlag, UPDATE_DISMISSED_VERSION_KEY, writeFlag } from '../state/keys';
import type { PlatformKind } from '../state/platform';
import { installFileName, shouldAnnounce, updatePath } from './updateRules';

export const STARTUP_UPDATE_CHECK_DELAY_MS = 1400;

export interface NoticeState {
  result: UpdateCheckResult;
  busy: boolean;
  message: string;
}

export interface StartupUpdate {
  notice: NoticeState | null;
  dismiss: () => void;
  update: () => Promise<void>;
}

const remember = (version: string) =>
  writeFlag(window.localStorage, UPDATE_DISMISSED_VERSION_KEY, version);

// The main window's own update check, once per start and only inside the
// desktop shell; it stays silent unless there is something to announce.
export function useStartupUpdate(platform: PlatformKind): StartupUpdate {
  const [notice, setNotice] = useState<NoticeState | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    if (!isDesktop()) return undefined;
    const timer = window.setTimeout(() => {
      // Silent on failure, and on an answer it cannot read.
      checkUpdate(RELEASE_SITE_BASE_URL)
        .then((result) => {
          const dismissed = readFlag(window.localStorage, UPDATE_DISMISSED_VERSION_KEY);
          if (mounted.current && shouldAnnounce(result, dismissed)) {
            setNotice({ result, busy: false, message: '' });
          }
        })
        .catch(() => {});
    }, STARTUP_UPDATE_CHECK_DELAY_MS);
    return () => {
      mounted.current = false;
      window.clearTimeout(timer);
    };
  }, []);

  const patch = (change: Partial<NoticeState>) => {
    if (mounted.current) setNotice((current) => current && { ...current, ...change });
  };

  const dismiss = useCallback(() => {
    if (!notice || notice.busy) return;
    remember(notice.result.manifest.version);
    setNotice(null);
  }, [notice]);

  const update = useCallback(async () => {
    if (!notice || notice.busy) return;
    const { manifest } = notice.result;
    const path = updatePath(platform);
    patch({ busy: true, message: path.noticeBusy });
    try {
      if (!path.replacesProgram) {
        await openUpdateDownloadPage();
        remember(manifest.version);
        if (mounted.current) setNotice(null);
        return;
      }
      const text = await installUpdateAndRestart(
        manifest.url,
        manifest.sha256,
        installFileName(manifest.version),
      );
      patch({ busy: false, message: text });
    } catch (error) {
      patch({ busy: false, message: errorText(error) });
    }
  }, [notice, platform]);

  return { notice, dismiss, update };
}
