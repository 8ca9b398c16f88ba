import { Sparkles, X } from 'lucide-preact';
import type { UpdateCheckResult } from '../bridge';

export interface UpdateNoticeProps {
  result: UpdateCheckResult;
  onDismiss: () => void;
}

// The start-up announcement of a newer version; the main window holds it back
// while the guide is open.
export function UpdateNotice({ result, onDismiss }: UpdateNoticeProps) {
  if (!result.available) return null;
  return (
    <div class="update-notice-backdrop">
      <section
        class="update-notice-modal"
        role="dialog"
        aria-modal="true"
        aria-label={`发现Vireo AI v${result.manifest.version}`}
      >
        <header class="update-notice-head">
          <Sparkles size={20} />
          <div>
            <span class="onboarding-eyebrow">NEW VERSION</span>
            <h2>发现新版 v{result.manifest.version}</h2>
          </div>
          <button type="button" class="onboarding-close" aria-label="稍后更新" onClick={onDismiss}>
            <X size={17} />
          </button>
        </header>
      </section>
    </div>
  );
}
