import { useEffect, useRef, useState } from 'preact/hooks';
import {
  closeAppearancePreview,
  isDesktop,
  resizeAppearancePreview,
  setCaptureProtection,
  showAppearancePreview,
  updateAppearancePreview,
  type CaptureProtectionStatus,
} from '../bridge';
import { captureNote } from '../appearance/captureNote';
import { LivePreview, type PreviewCommands } from '../appearance/livePreview';
import '../appearance/appearance.css';
import { PageTitle } from '../components/PageTitle';
import { PracticeView } from '../practice/PracticeView';
import { DEFAULT_API_CONFIG } from '../state/apiConfig';
import { errorText } from '../state/errorText';
import { isWayland, useDesktopTraits } from '../state/desktopTraits';
import { currentPlatform, type PlatformKind } from '../state/platform';
import type { WindowStyle } from '../state/windowStyle';

interface AppearancePageProps {
  style: WindowStyle;
  onStyleChange: (style: WindowStyle) => void;
  platform?: PlatformKind;
}

const LIVE_PREVIEW_NOTE =
  '这里使用与正式笔试相同的 exam 悬浮窗口、尺寸限制和渲染组件。' +
  '拖动透明度、文字缩放或尺寸会立即生效；离开本页后自动关闭。';

const previewCommands: PreviewCommands = {
  show: showAppearancePreview,
  update: updateAppearancePreview,
  resize: resizeAppearancePreview,
  close: closeAppearancePreview,
};

// The appearance editor. Every change is stored at once; inside the desktop
// shell a real exam window shows the result for as long as the page is open.
export function AppearancePage({
  style,
  onStyleChange,
  platform = currentPlatform,
}: AppearancePageProps) {
  const [desktop] = useState(isDesktop);
  const traits = useDesktopTraits();
  const [previewStatus, setPreviewStatus] = useState('');
  const [pending, setPending] = useState(false);
  const [capture, setCapture] = useState<CaptureProtectionStatus | null>(null);
  const preview = useRef<LivePreview | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    if (!desktop) {
      return () => {
        mounted.current = false;
      };
    }
    const live = new LivePreview(style, previewCommands, setPreviewStatus);
    preview.current = live;
    live.open();
    return () => {
      mounted.current = false;
      preview.current = null;
      live.leave();
    };
    // Opened once per visit of the page; later styles arrive through change().
  }, []);

  useEffect(() => {
    preview.current?.change(style);
  }, [style]);

  const edit = (patch: Partial<WindowStyle>) => onStyleChange({ ...style, ...patch });

  const switchCapture = async (enabled: boolean) => {
    edit({ captureProtection: enabled });
    setPending(true);
    let status: CaptureProtectionStatus;
    try {
      status = await setCaptureProtection('main', enabled);
    } catch (error) {
      status = { enabled: false, supported: false, mode: 'unavailable', message: errorText(error) };
    }
    // The exam window is also the preview; it may well not exist.
    await setCaptureProtection('exam', enabled).catch(() => {});
    if (!mounted.current) return;
    setCapture(status);
    setPending(false);
  };

  return (
    <section class="appearance-page">
      <PageTitle
        eyebrow="WINDOW STYLE"
        title="窗口外观"
        description="透明度、尺寸与字号只作用于笔试和面试两个练习悬浮窗，不影响主界面。"
      />
      <div class="appearance-layout">
        <div class="settings-card appearance-controls">
          <div class="appearance-field">
            <span class="field-label">主题</span>
            <div class="segmented" role="group" aria-label="主题">
              {(
                [
                  ['light', '雾白'],
                  ['dark', '深海'],
                ] as const
              ).map(([theme, label]) => (
                <button
                  key={theme}
                  type="button"
                  class={style.theme === theme ? 'active' : ''}
                  aria-pressed={style.theme === theme}
                  onClick={() => edit({ theme })}
                >
                  {label}
                </button>
              ))}
            </div>
          </div>

          <RangeField
            label="窗口不透明度"
            min={10}
            max={100}
            value={style.opacity}
            onChange={(opacity) => edit({ opacity })}
          />
          <RangeField
            label="文字缩放"
            min={88}
            max={122}
            value={style.fontScale}
            onChange={(fontScale) => edit({ fontScale })}
          />

          <div class="capture-setting">
            <label class="capture-toggle">
              <input
                type="checkbox"
                checked={Boolean(style.captureProtection)}
                disabled={pending}
                onChange={(event) => void switchCapture(event.currentTarget.checked)}
              />
              <span>
                <strong>本应用窗口隐私保护</strong>
                <small>{captureNote(platform, isWayland(traits))}</small>
              </span>
            </label>
            {pending ? (
              <p class="capture-status pending" role="status">
                正在应用到本应用窗口…
              </p>
            ) : (
              capture && (
                <p class={`capture-status ${capture.supported ? 'ok' : 'warn'}`} role="status">
                  {capture.message}
                </p>
              )
            )}
          </div>

          <div class="size-inputs">
            <NumberField
              label="宽度"
              min={220}
              max={720}
              value={style.width}
              onChange={(width) => edit({ width })}
            />
            <NumberField
              label="高度"
              min={160}
              max={820}
              value={style.height}
              onChange={(height) => edit({ height })}
            />
          </div>
        </div>

        {desktop ? (
          <div class="window-preview live-preview-card">
            <h2>真实窗口实时预览</h2>
            {previewStatus && <p class="live-preview-status">{previewStatus}</p>}
            <p class="live-preview-note">{LIVE_PREVIEW_NOTE}</p>
          </div>
        ) : (
          <div class="window-preview">
            <h2>笔试窗口预览</h2>
            <div class="window-preview-stage">
              <div
                class="window-preview-frame"
                style={{ width: `${Number(style.width)}px`, height: `${Number(style.height)}px` }}
              >
                <PracticeView
                  kind="exam"
                  embedded
                  styleConfig={style}
                  config={DEFAULT_API_CONFIG}
                />
              </div>
            </div>
          </div>
        )}
      </div>
    </section>
  );
}

function RangeField({
  label,
  min,
  max,
  value,
  onChange,
}: {
  label: string;
  min: number;
  max: number;
  value: number;
  onChange: (value: number) => void;
}) {
  return (
    <label class="range-field">
      <span class="range-head">
        <span class="field-label">{label}</span>
        <strong>{value}%</strong>
      </span>
      <input
        type="range"
        min={min}
        max={max}
        step={1}
        value={value}
        onInput={(event) => onChange(Number(event.currentTarget.value))}
      />
    </label>
  );
}

// Stores whatever is typed as a number (an empty field is 0); the range is
// only offered. While the field has focus it keeps the typed text, so that
// emptying it to type a new value does not put a 0 in the way.
function NumberField({
  label,
  min,
  max,
  value,
  onChange,
}: {
  label: string;
  min: number;
  max: number;
  value: number;
  onChange: (value: number) => void;
}) {
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <label class="input-field">
      <span class="field-label">{label}</span>
      <input
        type="number"
        min={min}
        max={max}
        step={1}
        value={draft ?? String(value)}
        onInput={(event) => {
          const text = event.currentTarget.value;
          setDraft(text);
          onChange(Number(text));
        }}
        onBlur={() => setDraft(null)}
      />
    </label>
  );
}
