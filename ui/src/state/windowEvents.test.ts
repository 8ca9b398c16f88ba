import { expect, test, vi } from 'vitest';
import { announceKnowledgeUpdated, onKnowledgeUpdated } from './windowEvents';

test('knowledge updates reach subscribers on this window until they unsubscribe', () => {
  const handler = vi.fn();
  const stop = onKnowledgeUpdated(handler);
  const seen: string[] = [];
  const record = (event: Event) => seen.push(event.type);
  window.addEventListener('vireo-knowledge-updated', record);
  announceKnowledgeUpdated();
  stop();
  announceKnowledgeUpdated();
  window.removeEventListener('vireo-knowledge-updated', record);
  expect(handler).toHaveBeenCalledTimes(1);
  expect(seen).toStrictEqual(['vireo-knowledge-updated', 'vireo-knowledge-updated']);
});
