// One record of the knowledge store.
export interface KnowledgeEntry {
  id: string;
  title: string;
  content: string;
  sourceType: string;
  createdAt: number;
  updatedAt: number;
  size: number;
}

export const TITLE_LIMIT = 120;

export function utf8Size(text: string): number {
  return new TextEncoder().encode(text).length;
}
