import {
  ArrowRight,
  BookCheck,
  History,
  Play,
  ShieldCheck,
  Sparkles,
  type LucideProps,
} from 'lucide-preact';
import type { ComponentType } from 'preact';
import { useState } from 'preact/hooks';
import { showExamWindow, showInterviewWindow } from '../bridge';
import { ActionIcon } from '../components/ActionIcon';
import { InlineNotice } from '../components/InlineNotice';
import { PageTitle } from '../components/PageTitle';
import type { PracticeKind } from '../components/WindowBar';
import { errorText } from '../state/errorText';
import { currentPlatform, examCardText, secretStoreName } from '../state/platform';
import { launchArgs, type WindowStyle } from '../state/windowStyle';

interface HomePageProps {
  keyStored: boolean;
  historyCount: number;
  style: WindowStyle;
  onOpenSettings: () => void;
}

interface LaunchCard {
  kind: PracticeKind;
  kicker: string;
  title: string;
  text: () => string;
  tags: [string, string];
  name: string;
  art: string;
}

const CARDS: LaunchCard[] = [
  {
    kind: 'exam',
    kicker: 'SCREEN PRACTICE',
    title: '笔试练习',
    text: () => examCardText(),
    // The Linux screenshot hides the windows for a moment: no promise of no flicker.
    tags: ['视觉识题', currentPlatform === 'linux' ? '截图避开本窗口' : '无闪烁优先'],
    name: '笔试',
    art: '/assets/exam-glass.png',
  },
  {
    kind: 'interview',
    kicker: 'AUDIO PRACTICE',
    title: '面试练习',
    text: () => '开启后持续监听系统播放的练习音频，按停顿自动转写并生成回答建议。',
    tags: ['系统音频', '语音转写'],
    name: '面试',
    art: '/assets/interview-glass.png',
  },
];

export function HomePage({ keyStored, historyCount, style, onOpenSettings }: HomePageProps) {
  const [launching, setLaunching] = useState<PracticeKind | null>(null);
  const [failure, setFailure] = useState<{ kind: PracticeKind; text: string } | null>(null);

  const launch = async (kind: PracticeKind) => {
    setLaunching(kind);
    setFailure(null);
    try {
      // On success the backend replaces this window with the practice window.
      await (kind === 'exam' ? showExamWindow : showInterviewWindow)(...launchArgs(style));
    } catch (error) {
      setFailure({ kind, text: errorText(error) });
    } finally {
      setLaunching(null);
    }
  };

  return (
    <section class="home-page">
      <PageTitle
        eyebrow="YOUR PRACTICE DESK"
        title="今天想练什么？"
        description="笔试和面试各自使用独立窗口，退出当前练习后再进入另一种模式。"
        action={
          <button type="button" class="outline-button" onClick={onOpenSettings}>
            {keyStored ? 'API 已配置' : '配置 API'}
          </button>
        }
      />
      <div class="focus-banner">
        <Sparkles size={17} />
        <strong>练习过程由你主动触发</strong>
        <span>截图、系统音频和云端请求都有明确按钮与状态提示。</span>
      </div>
      <div class="launch-grid">
        {CARDS.map((card) => (
          <article key={card.kind} class={`launch-card ${card.kind}`}>
            <div class="launch-copy">
              <span class="launch-kicker">{card.kicker}</span>
              <h2>{card.title}</h2>
              <p>{card.text()}</p>
              <div class="launch-tags">
                {card.tags.map((tag) => (
                  <span key={tag}>{tag}</span>
                ))}
              </div>
              <button
                type="button"
                class="launch-button"
                disabled={launching !== null}
                onClick={() => void launch(card.kind)}
              >
                <ActionIcon icon={Play} busy={launching === card.kind} />
                {` 打开${card.name}窗口 `}
                <ArrowRight size={15} />
              </button>
              {failure?.kind === card.kind && (
                <InlineNotice class="launch-error" text={failure.text} />
              )}
            </div>
            <img class="launch-art" src={card.art} alt="" />
          </article>
        ))}
      </div>
      <div class="desk-grid">
        <Fact
          icon={ShieldCheck}
          tint="blue"
          title="数据边界清晰"
          text={`API Key 存入${secretStoreName()}；请求只发往你填写的接口。`}
        />
        <Fact
          icon={History}
          tint="violet"
          title={`${historyCount} 条本地记录`}
          text="最近练习保存在当前设备，可随时清空。"
        />
        <Fact
          icon={BookCheck}
          tint="mint"
          title="模拟笔试网页"
          text="独立练习页提供场景选择、须知和限时答题流程。"
        />
      </div>
    </section>
  );
}

function Fact({
  icon: Icon,
  tint,
  title,
  text,
}: {
  icon: ComponentType<LucideProps>;
  tint: string;
  title: string;
  text: string;
}) {
  return (
    <div class="desk-fact">
      <span class={`fact-icon ${tint}`}>
        <Icon size={18} />
      </span>
      <div>
        <strong>{title}</strong>
        <p>{text}</p>
      </div>
    </div>
  );
}
