import { describe, expect, test } from 'vitest';
import type { UpdateCheckResult } from '../bridge';
import type { PlatformKind } from '../state/platform';
import { checkedMessage, SYSTEM_UPDATE_TEXT, updatesThroughSystem } from './updateRules';

const result = (available: boolean, fromReleaseRepository: boolean): UpdateCheckResult => ({
  available,
  currentVersion: '0.4.7',
  manifest: { version: '0.4.8', publishedAt: '', notes: [], url: '', sha256: '', size: 1 },
  fromReleaseRepository,
});

describe('how a found version is installed', () => {
  test.each<[PlatformKind, boolean, boolean, string]>([
    ['linux', true, true, SYSTEM_UPDATE_TEXT],
    ['linux', false, true, '发现新版安装包'],
    ['linux', true, false, '当前已是最新版本'],
    // Only the Debian package has a repository; elsewhere the answer is ignored.
    ['mac', true, true, '发现新版安装包'],
    ['other', true, true, '发现新版 EXE'],
  ])(
    '%s, from the repository %s, available %s: "%s"',
    (platform, fromRepository, available, message) => {
      const found = result(available, fromRepository);
      expect(checkedMessage(found, platform)).toBe(message);
      expect(updatesThroughSystem(found, platform)).toBe(platform === 'linux' && fromRepository);
    },
  );
});
