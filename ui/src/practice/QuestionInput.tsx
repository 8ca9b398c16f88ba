import { MessageSquareText, SendHorizontal } from 'lucide-preact';
import { useState } from 'preact/hooks';

// What a key press in the question field does. An Enter that finishes an
// input-method composition only confirms the characters.
export function questionKeyAction(event: {
  key: string;
  shiftKey: boolean;
  isComposing?: boolean;
  keyCode?: number;
}): 'send' | 'clear' | 'type' {
  if (event.isComposing || event.keyCode === 229) return 'type';
  if (event.key === 'Enter' && !event.shiftKey) return 'send';
  if (event.key === 'Escape') return 'clear';
  return 'type';
}

interface QuestionInputProps {
  disabled: boolean;
  busy: boolean;
  // Folded into an icon (the smallest windows); a click opens the field.
  folded: boolean;
  onAsk: (question: string) => void;
}

// A one-line field under the answer for typing a question. It never takes the
// focus by itself: the pointer stays the main way to use the window.
export function QuestionInput({ disabled, busy, folded, onAsk }: QuestionInputProps) {
  const [text, setText] = useState('');
  const [open, setOpen] = useState(false);

  const send = () => {
    if (disabled || busy || !text.trim()) return;
    onAsk(text);
    setText('');
  };

  if (folded && !open) {
    return (
      <div class="question-row folded">
        <button
          type="button"
          class="question-toggle"
          aria-label="输入问题"
          title="输入问题"
          disabled={disabled}
          onClick={() => setOpen(true)}
        >
          <MessageSquareText size={13} />
        </button>
      </div>
    );
  }

  const lines = Math.min(3, text.split('\n').length);
  return (
    <div class="question-row">
      <textarea
        class="question-input"
        rows={lines}
        value={text}
        disabled={disabled}
        placeholder="输入问题，Enter 发送"
        aria-label="输入问题"
        onInput={(event) => setText(event.currentTarget.value)}
        onKeyDown={(event) => {
          const action = questionKeyAction(event);
          if (action === 'send') {
            event.preventDefault();
            send();
          } else if (action === 'clear') {
            event.preventDefault();
            if (!text && folded) setOpen(false);
            setText('');
          }
        }}
      />
      <button
        type="button"
        class="question-send"
        aria-label="发送问题"
        title="发送问题"
        disabled={disabled || busy || !text.trim()}
        onClick={send}
      >
        <SendHorizontal size={13} />
      </button>
    </div>
  );
}
