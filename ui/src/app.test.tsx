import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { startApp } from './app';
import type { View } from './routing';

let root: HTMLElement;

beforeEach(() => {
  root = document.createElement('div');
  root.id = 'root';
  document.body.append(root);
});

afterEach(async () => {
  // Unmounting inside act runs every pending effect and cleanup now, not
  // after the test environment is gone.
  await act(() => {
    render(null, root);
  });
  localStorage.clear();
  root.remove();
  delete document.documentElement.dataset.view;
  delete window.vireo;
});

// Lets pending promise callbacks (and the renders they trigger) run.
const settle = () =>
  act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });

describe('startApp', () => {
  test.each<[string, string, View, string]>([
    ['/index.html', '', 'main', '.main-window'],
    ['/index.html', '#exam', 'exam', '.practice-shell.exam'],
    ['/index.html', '#interview', 'interview', '.practice-shell.interview'],
    ['/index.html', '#appearance-exam', 'appearance-exam', '.appearance-preview'],
    ['/desktop/mock-exam/', '#interview', 'mock-exam', '.mock-site:not(.interview-site)'],
    ['/desktop/mock-interview', '', 'mock-interview', '.mock-site.interview-site'],
  ])('%s%s renders the %s view', async (pathname, hash, view, selector) => {
    let chosen: View | undefined;
    await act(() => {
      chosen = startApp(document, { pathname, hash });
    });
    // The mock pages arrive as a separate chunk.
    await vi.waitFor(() => expect(root.children).toHaveLength(1), { timeout: 30_000 });

    expect(chosen).toBe(view);
    expect(document.documentElement.dataset.view).toBe(view);
    expect(root.firstElementChild?.matches(selector)).toBe(true);
  });

  test('fails loudly without a #root element', () => {
    root.remove();
    expect(() => startApp(document, { pathname: '/', hash: '' })).toThrow('#root');
  });
});

describe('main window API status', () => {
  const status = () => root.querySelector('.api-state strong')?.textContent;

  test.each<[string, (invoke: ReturnType<typeof vi.fn>) => void, string]>([
    ['key stored', (invoke) => invoke.mockResolvedValue(true), 'API 已就绪'],
    ['no key', (invoke) => invoke.mockResolvedValue(false), '等待配置 API'],
    ['backend error', (invoke) => invoke.mockRejectedValue('keyring locked'), '等待配置 API'],
  ])('%s -> %s', async (_name, arrange, text) => {
    const invoke = vi.fn();
    arrange(invoke);
    window.vireo = { invoke, listen: () => () => {} };

    await act(() => {
      startApp(document, { pathname: '/index.html', hash: '' });
    });
    await settle();

    expect(invoke.mock.calls[0]).toStrictEqual(['api_key_present', {}]);
    expect(status()).toBe(text);
  });

  test('the key probe leaves before the first render and is asked once', async () => {
    const renderedAtCall: number[] = [];
    const invoke = vi.fn((command: string) => {
      if (command === 'api_key_present') renderedAtCall.push(root.children.length);
      return Promise.resolve(true);
    });
    window.vireo = { invoke, listen: () => () => {} };

    await act(() => {
      startApp(document, { pathname: '/index.html', hash: '' });
    });
    await settle();

    expect(renderedAtCall).toStrictEqual([0]);
    expect(status()).toBe('API 已就绪');
  });

  test('browser preview waits for configuration', async () => {
    await act(() => {
      startApp(document, { pathname: '/index.html', hash: '' });
    });
    await settle();
    expect(status()).toBe('等待配置 API');
  });
});
