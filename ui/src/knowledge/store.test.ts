/// <reference types="node" />
import 'fake-indexeddb/auto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  createSampleResume,
  deleteEntry,
  ensureSampleResume,
  importFiles,
  listEntries,
  saveEntry,
  withKnowledge,
} from './knowledge';
import { DATABASE_NAME } from './store';
import { sampleResumeText } from './sampleResume';

function wipe(): Promise<void> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.deleteDatabase(DATABASE_NAME);
    request.onsuccess = () => resolve();
    request.onerror = () => reject(request.error ?? new Error('delete failed'));
  });
}

function fixture(name: string): File {
  const bytes = readFileSync(join(import.meta.dirname, 'fixtures', name));
  return new File([bytes], name);
}

beforeEach(wipe);
afterEach(() => vi.useRealTimers());

describe('store', () => {
  it('saves trimmed, cut and sized records and lists them newest first', async () => {
    const updated = vi.fn();
    window.addEventListener('vireo-knowledge-updated', updated);
    const first = await saveEntry({ title: `  ${'题'.repeat(130)} `, content: ' 你好 ' });
    expect(first).toMatchObject({
      title: '题'.repeat(120),
      content: '你好',
      sourceType: 'note',
      size: 6,
    });
    const second = await saveEntry({ title: 'b', content: 'x' });
    expect((await listEntries()).map((e) => e.id)).toEqual([second.id, first.id]);

    const edited = await saveEntry({ ...first, content: 'changed' });
    expect(edited).toMatchObject({ id: first.id, createdAt: first.createdAt, sourceType: 'note' });
    expect((await listEntries())[0].id).toBe(first.id);

    await deleteEntry(first.id);
    expect((await listEntries()).map((e) => e.id)).toEqual([second.id]);
    expect(updated).toHaveBeenCalledTimes(4);
    window.removeEventListener('vireo-knowledge-updated', updated);
  });

  it('orders saves made within one millisecond by when they were made', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(1_700_000_000_000);
    const first = await saveEntry({ title: 'a', content: '1' });
    const second = await saveEntry({ title: 'b', content: '2' });
    const firstAgain = await saveEntry({ ...first, content: '3' });
    expect(first.updatedAt).toBe(1_700_000_000_000);
    expect([second.updatedAt, firstAgain.updatedAt]).toEqual([
      1_700_000_000_001, 1_700_000_000_002,
    ]);
    expect((await listEntries()).map((e) => e.content)).toEqual(['3', '2']);
  });

  it('refuses an empty title or content', async () => {
    await expect(saveEntry({ title: ' ', content: 'x' })).rejects.toThrow('资料标题不能为空。');
    await expect(saveEntry({ title: 't', content: '\n ' })).rejects.toThrow('资料内容不能为空。');
    expect(await listEntries()).toEqual([]);
  });
});

describe('sample résumé', () => {
  it('fills the template from the lists', () => {
    const { title, content } = sampleResumeText(() => 0);
    expect(title).toBe('演示简历｜林知夏｜Java 后端开发工程师');
    expect(content.split('\n')).toHaveLength(20);
    expect(content).toContain('项目经历：校园活动管理平台（演示项目 1000）');
    expect(sampleResumeText(() => 0.99999).content).toContain('演示项目 9999');
  });

  it('is created with the fixed id only while the store is empty, and again after deletion', async () => {
    await ensureSampleResume();
    const [sample] = await listEntries();
    expect(sample).toMatchObject({
      id: 'vireo-default-sample-resume',
      sourceType: 'sample-resume',
    });
    await ensureSampleResume();
    expect(await listEntries()).toHaveLength(1);
    await deleteEntry(sample.id);
    await ensureSampleResume();
    expect((await listEntries()).map((e) => e.id)).toEqual(['vireo-default-sample-resume']);
    const extra = await createSampleResume();
    expect(extra.id).not.toBe('vireo-default-sample-resume');
  });
});

describe('importFiles', () => {
  it('imports text and the paragraph text of a .docx', async () => {
    const saved = await importFiles([
      new File(['# 笔记\n内容'], 'Notes.MD'),
      fixture('resume.docx'),
    ]);
    expect(saved.map((e) => [e.title, e.sourceType])).toEqual([
      ['Notes.MD', 'md'],
      ['resume.docx', 'docx'],
    ]);
    expect(saved[1].content).toBe(
      '个人简历\n\n姓名：王小明\n\n学校：星河大学\n\n\n\n熟悉 TypeScript 与 Rust。',
    );
    expect(await importFiles([])).toEqual([]);
  });

  it.each([
    [
      'unsupported type',
      () => new File(['{\\rtf1}'], 'cv.rtf'),
      'cv.rtf：仅支持 TXT、Markdown、CSV、JSON、LOG、DOCX 和 PDF 文件。',
    ],
    [
      'no extension',
      () => new File(['x'], 'README'),
      'README：仅支持 TXT、Markdown、CSV、JSON、LOG、DOCX 和 PDF 文件。',
    ],
    [
      'text over 2 MB',
      () => new File([new Uint8Array(2 * 1024 * 1024 + 1)], 'big.txt'),
      'big.txt：文本文件不能超过 2 MB。',
    ],
    [
      'docx over 8 MB',
      () => new File([new Uint8Array(8 * 1024 * 1024 + 1)], 'big.docx'),
      'big.docx：DOCX文件不能超过 8 MB。',
    ],
    [
      'blank docx',
      () => fixture('blank.docx'),
      'blank.docx：没有提取到可用文字，请确认文件不是扫描图片。',
    ],
    ['blank text', () => new File([' \n'], 'empty.txt'), '资料内容不能为空。'],
  ])('fails on %s', async (_name, make, message) => {
    await expect(importFiles([make()])).rejects.toThrow(message);
  });

  it('accepts exactly 2 MB and stops at the first failing file, keeping earlier ones', async () => {
    const exact = new File([new Uint8Array(2 * 1024 * 1024).fill(97)], 'exact.log');
    await expect(
      importFiles([
        exact,
        new File([new Uint8Array(2 * 1024 * 1024 + 1)], 'big.csv'),
        new File(['c'], 'c.txt'),
      ]),
    ).rejects.toThrow('big.csv：文本文件不能超过 2 MB。');
    expect((await listEntries()).map((e) => e.title)).toEqual(['exact.log']);
  });
});

describe('withKnowledge', () => {
  it('sends the question unchanged with an empty store or no match', async () => {
    expect(await withKnowledge('什么是闭包')).toBe('什么是闭包');
    await saveEntry({ title: '菜谱', content: '番茄炒蛋' });
    expect(await withKnowledge('redis 集群')).toBe('redis 集群');
  });

  it('wraps the excerpts around the question; an empty question gets an empty tail', async () => {
    await saveEntry({ title: 'Redis 笔记', content: 'redis 集群用哈希槽' });
    expect(await withKnowledge('redis 集群')).toBe(
      '【本地知识库】\n【Redis 笔记】\nredis 集群用哈希槽\n\n【当前问题】\nredis 集群',
    );
    expect(await withKnowledge('')).toBe(
      '【本地知识库】\n【Redis 笔记】\nredis 集群用哈希槽\n\n【当前问题】\n',
    );
  });
});
