import { Check, Download, ExternalLink, PackageCheck, RefreshCw } from 'lucide-preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import {
  APP_VERSION,
  checkUpdate,
  installUpdateAndRestart,
  openUpdateDownloadPage,
  RELEASE_SITE_BASE_URL,
  type UpdateCheckResult,
} from '../bridge';
import { ActionIcon } from '../components/ActionIcon';
import { CopyCommand } from '../components/CopyCommand';
import { PageTitle } from '../components/PageTitle';
import { errorText } from '../state/errorText';
import { formatSize } from '../state/format';
import { currentPlatform, type PlatformKind } from '../state/platform';
import { BUILT_IN_RELEASE_NOTES, filterReleaseNotes } from '../updates/releaseNotes';
import {
  APT_UPGRADE_COMMAND,
  checkedMessage,
  installFileName,
  SYSTEM_UPDATE_TEXT,
  updatePath,
  updatesThroughSystem,
} from '../updates/updateRules';
import '../updates/updates.css';

interface UpdateState {
  busy: boolean;
  result: UpdateCheckResult | null;
  message: string;
}

// The second sentence tells the user what a manual install keeps.
export const MANUAL_UPDATE_TEXT =
  '自动更新失败或当前版本较旧时，打开 GitHub 新版发布页，下载最新安装包后手动安装。' +
  'API Key 与资料库都保存在本机，安装新版不会覆盖它们。';

const IDLE: UpdateState = { busy: false, result: null, message: '' };

// The update centre. Its state lives only while the page is shown; leaving
// the page drops it, and an answer arriving after that is ignored.
export function UpdatesPage({ platform = currentPlatform }: { platform?: PlatformKind }) {
  const [state, setState] = useState<UpdateState>(IDLE);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const change = (next: (current: UpdateState) => UpdateState) => {
    if (mounted.current) setState(next);
  };

  const path = updatePath(platform);
  const { busy, result, message } = state;

  const check = async () => {
    change(() => ({ busy: true, result: null, message: '正在读取更新清单…' }));
    try {
      const found = await checkUpdate(RELEASE_SITE_BASE_URL);
      change(() => ({ busy: false, result: found, message: checkedMessage(found, platform) }));
    } catch (error) {
      change(() => ({ busy: false, result: null, message: errorText(error) }));
    }
  };

  const openReleasePage = async () => {
    change((current) => ({ ...current, message: '正在默认浏览器中打开 GitHub 新版发布页…' }));
    try {
      await openUpdateDownloadPage();
    } catch (error) {
      change((current) => ({ ...current, message: errorText(error) }));
    }
  };

  const install = async (found: UpdateCheckResult) => {
    const { manifest } = found;
    change((current) => ({ ...current, busy: true, message: '正在下载新版 EXE 并校验 SHA-256…' }));
    try {
      const text = await installUpdateAndRestart(
        manifest.url,
        manifest.sha256,
        installFileName(manifest.version),
      );
      change((current) => ({ ...current, busy: false, message: text }));
    } catch (error) {
      change((current) => ({ ...current, busy: false, message: errorText(error) }));
    }
  };

  const available = result?.available === true;

  return (
    <section class="update-page">
      <PageTitle
        eyebrow="UPDATE CENTER"
        title="软件更新"
        description={path.description}
        action={
          <button type="button" class="primary-button" disabled={busy} onClick={() => void check()}>
            <ActionIcon icon={RefreshCw} busy={busy} /> 检查更新
          </button>
        }
      />

      <div class="update-hero">
        <div class="version-orb">
          <span>当前版本</span>
          <strong>v{APP_VERSION}</strong>
        </div>
        <div class="update-hero-text">
          <h2>{path.channel}</h2>
          <p>软件会从内置更新通道读取经过完整性校验的版本清单。</p>
          <ul class="update-points">
            {[path.packagePoint, 'SHA-256 完整性校验', path.installPoint].map((point) => (
              <li key={point}>
                <Check size={14} />
                <span>{point}</span>
              </li>
            ))}
          </ul>
        </div>
      </div>

      <div class="review-release-card">
        <span class="update-eyebrow">RELEASE NOTES</span>
        <h2>v{APP_VERSION} 更新内容</h2>
        <p>只展示用户可以直接使用的新功能、体验改进与平台差异。</p>
        <ul class="update-notes">
          {BUILT_IN_RELEASE_NOTES.map((note) => (
            <li key={note}>
              <Check size={14} />
              <span>{note}</span>
            </li>
          ))}
        </ul>
      </div>

      {message && (
        <div class={available ? 'update-message available' : 'update-message'} role="status">
          <strong>{message}</strong>
          {result && (
            <span>
              最新版本 v{result.manifest.version} · {formatSize(result.manifest.size)}
            </span>
          )}
        </div>
      )}

      {available && result && (
        <div class="release-card">
          <span class="update-eyebrow">NEW RELEASE</span>
          <h2>Vireo AI v{result.manifest.version}</h2>
          <time>{result.manifest.publishedAt}</time>
          <ul class="update-notes">
            {filterReleaseNotes(result.manifest.notes).map((note, index) => (
              <li key={index}>
                <Check size={14} />
                <span>{note}</span>
              </li>
            ))}
          </ul>
          {updatesThroughSystem(result, platform) ? (
            <div class="system-update">
              <p>{SYSTEM_UPDATE_TEXT}</p>
              <CopyCommand command={APT_UPGRADE_COMMAND} />
            </div>
          ) : (
            <button
              type="button"
              class="primary-button"
              disabled={busy}
              onClick={() => void (path.replacesProgram ? install(result) : openReleasePage())}
            >
              <ActionIcon icon={Download} busy={busy} />
              {path.releaseButton}
            </button>
          )}
        </div>
      )}

      <div class="manual-update">
        <span class="manual-update-icon">
          <PackageCheck size={20} />
        </span>
        <div>
          <h2>手动下载新版</h2>
          <p>{MANUAL_UPDATE_TEXT}</p>
        </div>
        <button type="button" class="outline-button" onClick={() => void openReleasePage()}>
          <ExternalLink size={15} /> 打开 GitHub 发布页
        </button>
      </div>
    </section>
  );
}
