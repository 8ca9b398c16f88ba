// Each entry's chunks and search text, kept across questions. A question
// reads only the ids of all entries and which of them still have the save
// time kept here (from the "updatedAt" index), and the whole records of
// those that changed, so an edit made in another window is seen by the next
// question without reading every entry's text again.
import { onClearChunkCache, prepareEntry, type PreparedEntry } from './retrieval';
import { readChangedEntries } from './store';

const prepared = new Map<string, PreparedEntry>();
onClearChunkCache(() => prepared.clear());

// All entries prepared for scoring, newest first.
export async function currentEntries(): Promise<PreparedEntry[]> {
  const known = new Map<string, number>();
  for (const [id, entry] of prepared) known.set(id, entry.updatedAt);
  const { stamps, changed } = await readChangedEntries(known);
  for (const entry of changed) prepared.set(entry.id, prepareEntry(entry));
  const live = new Set<string>();
  const ordered: PreparedEntry[] = [];
  for (const stamp of stamps) {
    const entry = prepared.get(stamp.id);
    // Both reads are one transaction, so every stamp has its entry.
    if (!entry) continue;
    live.add(stamp.id);
    ordered.push(entry);
  }
  for (const id of prepared.keys()) if (!live.has(id)) prepared.delete(id);
  return ordered;
}
