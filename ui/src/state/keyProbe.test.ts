import { afterEach, describe, expect, test, vi } from 'vitest';
import { startKeyProbe, takeKeyProbe } from './keyProbe';

afterEach(() => {
  delete window.vireo;
});

function installShell(answer: () => Promise<unknown>) {
  const invoke = vi.fn(answer);
  window.vireo = { invoke, listen: () => () => {} };
  return invoke;
}

describe('the early key probe', () => {
  test('asked once at start, its answer is taken by the window, and a later take asks again', async () => {
    const invoke = installShell(() => Promise.resolve(true));
    startKeyProbe();
    startKeyProbe();
    expect(invoke).toHaveBeenCalledTimes(1);

    await expect(takeKeyProbe()).resolves.toBe(true);
    expect(invoke).toHaveBeenCalledTimes(1);

    await expect(takeKeyProbe()).resolves.toBe(true);
    expect(invoke).toHaveBeenCalledTimes(2);
  });

  test('a failure before the window takes it is reported to the window, not left unhandled', async () => {
    const unhandled = vi.fn();
    window.addEventListener('unhandledrejection', unhandled);
    installShell(() => Promise.reject(new Error('钥匙环不可用')));
    startKeyProbe();
    await new Promise((resolve) => setTimeout(resolve, 0));

    await expect(takeKeyProbe()).rejects.toThrow('钥匙环不可用');
    window.removeEventListener('unhandledrejection', unhandled);
    expect(unhandled).not.toHaveBeenCalled();
  });
});
