import { KNOWLEDGE_UPDATED_EVENT } from './keys';

// Knowledge changes are announced on the page's own window only: other
// windows read the shared database afresh for every question.
export function announceKnowledgeUpdated(target: EventTarget = window): void {
  target.dispatchEvent(new Event(KNOWLEDGE_UPDATED_EVENT));
}

export function onKnowledgeUpdated(handler: () => void, target: EventTarget = window): () => void {
  target.addEventListener(KNOWLEDGE_UPDATED_EVENT, handler);
  return () => target.removeEventListener(KNOWLEDGE_UPDATED_EVENT, handler);
}
