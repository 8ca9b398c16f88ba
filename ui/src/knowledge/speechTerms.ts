// The words of the knowledge base that a speech model would otherwise misspell: the candidate's
// name, schools and employers, and the Latin-script names of technologies. They go with every
// transcription as its prompt, so the list is short, most distinctive first, and never holds half
// a term.
import { listEntries } from './store';

export const SPEECH_TERMS_LIMIT = 200;
const SEPARATOR = '、';

// Ranked in this order, then by how often they occur, then by where they first occur: who the
// candidate is, where they studied, where they worked, what they used.
const Kind = { name: 0, school: 1, organisation: 2, latin: 3 } as const;
type Kind = (typeof Kind)[keyof typeof Kind];

interface Found {
  term: string;
  kind: Kind;
  count: number;
  first: number;
}

// A name follows its label; Chinese names are two to four characters, longer ones only with the
// middle dot of transliterated names.
const NAME_FIELD =
  /(?:姓[ \t]*名|名[ \t]*字)[ \t]*[:：][ \t]*([\p{Script=Han}·]{2,12}|[A-Z][A-Za-z'.-]*(?: [A-Z][A-Za-z'.-]*){0,2})/gu;
const HAN_NAME = /^(?:\p{Script=Han}{2,4}|\p{Script=Han}+(?:·\p{Script=Han}+)+)$/u;

const HAN_RUN = /\p{Script=Han}+/gu;
// Words that end the phrase before a school or company name ("毕业于", "来自", "在", "的" …), so
// that the name starts after them.
const PHRASE_BREAK =
  /毕业|就读|任职|就职|工作|实习|来自|考入|加入|进入|入职|院校|母校|在|于|的|和|与|及|是|为|从|到|等|或|过|了/u;
// Non-overlapping, left to right: in "大学校园" only "大学" counts.
const SUFFIX = /大学|学院|学校|中学|公司|集团|科技|银行|研究院|实验室/gu;
const SCHOOL_SUFFIXES = new Set(['大学', '学院', '学校', '中学']);
const MAX_HAN_TERM = 20;
// "一家…公司", "这所…学校": not part of the name.
const DETERMINER = /^(?:一家|一所|这家|那家|这所|那所|多家|几家|其他|所在|我们|他们|你们)/u;
// A name made only of these before its suffix says what kind of place it is, not which one:
// "知名互联网公司", "国内一流大学", "股份有限公司".
const GENERIC =
  /^(?:知名|大型|中型|小型|国有|国营|民营|外资|合资|上市|创业|初创|互联网|科技|网络|软件|信息|技术|金融|咨询|商业|股份|有限|重点|高等|职业|普通|综合|民办|公办|附属|一流|双一流|名牌|本科|专科|高职|国家|国内|国外|海外|全球|世界|顶尖|头部|相关|目标|心仪|应聘|实验)/u;

// Latin-script words with their joined pieces: "Node.js", "GPT-4o", "ASP.NET", "C++", "C#".
const LATIN_WORD = /(?<![A-Za-z0-9])[A-Za-z][A-Za-z0-9]*(?:[.-][A-Za-z0-9]+)*(?:\+\+|#)?/g;
const MAX_LATIN_TERM = 40;
// Addresses are not said aloud the way they are written.
const ADDRESS = /(?:https?:\/\/|www\.)[\w\-.~:/?#@!$&'*+,;=%]+|[\w.+-]+@[\w-]+(?:\.[\w-]+)+/gi;
// Capitalised words that say nothing about the candidate; compared in lower case.
const COMMON_WORDS = new Set(
  (
    'a an the i me my we our you your he she it its they is are was be am pm as at by in on of ' +
    'to for from with and or not no yes ok mr mrs ms dr e.g i.e etc vs ' +
    'january february march april may june july august september october november december ' +
    'jan feb mar apr jun jul aug sep sept oct nov dec ' +
    'monday tuesday wednesday thursday friday saturday sunday ' +
    'name email e-mail tel phone mobile address resume cv education experience work skills ' +
    'project projects summary profile objective contact awards languages hobbies interests'
  ).split(' '),
);

// Kept when something in its spelling is unusual (a digit, "+", "#", ".", a capital after the
// first letter), or when it is capitalised without opening an English sentence: "熟悉 Python"
// names something, "Developed a …" and "… 2023. Used React" do not.
function isDistinctiveLatin(word: string, text: string, at: number): boolean {
  if (word.length < 2 || word.length > MAX_LATIN_TERM) return false;
  if (COMMON_WORDS.has(word.toLowerCase())) return false;
  if (/[0-9+#.]/.test(word) || /[A-Z]/.test(word.slice(1))) return true;
  if (!/^[A-Z]/.test(word)) return false;
  let before = at - 1;
  while (before >= 0 && (text[before] === ' ' || text[before] === '\t')) before -= 1;
  // "1. Python" is a list, not a sentence.
  if (before >= 0 && '.!?'.includes(text[before])) return /[0-9]/.test(text[before - 1] ?? '');
  const lineStart = before < 0 || text[before] === '\n' || text[before] === '\r';
  const after = at + word.length;
  const followedByWord = text[after] === ' ' && /[a-z]/.test(text[after + 1] ?? '');
  return !(lineStart && followedByWord);
}

// The school or organisation a stretch of Chinese ends with: from its start to its last suffix,
// when what comes before that suffix names one place.
function placeIn(segment: string): { term: string; kind: Kind } | null {
  const trimmed = segment.replace(DETERMINER, '');
  let end = -1;
  let suffix = '';
  for (const match of trimmed.matchAll(SUFFIX)) {
    const matchEnd = match.index + match[0].length;
    if (Array.from(trimmed.slice(0, matchEnd)).length > MAX_HAN_TERM) break;
    end = matchEnd;
    suffix = match[0];
  }
  if (end < 0) return null;
  const term = trimmed.slice(0, end);
  let own = term.slice(0, end - suffix.length);
  for (let generic = GENERIC.exec(own); generic; generic = GENERIC.exec(own)) {
    own = own.slice(generic[0].length);
  }
  if (Array.from(own).length < 2) return null;
  return { term, kind: SCHOOL_SUFFIXES.has(suffix) ? Kind.school : Kind.organisation };
}

export function distinctiveTerms(texts: readonly string[], limit = SPEECH_TERMS_LIMIT): string {
  const found = new Map<string, Found>();
  let order = 0;
  const note = (term: string, kind: Kind) => {
    const key = term.toLowerCase();
    const known = found.get(key);
    if (known) {
      known.count += 1;
      if (kind < known.kind) known.kind = kind;
    } else {
      found.set(key, { term, kind, count: 1, first: order++ });
    }
  };

  const nameWords = new Set<string>();
  for (const raw of texts) {
    const text = String(raw ?? '').replace(ADDRESS, ' ');
    for (const match of text.matchAll(NAME_FIELD)) {
      const name = match[1].trim();
      if (/^[A-Za-z]/.test(name) || HAN_NAME.test(name)) {
        note(name, Kind.name);
        for (const word of name.toLowerCase().split(' ')) nameWords.add(word);
      }
    }
    for (const run of text.matchAll(HAN_RUN)) {
      for (const segment of run[0].split(PHRASE_BREAK)) {
        const place = placeIn(segment);
        if (place) note(place.term, place.kind);
      }
    }
    for (const match of text.matchAll(LATIN_WORD)) {
      if (isDistinctiveLatin(match[0], text, match.index)) note(match[0], Kind.latin);
    }
  }

  const ranked = [...found.entries()]
    // The words of a Latin name are already there as the name.
    .filter(([key, entry]) => entry.kind !== Kind.latin || !nameWords.has(key))
    .map(([, entry]) => entry)
    .sort((a, b) => a.kind - b.kind || b.count - a.count || a.first - b.first);

  // A term that does not fit is left out whole; a shorter one after it may still fit.
  const chosen: string[] = [];
  let length = 0;
  for (const { term } of ranked) {
    const added = Array.from(term).length + (chosen.length ? SEPARATOR.length : 0);
    if (length + added > limit) continue;
    chosen.push(term);
    length += added;
  }
  return chosen.join(SEPARATOR);
}

// The terms of the whole knowledge base. They are only a hint to the speech model: a knowledge
// base that cannot be read gives none rather than stopping the transcription.
export async function readSpeechTerms(limit = SPEECH_TERMS_LIMIT): Promise<string> {
  try {
    const entries = await listEntries();
    return distinctiveTerms(
      entries.flatMap((entry) => [entry.title, entry.content]),
      limit,
    );
  } catch {
    return '';
  }
}
