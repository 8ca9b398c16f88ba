import { WindowBar, type PracticeKind } from '../components/WindowBar';
import type { ServiceConfig } from '../state/apiConfig';
import type { HistoryRecord } from '../state/history';
import { practiceOpacity, sizeClasses, type WindowStyle } from '../state/windowStyle';

export interface PracticeViewProps {
  kind: PracticeKind;
  styleConfig: WindowStyle;
  config: ServiceConfig;
  onRecord?: (record: HistoryRecord) => void;
}

const READY_TEXT: Record<PracticeKind, string> = {
  exam: '准备就绪。悬停下方“查题”1.2 秒开始识别。',
  interview: '准备就绪。悬停下方“监听”1.5 秒开始持续监听。',
};

// The practice window's frame (strip, answer panel, footer) with the stored
// look applied; the question flows plug into it.
export function PracticePlaceholder({ kind, styleConfig }: PracticeViewProps) {
  const classes = ['practice-shell', kind, ...sizeClasses(styleConfig)];
  if (styleConfig.theme === 'dark') classes.push('dark');
  return (
    <main
      class={classes.join(' ')}
      style={{
        opacity: practiceOpacity(styleConfig),
        '--font-scale': Number(styleConfig.fontScale) / 100 || 1,
      }}
    >
      <WindowBar kind={kind} label={kind} />
      <div class="practice-body">
        <section class="answer-panel">
          <header class="answer-head">
            <span>AI 回答</span>
            <span class="live-state idle">
              <i class="live-dot" />
              <span class="live-label">就绪</span>
            </span>
          </header>
          <div class="answer-content">{READY_TEXT[kind]}</div>
        </section>
      </div>
    </main>
  );
}
