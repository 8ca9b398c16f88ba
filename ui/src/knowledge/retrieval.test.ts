import { describe, expect, it } from 'vitest';
import type { KnowledgeEntry } from './entry';
import {
  extractTerms,
  formatChunks,
  mayHavePairs,
  pairSignature,
  prepareEntry,
  scoreChunk,
  selectChunks,
  selectPrepared,
  selectPreparedReference,
  splitIntoChunks,
  termPairs,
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

// A seeded generator, so every run builds the same stores.
function generator(seed: number): (below: number) => number {
  let state = seed >>> 0;
  return (below) => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return Math.floor((state / 2 ** 32) * below);
  };
}

const han = (code: number) => String.fromCodePoint(0x4e00 + code);

describe('pair signatures', () => {
  it('never rule out a piece of the text, and rule out most absent pairs', () => {
    const pick = generator(5);
    for (const spread of [3, 40, 3000]) {
      const text = Array.from({ length: 1200 }, () => han(pick(spread))).join('') + ' Redis𠀀𠀁';
      const signature = pairSignature(text);
      for (let at = 0; at < text.length - 1; at += 1) {
        const piece = text.slice(at, at + 2 + (at % 4));
        expect(mayHavePairs(signature, termPairs(piece)), piece).toBe(true);
      }
      if (spread < 3000) continue;
      const present = new Set(
        Array.from({ length: text.length - 1 }, (_, i) => text.slice(i, i + 2)),
      );
      let absent = 0;
      let passed = 0;
      for (let i = 0; i < 4000; i += 1) {
        const pair = han(pick(3000)) + han(pick(3000));
        if (present.has(pair)) continue;
        absent += 1;
        if (mayHavePairs(signature, termPairs(pair))) passed += 1;
      }
      expect(passed / absent).toBeLessThan(0.1);
    }
  });

  it('take 256 bits for a short text and at most 8192 bits for any chunk', () => {
    expect(pairSignature('').length * 32).toBe(256);
    expect(pairSignature('ab').length * 32).toBe(256);
    const wide = Array.from({ length: 1100 }, (_, i) => han(i)).join('');
    expect(pairSignature(wide).length * 32).toBe(8192);
    // Scratch space left clean: the same text gives the same signature.
    expect(pairSignature(wide)).toEqual(pairSignature(wide));
  });

  it('cover every piece of several texts taken together, in at most 2^15 bits', () => {
    const pick = generator(8);
    const texts = [0, 1, 2].map(() =>
      Array.from({ length: 40000 }, () => han(pick(3000))).join(''),
    );
    const signature = pairSignature(texts, 15);
    expect(signature.length * 32).toBe(2 ** 15);
    for (const text of texts) {
      for (let at = 0; at < text.length - 1; at += 7) {
        expect(mayHavePairs(signature, termPairs(text.slice(at, at + 2)))).toBe(true);
      }
    }
    expect(pairSignature('ab')).toEqual(pairSignature(['ab']));
  });
});

describe('selectPrepared against the plain walk', () => {
  // Stores that stress the pair filter (few and many distinct pairs, so
  // collisions in small and large signatures), the score bound (every chunk
  // alike, so the list's last place ties), titles that weigh, case, astral
  // characters, overlapping repeats and save times out of order.
  function store(kind: string, seed: number): ReturnType<typeof prepareEntry>[] {
    const pick = generator(seed);
    const words = [
      'Redis',
      '集群',
      '哈希槽',
      '项目经历',
      'Kafka',
      '缓存',
      '姓名',
      '一致性',
      'aaaa',
      '𠀀𠀁',
    ];
    return Array.from({ length: 40 }, (_, i) => {
      const length = 20 + pick(kind === 'long' ? 6000 : 1500);
      let content: string;
      if (kind === 'wide') content = Array.from({ length }, () => han(pick(3000))).join('');
      else if (kind === 'alike') content = '集群 Redis 项目经历。'.repeat(length >> 3);
      else
        content = Array.from({ length: length >> 1 }, () => {
          const word = words[pick(words.length)];
          return pick(15) === 0 ? `${word}\n` : pick(7) === 0 ? `${word}。` : word;
        }).join('');
      return prepareEntry({
        id: `e${i}`,
        title: i % 6 === 0 ? `简历 ${words[i % words.length]}` : `笔记 ${i}`,
        content,
        updatedAt: kind === 'shuffled' ? pick(5) : 1000 - Math.floor(i / 3),
      });
    });
  }
  const kinds = ['words', 'long', 'wide', 'alike', 'shuffled'];
  const questions = [
    '',
    '请介绍一下你在 Redis 集群项目中做过的性能优化',
    'KAFKA 与缓存一致性',
    'aa aaa aaaaa',
    '𠀀𠀁 的集群',
    '姓名',
    '没有匹配的问题',
    han(7) + han(8) + han(9) + han(10) + han(2990) + han(2991),
  ];
  const cases = kinds.flatMap((kind) => questions.map((question) => [kind, question] as const));

  it.each(cases)('%s store, question %j', (kind, question) => {
    const entries = store(kind, kind.length * 31 + question.length);
    for (const limit of [1, 4, 9]) {
      expect(selectPrepared(entries, question, limit)).toEqual(
        selectPreparedReference(entries, question, limit),
      );
    }
  });

  it('asks the wide store about its own text, where most terms pass the filter', () => {
    const entries = store('wide', 3);
    const pick = generator(9);
    for (let i = 0; i < 20; i += 1) {
      const entry = entries[pick(entries.length)];
      const chunk = entry.chunks[pick(entry.chunks.length)];
      const at = pick(chunk.length - 12);
      const question = `${chunk.slice(at, at + 6)}和${chunk.slice(at + 6, at + 12)}`;
      expect(selectPrepared(entries, question)).toEqual(selectPreparedReference(entries, question));
    }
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
