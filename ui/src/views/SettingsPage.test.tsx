import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import {
  DEFAULT_PRACTICE_OPTIONS,
  SPEECH_LANGUAGES,
  type PracticeOptions,
} from '../state/practiceOptions';
import { PRACTICE_OPTIONS_KEY } from '../state/keys';
import { click, installShell, mount, mountPoint, pageLoaded, unmount } from '../testing/fakeShell';
import { MainWindow } from './MainWindow';

const NEEDS_CONVERSATION = '需要开启连续对话才会发送你的回答。';

let root: HTMLElement;
const $ = <T extends HTMLElement = HTMLElement>(selector: string) =>
  root.querySelector<T>(selector);
const $$ = (selector: string) => [...root.querySelectorAll<HTMLElement>(selector)];
const card = () => $('.practice-settings')!;
const switchOf = (label: string) => {
  const found = [...card().querySelectorAll('.latency-setting')].find(
    (node) => node.querySelector('strong')?.textContent === label,
  );
  if (!found) throw new Error(`no switch ${label}`);
  return found.querySelector('input')!;
};
const pause = () => $<HTMLInputElement>('#practice-pause')!;
const language = () => $<HTMLSelectElement>('#practice-language')!;
const stored = () => JSON.parse(localStorage.getItem(PRACTICE_OPTIONS_KEY) ?? 'null') as unknown;

async function change(element: HTMLInputElement | HTMLSelectElement, value: string, event: string) {
  await act(() => {
    element.value = value;
    element.dispatchEvent(new Event(event, { bubbles: true }));
  });
}

async function openSettings(options?: unknown) {
  localStorage.setItem('vireo.onboarding.completed.v1', '1');
  if (options !== undefined) localStorage.setItem(PRACTICE_OPTIONS_KEY, JSON.stringify(options));
  installShell();
  await mount(root, <MainWindow />);
  await click($$('.rail-button').find((button) => button.textContent === 'API 设置')!);
  await pageLoaded(root);
}

// What the card shows, control by control.
const shown = () => ({
  conversation: switchOf('连续对话').checked,
  microphone: switchOf('同时识别我的回答（麦克风）').checked,
  pauseMs: Number(pause().value),
  speechLanguage: language().value,
  knowledgeTerms: switchOf('用资料库提示专有名词').checked,
});

beforeEach(() => {
  root = mountPoint();
});
afterEach(async () => {
  await unmount(root);
  localStorage.clear();
  delete window.vireo;
});

describe('practice options on the settings page', () => {
  test('the card sits between the shortcut and service cards and starts from the defaults', async () => {
    await openSettings();
    expect($$('.settings-card').map((node) => node.className)).toStrictEqual([
      'settings-card shortcut-settings-card',
      'settings-card practice-settings',
      'settings-card api-settings',
    ]);
    expect(card().querySelector('h2')?.textContent).toBe('练习对话与语音');
    expect(shown()).toStrictEqual(DEFAULT_PRACTICE_OPTIONS);
    expect(card().querySelector('output')?.textContent).toBe('0.7 秒');
    expect([pause().min, pause().max, pause().step]).toStrictEqual(['500', '2000', '100']);
    expect([...language().options].map((option) => [option.value, option.text])).toStrictEqual(
      SPEECH_LANGUAGES.map((entry) => [entry.code, entry.name]),
    );
    expect(card().textContent).not.toContain(NEEDS_CONVERSATION);
    expect(stored()).toStrictEqual(DEFAULT_PRACTICE_OPTIONS);
  });

  test.each<[string, () => Promise<void>, Partial<PracticeOptions>]>([
    ['连续对话 off', () => click(switchOf('连续对话')), { conversation: false }],
    [
      'the microphone on',
      () => click(switchOf('同时识别我的回答（麦克风）')),
      { microphone: true },
    ],
    ['a longer pause', () => change(pause(), '1500', 'input'), { pauseMs: 1500 }],
    ['a language', () => change(language(), 'en', 'change'), { speechLanguage: 'en' }],
    ['knowledge terms on', () => click(switchOf('用资料库提示专有名词')), { knowledgeTerms: true }],
  ])('%s is shown and stored at once', async (_name, operate, patch) => {
    await openSettings();
    await operate();
    const expected = { ...DEFAULT_PRACTICE_OPTIONS, ...patch };
    expect(shown()).toStrictEqual(expected);
    expect(stored()).toStrictEqual(expected);
  });

  test('the pause is said in seconds as it moves', async () => {
    await openSettings();
    await change(pause(), '1200', 'input');
    expect(card().querySelector('output')?.textContent).toBe('1.2 秒');
  });

  test('without the conversation the microphone card says its answers are not sent', async () => {
    await openSettings();
    await click(switchOf('连续对话'));
    const microphone = switchOf('同时识别我的回答（麦克风）').closest('.latency-setting')!;
    expect(microphone.querySelector('.setting-warning')?.textContent).toBe(NEEDS_CONVERSATION);
    await click(switchOf('连续对话'));
    expect(card().textContent).not.toContain(NEEDS_CONVERSATION);
  });

  test('stored options are shown normalised, and a change stores the normalised whole', async () => {
    await openSettings({
      conversation: false,
      microphone: true,
      pauseMs: 1234,
      speechLanguage: 'xx',
      knowledgeTerms: 'yes',
    });
    const normalised = {
      conversation: false,
      microphone: true,
      pauseMs: 1200,
      speechLanguage: '',
      knowledgeTerms: false,
    };
    expect(shown()).toStrictEqual(normalised);
    expect(card().querySelector('output')?.textContent).toBe('1.2 秒');
    await click(switchOf('用资料库提示专有名词'));
    expect(stored()).toStrictEqual({ ...normalised, knowledgeTerms: true });
  });

  test('an option that page storage refuses is reported in the card', async () => {
    await openSettings();
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    });
    await click(switchOf('同时识别我的回答（麦克风）'));
    expect(card().querySelector('.inline-notice')?.textContent).toBe(
      'QuotaExceededError: The quota has been exceeded.',
    );
  });
});
