import {
  ArchiveRestore,
  Download,
  FilePlus,
  FileText,
  LoaderCircle,
  Plus,
  Search,
  Sparkles,
  Trash2,
  Upload,
  X,
} from 'lucide-preact';
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { InlineNotice } from '../components/InlineNotice';
import { UndoNotice, type UndoOffer } from '../components/UndoNotice';
import { PageTitle } from '../components/PageTitle';
import { backupFileName, buildBackup, readBackupFile } from '../knowledge/backup';
import type { KnowledgeEntry } from '../knowledge/entry';
import {
  createSampleResume,
  deleteEntry,
  ensureSampleResume,
  FILE_ACCEPT,
  importFilesReport,
  importSummary,
  listEntries,
  mergeEntries,
  saveEntry,
} from '../knowledge/knowledge';
import '../knowledge/knowledge.css';
import { errorText } from '../state/errorText';
import { formatSize } from '../state/format';
import type { HistoryRecord } from '../state/history';
import { KNOWLEDGE_UPDATED_EVENT } from '../state/keys';

interface Draft {
  id?: string;
  title: string;
  content: string;
  sourceType: string;
  createdAt?: number;
}

const PREVIEW_LENGTH = 110;

function countLine(entries: readonly KnowledgeEntry[]): string {
  return entries.length
    ? `共 ${entries.length} 条资料，问答时会自动检索相关片段。`
    : '知识库为空，请新建文本或导入文件。';
}

export function matchesSearch(entry: KnowledgeEntry, search: string): boolean {
  const needle = search.trim().toLowerCase();
  if (!needle) return true;
  return `${entry.title}\n${entry.content}`.toLowerCase().includes(needle);
}

// Hands a file to the browser's download; in the desktop shell the same
// download asks where to save it.
function downloadFile(name: string, text: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

export interface KnowledgePageProps {
  // The practice history, which a backup carries too.
  history?: HistoryRecord[];
  onRestoreHistory?: (records: HistoryRecord[]) => void;
}

// The local knowledge base: the user's own material that answers draw on.
export function KnowledgePage({ history = [], onRestoreHistory }: KnowledgePageProps = {}) {
  const [entries, setEntries] = useState<KnowledgeEntry[]>([]);
  const [status, setStatus] = useState('正在读取本地知识库…');
  const [search, setSearch] = useState('');
  const [draft, setDraftState] = useState<Draft | null>(null);
  // The text as the editor opened it, to tell unsaved changes.
  const [pristine, setPristine] = useState<Draft | null>(null);
  const [askDiscard, setAskDiscard] = useState(false);
  const [undo, setUndo] = useState<UndoOffer | null>(null);
  const [working, setWorking] = useState<'' | 'import' | 'sample' | 'save' | 'backup'>('');
  const fileInput = useRef<HTMLInputElement>(null);
  const backupInput = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);

  // A reload reports the count unless an action's own message should stay.
  const reload = useCallback(async (message?: string) => {
    try {
      const list = await listEntries();
      if (!mounted.current) return;
      setEntries(list);
      setStatus(message ?? countLine(list));
    } catch (error) {
      if (mounted.current) setStatus(errorText(error));
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    void ensureSampleResume()
      .catch(() => {})
      .then(() => reload());
    const onUpdated = () =>
      void listEntries().then(
        (list) => mounted.current && setEntries(list),
        () => {},
      );
    window.addEventListener(KNOWLEDGE_UPDATED_EVENT, onUpdated);
    return () => {
      mounted.current = false;
      window.removeEventListener(KNOWLEDGE_UPDATED_EVENT, onUpdated);
    };
  }, [reload]);

  const visible = useMemo(
    () => entries.filter((entry) => matchesSearch(entry, search)),
    [entries, search],
  );
  const totalSize = entries.reduce((sum, entry) => sum + (Number(entry.size) || 0), 0);

  const openChooser = () => fileInput.current?.click();

  const openEditor = (next: Draft) => {
    setDraftState(next);
    setPristine(next);
    setAskDiscard(false);
  };
  const setDraft = (next: Draft) => {
    setDraftState(next);
    setAskDiscard(false);
  };
  const closeEditor = () => {
    setDraftState(null);
    setPristine(null);
    setAskDiscard(false);
  };
  const dirty =
    draft !== null &&
    pristine !== null &&
    (draft.title !== pristine.title || draft.content !== pristine.content);
  // Closing with unsaved changes asks first, inside the editor.
  const requestClose = () => {
    if (dirty) setAskDiscard(true);
    else closeEditor();
  };

  const onFiles = async (event: Event) => {
    const input = event.currentTarget as HTMLInputElement;
    const files = Array.from(input.files ?? []);
    input.value = '';
    if (files.length === 0) return;
    setWorking('import');
    try {
      await reload(importSummary(await importFilesReport(files)));
    } catch (error) {
      await reload(errorText(error));
    } finally {
      setWorking('');
    }
  };

  const exportBackup = async () => {
    setWorking('backup');
    try {
      const list = await listEntries();
      downloadFile(backupFileName(), JSON.stringify(buildBackup(list, history)));
      setStatus(`已导出 ${list.length} 条资料和 ${history.length} 条练习记录。`);
    } catch (error) {
      setStatus(errorText(error));
    } finally {
      setWorking('');
    }
  };

  const onBackupFile = async (event: Event) => {
    const input = event.currentTarget as HTMLInputElement;
    const file = input.files?.[0];
    input.value = '';
    if (!file) return;
    setWorking('backup');
    try {
      const backup = await readBackupFile(file);
      const merged = await mergeEntries(backup.entries);
      onRestoreHistory?.(backup.history);
      const skipped = backup.skipped ? `，${backup.skipped} 条无法识别已跳过` : '';
      await reload(
        `已从备份恢复：新增 ${merged.added} 条、更新 ${merged.updated} 条资料，${backup.history.length} 条练习记录${skipped}。`,
      );
    } catch (error) {
      setStatus(errorText(error));
    } finally {
      setWorking('');
    }
  };

  const generateSample = async () => {
    setWorking('sample');
    try {
      const entry = await createSampleResume();
      await reload(`已生成随机演示简历：${entry.title}`);
    } catch (error) {
      setStatus(errorText(error));
    } finally {
      setWorking('');
    }
  };

  const remove = async (entry: KnowledgeEntry) => {
    try {
      await deleteEntry(entry.id);
      setUndo({
        text: `已删除“${entry.title}”`,
        undo: async () => {
          try {
            await mergeEntries([entry]);
            await reload(`已恢复“${entry.title}”`);
          } catch (error) {
            setStatus(errorText(error));
          }
        },
      });
    } catch {
      // A failed deletion leaves the card in place; the reload shows that.
    }
    await reload();
  };

  const save = async () => {
    if (!draft) return;
    setWorking('save');
    try {
      await saveEntry(draft);
      closeEditor();
      await reload();
    } catch (error) {
      setStatus(errorText(error));
    } finally {
      setWorking('');
    }
  };

  return (
    <section class="knowledge-page">
      <PageTitle
        eyebrow="LOCAL KNOWLEDGE"
        title="本地知识库"
        description="内容保存在当前设备的 IndexedDB 中；提问时会检索相关片段并作为资料上下文发送给你配置的 AI。"
        action={
          <button
            type="button"
            class="primary-button"
            onClick={() => openEditor({ title: '', content: '', sourceType: 'note' })}
          >
            <Plus size={15} /> 新建文本
          </button>
        }
      />
      <div class="knowledge-toolbar">
        <label class="knowledge-search">
          <Search size={15} />
          <input
            type="search"
            placeholder="搜索标题或正文…"
            value={search}
            onInput={(event) => setSearch(event.currentTarget.value)}
          />
        </label>
        <button
          type="button"
          class="outline-button"
          disabled={working === 'sample'}
          onClick={() => void generateSample()}
        >
          {working === 'sample' ? <LoaderCircle class="spin" size={15} /> : <Sparkles size={15} />}{' '}
          生成示例简历
        </button>
        <button
          type="button"
          class="outline-button"
          disabled={working === 'import'}
          onClick={openChooser}
        >
          {working === 'import' ? <LoaderCircle class="spin" size={15} /> : <Upload size={15} />}{' '}
          导入文件
        </button>
        <button
          type="button"
          class="outline-button"
          disabled={working === 'backup'}
          onClick={() => void exportBackup()}
        >
          <Download size={15} /> 导出资料库
        </button>
        <button
          type="button"
          class="outline-button"
          disabled={working === 'backup'}
          onClick={() => backupInput.current?.click()}
        >
          <ArchiveRestore size={15} /> 导入备份
        </button>
        <input
          ref={backupInput}
          class="knowledge-backup-input"
          type="file"
          accept=".json,application/json"
          hidden
          onChange={(event) => void onBackupFile(event)}
        />
        <input
          ref={fileInput}
          class="knowledge-file-input"
          type="file"
          multiple
          accept={FILE_ACCEPT}
          hidden
          onChange={(event) => void onFiles(event)}
        />
      </div>
      <div class="knowledge-summary">
        <InlineNotice text={status} />
        <UndoNotice offer={undo} onDone={() => setUndo(null)} />
        <span class="knowledge-count">
          {entries.length} 条 · {formatSize(totalSize)}
        </span>
      </div>
      <div class="resource-grid">
        {visible.map((entry) => (
          <article key={entry.id} class="resource-card" onDblClick={() => openEditor({ ...entry })}>
            <div class="resource-meta">
              <FileText size={13} />
              <span>
                {(entry.sourceType || 'text').toUpperCase()} · {formatSize(entry.size)}
              </span>
              <button
                type="button"
                class="resource-delete"
                aria-label="删除"
                onClick={() => void remove(entry)}
              >
                <Trash2 size={14} />
              </button>
            </div>
            <h3>{entry.title}</h3>
            <p>
              {entry.content.length > PREVIEW_LENGTH
                ? `${entry.content.slice(0, PREVIEW_LENGTH)}…`
                : entry.content}
            </p>
          </article>
        ))}
        <button type="button" class="resource-card resource-add" onClick={openChooser}>
          <FilePlus size={20} />
          <strong>导入本地资料</strong>
          <span>TXT、Markdown、CSV、JSON、LOG（2 MB）或 DOCX、PDF（8 MB）</span>
        </button>
      </div>
      {draft && (
        <div class="knowledge-layer">
          <button
            type="button"
            class="knowledge-backdrop"
            aria-label="关闭"
            onClick={requestClose}
          />
          <div
            class="knowledge-modal"
            role="dialog"
            aria-label={draft.id ? '编辑知识资料' : '新建知识资料'}
          >
            <header>
              <div>
                <h2>{draft.id ? '编辑知识资料' : '新建知识资料'}</h2>
                <p>保存后会参与后续问答检索</p>
              </div>
              <button
                type="button"
                class="knowledge-close"
                aria-label="关闭"
                onClick={requestClose}
              >
                <X size={16} />
              </button>
            </header>
            <label class="input-field">
              <span class="field-label">标题</span>
              <input
                value={draft.title}
                placeholder="例如：后端岗位说明"
                onInput={(event) => setDraft({ ...draft, title: event.currentTarget.value })}
              />
            </label>
            <label class="input-field">
              <span class="field-label">正文</span>
              <textarea
                rows={12}
                value={draft.content}
                placeholder="粘贴岗位描述、项目经历、复习笔记或其他资料…"
                onInput={(event) => setDraft({ ...draft, content: event.currentTarget.value })}
              />
            </label>
            {askDiscard && (
              <div class="knowledge-discard" role="alert">
                <span>有未保存的修改，关闭后将丢失。</span>
                <button type="button" class="outline-button" onClick={() => setAskDiscard(false)}>
                  继续编辑
                </button>
                <button type="button" class="outline-button danger" onClick={closeEditor}>
                  放弃修改
                </button>
              </div>
            )}
            <footer>
              <button type="button" class="outline-button" onClick={requestClose}>
                取消
              </button>
              <button
                type="button"
                class="primary-button"
                disabled={working === 'save'}
                onClick={() => void save()}
              >
                保存到知识库
              </button>
            </footer>
          </div>
        </div>
      )}
    </section>
  );
}
