import { Inbox, Trash2 } from 'lucide-preact';
import { useMemo, useState } from 'preact/hooks';
import { PageTitle } from '../components/PageTitle';
import { UndoNotice, type UndoOffer } from '../components/UndoNotice';
import { formatTime } from '../state/format';
import { groupByConversation, type HistoryRecord } from '../state/history';

interface HistoryPageProps {
  records: HistoryRecord[];
  onClear: () => void;
  // Puts cleared records back beside any recorded since.
  onRestore?: (records: HistoryRecord[]) => void;
}

function ModeBadge({ record }: { record: HistoryRecord }) {
  return (
    <span class={`mode-badge ${record.mode}`}>{record.mode === 'interview' ? '面试' : '笔试'}</span>
  );
}

// One record as it stands, or the records of one conversation together, in the order they were
// asked, under the time of the newest.
function HistoryGroup({ records }: { records: HistoryRecord[] }) {
  const newest = records[records.length - 1];
  if (records.length === 1) {
    return (
      <li class="history-item">
        <div class="history-meta">
          <ModeBadge record={newest} />
          <time>{formatTime(newest.createdAt)}</time>
        </div>
        <h3>{newest.question}</h3>
        <p>{newest.answer}</p>
      </li>
    );
  }
  return (
    <li class="history-item history-conversation">
      <div class="history-meta">
        <ModeBadge record={newest} />
        <time>{formatTime(newest.createdAt)}</time>
        <span class="conversation-count">{`连续对话 · ${records.length} 问`}</span>
      </div>
      {records.map((record) => (
        <div key={`${record.id}-${record.createdAt}`} class="history-exchange">
          <h3>{record.question}</h3>
          <p>{record.answer}</p>
        </div>
      ))}
    </li>
  );
}

export function HistoryPage({ records, onClear, onRestore }: HistoryPageProps) {
  const [undo, setUndo] = useState<UndoOffer | null>(null);
  const groups = useMemo(() => groupByConversation(records), [records]);
  const clear = () => {
    const cleared = records;
    onClear();
    if (onRestore && cleared.length) {
      setUndo({ text: `已删除 ${cleared.length} 条练习记录`, undo: () => onRestore(cleared) });
    }
  };
  return (
    <section class="history-page">
      <PageTitle
        eyebrow="LOCAL HISTORY"
        title="练习记录"
        description="这里只显示在当前设备完成的最近 50 条问答。"
        action={
          records.length > 0 && (
            <button type="button" class="outline-button danger" onClick={clear}>
              <Trash2 size={15} /> 清空记录
            </button>
          )
        }
      />
      <UndoNotice offer={undo} onDone={() => setUndo(null)} />
      {records.length === 0 ? (
        <div class="empty-state">
          <Inbox size={28} />
          <strong>还没有练习记录</strong>
          <p>从独立的笔试或面试窗口完成一次提问后，记录会出现在这里。</p>
        </div>
      ) : (
        <ol class="history-list">
          {groups.map((group) => {
            const newest = group[group.length - 1];
            return <HistoryGroup key={`${newest.id}-${newest.createdAt}`} records={group} />;
          })}
        </ol>
      )}
    </section>
  );
}
