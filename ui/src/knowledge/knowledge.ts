// What the practice windows send: the question with the best-matching
// excerpts of the knowledge base in front of it.
import { currentEntries } from './preparedEntries';
import { formatChunks, selectPrepared, wrapQuestion, MAX_CHUNKS } from './retrieval';

export async function retrieveKnowledge(question: string, limit = MAX_CHUNKS): Promise<string> {
  return formatChunks(selectPrepared(await currentEntries(), question, limit));
}

export async function withKnowledge(question: string): Promise<string> {
  return wrapQuestion(await retrieveKnowledge(question), question);
}

export { createSampleResume, ensureSampleResume, DEFAULT_SAMPLE_RESUME_ID } from './sampleResume';
export { deleteEntry, listEntries, mergeEntries, saveEntry } from './store';
export { importFiles, importFilesReport, importSummary, FILE_ACCEPT } from './importFiles';
