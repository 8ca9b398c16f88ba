// What bench/knowledge_retrieval.mjs drives in the browser.
export { listEntries, saveEntry, withKnowledge } from './knowledge';
export { clearChunkCache, formatChunks, selectChunks, wrapQuestion } from './retrieval';
