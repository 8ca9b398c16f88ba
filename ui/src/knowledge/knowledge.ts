// What the practice windows send: the question with the best-matching
// excerpts of the knowledge base in front of it.
import { currentEntries } from './preparedEntries';
import { formatChunks, selectPrepared, wrapQuestion, MAX_CHUNKS } from './retrieval';

export async function retrieveKnowledge(question: string, limit = MAX_CHUNKS): Promise<string> {
  return formatChunks(selectPrepared(await currentEntries(), question, limit));
}

export interface KnowledgePrompt {
  prompt: string;
  // Titles of the entries whose excerpts went with the question, in the
  // order they were sent, each once.
  sources: string[];
}

export async function knowledgeFor(question: string): Promise<KnowledgePrompt> {
  const chunks = selectPrepared(await currentEntries(), question, MAX_CHUNKS);
  const sources = [...new Set(chunks.map((chunk) => chunk.title))];
  return { prompt: wrapQuestion(formatChunks(chunks), question), sources };
}

export async function withKnowledge(question: string): Promise<string> {
  return (await knowledgeFor(question)).prompt;
}

export { createSampleResume, ensureSampleResume, DEFAULT_SAMPLE_RESUME_ID } from './sampleResume';
export { deleteEntry, listEntries, mergeEntries, saveEntry } from './store';
export { importFiles, importFilesReport, importSummary, FILE_ACCEPT } from './importFiles';
