import { Info } from 'lucide-preact';

// One status line per page; each new action replaces its text.
export function InlineNotice({ text, class: extra }: { text: string; class?: string }) {
  if (!text) return null;
  return (
    <p class={extra ? `inline-notice ${extra}` : 'inline-notice'} role="status">
      <Info size={14} />
      <span>{text}</span>
    </p>
  );
}
