import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { sampleResumeText } from './sampleResume';
import { distinctiveTerms, readSpeechTerms } from './speechTerms';
import { DATABASE_NAME, saveEntry } from './store';

function wipe(): Promise<void> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.deleteDatabase(DATABASE_NAME);
    request.onsuccess = () => resolve();
    request.onerror = () => reject(request.error ?? new Error('delete failed'));
  });
}

const codePoints = (text: string) => Array.from(text).length;

describe('distinctiveTerms', () => {
  test.each([
    [0, '林知夏、江城理工大学、Java、JavaScript、Python、SQL、Git、REST、API'],
    [0.99, '顾清禾、北辰工业大学、JavaScript、Python、SQL、Git、REST、API'],
  ])('the sample résumé (random %s) gives its name, school and technologies', (seed, terms) => {
    const sample = sampleResumeText(() => seed);
    expect(distinctiveTerms([sample.title, sample.content])).toBe(terms);
  });

  test('names, then schools, then employers, then Latin terms by how often they occur', () => {
    const resume = [
      '个人简历',
      '姓名: 欧阳明轩',
      '邮箱：mingxuan.oy@example.com  主页 https://github.com/oymx/notes',
      '教育背景：2016-2020 毕业于华东理工大学计算机学院',
      '工作经历：2020 年加入杭州云帆网络科技有限公司，负责订单服务，使用 Go 和 PostgreSQL。',
      'Developed a REST API with Node.js on Kubernetes. Used React and C++ for the client.',
      '技能：PostgreSQL、Kubernetes、GPT-4o、C#',
    ].join('\n');
    expect(distinctiveTerms([resume])).toBe(
      [
        '欧阳明轩',
        '华东理工大学计算机学院',
        '杭州云帆网络科技有限公司',
        'PostgreSQL',
        'Kubernetes',
        'Go',
        'REST',
        'API',
        'Node.js',
        'React',
        'C++',
        'GPT-4o',
        'C#',
      ].join('、'),
    );
  });

  test('each term once, Latin ones regardless of case, spelled as first seen', () => {
    const texts = [
      '熟悉 Redis 与 MySQL',
      '会用 MYSQL、mysql 和 MySQL',
      '姓名：周远航',
      '姓名：周远航',
    ];
    expect(distinctiveTerms(texts)).toBe('周远航、MySQL、Redis');
  });

  test('a Latin name is not repeated by its words', () => {
    expect(distinctiveTerms(['姓名：Zhang San\n我是 Zhang San，熟悉 Rust'])).toBe(
      'Zhang San、Rust',
    );
  });

  test.each([
    ['English sentence openings and months', 'The team met in May.\nDeveloped a tool in June.'],
    ['plain lower-case and hyphenated words', 'front-end and real-time work, e.g. python'],
    ['single letters', 'A. 选项 B. 选项 I think so'],
    ['addresses', '邮箱 zhang.san@example.com，主页 www.example.org/about'],
    [
      'places that are not named',
      '毕业于一所知名大学，加入了一家互联网公司。贵公司；我们学校；大学校园',
    ],
    ['a place that is only a word before its suffix', '实践经历：在校实验室助理，股份有限公司'],
    ['a name field holding more than a name', '姓名：林知夏性别女'],
  ])('leaves out %s', (_what, text) => {
    expect(distinctiveTerms([text])).toBe('');
  });

  test.each([
    ['a numbered list item', '1. Python\n2. Java', 'Python、Java'],
    ['a capitalised word after an English full stop', 'We shipped it. Used React daily.', 'React'],
    ['a school inside a longer phrase', '来自江城理工大学计算机科学与技术专业', '江城理工大学'],
  ])('keeps the term of %s', (_what, text, terms) => {
    expect(distinctiveTerms([text])).toBe(terms);
  });

  test('the limit counts code points and never cuts a term', () => {
    // 3 + 1 + 6 + 1 + 6 + 1 + 5 code points; "𠮷" is one code point of two UTF-16 units.
    const texts = ['姓名：𠮷田光', '毕业于𠮷野工业大学', '熟悉 Kotlin、Swift'];
    const all = '𠮷田光、𠮷野工业大学、Kotlin、Swift';
    expect(distinctiveTerms(texts)).toBe(all);
    expect(distinctiveTerms(texts, codePoints(all))).toBe(all);
    expect(distinctiveTerms(texts, codePoints(all) - 1)).toBe('𠮷田光、𠮷野工业大学、Kotlin');
    // "Kotlin" does not fit but the shorter "Swift" after it does.
    expect(distinctiveTerms(texts, 16)).toBe('𠮷田光、𠮷野工业大学、Swift');
    expect(distinctiveTerms(texts, 2)).toBe('');
  });

  test('the default limit holds for a large knowledge base', () => {
    const many = Array.from({ length: 300 }, (_, i) => `熟悉 Tool${i} 与 Lib${i}.js`);
    const terms = distinctiveTerms(many);
    expect(codePoints(terms)).toBeLessThanOrEqual(200);
    expect(codePoints(terms)).toBeGreaterThan(190);
    expect(terms.split('、').every((term) => /^(Tool\d+|Lib\d+\.js)$/.test(term))).toBe(true);
  });

  test('no texts give no terms', () => {
    expect(distinctiveTerms([])).toBe('');
    expect(distinctiveTerms(['', '   '])).toBe('');
  });
});

describe('readSpeechTerms', () => {
  beforeEach(wipe);

  test('an empty knowledge base gives no terms', async () => {
    expect(await readSpeechTerms()).toBe('');
  });

  test('reads the titles and texts of every entry', async () => {
    await saveEntry({ title: '简历｜周远航', content: '姓名：周远航\n毕业于海州科技大学' });
    await saveEntry({ title: 'Kafka 笔记', content: '消费组与分区' });
    expect(await readSpeechTerms()).toBe('周远航、海州科技大学、Kafka');
    expect(await readSpeechTerms(9)).toBe('周远航、Kafka');
  });

  test('a knowledge base that cannot be read gives no terms', async () => {
    vi.spyOn(indexedDB, 'open').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(await readSpeechTerms()).toBe('');
  });
});
