import 'fake-indexeddb/auto';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { CaptureProtectionStatus } from '../bridge';
import { DEFAULT_PRACTICE_OPTIONS } from '../state/practiceOptions';
import { DEFAULT_WINDOW_STYLE } from '../state/windowStyle';
import { HoverAction } from './HoverAction';
import { PracticeView } from './PracticeView';
import { protectionText } from './protectionText';

let root: HTMLElement;
let calls: [string, unknown][];
// Connections opened ahead, apart from the commands that ask something.
let warmed: unknown[];
let handlers: Map<string, (payload: unknown) => void>;
let replies: Map<string, (value: unknown) => void>;

beforeEach(() => {
  // The database fake schedules its work with setImmediate, which stays real.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  root = document.createElement('div');
  document.body.append(root);
  calls = [];
  warmed = [];
  handlers = new Map();
  replies = new Map();
  window.vireo = {
    invoke: (command, args) => {
      if (command === 'warm_service_connections') {
        warmed.push(args);
        return Promise.resolve(null);
      }
      calls.push([command, args]);
      if (command === 'capture_and_stream' || command === 'chat_stream') {
        return new Promise((resolve) => replies.set(command, resolve));
      }
      return Promise.resolve(null);
    },
    listen: (event, handler) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
  };
});

afterEach(async () => {
  await act(() => {
    render(null, root);
  });
  root.remove();
  delete window.vireo;
  vi.useRealTimers();
});

const hover = (target: Element, type: 'pointerenter' | 'pointerleave') =>
  act(() => {
    target.dispatchEvent(new Event(type));
  });

async function mount(node: preact.ComponentChild) {
  await act(() => {
    render(node, root);
  });
}

describe('HoverAction', () => {
  test('fires once after resting the whole delay; leaving early starts over; clicks do nothing', async () => {
    const fired = vi.fn();
    await mount(
      <HoverAction delay={1200} ariaLabel="x" onTrigger={fired}>
        x
      </HoverAction>,
    );
    const button = root.querySelector('button')!;
    expect(button.style.getPropertyValue('--hover-delay')).toBe('1200');
    await hover(button, 'pointerenter');
    expect(button.classList.contains('hover-arming')).toBe(true);
    await act(() => {
      vi.advanceTimersByTime(1100);
    });
    await hover(button, 'pointerleave');
    expect(button.classList.contains('hover-arming')).toBe(false);
    await hover(button, 'pointerenter');
    await act(() => {
      vi.advanceTimersByTime(1100);
    });
    expect(fired).not.toHaveBeenCalled();
    await act(() => {
      vi.advanceTimersByTime(100);
    });
    expect(fired).toHaveBeenCalledTimes(1);
    expect(button.classList.contains('hover-arming')).toBe(false);
    await act(() => {
      vi.advanceTimersByTime(5000);
    });
    button.click();
    expect(fired).toHaveBeenCalledTimes(1);
  });

  test('an action still under way keeps the rest look until it settles', async () => {
    let settle!: () => void;
    const fired = vi.fn(() => new Promise<void>((resolve) => (settle = resolve)));
    await mount(
      <HoverAction delay={1200} ariaLabel="x" onTrigger={fired}>
        x
      </HoverAction>,
    );
    const button = root.querySelector('button')!;
    await hover(button, 'pointerenter');
    await act(() => {
      vi.advanceTimersByTime(1200);
    });
    expect(fired).toHaveBeenCalledTimes(1);
    expect(button.classList.contains('hover-arming')).toBe(true);
    await act(async () => {
      settle();
      await Promise.resolve();
    });
    expect(button.classList.contains('hover-arming')).toBe(false);
  });

  test('becoming disabled stops a running timer', async () => {
    const fired = vi.fn();
    const view = (disabled: boolean) => (
      <HoverAction ariaLabel="x" disabled={disabled} onTrigger={fired}>
        x
      </HoverAction>
    );
    await mount(view(false));
    await hover(root.querySelector('button')!, 'pointerenter');
    await mount(view(true));
    await act(() => {
      vi.advanceTimersByTime(2000);
    });
    expect(fired).not.toHaveBeenCalled();
    expect(root.querySelector('.hover-arming')).toBeNull();
  });
});

describe('PracticeView', () => {
  test('"查题" asks after 1.2 s, streams fragments, disables itself while busy, records the answer', async () => {
    const onRecord = vi.fn();
    await mount(<PracticeView kind="exam" onRecord={onRecord} />);
    const ask = root.querySelector('[aria-label="查题，悬停 1.2 秒执行"]')!;
    await hover(ask, 'pointerenter');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1199);
    });
    expect(calls).toEqual([]);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    // The knowledge store is read first; an empty one leaves the prompt empty.
    await act(() =>
      vi.waitFor(
        () =>
          expect(calls).toEqual([['capture_and_stream', expect.objectContaining({ prompt: '' })]]),
        { timeout: 30_000 },
      ),
    );
    expect(root.querySelector('.live-state')!.textContent).toBe('正在生成');
    expect(root.querySelector('.loading')).not.toBeNull();
    expect((ask as HTMLButtonElement).disabled).toBe(true);
    await act(() => handlers.get('ai-answer-delta')!({ delta: '答案：', reset: false }));
    expect(root.querySelector('.answer-content')!.textContent).toBe('答案：');
    await act(async () => {
      replies.get('capture_and_stream')!('答案：B');
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(root.querySelector('.answer-content')!.textContent).toBe('答案：B');
    expect(root.querySelector('.live-state')!.textContent).toBe('已完成');
    expect(onRecord).toHaveBeenCalledWith(
      expect.objectContaining({ mode: 'exam', question: '截图内容', answer: '答案：B' }),
    );
  });

  test.each([
    { showReasoning: false, shown: '' },
    { showReasoning: true, shown: '先看选项再排除' },
  ])(
    'a reasoning model: "思考中…" counts the seconds, the first answer fragment replaces it (thoughts shown: $showReasoning)',
    async ({ showReasoning, shown }) => {
      await mount(
        <PracticeView
          kind="exam"
          practiceOptions={{ ...DEFAULT_PRACTICE_OPTIONS, showReasoning }}
        />,
      );
      const ask = root.querySelector('[aria-label="查题，悬停 1.2 秒执行"]')!;
      await hover(ask, 'pointerenter');
      await act(async () => {
        await vi.advanceTimersByTimeAsync(1200);
      });
      await act(() =>
        vi.waitFor(() => expect(calls.map(([c]) => c)).toEqual(['capture_and_stream']), {
          timeout: 30_000,
        }),
      );
      await act(() => handlers.get('ai-reasoning-delta')!({ delta: '先看选项', reset: true }));
      await act(() => handlers.get('ai-reasoning-delta')!({ delta: '再排除', reset: false }));
      expect(root.querySelector('.thinking-clock')!.textContent).toBe('思考中… 0 秒');
      for (let second = 1; second <= 3; second += 1) {
        await act(async () => {
          await vi.advanceTimersByTimeAsync(1000);
        });
        expect(root.querySelector('.thinking-clock')!.textContent).toBe(`思考中… ${second} 秒`);
      }
      expect(root.querySelector('.answer-reasoning')?.textContent ?? '').toBe(shown);
      await act(() => handlers.get('ai-answer-delta')!({ delta: '选 B', reset: true }));
      expect(root.querySelector('.thinking-clock')).toBeNull();
      expect(root.querySelector('.answer-body')!.textContent).toBe('选 B');
      expect(root.querySelector('.answer-reasoning')?.textContent ?? '').toBe(shown);
    },
  );

  test('interview: listening toggle, chunks to transcription, and "system-audio-error"', async () => {
    await mount(<PracticeView kind="interview" platform="linux" />);
    // The window connects to the service when it opens, and again when listening starts.
    expect(warmed).toHaveLength(1);
    const toggle = () => root.querySelector('.practice-actions .hover-action')!;
    expect(toggle().getAttribute('aria-label')).toBe('开始监听，悬停 1.5 秒执行');
    await hover(toggle(), 'pointerenter');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1500);
    });
    await hover(toggle(), 'pointerleave');
    expect(calls.map(([c]) => c)).toEqual(['start_system_audio_capture']);
    expect(warmed).toHaveLength(2);
    expect(toggle().className).toContain('recording');
    expect(toggle().textContent).toBe('停止');
    expect(root.querySelector('.practice-footer')!.textContent).toContain(
      '系统音频=提问方 · 持续监听',
    );

    const loud = btoa(String.fromCharCode(...new Uint8Array(64).fill(0x40)));
    const quiet = btoa(String.fromCharCode(...new Uint8Array(64)));
    await act(() => {
      for (let i = 0; i < 3; i += 1) handlers.get('system-audio-chunk')!({ pcmBase64: loud });
      handlers.get('system-audio-chunk')!({ pcmBase64: quiet });
    });
    expect(root.querySelector('.live-state')!.textContent).toBe('检测到声音');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(700);
    });
    const [command, args] = calls[1];
    expect(command).toBe('transcribe_audio');
    expect((args as { wavBase64: string }).wavBase64.startsWith('UklGR')).toBe(true);

    await act(() =>
      handlers.get('system-audio-error')!({ message: '系统音频采集失败：设备已断开' }),
    );
    expect(root.querySelector('.answer-content')!.textContent).toBe('系统音频采集失败：设备已断开');
    expect(root.querySelector('.live-state')!.textContent).toBe('请检查');
    expect(toggle().textContent).toBe('监听');
  });

  test('interview with the microphone: "立即回答", the candidate\'s words and a lost microphone', async () => {
    const options = { ...DEFAULT_PRACTICE_OPTIONS, microphone: true, speechLanguage: 'zh' };
    const transcripts = ['请介绍一下项目', '我负责召回模块'];
    const shell = window.vireo!;
    const invoke = shell.invoke.bind(shell);
    shell.invoke = (command, args) => {
      if (command !== 'transcribe_audio') return invoke(command, args);
      calls.push([command, args]);
      return Promise.resolve(transcripts.shift());
    };
    await mount(<PracticeView kind="interview" platform="linux" practiceOptions={options} />);
    const button = (label: string) => root.querySelector(`[aria-label="${label}"]`)!;
    const rest = async (target: Element) => {
      await hover(target, 'pointerenter');
      await act(async () => {
        await vi.advanceTimersByTimeAsync(1500);
      });
      await hover(target, 'pointerleave');
    };
    const answerNow = () => button('立即回答，悬停 1.5 秒执行') as HTMLButtonElement;
    expect(answerNow().disabled).toBe(true);
    await rest(button('开始监听，悬停 1.5 秒执行'));
    expect(calls).toEqual([['start_system_audio_capture', { microphone: true }]]);
    expect(answerNow().disabled).toBe(false);

    const loud = btoa(String.fromCharCode(...new Uint8Array(64).fill(0x40)));
    const quiet = btoa(String.fromCharCode(...new Uint8Array(64)));
    await act(() => {
      for (let i = 0; i < 4; i += 1) handlers.get('system-audio-chunk')!({ pcmBase64: loud });
    });
    await rest(answerNow());
    const [command, args] = calls[1] as [string, { language?: string; wavBase64: string }];
    expect(command).toBe('transcribe_audio');
    expect(args.language).toBe('zh');
    expect(args.wavBase64.startsWith('UklGR')).toBe(true);
    await act(() => vi.waitFor(() => expect(replies.has('chat_stream')).toBe(true)));
    await act(async () => {
      replies.get('chat_stream')!('推荐系统。');
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(root.querySelector('.answer-content')!.textContent).toBe('推荐系统。');
    expect(root.querySelector('.heard-label')!.textContent).toBe('面试官');

    // The candidate answers: shown under the question, never asked.
    await act(async () => {
      for (let i = 0; i < 4; i += 1) {
        handlers.get('system-audio-chunk')!({ pcmBase64: loud, source: 'microphone' });
      }
      handlers.get('system-audio-chunk')!({ pcmBase64: quiet, source: 'microphone' });
      await vi.advanceTimersByTimeAsync(700);
    });
    expect(root.querySelector('.candidate-words')!.textContent).toBe('我我负责召回模块');
    expect(calls.filter(([command]) => command === 'chat_stream')).toHaveLength(1);

    await act(() =>
      handlers.get('system-audio-error')!({
        message: '没有找到麦克风，本次只识别系统播放的声音。',
        source: 'microphone',
      }),
    );
    expect(root.querySelector('.microphone-notice')!.textContent).toBe(
      '没有找到麦克风，本次只识别系统播放的声音。',
    );
    expect(button('停止监听，悬停 1.5 秒执行')).not.toBeNull();
  });

  test('a typed question: Enter sends, Shift+Enter breaks the line, Escape clears, never focused by itself', async () => {
    const onRecord = vi.fn();
    await mount(<PracticeView kind="exam" onRecord={onRecord} />);
    const field = root.querySelector<HTMLTextAreaElement>('.question-input')!;
    expect(document.activeElement).not.toBe(field);
    const type = (value: string) =>
      act(() => {
        field.value = value;
        field.dispatchEvent(new Event('input'));
      });
    const key = (init: KeyboardEventInit) =>
      act(() => {
        field.dispatchEvent(
          new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }),
        );
      });

    await type('草稿');
    await key({ key: 'Escape' });
    expect(field.value).toBe('');
    await type('第一行');
    const lineBreak = new KeyboardEvent('keydown', {
      key: 'Enter',
      shiftKey: true,
      cancelable: true,
    });
    field.dispatchEvent(lineBreak);
    expect(lineBreak.defaultPrevented).toBe(false);
    await key({ key: 'Enter', isComposing: true }); // confirms an input-method word only
    expect(calls).toEqual([]);

    await type('什么是 TCP？');
    await key({ key: 'Enter' });
    await act(() =>
      vi.waitFor(() =>
        expect(calls).toEqual([
          ['chat_stream', expect.objectContaining({ question: '什么是 TCP？' })],
        ]),
      ),
    );
    expect(field.value).toBe('');
    expect(root.querySelector('.stop-button')).not.toBeNull();
    await act(async () => {
      replies.get('chat_stream')!('传输控制协议');
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(root.querySelector('.answer-content')!.textContent).toBe('传输控制协议');
    expect(root.querySelector('.stop-button')).toBeNull();
    expect(onRecord).toHaveBeenCalledWith(
      expect.objectContaining({ mode: 'exam', question: '什么是 TCP？', answer: '传输控制协议' }),
    );
  });

  test('the stop control ends the request in the backend and keeps the answer so far', async () => {
    await mount(<PracticeView kind="interview" />);
    const field = root.querySelector<HTMLTextAreaElement>('.question-input')!;
    await act(() => {
      field.value = '请介绍一下你自己';
      field.dispatchEvent(new Event('input'));
    });
    await act(() => {
      field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', cancelable: true }));
    });
    await act(() => vi.waitFor(() => expect(calls.map(([c]) => c)).toEqual(['chat_stream'])));
    // The interview window shows the question it is answering, whole on hover.
    const heard = root.querySelector<HTMLElement>('.heard-question')!;
    expect(heard.textContent).toContain('请介绍一下你自己');
    expect(heard.title).toBe('请介绍一下你自己');
    await act(() => handlers.get('ai-answer-delta')!({ delta: '我叫', reset: true }));
    await act(() => {
      root.querySelector<HTMLButtonElement>('.stop-button')!.click();
    });
    expect(calls.map(([c]) => c)).toEqual(['chat_stream', 'cancel_ai_requests']);
    await act(() => handlers.get('ai-answer-delta')!({ delta: '张三', reset: false }));
    expect(root.querySelector('.answer-content')!.textContent).toBe('我叫');
    expect(root.querySelector('.live-state')!.textContent).toBe('就绪');
    expect(root.querySelector('.stop-button')).toBeNull();
  });

  test('the question field folds into an icon in the smallest window and is off in the preview', async () => {
    await mount(
      <PracticeView
        kind="exam"
        styleConfig={{ ...DEFAULT_WINDOW_STYLE, width: 250, height: 350 }}
      />,
    );
    expect(root.querySelector('.question-input')).toBeNull();
    await act(() => {
      root.querySelector<HTMLButtonElement>('.question-toggle')!.click();
    });
    expect(root.querySelector('.question-input')).not.toBeNull();
    await mount(<PracticeView kind="exam" appearancePreview />);
    expect(root.querySelector<HTMLTextAreaElement>('.question-input')!.disabled).toBe(true);
  });

  test('style: opacity clamp, dark palette and size classes', async () => {
    await mount(
      <PracticeView
        kind="exam"
        styleConfig={{
          ...DEFAULT_WINDOW_STYLE,
          opacity: 5,
          theme: 'dark',
          width: 250,
          height: 350,
        }}
      />,
    );
    const shell = root.querySelector<HTMLElement>('.practice-shell')!;
    expect(shell.style.opacity).toBe('0.1');
    expect([...shell.classList]).toEqual([
      'practice-shell',
      'exam',
      'dark',
      'narrow-actions',
      'compact',
      'ultra-compact',
    ]);
  });

  test('appearance preview: sample text, every action disabled, no subscriptions', async () => {
    await mount(<PracticeView kind="exam" appearancePreview />);
    expect(root.querySelector('.answer-content')!.textContent).toContain('实时外观效果');
    expect(
      [...root.querySelectorAll<HTMLButtonElement>('.hover-action')].every((b) => b.disabled),
    ).toBe(true);
    expect(handlers.size).toBe(0);
    expect(root.querySelector('.practice-footer')!.textContent).toBe(
      '真实笔试窗实时预览调整后自动保存',
    );
  });
});

describe('protectionText', () => {
  const status = (mode: string): CaptureProtectionStatus => ({
    enabled: false,
    supported: false,
    mode,
    message: '',
  });
  test.each([
    ['linux', 'unavailable', true, 'exam', 'Linux 桌面不支持窗口防捕获，当前正常显示'],
    ['linux', 'none', false, 'exam', '截图时临时隐藏本应用窗口，避免遮挡题目'],
    ['linux', undefined, true, 'interview', '正在检查 Linux 窗口隐私保护能力'],
    ['linux', 'none', false, 'interview', '音频采集由按钮明确控制'],
    ['mac', 'unavailable', true, 'exam', 'macOS 不支持可靠窗口防捕获'],
    ['mac', 'macos-compatibility', true, 'exam', 'macOS 窗口兼容隐私保护已启用'],
    ['other', 'exclude', true, 'exam', 'Windows 防捕获已启用'],
    ['other', 'preview', true, 'exam', '正在应用 Windows 防捕获保护'],
  ] as const)('%s, mode %s, protection %s, %s', (platform, mode, on, kind, text) => {
    expect(protectionText(kind, mode ? status(mode) : undefined, on, platform)).toBe(text);
  });

  test.each([
    ['linux', 'unavailable', 'Wayland 桌面不支持窗口防捕获，当前正常显示'],
    ['linux', 'none', '截图时临时隐藏本应用窗口，避免遮挡题目'],
    ['other', 'unavailable', 'Windows 防捕获不可用，当前正常显示'],
  ] as const)('on Wayland: %s, mode %s', (platform, mode, text) => {
    expect(protectionText('exam', status(mode), false, platform, true)).toBe(text);
  });
});

describe('the footer on a desktop that cannot keep windows above', () => {
  const traits = (keepAbove: boolean) =>
    ({ windowSystem: 'wayland', keepAbove, restoreShortcut: 'focused' }) as const;
  const right = () => root.querySelector('.practice-footer')!.lastElementChild!;

  test('says so instead of "本地桌面", with the reason on hover', async () => {
    await mount(<PracticeView kind="exam" desktopTraits={traits(false)} platform="linux" />);
    expect(right().textContent).toBe('当前桌面不支持窗口置顶');
    expect(right().getAttribute('title')).toContain('保持在其他窗口之上');
    // The desktop changes its mind (another window manager took over).
    await mount(<PracticeView kind="exam" desktopTraits={traits(true)} platform="linux" />);
    expect(right().textContent).toBe('本地桌面');
    expect(right().getAttribute('title') ?? '').toBe('');
    await mount(null);
    await mount(<PracticeView kind="exam" platform="linux" />);
    expect(right().textContent).toBe('本地桌面');
  });

  test('the appearance preview keeps its own footer', async () => {
    await mount(<PracticeView kind="exam" appearancePreview desktopTraits={traits(false)} />);
    expect(root.querySelector('.practice-footer')!.textContent).toBe(
      '真实笔试窗实时预览调整后自动保存',
    );
  });
});
