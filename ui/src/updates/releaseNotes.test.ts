import { describe, expect, test } from 'vitest';
import { builtInReleaseNotes, FALLBACK_RELEASE_NOTE, filterReleaseNotes } from './releaseNotes';

describe('filterReleaseNotes', () => {
  test.each<[string, unknown, string[]]>([
    [
      'every note internal',
      ['服务器迁移到新机房', '更新了数据库索引', '签名密钥轮换'],
      [FALLBACK_RELEASE_NOTE],
    ],
    ['notes that are not a list', '新增深色主题', [FALLBACK_RELEASE_NOTE]],
    ['no notes at all', undefined, [FALLBACK_RELEASE_NOTE]],
    ['an object instead of a list', { 0: '新增深色主题' }, [FALLBACK_RELEASE_NOTE]],
    ['an empty list', [], [FALLBACK_RELEASE_NOTE]],
    ['only blank entries', ['', '   ', '\n'], [FALLBACK_RELEASE_NOTE]],
    [
      'entries trimmed, blanks and internal ones dropped, order kept',
      ['  新增深色主题 ', '', '运维脚本调整', '修复复制按钮', '内部接口重构', '审核后台上线'],
      ['新增深色主题', '修复复制按钮'],
    ],
    [
      // A stateful (global) pattern would let every other match through.
      'consecutive internal notes are all dropped',
      ['管理员面板', '部署流程', '公钥更换', '私钥更换', '授权校验拓扑', '密钥校验', '保留这一行'],
      ['保留这一行'],
    ],
    [
      '"内部" alone is internal too',
      ['内部测试通过', '内部流程优化', '界面更清爽'],
      ['界面更清爽'],
    ],
    ['entries that are not text are converted', [42, true, ' 说明 '], ['42', 'true', '说明']],
  ])('%s', (_name, notes, expected) => {
    expect(filterReleaseNotes(notes)).toStrictEqual(expected);
  });
});

describe('builtInReleaseNotes', () => {
  test('a Linux user is told of no Mac package and no capture protection', () => {
    const linux = builtInReleaseNotes('linux');
    expect(linux.join('\n')).not.toMatch(/macOS|Mac |DMG|隐私保护/);
    expect(linux).toContain('截图查题会在捕获瞬间隐藏本应用窗口，题目画面更干净');
    expect(builtInReleaseNotes('mac')).toContain(
      '新增 macOS 通用版，Apple 芯片与 Intel Mac 均可使用同一个 DMG 安装包',
    );
    for (const platform of ['mac', 'linux', 'other'] as const) {
      expect(filterReleaseNotes(builtInReleaseNotes(platform))).toEqual(
        builtInReleaseNotes(platform),
      );
    }
  });
});
