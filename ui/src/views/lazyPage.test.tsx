import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { mountPoint, unmount } from '../testing/fakeShell';
import { lazyPage } from './lazyPage';

let root: HTMLElement;

beforeEach(() => {
  root = mountPoint();
});

afterEach(() => unmount(root));

const show = (element: preact.JSX.Element | null) =>
  act(() => {
    render(element, root);
  });
const busy = () => root.querySelector('.page-loading[aria-busy="true"]');

function Greeting({ name }: { name: string }) {
  return <p class="greeting">你好，{name}</p>;
}

test('loads the code on the first visit only and renders at once afterwards', async () => {
  const load = vi.fn(() => Promise.resolve(Greeting));
  const Page = lazyPage(load);
  expect(load).not.toHaveBeenCalled();

  await show(<Page name="甲" />);
  await vi.waitFor(() => expect(root.textContent).toBe('你好，甲'));
  await show(null);
  await show(<Page name="乙" />);
  expect(busy()).toBeNull();
  expect(root.textContent).toBe('你好，乙');
  expect(load).toHaveBeenCalledTimes(1);
});

test('a failed load says so and is tried again on the next visit', async () => {
  const load = vi
    .fn<() => Promise<typeof Greeting>>()
    .mockRejectedValueOnce(new Error('chunk missing'))
    .mockResolvedValueOnce(Greeting);
  const Page = lazyPage(load);

  await show(<Page name="甲" />);
  await vi.waitFor(() =>
    expect(root.querySelector('.page-loading-error')?.textContent).toBe(
      '页面加载失败：Error: chunk missing',
    ),
  );
  expect(busy()).toBeNull();

  await show(null);
  await show(<Page name="甲" />);
  await vi.waitFor(() => expect(root.textContent).toBe('你好，甲'));
  expect(load).toHaveBeenCalledTimes(2);
});
