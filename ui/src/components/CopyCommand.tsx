import { Copy } from 'lucide-preact';
import { useEffect, useState } from 'preact/hooks';

const COPIED_MS = 1500;

// A terminal command the user runs by hand, with a button that puts it on the clipboard.
export function CopyCommand({ command }: { command: string }) {
  const [copy, setCopy] = useState<'idle' | 'copied' | 'failed'>('idle');
  useEffect(() => {
    if (copy !== 'copied') return;
    const timer = setTimeout(() => setCopy('idle'), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copy]);
  const copyCommand = () => {
    const clipboard = typeof navigator === 'undefined' ? undefined : navigator.clipboard;
    if (!clipboard) return setCopy('failed');
    clipboard.writeText(command).then(
      () => setCopy('copied'),
      () => setCopy('failed'),
    );
  };
  return (
    <div class="copy-command">
      <code>{command}</code>
      <button type="button" class="copy-command-button" onClick={copyCommand}>
        <Copy size={13} />
        <span>{copy === 'copied' ? '已复制' : '复制命令'}</span>
      </button>
      {copy === 'failed' && (
        <small class="field-note">无法写入剪贴板，请手动选择上面的命令复制。</small>
      )}
    </div>
  );
}
