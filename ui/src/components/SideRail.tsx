import {
  ClipboardCheck,
  Compass,
  History,
  KeyRound,
  LayoutDashboard,
  LibraryBig,
  Palette,
  RefreshCw,
} from 'lucide-preact';
import type { ComponentType } from 'preact';
import { APP_VERSION } from '../bridge';

export type PageId =
  'home' | 'resources' | 'tests' | 'history' | 'appearance' | 'settings' | 'updates';

type RailIcon = ComponentType<{ size?: number; class?: string }>;

// Rail order; the id is the page's key.
export const PAGES: readonly { id: PageId; label: string; icon: RailIcon }[] = [
  { id: 'home', label: '工作台', icon: LayoutDashboard },
  { id: 'resources', label: '资料库', icon: LibraryBig },
  { id: 'tests', label: '模拟测试', icon: ClipboardCheck },
  { id: 'history', label: '练习记录', icon: History },
  { id: 'appearance', label: '窗口外观', icon: Palette },
  { id: 'settings', label: 'API 设置', icon: KeyRound },
  { id: 'updates', label: '检查更新', icon: RefreshCw },
];

interface SideRailProps {
  page: PageId;
  keyStored: boolean;
  onNavigate: (page: PageId) => void;
  onOpenGuide: () => void;
}

export function SideRail({ page, keyStored, onNavigate, onOpenGuide }: SideRailProps) {
  return (
    <aside class="side-rail">
      <div class="rail-brand">
        <img src="/assets/vireo-logo.png" alt="Vireo AI" />
        <div class="rail-brand-text">
          <strong>Vireo AI</strong>
          <span>专注你的练习节奏</span>
        </div>
      </div>
      <nav class="rail-nav">
        {PAGES.map(({ id, label, icon: Icon }) => (
          <button
            key={id}
            type="button"
            class={id === page ? 'rail-button active' : 'rail-button'}
            aria-current={id === page ? 'page' : undefined}
            title={label}
            onClick={() => onNavigate(id)}
          >
            <Icon size={17} class="rail-icon" />
            <span>{label}</span>
          </button>
        ))}
      </nav>
      <div class="rail-spacer" />
      <button type="button" class="guide-entry" title="使用引导" onClick={onOpenGuide}>
        <Compass size={17} />
        <span class="rail-entry-text">
          <strong>使用引导</strong>
          <small>重新查看 4 个步骤</small>
        </span>
      </button>
      <button
        type="button"
        class="api-state"
        title={keyStored ? 'API 已就绪' : '等待配置 API'}
        onClick={() => onNavigate('settings')}
      >
        <span class={keyStored ? 'api-dot ready' : 'api-dot'} />
        <span class="rail-entry-text">
          <strong>{keyStored ? 'API 已就绪' : '等待配置 API'}</strong>
          <small>密钥仅存于本机</small>
        </span>
      </button>
      <p class="rail-version">v{APP_VERSION} · Desktop</p>
    </aside>
  );
}
