// What bench/knowledge_retrieval.mjs drives in the browser.
export { listEntries, saveEntry, withKnowledge } from './knowledge';
export { currentEntries } from './preparedEntries';
export {
  clearChunkCache,
  formatChunks,
  selectChunks,
  selectPrepared,
  wrapQuestion,
} from './retrieval';
