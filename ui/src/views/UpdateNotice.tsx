import { Check, Download, Info, Sparkles, X } from 'lucide-preact';
import { useEffect, useRef } from 'preact/hooks';
import { ActionIcon } from '../components/ActionIcon';
import { CopyCommand } from '../components/CopyCommand';
import { currentPlatform, type PlatformKind } from '../state/platform';
import { filterReleaseNotes } from '../updates/releaseNotes';
import {
  APT_UPGRADE_COMMAND,
  SYSTEM_UPDATE_TEXT,
  updatePath,
  updatesThroughSystem,
} from '../updates/updateRules';
import type { NoticeState } from '../updates/useStartupUpdate';
import '../updates/updates.css';

export interface UpdateNoticeProps {
  notice: NoticeState;
  onDismiss: () => void;
  onUpdate: () => void;
  platform?: PlatformKind;
}

// The start-up announcement of a newer version. Its backdrop ignores clicks:
// putting the notice away is a choice that is remembered for this version.
export function UpdateNotice({
  notice,
  onDismiss,
  onUpdate,
  platform = currentPlatform,
}: UpdateNoticeProps) {
  const { result, busy, message } = notice;
  const { version } = result.manifest;
  const path = updatePath(platform);
  const throughSystem = updatesThroughSystem(result, platform);
  const primary = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    primary.current?.focus();
  }, []);

  return (
    <div class="update-notice-backdrop">
      <section
        class="update-notice-modal"
        role="dialog"
        aria-modal="true"
        aria-label={`发现Vireo AI v${version}`}
      >
        <header class="update-notice-head">
          <span class="update-notice-icon">
            <Sparkles size={20} />
          </span>
          <div>
            <span class="onboarding-eyebrow">NEW VERSION</span>
            <h2>发现新版 v{version}</h2>
            <p>下面只显示会影响用户使用的功能、体验与兼容性更新。</p>
          </div>
          <button
            type="button"
            class="onboarding-close"
            aria-label="稍后更新"
            disabled={busy}
            onClick={onDismiss}
          >
            <X size={17} />
          </button>
        </header>
        <ul class="update-notes">
          {filterReleaseNotes(result.manifest.notes).map((note, index) => (
            <li key={index}>
              <Check size={14} />
              <span>{note}</span>
            </li>
          ))}
        </ul>
        {throughSystem && (
          <div class="system-update">
            <p>{SYSTEM_UPDATE_TEXT}</p>
            <CopyCommand command={APT_UPGRADE_COMMAND} />
          </div>
        )}
        {message && (
          <p class="update-notice-message" role="status">
            <ActionIcon icon={Info} busy={busy} size={14} />
            <span>{message}</span>
          </p>
        )}
        <footer class="update-notice-foot">
          {throughSystem ? (
            // Nothing to download: the user runs the command, and the notice is done.
            <button ref={primary} type="button" class="primary-button" onClick={onDismiss}>
              知道了
            </button>
          ) : (
            <>
              <button type="button" class="outline-button" disabled={busy} onClick={onDismiss}>
                暂不更新
              </button>
              <button
                ref={primary}
                type="button"
                class="primary-button"
                disabled={busy}
                onClick={onUpdate}
              >
                <ActionIcon icon={Download} busy={busy} />
                {path.noticeButton}
              </button>
            </>
          )}
        </footer>
      </section>
    </div>
  );
}
