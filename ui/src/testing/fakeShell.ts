import { render, type ComponentChild } from 'preact';
import { act } from 'preact/test-utils';
import { vi } from 'vitest';

// Test support for page tests under jsdom: a desktop shell whose commands
// answer from a table, and small helpers to drive a rendered page.

export type Answer = (args: Record<string, unknown>) => unknown;

export interface FakeShell {
  calls: [string, Record<string, unknown>][];
  names: () => string[];
  emit: (event: string, payload: unknown) => void;
}

// Commands without an answer resolve null; an answer may return a promise.
export function installShell(answers: Record<string, Answer> = {}): FakeShell {
  const calls: [string, Record<string, unknown>][] = [];
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const invoke = vi.fn((command: string, args: object) => {
    const record = args as Record<string, unknown>;
    calls.push([command, record]);
    const answer = answers[command];
    try {
      return Promise.resolve(answer ? answer(record) : null);
    } catch (error) {
      return Promise.reject(error instanceof Error ? error : new Error(String(error)));
    }
  });
  const listen = (event: string, handler: (payload: unknown) => void) => {
    const set = handlers.get(event) ?? new Set();
    set.add(handler);
    handlers.set(event, set);
    return () => void set.delete(handler);
  };
  window.vireo = { invoke, listen };
  return {
    calls,
    names: () => calls.map(([name]) => name),
    emit: (event, payload) => handlers.get(event)?.forEach((handler) => handler(payload)),
  };
}

// The backend rejects with its plain error text, not an Error object.
// eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors
export const rejectWith = (text: string) => Promise.reject(text);

// A promise the test settles itself, to look at a page while a call runs.
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((done, fail) => {
    resolve = done;
    reject = fail;
  });
  return { promise, resolve, reject };
}

export function mountPoint() {
  const root = document.createElement('div');
  document.body.append(root);
  return root;
}

export async function mount(root: HTMLElement, node: ComponentChild) {
  await act(() => {
    render(node, root);
  });
  await settle();
}

export async function unmount(root: HTMLElement) {
  await act(() => {
    render(null, root);
  });
  root.remove();
}

// Lets pending promise callbacks and the renders they cause run.
export const settle = () =>
  act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });

// Waits until no page under `root` is still loading its code. It yields to the event loop with
// setImmediate, which tests never fake, so fake timers keep the time the test gave them.
export async function pageLoaded(root: HTMLElement) {
  const deadline = Date.now() + 60_000;
  while (root.querySelector('.page-loading[aria-busy="true"]')) {
    if (Date.now() > deadline) throw new Error('a page never finished loading its code');
    await act(() => new Promise<void>((resolve) => setImmediate(resolve)));
  }
  await settle();
}

export function buttonIn(root: HTMLElement, label: string): HTMLButtonElement {
  const found = [...root.querySelectorAll('button')].find(
    (candidate) =>
      candidate.textContent?.trim() === label || candidate.getAttribute('aria-label') === label,
  );
  if (!found) throw new Error(`no button ${label}`);
  return found;
}

export async function click(element: HTMLElement) {
  await act(() => element.click());
  await settle();
}

export async function typeInto(element: HTMLInputElement, value: string) {
  await act(() => {
    element.value = value;
    element.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await settle();
}
