import type { MonitorChoice } from '../bridge';

// How the practice windows hold a conversation and listen, chosen on the settings page and read by
// every practice window from page storage.
export interface PracticeOptions {
  // Each question is sent with the window's latest exchanges.
  conversation: boolean;
  // Listening also records the default microphone: the candidate's own words.
  microphone: boolean;
  // How long a pause ends an utterance, in milliseconds.
  pauseMs: number;
  // ISO 639-1 code sent with every transcription; empty: the service decides.
  speechLanguage: string;
  // Distinctive terms of the knowledge base go with every transcription as its prompt.
  knowledgeTerms: boolean;
  // What a reasoning model thinks before it answers is shown above the answer.
  showReasoning: boolean;
  // The monitor "查题" and "续截" photograph: "window" (the practice window's own), "primary", or
  // a monitor's name.
  screenshotMonitor: MonitorChoice;
}

export const MIN_PAUSE_MS = 500;
export const MAX_PAUSE_MS = 2000;
export const PAUSE_STEP_MS = 100;

export const DEFAULT_PRACTICE_OPTIONS: Readonly<PracticeOptions> = Object.freeze({
  conversation: true,
  microphone: false,
  pauseMs: 700,
  speechLanguage: '',
  knowledgeTerms: false,
  showReasoning: false,
  screenshotMonitor: 'window',
});

export interface SpeechLanguage {
  code: string;
  name: string;
}

// The languages that Whisper-style transcription services accept by ISO 639-1 code.
export const SPEECH_LANGUAGES: readonly SpeechLanguage[] = [
  { code: '', name: '自动' },
  { code: 'zh', name: '中文' },
  { code: 'en', name: 'English' },
  { code: 'ja', name: '日语' },
  { code: 'ko', name: '韩语' },
  { code: 'fr', name: '法语' },
  { code: 'de', name: '德语' },
  { code: 'es', name: '西班牙语' },
  { code: 'ru', name: '俄语' },
  { code: 'pt', name: '葡萄牙语' },
  { code: 'it', name: '意大利语' },
  { code: 'ar', name: '阿拉伯语' },
  { code: 'hi', name: '印地语' },
  { code: 'vi', name: '越南语' },
  { code: 'th', name: '泰语' },
  { code: 'id', name: '印度尼西亚语' },
  { code: 'ms', name: '马来语' },
  { code: 'tr', name: '土耳其语' },
  { code: 'nl', name: '荷兰语' },
  { code: 'pl', name: '波兰语' },
  { code: 'sv', name: '瑞典语' },
  { code: 'uk', name: '乌克兰语' },
  { code: 'af', name: '南非荷兰语' },
  { code: 'hy', name: '亚美尼亚语' },
  { code: 'az', name: '阿塞拜疆语' },
  { code: 'be', name: '白俄罗斯语' },
  { code: 'bs', name: '波斯尼亚语' },
  { code: 'bg', name: '保加利亚语' },
  { code: 'ca', name: '加泰罗尼亚语' },
  { code: 'hr', name: '克罗地亚语' },
  { code: 'cs', name: '捷克语' },
  { code: 'da', name: '丹麦语' },
  { code: 'et', name: '爱沙尼亚语' },
  { code: 'fi', name: '芬兰语' },
  { code: 'gl', name: '加利西亚语' },
  { code: 'el', name: '希腊语' },
  { code: 'he', name: '希伯来语' },
  { code: 'hu', name: '匈牙利语' },
  { code: 'is', name: '冰岛语' },
  { code: 'kn', name: '卡纳达语' },
  { code: 'kk', name: '哈萨克语' },
  { code: 'lv', name: '拉脱维亚语' },
  { code: 'lt', name: '立陶宛语' },
  { code: 'mk', name: '马其顿语' },
  { code: 'mr', name: '马拉地语' },
  { code: 'mi', name: '毛利语' },
  { code: 'ne', name: '尼泊尔语' },
  { code: 'no', name: '挪威语' },
  { code: 'fa', name: '波斯语' },
  { code: 'ro', name: '罗马尼亚语' },
  { code: 'sr', name: '塞尔维亚语' },
  { code: 'sk', name: '斯洛伐克语' },
  { code: 'sl', name: '斯洛文尼亚语' },
  { code: 'sw', name: '斯瓦希里语' },
  { code: 'tl', name: '他加禄语' },
  { code: 'ta', name: '泰米尔语' },
  { code: 'ur', name: '乌尔都语' },
  { code: 'cy', name: '威尔士语' },
];

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// Whole tenths of a second within the allowed range; anything else (hand edited, or written by a
// broken build) becomes the default.
export function normalizePauseMs(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return DEFAULT_PRACTICE_OPTIONS.pauseMs;
  const stepped = Math.round(value / PAUSE_STEP_MS) * PAUSE_STEP_MS;
  return Math.min(MAX_PAUSE_MS, Math.max(MIN_PAUSE_MS, stepped));
}

export function normalizePracticeOptions(stored: unknown): PracticeOptions {
  const source = isRecord(stored) ? stored : {};
  const flag = (key: 'conversation' | 'microphone' | 'knowledgeTerms' | 'showReasoning') =>
    typeof source[key] === 'boolean' ? source[key] : DEFAULT_PRACTICE_OPTIONS[key];
  const language =
    typeof source.speechLanguage === 'string' &&
    SPEECH_LANGUAGES.some((entry) => entry.code === source.speechLanguage)
      ? source.speechLanguage
      : DEFAULT_PRACTICE_OPTIONS.speechLanguage;
  return {
    conversation: flag('conversation'),
    microphone: flag('microphone'),
    pauseMs: normalizePauseMs(source.pauseMs),
    speechLanguage: language,
    knowledgeTerms: flag('knowledgeTerms'),
    showReasoning: flag('showReasoning'),
    screenshotMonitor:
      typeof source.screenshotMonitor === 'string' && source.screenshotMonitor !== ''
        ? source.screenshotMonitor
        : DEFAULT_PRACTICE_OPTIONS.screenshotMonitor,
  };
}

// "0.7" for 700 ms: how the window and the settings page say the pause.
export function pauseSeconds(pauseMs: number): string {
  return (normalizePauseMs(pauseMs) / 1000).toFixed(1);
}
