// A practice window's conversation: the questions asked since it opened or was reset, each with its
// final answer and what the candidate said after it. Every new question goes out with the latest
// exchanges, so a follow-up is answered in their light.
import type { Exchange } from '../bridge';

export type { Exchange };

// What the page sends with a question at most; the oldest exchanges are dropped first.
export const HISTORY_EXCHANGES = 6;
export const HISTORY_CHARS = 8000;

// Unicode code points, as the backend counts its own bound.
function charCount(text: string | undefined): number {
  return text ? Array.from(text).length : 0;
}

function exchangeChars(exchange: Exchange): number {
  return charCount(exchange.question) + charCount(exchange.answer) + charCount(exchange.reply);
}

// The newest exchanges that fit both bounds together, oldest first.
export function latestExchanges(
  exchanges: readonly Exchange[],
  maxExchanges = HISTORY_EXCHANGES,
  maxChars = HISTORY_CHARS,
): Exchange[] {
  const kept: Exchange[] = [];
  let chars = 0;
  for (let i = exchanges.length - 1; i >= 0 && kept.length < maxExchanges; i -= 1) {
    chars += exchangeChars(exchanges[i]);
    if (chars > maxChars) break;
    kept.unshift(exchanges[i]);
  }
  return kept;
}

let conversationsMade = 0;

function newConversationId(): string {
  conversationsMade += 1;
  const random =
    typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function'
      ? crypto.randomUUID()
      : Math.random().toString(36).slice(2);
  return `${random}-${conversationsMade}`;
}

function joinWords(earlier: string | undefined, words: string): string {
  return earlier ? `${earlier} ${words}` : words;
}

export class Conversation {
  // The latest exchanges only: no question ever goes out with more, and an interview heard for
  // hours must not keep every one of its answers.
  private exchanges: Exchange[] = [];
  // The question being answered, and what the candidate said since it was asked.
  private open: { question: string; reply: string } | undefined;
  private currentId = newConversationId();

  // Names the conversation in the history records.
  get id(): string {
    return this.currentId;
  }

  // The exchanges a new question is sent with.
  history(): Exchange[] {
    return latestExchanges(this.exchanges);
  }

  // A question has been asked: what the candidate says from now on follows it.
  begin(question: string): void {
    this.abandon();
    this.open = { question, reply: '' };
  }

  finish(answer: string): void {
    if (!this.open) return;
    const { question, reply } = this.open;
    this.open = undefined;
    this.exchanges.push(reply ? { question, answer, reply } : { question, answer });
    if (this.exchanges.length > HISTORY_EXCHANGES) this.exchanges.shift();
  }

  // How many exchanges are kept.
  get size(): number {
    return this.exchanges.length;
  }

  // The question failed or was stopped: it has no answer to keep. What the candidate said
  // meanwhile still follows the exchange before it.
  abandon(): void {
    const open = this.open;
    this.open = undefined;
    if (open?.reply) this.hear(open.reply);
  }

  // The candidate's own words. Said before any question, they follow nothing and are dropped.
  hear(words: string): boolean {
    const text = words.trim();
    if (!text) return false;
    if (this.open) {
      this.open.reply = joinWords(this.open.reply, text);
      return true;
    }
    const last = this.exchanges.at(-1);
    if (!last) return false;
    this.exchanges[this.exchanges.length - 1] = { ...last, reply: joinWords(last.reply, text) };
    return true;
  }

  clear(): void {
    this.exchanges = [];
    this.open = undefined;
    this.currentId = newConversationId();
  }
}
