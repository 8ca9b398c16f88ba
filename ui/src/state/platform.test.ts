import { describe, expect, test } from 'vitest';
import { platformOf, secretStoreName, speechPipelineText } from './platform';

describe('platformOf', () => {
  test.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15', 'mac'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)', 'linux'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36', 'other'],
    ['Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36', 'other'],
  ])('%s -> %s', (agent, platform) => {
    expect(platformOf(agent)).toBe(platform);
  });
});

describe('platform texts', () => {
  test.each([
    ['mac', ' macOS 钥匙串'],
    ['other', ' Windows 凭据管理器'],
    ['linux', ' Linux 系统密钥环'],
  ] as const)('%s secret store', (platform, name) => {
    expect(secretStoreName(platform)).toBe(name);
  });

  test.each([
    ['other', 'm1', 's1', 'WASAPI 系统音频 → 去除首尾静音 → s1 → m1'],
    ['other', '', '', 'WASAPI 系统音频 → 去除首尾静音 → ASR → 文本模型'],
    ['linux', 'm1', 's1', 'PulseAudio 系统音频 → 去除首尾静音 → s1 → m1'],
    ['mac', 'm1', 's1', 'macOS 当前不提供系统播放音频采集；可使用截图、文本与资料库'],
  ] as const)('%s pipeline with model %j and stt %j', (platform, model, stt, text) => {
    expect(speechPipelineText(stt, model, platform)).toBe(text);
  });
});
