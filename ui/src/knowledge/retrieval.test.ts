import { describe, expect, it } from 'vitest';
import type { KnowledgeEntry } from './entry';
import {
  extractTerms,
  formatChunks,
  prepareEntry,
  scoreChunk,
  selectChunks,
  selectPrepared,
  selectPreparedReference,
  splitIntoChunks,
} from './retrieval';

function entry(id: string, title: string, content: string, updatedAt: number): KnowledgeEntry {
  return { id, title, content, sourceType: 'note', createdAt: updatedAt, updatedAt, size: 0 };
}

describe('splitIntoChunks', () => {
  it('keeps 1100 characters as one chunk and cuts 1101 into 1100 + 141 from 960', () => {
    expect(splitIntoChunks({ content: 'a'.repeat(1100) })).toEqual(['a'.repeat(1100)]);
    const text = Array.from({ length: 1101 }, (_, i) => String.fromCharCode(97 + (i % 26))).join(
      '',
    );
    const chunks = splitIntoChunks({ content: text });
    expect(chunks.map((c) => c.length)).toEqual([1100, 141]);
    expect(chunks[1]).toBe(text.slice(960));
  });

  it('moves the cut back to a full stop or line break only beyond 660 characters', () => {
    const late = 'x'.repeat(700) + '。' + 'y'.repeat(600);
    expect(splitIntoChunks({ content: late })[0]).toBe('x'.repeat(700) + '。');
    const early = 'x'.repeat(650) + '\n' + 'y'.repeat(700);
    expect(splitIntoChunks({ content: early })[0].length).toBe(1100);
    const exact = 'x'.repeat(660) + '。' + 'y'.repeat(700);
    expect(splitIntoChunks({ content: exact })[0].length).toBe(1100);
    const justPast = 'x'.repeat(661) + '。' + 'y'.repeat(700);
    expect(splitIntoChunks({ content: justPast })[0]).toBe('x'.repeat(661) + '。');
  });

  it('takes the later of line break and full stop, drops carriage returns, skips blanks', () => {
    const text = 'a'.repeat(700) + '\n' + 'b'.repeat(100) + '。' + 'c'.repeat(600);
    expect(splitIntoChunks({ content: text })[0]).toBe(
      'a'.repeat(700) + '\n' + 'b'.repeat(100) + '。',
    );
    expect(splitIntoChunks({ content: ' a\r\nb ' })).toEqual(['a\nb']);
    expect(splitIntoChunks({ content: '  \r\n ' })).toEqual([]);
  });

  it('overlaps consecutive chunks by 140 characters and covers the whole text', () => {
    const text = 'z'.repeat(3000);
    const chunks = splitIntoChunks({ content: text });
    expect(chunks.map((c) => c.length)).toEqual([1100, 1100, 1080]);
  });
});

describe('extractTerms', () => {
  it('turns ten different Han characters into 9 + 8 + 7 terms in order', () => {
    const terms = extractTerms('甲乙丙丁戊己庚辛壬癸');
    expect(terms).toHaveLength(24);
    expect(terms.slice(0, 2)).toEqual(['甲乙', '乙丙']);
    expect(terms[9]).toBe('甲乙丙');
    expect(terms[17]).toBe('甲乙丙丁');
    expect(terms.every((t) => t.length >= 2)).toBe(true);
  });

  it('keeps ASCII words whole, lower-cased, first, once; single characters never count', () => {
    expect(extractTerms('Node.js 和 C++ 还有 node.js、a 与 Vue3')).toEqual([
      'node.js',
      'c++',
      'vue3',
      '还有',
    ]);
    expect(extractTerms('')).toEqual([]);
    expect(extractTerms('我')).toEqual([]);
  });

  it('keeps at most 80 terms', () => {
    const han = Array.from({ length: 40 }, (_, i) => String.fromCharCode(0x4e00 + i)).join('');
    expect(extractTerms(han)).toHaveLength(80);
  });
});

describe('scoreChunk', () => {
  it.each([
    ['no terms', 'redis redis', 'x', [], 0],
    ['body only', 'redis and redis', 'notes', ['redis'], 2],
    ['capped at five', 'go go go go go go go', 'x', ['go'], 5],
    ['title weighs four', 'redis', 'Redis 笔记', ['redis'], 8],
    ['non-overlapping', 'aaaa', 'x', ['aa'], 2],
  ])('%s', (_name, chunk, title, terms, expected) => {
    expect(scoreChunk(chunk, title, terms)).toBe(expected);
  });
});

describe('selectChunks', () => {
  const resume = entry('r', '我的简历', '姓名：张三\n学校：某大学', 100);
  const redis = entry('d', 'Redis 笔记', 'redis 持久化 AOF 与 RDB', 300);
  const misc = entry('m', '杂记', '今天学习了 redis 的集群', 200);

  it('puts up to two résumé excerpts first, then the ranked ones, four at most', () => {
    const chunks = selectChunks([redis, misc, resume], 'redis 集群');
    expect(chunks.map((c) => c.entryId)).toEqual(['r', 'd', 'm']);
    const many = [1, 2, 3].map((n) => entry(`cv${n}`, `简历${n}`, `姓名：${n}`, 1000 + n));
    const picked = selectChunks([...many, redis, misc], 'redis');
    expect(picked.map((c) => c.entryId)).toEqual(['cv3', 'cv2', 'd', 'm']);
  });

  it('with no terms ranks every chunk by recency; with no match sends nothing', () => {
    expect(selectChunks([redis, misc], '').map((c) => c.entryId)).toEqual(['d', 'm']);
    expect(selectChunks([redis, misc], '量子力学')).toEqual([]);
    expect(selectChunks([], '')).toEqual([]);
  });

  it('ranks by score (title weighs four, case ignored), the same on a warm cache', () => {
    const titled = entry('t', 'KAFKA 手册', '分区', 10);
    const body = entry('b', '杂项', 'kafka Kafka KAFKA', 20);
    const astral = entry('x', '𠀀𠀁', '𠀀𠀁𠀀𠀁', 30);
    for (let round = 0; round < 2; round += 1) {
      expect(selectChunks([astral, body, titled], 'Kafka').map((c) => c.entryId)).toEqual([
        't',
        'b',
      ]);
      expect(selectChunks([astral, body, titled], '𠀀𠀁').map((c) => c.entryId)).toEqual(['x']);
    }
  });

  it('re-splits an entry after its content changed', () => {
    const first = entry('e', 't', 'alpha', 1);
    expect(selectChunks([first], '')[0].text).toBe('alpha');
    expect(selectChunks([{ ...first, content: 'beta', updatedAt: 2 }], '')[0].text).toBe('beta');
  });
});

describe('selectPrepared', () => {
  // Many entries with repeated save times, résumé-like and plain chunks,
  // scores that tie: the kept-best walk must pick what sorting everything picks.
  const words = ['redis', '集群', '姓名', '项目经历', 'kafka', '缓存', '学校', '事务', '。', '\n'];
  let seed = 11;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  const entries = Array.from({ length: 60 }, (_, i) => {
    const length = 5 + (next() % 900);
    const text = Array.from({ length }, () => words[next() % words.length]).join('');
    return prepareEntry({
      id: `e${i}`,
      title: i % 7 === 0 ? `简历 ${i}` : `笔记 ${i}`,
      content: text,
      updatedAt: 1000 - Math.floor(i / 4),
    });
  });

  it.each([
    ['', 4],
    ['redis 集群', 4],
    ['项目经历与缓存', 4],
    ['kafka', 1],
    ['kafka 事务', 9],
    ['没有匹配', 4],
  ])('picks as the plain walk does for %j (limit %i)', (question, limit) => {
    expect(selectPrepared(entries, question, limit)).toEqual(
      selectPreparedReference(entries, question, limit),
    );
  });
});

describe('formatChunks', () => {
  it('names later chunks by their number and separates them with an empty line', () => {
    const text = formatChunks([
      { entryId: 'a', title: 'T', updatedAt: 1, index: 0, text: 'one' },
      { entryId: 'a', title: 'T', updatedAt: 1, index: 2, text: 'three' },
    ]);
    expect(text).toBe('【T】\none\n\n【T · 片段 3】\nthree');
  });
});
