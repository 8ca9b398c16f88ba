// Picks the knowledge excerpts put in front of a question. Lengths are UTF-16
// code units, as the browser counts them.
import type { KnowledgeEntry } from './entry';

export const CHUNK_LENGTH = 1100;
export const CHUNK_OVERLAP = 140;
// A cut is moved back to a line break or full stop only past this point.
export const CHUNK_MIN_CUT = 660;
export const MAX_TERMS = 80;
export const MAX_TERM_COUNT = 5;
export const TITLE_WEIGHT = 4;
export const MAX_RESUME_CHUNKS = 2;
export const MAX_CHUNKS = 4;

const RESUME_PATTERN =
  /姓名|名字|学校|院校|专业|学历|教育背景|个人信息|自我介绍|简历|工作经历|项目经历|目标岗位/i;

export interface KnowledgeChunk {
  entryId: string;
  title: string;
  updatedAt: number;
  index: number;
  text: string;
}

export function splitIntoChunks(entry: Pick<KnowledgeEntry, 'content'>): string[] {
  const text = String(entry.content ?? '')
    .replace(/\r/g, '')
    .trim();
  if (text.length <= CHUNK_LENGTH) return text ? [text] : [];
  const chunks: string[] = [];
  let start = 0;
  for (;;) {
    let end = Math.min(start + CHUNK_LENGTH, text.length);
    if (end < text.length) {
      // The later of the last line break and the last full stop at or before end.
      const cut = Math.max(text.lastIndexOf('\n', end), text.lastIndexOf('。', end));
      if (cut > start + CHUNK_MIN_CUT) end = cut + 1;
    }
    const piece = text.slice(start, end).trim();
    if (piece) chunks.push(piece);
    if (end >= text.length) break;
    start = Math.max(end - CHUNK_OVERLAP, start + 1);
  }
  return chunks;
}

const WORD_RUN = /[a-z0-9_+#.-]{2,}/g;
const HAN_RUN = /\p{Script=Han}+/gu;

export function extractTerms(question: string): string[] {
  const lower = String(question ?? '').toLowerCase();
  const found: string[] = [];
  for (const match of lower.matchAll(WORD_RUN)) found.push(match[0]);
  for (const match of lower.matchAll(HAN_RUN)) {
    const run = Array.from(match[0]);
    for (let size = 2; size <= 4; size += 1) {
      for (let at = 0; at + size <= run.length; at += 1)
        found.push(run.slice(at, at + size).join(''));
    }
  }
  const terms: string[] = [];
  const seen = new Set<string>();
  for (const term of found) {
    if (term.length < 2 || seen.has(term)) continue;
    seen.add(term);
    terms.push(term);
    if (terms.length === MAX_TERMS) break;
  }
  return terms;
}

// Non-overlapping occurrences, counted no further than `cap`: a term counts
// at most MAX_TERM_COUNT times, so the rest of the text need not be scanned.
function countOccurrences(haystack: string, needle: string, cap: number): number {
  let count = 0;
  let at = haystack.indexOf(needle);
  while (at !== -1) {
    count += 1;
    if (count === cap) break;
    at = haystack.indexOf(needle, at + needle.length);
  }
  return count;
}

export function scoreChunk(chunk: string, title: string, terms: readonly string[]): number {
  if (terms.length === 0) return 0;
  const lowerTitle = String(title ?? '').toLowerCase();
  return scoreLowered(`${lowerTitle}\n${String(chunk).toLowerCase()}`, lowerTitle, terms);
}

// scoreChunk on text already lower-cased (the cache keeps it that way). With
// the haystack's character filter, terms that cannot occur are skipped
// without a scan.
function scoreLowered(
  haystack: string,
  lowerTitle: string,
  terms: readonly string[],
  filter?: Uint32Array,
): number {
  let score = 0;
  for (const term of terms) {
    if (filter && !mayContain(filter, term)) continue;
    const count = countOccurrences(haystack, term, MAX_TERM_COUNT);
    if (count === 0) continue;
    score += count * (lowerTitle.includes(term) ? TITLE_WEIGHT : 1);
  }
  return score;
}

// A 1024-bit set of the UTF-16 units in a text (by their low ten bits): a
// term with a unit whose bit is clear cannot occur in it.
const FILTER_MASK = 1023;

function characterFilter(text: string): Uint32Array {
  const bits = new Uint32Array(32);
  for (let i = 0; i < text.length; i += 1) {
    const bit = text.charCodeAt(i) & FILTER_MASK;
    bits[bit >>> 5] |= 1 << (bit & 31);
  }
  return bits;
}

function mayContain(bits: Uint32Array, term: string): boolean {
  for (let i = 0; i < term.length; i += 1) {
    const bit = term.charCodeAt(i) & FILTER_MASK;
    if ((bits[bit >>> 5] & (1 << (bit & 31))) === 0) return false;
  }
  return true;
}

// A bit set of the adjacent UTF-16 unit pairs of a text, hashed: every term
// is at least two units long, so a term with a pair that the set lacks cannot
// occur in the text, and the chunk is not scanned for it. A collision only
// costs a scan, never a result. Each pair sets two bits (taken from different
// bits of its hash), and the set has about eight bits per distinct pair
// (256 to 8192 bits), so about one absent pair in twenty passes.
const PAIR_BITS_MIN_LOG = 8;
const PAIR_BITS_MAX_LOG = 13;
// An entry's signature covers all its chunks, up to 2^15 bits (4 KiB), so
// that a question passes over entries that cannot hold its terms.
const ENTRY_PAIR_BITS_MAX_LOG = 15;
const PAIR_BITS_PER_PAIR = 8;

// The two units as one 32-bit key, mixed (murmur3's finalizer) so that every
// bit of the hash depends on every bit of both units.
function pairHash(text: string, at: number): number {
  let hash = (text.charCodeAt(at) << 16) | text.charCodeAt(at + 1);
  hash = Math.imul(hash ^ (hash >>> 16), 0x85ebca6b);
  hash = Math.imul(hash ^ (hash >>> 13), 0xc2b2ae35);
  return (hash ^ (hash >>> 16)) >>> 0;
}

// A signature of 2^k bits has 2^(k-5) words; its slots are k-bit pieces of
// the hash, the first at the top (a shift of 32 - k = clz32(words) - 4) and
// the second just below it.
function signatureShift(signature: Uint32Array): number {
  return Math.clz32(signature.length) - 4;
}

function signatureHas(signature: Uint32Array, hash: number, shift: number): boolean {
  const first = hash >>> shift;
  const second = (hash << (32 - shift)) >>> shift;
  return (
    (signature[first >>> 5] & (1 << (first & 31))) !== 0 &&
    (signature[second >>> 5] & (1 << (second & 31))) !== 0
  );
}

// Scratch space for pairSignature: the hashes of one text, and a 2^16-bit
// set that counts their distinct top sixteen bits (left cleared after use).
let pairHashes = new Uint32Array(2048);
const pairSeen = new Uint32Array(2048);

// The signature of one text, or of several taken together (each one's own
// pairs, none across two of them), of at most 2^maxLog bits.
export function pairSignature(
  texts: string | readonly string[],
  maxLog = PAIR_BITS_MAX_LOG,
): Uint32Array {
  const list = typeof texts === 'string' ? [texts] : texts;
  let pairs = 0;
  for (const text of list) pairs += Math.max(text.length - 1, 0);
  // Kept for the next call up to 256 KiB; a whole large entry gets its own.
  let hashes = pairHashes;
  if (hashes.length < pairs) {
    hashes = new Uint32Array(pairs);
    if (pairs <= 65536) pairHashes = hashes;
  }
  let distinct = 0;
  let n = 0;
  for (const text of list) {
    for (let i = 0; i + 1 < text.length; i += 1) {
      const hash = pairHash(text, i);
      hashes[n++] = hash;
      const top = hash >>> 16;
      const bit = 1 << (top & 31);
      if ((pairSeen[top >>> 5] & bit) === 0) {
        pairSeen[top >>> 5] |= bit;
        distinct += 1;
      }
    }
  }
  let log = PAIR_BITS_MIN_LOG;
  while (log < maxLog && 1 << log < distinct * PAIR_BITS_PER_PAIR) log += 1;
  const bits = new Uint32Array(1 << (log - 5));
  const shift = 32 - log;
  for (let i = 0; i < pairs; i += 1) {
    const hash = hashes[i];
    const first = hash >>> shift;
    const second = (hash << log) >>> shift;
    bits[first >>> 5] |= 1 << (first & 31);
    bits[second >>> 5] |= 1 << (second & 31);
    pairSeen[hash >>> 21] = 0;
  }
  return bits;
}

// The hashes of a term's pairs.
export function termPairs(term: string): Uint32Array {
  const hashes = new Uint32Array(Math.max(term.length - 1, 0));
  for (let i = 0; i < hashes.length; i += 1) hashes[i] = pairHash(term, i);
  return hashes;
}

// False when the text of `signature` cannot contain the term of `pairs`.
export function mayHavePairs(signature: Uint32Array, pairs: Uint32Array): boolean {
  const shift = signatureShift(signature);
  for (let i = 0; i < pairs.length; i += 1)
    if (!signatureHas(signature, pairs[i], shift)) return false;
  return true;
}

export function looksLikeResume(chunk: Pick<KnowledgeChunk, 'title' | 'text'>): boolean {
  return RESUME_PATTERN.test(`${chunk.title}\n${chunk.text}`);
}

// An entry ready for scoring: its chunks, lower-cased with the title in
// front, with a character filter and a pair signature per chunk. Splitting
// and lower-casing are most of a question's work besides reading the store,
// so callers keep these.
export interface PreparedEntry {
  id: string;
  title: string;
  updatedAt: number;
  chunks: string[];
  lowerTitle: string;
  haystacks: string[];
  filters: Uint32Array[];
  pairs: Uint32Array[];
  entryPairs: Uint32Array;
  resume: boolean[];
}

export function prepareEntry(
  entry: Pick<KnowledgeEntry, 'id' | 'title' | 'content' | 'updatedAt'>,
): PreparedEntry {
  const chunks = splitIntoChunks(entry);
  const lowerTitle = String(entry.title ?? '').toLowerCase();
  const haystacks = chunks.map((chunk) => `${lowerTitle}\n${chunk.toLowerCase()}`);
  return {
    id: entry.id,
    title: entry.title,
    updatedAt: entry.updatedAt,
    chunks,
    lowerTitle,
    haystacks,
    filters: haystacks.map(characterFilter),
    pairs: haystacks.map((haystack) => pairSignature(haystack)),
    entryPairs: pairSignature(haystacks, ENTRY_PAIR_BITS_MAX_LOG),
    resume: chunks.map((text) => looksLikeResume({ title: entry.title, text })),
  };
}

// For callers that hold whole entries: keyed by id, checked against
// updatedAt, title and content.
interface CachedSplit extends PreparedEntry {
  content: string;
}
const splitCache = new Map<string, CachedSplit>();
const forgetListeners = new Set<() => void>();

// Forgets every prepared entry, as after a restart of the page.
export function clearChunkCache(): void {
  splitCache.clear();
  for (const forget of forgetListeners) forget();
}

// Other caches of prepared entries register here so that clearChunkCache
// empties them too.
export function onClearChunkCache(forget: () => void): void {
  forgetListeners.add(forget);
}

function splitOf(entry: KnowledgeEntry): CachedSplit {
  const cached = splitCache.get(entry.id);
  if (
    cached &&
    cached.updatedAt === entry.updatedAt &&
    cached.title === entry.title &&
    cached.content === entry.content
  ) {
    return cached;
  }
  const split = { ...prepareEntry(entry), content: entry.content };
  splitCache.set(entry.id, split);
  return split;
}

// Entries must come newest first (as listEntries yields them).
export function selectChunks(
  entries: readonly KnowledgeEntry[],
  question: string,
  limit = MAX_CHUNKS,
): KnowledgeChunk[] {
  const prepared = entries.map(splitOf);
  const live = new Set(entries.map((entry) => entry.id));
  for (const id of splitCache.keys()) if (!live.has(id)) splitCache.delete(id);
  return selectPreparedReference(prepared, question, limit);
}

// selectChunks on prepared entries, newest first. Only the few best chunks
// of each list are kept while walking, so a question over a large knowledge
// base neither builds nor sorts a record per chunk.
export function selectPrepared(
  entries: readonly PreparedEntry[],
  question: string,
  limit = MAX_CHUNKS,
): KnowledgeChunk[] {
  if (entries.length === 0 || limit <= 0) return [];
  const terms = extractTerms(question);
  // At most MAX_RESUME_CHUNKS ranked chunks can be skipped as already taken.
  const ranked = new TopList(
    limit + MAX_RESUME_CHUNKS,
    (a, b) => b.score - a.score || b.updatedAt - a.updatedAt || a.order - b.order,
  );
  const resumes = new TopList(
    MAX_RESUME_CHUNKS,
    (a, b) => b.updatedAt - a.updatedAt || a.index - b.index || a.order - b.order,
  );
  const query = new QueryPairs(terms);
  const hashes = terms.map(termPairs);
  // The terms that may occur in the entry, then in the chunk.
  const inEntry = new Int32Array(terms.length);
  const possible = new Int32Array(terms.length);
  // Per entry: the weight of each term (TITLE_WEIGHT where the title holds it).
  const weights = new Uint8Array(terms.length);
  let order = 0;
  for (let e = 0; e < entries.length; e += 1) {
    const split = entries[e];
    const chunks = split.chunks.length;
    let entryFound = 0;
    let entryBound = 0;
    if (terms.length) {
      entryFound = query.possibleTerms(split.entryPairs, inEntry);
      for (let i = 0; i < entryFound; i += 1) {
        const t = inEntry[i];
        weights[t] = split.lowerTitle.includes(terms[t]) ? TITLE_WEIGHT : 1;
        entryBound += MAX_TERM_COUNT * weights[t];
      }
    }
    // With no term it may hold, or a best score below the last of a full
    // ranked list, only the entry's résumé chunks can be taken.
    if (terms.length && (entryFound === 0 || entryBound < ranked.floor())) {
      for (let index = 0; index < chunks; index += 1, order += 1) {
        if (split.resume[index]) {
          resumes.offer({ entry: e, index, score: 0, updatedAt: split.updatedAt, order });
        }
      }
      continue;
    }
    for (let index = 0; index < chunks; index += 1, order += 1) {
      const resume = split.resume[index];
      let rank = terms.length === 0;
      let score = 0;
      let found = 0;
      const signature = split.pairs[index];
      for (let i = 0; i < entryFound; i += 1) {
        if (mayHavePairs(signature, hashes[inEntry[i]])) possible[found++] = inEntry[i];
      }
      if (found > 0) {
        // The most the chunk can score; once it is below the last of a full
        // ranked list, the chunk cannot enter it and the scan stops.
        let bound = 0;
        for (let i = 0; i < found; i += 1) bound += MAX_TERM_COUNT * weights[possible[i]];
        const floor = ranked.floor();
        for (let i = 0; i < found && bound >= floor; i += 1) {
          const t = possible[i];
          const count = countOccurrences(split.haystacks[index], terms[t], MAX_TERM_COUNT);
          score += count * weights[t];
          bound -= (MAX_TERM_COUNT - count) * weights[t];
        }
        rank = score > 0 && bound >= floor;
      }
      if (rank || resume) {
        const candidate = { entry: e, index, score, updatedAt: split.updatedAt, order };
        if (rank) ranked.offer(candidate);
        if (resume) resumes.offer(candidate);
      }
    }
  }

  const taken: KnowledgeChunk[] = [];
  const keys = new Set<string>();
  for (const candidate of [...resumes.items, ...ranked.items]) {
    if (taken.length >= limit) break;
    const key = `${candidate.entry}\u0000${candidate.index}`;
    if (keys.has(key)) continue;
    keys.add(key);
    const split = entries[candidate.entry];
    taken.push({
      entryId: split.id,
      title: split.title,
      updatedAt: split.updatedAt,
      index: candidate.index,
      text: split.chunks[candidate.index],
    });
  }
  return taken;
}

// The distinct pairs of a question's terms: per chunk, one look-up in its
// signature per pair tells which terms may occur there.
class QueryPairs {
  private readonly hashes: Uint32Array;
  // Per term, the words of a bit set over `hashes`: the pairs it needs.
  private readonly needs: Uint32Array;
  private readonly present: Uint32Array;
  private readonly words: number;

  constructor(terms: readonly string[]) {
    const index = new Map<number, number>();
    const perTerm = terms.map((term) =>
      Array.from(termPairs(term), (hash) => {
        let at = index.get(hash);
        if (at === undefined) {
          at = index.size;
          index.set(hash, at);
        }
        return at;
      }),
    );
    this.hashes = Uint32Array.from(index.keys());
    this.words = Math.max(1, Math.ceil(index.size / 32));
    this.present = new Uint32Array(this.words);
    this.needs = new Uint32Array(terms.length * this.words);
    perTerm.forEach((ats, t) => {
      for (const at of ats) this.needs[t * this.words + (at >>> 5)] |= 1 << (at & 31);
    });
  }

  // Writes the indexes of the terms that may occur in the text of
  // `signature` to `into`, in term order, and returns how many there are.
  possibleTerms(signature: Uint32Array, into: Int32Array): number {
    const { hashes, needs, present, words } = this;
    const shift = signatureShift(signature);
    present.fill(0);
    for (let i = 0; i < hashes.length; i += 1) {
      if (signatureHas(signature, hashes[i], shift)) present[i >>> 5] |= 1 << (i & 31);
    }
    let found = 0;
    for (let t = 0, base = 0; base < needs.length; t += 1, base += words) {
      let all = true;
      for (let w = 0; w < words && all; w += 1) all = (needs[base + w] & ~present[w]) === 0;
      if (all) into[found++] = t;
    }
    return found;
  }
}

interface Candidate {
  entry: number;
  index: number;
  score: number;
  updatedAt: number;
  order: number;
}

// The first `size` candidates in the order of `compare`, kept sorted. The
// order ends on the walk's own position, so no two candidates tie.
class TopList {
  readonly items: Candidate[] = [];

  constructor(
    private readonly size: number,
    private readonly compare: (a: Candidate, b: Candidate) => number,
  ) {}

  // The score a candidate must at least have to enter: that of the last
  // when the list is full (a tie may still enter on its time or place).
  floor(): number {
    return this.items.length === this.size ? this.items[this.items.length - 1].score : -Infinity;
  }

  offer(candidate: Candidate): void {
    const { items } = this;
    if (items.length === this.size && this.compare(candidate, items[items.length - 1]) >= 0) return;
    let at = items.length;
    while (at > 0 && this.compare(candidate, items[at - 1]) < 0) at -= 1;
    items.splice(at, 0, candidate);
    if (items.length > this.size) items.pop();
  }
}

// The plain form of selectPrepared: every chunk scored, listed and sorted.
// Kept as the reference the fast form is tested against.
export function selectPreparedReference(
  entries: readonly PreparedEntry[],
  question: string,
  limit = MAX_CHUNKS,
): KnowledgeChunk[] {
  if (entries.length === 0) return [];
  const terms = extractTerms(question);
  const scored: { chunk: KnowledgeChunk; score: number; order: number; resume: boolean }[] = [];
  for (const split of entries) {
    split.chunks.forEach((text, index) => {
      const chunk = {
        entryId: split.id,
        title: split.title,
        updatedAt: split.updatedAt,
        index,
        text,
      };
      const score = terms.length
        ? scoreLowered(split.haystacks[index], split.lowerTitle, terms, split.filters[index])
        : 0;
      scored.push({ chunk, score, order: scored.length, resume: split.resume[index] });
    });
  }

  const ranked = scored
    .filter((item) => terms.length === 0 || item.score > 0)
    .sort((a, b) => b.score - a.score || b.chunk.updatedAt - a.chunk.updatedAt || a.order - b.order)
    .map((item) => item.chunk);
  const resumes = scored
    .filter((item) => item.resume)
    .map((item) => item.chunk)
    .sort((a, b) => b.updatedAt - a.updatedAt || a.index - b.index);

  const taken: KnowledgeChunk[] = [];
  const keys = new Set<string>();
  for (const chunk of [...resumes.slice(0, MAX_RESUME_CHUNKS), ...ranked]) {
    if (taken.length >= limit) break;
    const key = `${chunk.entryId}\u0000${chunk.index}`;
    if (keys.has(key)) continue;
    keys.add(key);
    taken.push(chunk);
  }
  return taken;
}

export function formatChunks(chunks: readonly KnowledgeChunk[]): string {
  return chunks
    .map((chunk) => {
      const heading =
        chunk.index === 0 ? `【${chunk.title}】` : `【${chunk.title} · 片段 ${chunk.index + 1}】`;
      return `${heading}\n${chunk.text}`;
    })
    .join('\n\n');
}

export function wrapQuestion(excerpts: string, question: string): string {
  if (!excerpts) return question;
  return `【本地知识库】\n${excerpts}\n\n【当前问题】\n${question}`;
}
