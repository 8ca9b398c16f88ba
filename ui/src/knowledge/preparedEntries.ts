// Each entry's chunks and search text, kept across questions. A question
// reads only the ids and save times of all entries (a key-only pass over the
// "updatedAt" index) and the whole records of those that changed, so an edit
// made in another window is seen by the next question without reading every
// entry's text again.
import { onClearChunkCache, prepareEntry, type PreparedEntry } from './retrieval';
import { readChangedEntries } from './store';

const prepared = new Map<string, PreparedEntry>();
onClearChunkCache(() => prepared.clear());

// All entries prepared for scoring, newest first.
export async function currentEntries(): Promise<PreparedEntry[]> {
  const { stamps, changed } = await readChangedEntries(
    (stamp) => prepared.get(stamp.id)?.updatedAt === stamp.updatedAt,
  );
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
