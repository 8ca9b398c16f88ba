import { describe, expect, test } from 'vitest';
import { routeFor, type View } from './routing';

describe('routeFor', () => {
  test.each<[string, string, View]>([
    ['/desktop/mock-exam', '', 'mock-exam'],
    ['/desktop/mock-exam/', '', 'mock-exam'],
    ['/desktop/mock-exam//', '', 'main'],
    ['/prefix/desktop/mock-exam', '', 'mock-exam'],
    ['/desktop/mock-interview', '', 'mock-interview'],
    ['/desktop/mock-interview/', '', 'mock-interview'],
    ['/x/desktop/mock-interview', '', 'mock-interview'],
    ['/desktop/mock-exam', '#interview', 'mock-exam'],
    ['/desktop/mock-interview', '#exam', 'mock-interview'],
    ['/desktop/mock-exam/index.html', '', 'main'],
    ['/desktop/mock-examination', '', 'main'],
    ['/xdesktop/mock-exam', '', 'main'],
    ['/desktop', '', 'main'],
    ['/index.html', '#exam', 'exam'],
    ['/index.html', '#interview', 'interview'],
    ['/index.html', '#appearance-exam', 'appearance-exam'],
    ['/', '#exam', 'exam'],
    ['/index.html', '#Exam', 'main'],
    ['/index.html', '#exam/', 'main'],
    ['/index.html', '#exam?x=1', 'main'],
    ['/index.html', 'exam', 'main'],
    ['/index.html', '#', 'main'],
    ['/index.html', '', 'main'],
    ['', '', 'main'],
  ])('%s %s -> %s', (pathname, hash, view) => {
    expect(routeFor(pathname, hash)).toBe(view);
  });
});
