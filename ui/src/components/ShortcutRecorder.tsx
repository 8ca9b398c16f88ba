import { Keyboard } from 'lucide-preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { keyComboFromEvent, mouseShortcut, shortcutLabel } from '../state/shortcut';

interface ShortcutRecorderProps {
  value: string;
  disabled?: boolean;
  onRecord: (shortcut: string) => void;
}

export function ShortcutRecorder({ value, disabled = false, onRecord }: ShortcutRecorderProps) {
  const [recording, setRecording] = useState(false);
  const button = useRef<HTMLButtonElement>(null);

  // Layout effect: the listeners must be in place before the next key press,
  // which can follow the click that started recording immediately.
  useLayoutEffect(() => {
    if (!recording) return;
    // Capture phase on window: while recording, no other handler (and no
    // default action such as scrolling or history navigation) sees the press.
    const onKey = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopPropagation();
      if (event.key === 'Escape') {
        setRecording(false);
        return;
      }
      const combo = keyComboFromEvent(event);
      if (combo === null) return;
      setRecording(false);
      onRecord(combo);
    };
    const onMouse = (event: MouseEvent) => {
      const shortcut = mouseShortcut(event.button);
      if (shortcut === null) {
        // A click anywhere but on the recorder means the user has moved on: the
        // next key they type belongs to wherever they went.
        if (!(event.target instanceof Node && button.current?.contains(event.target))) {
          setRecording(false);
        }
        return;
      }
      event.preventDefault();
      event.stopPropagation();
      setRecording(false);
      onRecord(shortcut);
    };
    // Keys typed after the window lost the focus were never meant for it.
    const onBlur = () => setRecording(false);
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('mousedown', onMouse, true);
    window.addEventListener('blur', onBlur);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('mousedown', onMouse, true);
      window.removeEventListener('blur', onBlur);
    };
  }, [recording, onRecord]);

  // Not recording: a middle or side press on the recorder itself is taken at
  // once, since those buttons cannot click it to start recording.
  const onMouseDown = (event: MouseEvent) => {
    if (recording || disabled) return;
    const shortcut = mouseShortcut(event.button);
    if (shortcut === null) return;
    event.preventDefault();
    onRecord(shortcut);
  };

  return (
    <button
      ref={button}
      type="button"
      class={recording ? 'shortcut-recorder recording' : 'shortcut-recorder'}
      disabled={disabled}
      onClick={() => setRecording(true)}
      onMouseDown={onMouseDown}
      onAuxClick={(event) => event.preventDefault()}
      onContextMenu={(event) => recording && event.preventDefault()}
    >
      <Keyboard size={16} />
      {recording ? (
        <span class="shortcut-text">
          <strong>请按键盘组合键，或按鼠标中键/侧键…</strong>
          <small>Esc 取消</small>
        </span>
      ) : (
        <span class="shortcut-text">
          <strong>{shortcutLabel(value)}</strong>
          <small>点击后录入</small>
        </span>
      )}
    </button>
  );
}
