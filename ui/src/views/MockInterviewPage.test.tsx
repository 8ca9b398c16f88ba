import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { INTERVIEW_QUESTIONS } from '../mock/interviewData';
import { MockInterviewPage } from './MockInterviewPage';

interface Voice {
  name: string;
  lang: string;
  voiceURI: string;
}

const voice = (name: string, lang: string): Voice => ({ name, lang, voiceURI: `uri:${name}` });

class FakeUtterance {
  lang = '';
  rate = 1;
  pitch = 1;
  voice: Voice | null = null;
  onstart: (() => void) | null = null;
  onend: (() => void) | null = null;
  onerror: ((event: { error: string }) => void) | null = null;
  constructor(readonly text: string) {}
}

// Speech synthesis as browsers behave: cancelling reports the reading that was
// cut off as an "interrupted" error.
class FakeSynthesis extends EventTarget {
  voices: Voice[] = [];
  spoken: FakeUtterance[] = [];
  active: FakeUtterance | null = null;
  getVoices() {
    return this.voices;
  }
  speak(utterance: FakeUtterance) {
    this.spoken.push(utterance);
    this.active = utterance;
  }
  cancel() {
    const cut = this.active;
    this.active = null;
    cut?.onerror?.({ error: 'interrupted' });
  }
}

let root: HTMLElement;
let synth: FakeSynthesis;

beforeEach(() => {
  root = document.createElement('div');
  document.body.append(root);
  synth = new FakeSynthesis();
  vi.stubGlobal('speechSynthesis', synth);
  vi.stubGlobal('SpeechSynthesisUtterance', FakeUtterance);
});

afterEach(async () => {
  await act(() => {
    render(null, root);
  });
  root.remove();
  vi.unstubAllGlobals();
});

const $ = <T extends HTMLElement = HTMLElement>(selector: string) =>
  root.querySelector<T>(selector);
const buttonNamed = (name: string) =>
  [...root.querySelectorAll('button')].find((item) => item.textContent?.trim() === name);
const options = () =>
  [...root.querySelectorAll('option')].map((option) => [option.value, option.textContent]);

async function press(name: string) {
  const target = buttonNamed(name);
  if (!target) throw new Error(`no button ${name}`);
  await act(() => target.click());
}

async function show() {
  await act(() => {
    render(<MockInterviewPage />, root);
  });
}

describe('voices', () => {
  test('Chinese voices only; the first is chosen until the user chooses', async () => {
    synth.voices = [voice('Samantha', 'en-US'), voice('Ting-Ting', 'zh-CN')];
    await show();
    expect(options()).toEqual([
      ['', '系统默认中文语音'],
      ['uri:Ting-Ting', 'Ting-Ting'],
    ]);
    const select = $<HTMLSelectElement>('select')!;
    expect(select.value).toBe('uri:Ting-Ting');

    await act(() => {
      synth.voices = [...synth.voices, voice('Mei-Jia', 'zh-TW')];
      synth.dispatchEvent(new Event('voiceschanged'));
    });
    expect(options()).toHaveLength(3);
    expect(select.value).toBe('uri:Ting-Ting');

    await act(() => {
      select.value = '';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await act(() => {
      synth.dispatchEvent(new Event('voiceschanged'));
    });
    expect(select.value).toBe('');
  });

  test('without any Chinese voice only the system default is offered', async () => {
    synth.voices = [voice('Samantha', 'en-US')];
    await show();
    expect(options()).toEqual([['', '系统默认中文语音']]);
  });
});

describe('reading', () => {
  test('speaks with the chosen voice and rate; a deliberate cancel is no failure', async () => {
    synth.voices = [voice('Ting-Ting', 'zh-CN')];
    await show();
    await press('试听第一题');
    expect(synth.spoken).toHaveLength(1);
    expect(synth.spoken[0]).toMatchObject({
      text: INTERVIEW_QUESTIONS[0].text,
      lang: 'zh-CN',
      rate: 0.95,
      pitch: 1,
      voice: synth.voices[0],
    });

    await press('试听第一题');
    expect(synth.spoken).toHaveLength(2);
    expect($('.mock-error')).toBeNull();

    await act(() => synth.active?.onerror?.({ error: 'synthesis-failed' }));
    expect($('.mock-error')?.textContent).toBe(
      '题目朗读失败，可以更换系统中文语音或直接阅读文字。',
    );
  });

  test('the room reads question 1 on entry and shows when it is reading', async () => {
    vi.useFakeTimers();
    try {
      await show();
      await press('开始模拟面试');
      expect(synth.spoken).toHaveLength(0);
      await act(() => {
        vi.advanceTimersByTime(80);
      });
      expect(synth.spoken.map((item) => item.text)).toEqual([INTERVIEW_QUESTIONS[0].text]);
      expect(synth.spoken[0].voice).toBeNull();

      await act(() => synth.active?.onstart?.());
      const replay = root.querySelector('.interview-room-controls button')!;
      expect(replay.textContent).toBe('正在朗读');
      expect(replay.classList.contains('active')).toBe(true);
      await act(() => synth.active?.onend?.());
      expect(replay.textContent).toBe('重播题目');

      // Moving on does not read the next question.
      await press('下一题');
      expect(synth.spoken).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });

  test('without speech synthesis the user reads the question', async () => {
    vi.stubGlobal('speechSynthesis', undefined);
    await show();
    await press('试听第一题');
    expect($('.mock-error')?.textContent).toBe(
      '当前浏览器没有提供本地语音朗读能力，请直接阅读题目文字。',
    );
  });
});
