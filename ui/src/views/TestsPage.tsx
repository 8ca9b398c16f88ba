import { ArrowRight, Info, LoaderCircle, MessagesSquare, MonitorCheck } from 'lucide-preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { openMockTest, type MockTestKind } from '../bridge';
import { PageTitle } from '../components/PageTitle';
import { errorText } from '../state/errorText';
import { currentPlatform, type PlatformKind } from '../state/platform';
import '../updates/updates.css';

const LAUNCHES: {
  kind: MockTestKind;
  kicker: string;
  title: string;
  text: string;
  icon: typeof MonitorCheck;
}[] = [
  {
    kind: 'exam',
    kicker: 'MOCK EXAM',
    title: '笔试测试',
    text: '全屏答题、切屏统计、可选录屏与实时录屏预览。',
    icon: MonitorCheck,
  },
  {
    kind: 'interview',
    kicker: 'MOCK INTERVIEW',
    title: '面试测试',
    text: '本地题目朗读、麦克风回答录音和本地复盘。',
    icon: MessagesSquare,
  },
];

// The browser the pages open in is the desktop's default one; Linux says so
// in its own words.
export function testsPageDescription(platform: PlatformKind): string {
  const browser = platform === 'linux' ? 'Linux' : 'Windows';
  return `选择测试类型后，会在 ${browser} 默认浏览器中打开独立网页，不再嵌套在桌面软件里。`;
}

// The mock-test launcher: the test pages run in the user's browser, where
// they may ask for screen-recording and microphone access.
export function TestsPage({ platform = currentPlatform }: { platform?: PlatformKind }) {
  const [opening, setOpening] = useState<MockTestKind | null>(null);
  const [status, setStatus] = useState('');
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const open = async (kind: MockTestKind) => {
    setOpening(kind);
    setStatus('正在打开默认浏览器…');
    let text: string;
    try {
      await openMockTest(kind);
      text = '已在默认浏览器中打开。';
    } catch (error) {
      text = errorText(error);
    }
    if (!mounted.current) return;
    setStatus(text);
    setOpening(null);
  };

  return (
    <section class="test-launch-page">
      <PageTitle
        eyebrow="MOCK CENTER"
        title="模拟测试"
        description={testsPageDescription(platform)}
      />
      <div class="test-launch-grid">
        {LAUNCHES.map(({ kind, kicker, title, text, icon: Icon }) => (
          <button
            key={kind}
            type="button"
            class={`test-launch-card ${kind}`}
            disabled={opening !== null}
            onClick={() => void open(kind)}
          >
            <span class={`test-launch-icon ${kind}`}>
              <Icon size={26} />
            </span>
            <span class="test-launch-copy">
              <span class="test-launch-kicker">{kicker}</span>
              <strong>{title}</strong>
              <span class="test-launch-text">{text}</span>
            </span>
            {opening === kind ? (
              <LoaderCircle size={20} class="spin test-launch-arrow" />
            ) : (
              <ArrowRight size={20} class="test-launch-arrow" />
            )}
          </button>
        ))}
      </div>
      {status && (
        <p class="test-launch-status" role="status">
          <Info size={14} />
          <span>{status}</span>
        </p>
      )}
    </section>
  );
}
