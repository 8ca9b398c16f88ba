import {
  ArrowLeft,
  ArrowRight,
  BookOpenText,
  Check,
  KeyRound,
  Sparkles,
  SquareMousePointer,
  X,
} from 'lucide-preact';
import type { ComponentType } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { currentPlatform } from '../state/platform';

interface GuideStep {
  icon: ComponentType<{ size?: number }>;
  eyebrow: string;
  title: string;
  description: string;
  points: string[];
}

export const GUIDE_STEPS: readonly GuideStep[] = [
  {
    icon: Sparkles,
    eyebrow: 'WELCOME',
    title: '欢迎使用Vireo AI',
    description:
      '桌面端不会附送或代管 AI 额度。你需要准备自己的硅基流动或其他兼容 API，密钥只保存在本机安全存储中。',
    points: [
      '笔试与面试使用独立悬浮窗',
      // Linux cannot keep a window out of other programs' captures.
      currentPlatform === 'linux' ? '截图查题时自动隐藏本应用窗口' : '应用窗口隐私保护默认开启',
    ],
  },
  {
    icon: KeyRound,
    eyebrow: 'STEP 1 · API',
    title: '先配置自己的 API',
    description:
      '进入 API 设置，选择服务商和模型，填写 API Key 后保存并测试连接。硅基流动是默认预设，也可以切换 OpenAI 或自定义兼容接口。',
    points: ['文本模型负责答案生成', '视觉模型负责截图识题', '语音模型负责面试音频转写'],
  },
  {
    icon: BookOpenText,
    eyebrow: 'STEP 2 · KNOWLEDGE',
    title: '补充资料库内容',
    description:
      '在资料库中导入简历、岗位资料或个人信息。回答前会自动附带本地资料库内容，减少姓名、学校和经历被模型随意编造。',
    points: ['支持文本、PDF 与 DOCX', '自带随机简历样例', '内容只在本机管理'],
  },
  {
    icon: SquareMousePointer,
    eyebrow: 'STEP 3 · PRACTICE',
    title: '开始笔试或面试练习',
    description:
      '回到工作台打开独立练习窗。笔试把鼠标放到“查题”上 1.2 秒触发；面试开启监听后会按停顿自动识别系统播放的提问。',
    points: ['查题悬停 1.2 秒', '隐藏与恢复不打开主界面', '首次使用前先完成一次 API 测试'],
  },
];

// Every way out (skip, close, backdrop, Escape, the last step's button) ends
// the guide the same way: the caller marks it done and returns to home.
export function OnboardingGuide({ onFinish }: { onFinish: () => void }) {
  const [step, setStep] = useState(0);
  const total = GUIDE_STEPS.length;
  const current = GUIDE_STEPS[step];
  const Icon = current.icon;
  const last = step === total - 1;
  const primary = useRef<HTMLButtonElement>(null);

  // Keyboard users land on the way forward; Enter walks through the steps.
  useEffect(() => {
    primary.current?.focus();
  }, [step]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onFinish();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onFinish]);

  return (
    <div class="onboarding-layer">
      <button
        type="button"
        class="onboarding-backdrop"
        aria-label="跳过使用引导"
        onClick={onFinish}
      />
      <section class="onboarding-modal" role="dialog" aria-modal="true" aria-label="首次使用引导">
        <header class="onboarding-head">
          <img class="onboarding-brand" src="/assets/vireo-logo.png" alt="Vireo AI" />
          <button type="button" class="onboarding-close" aria-label="关闭引导" onClick={onFinish}>
            <X size={17} />
          </button>
        </header>
        <div class="onboarding-progress" aria-label={`第 ${step + 1} 步，共 ${total} 步`}>
          {GUIDE_STEPS.map((_, index) => (
            <span key={index} class={index <= step ? 'progress-dot active' : 'progress-dot'} />
          ))}
        </div>
        <div class="onboarding-body">
          <div class="onboarding-icon">
            <Icon size={30} />
          </div>
          <span class="onboarding-eyebrow">{current.eyebrow}</span>
          <h2>{current.title}</h2>
          <p>{current.description}</p>
          <ul class="onboarding-points">
            {current.points.map((point) => (
              <li key={point}>
                <Check size={14} />
                <span>{point}</span>
              </li>
            ))}
          </ul>
        </div>
        <footer class="onboarding-foot">
          <button type="button" class="text-button" onClick={onFinish}>
            跳过
          </button>
          <div class="onboarding-nav">
            {step > 0 && (
              <button type="button" class="outline-button" onClick={() => setStep(step - 1)}>
                <ArrowLeft size={15} /> 上一步
              </button>
            )}
            <button
              ref={primary}
              type="button"
              class="primary-button"
              onClick={() => (last ? onFinish() : setStep(step + 1))}
            >
              {last ? '开始使用' : '下一步'}
              {!last && <ArrowRight size={15} />}
            </button>
          </div>
        </footer>
      </section>
    </div>
  );
}
