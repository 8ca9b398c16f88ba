import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';

import { markTime } from './timeMarks';

export const DEFAULT_HOVER_DELAY = 1500;

interface HoverActionProps {
  delay?: number;
  className?: string;
  disabled?: boolean;
  ariaLabel: string;
  // A promise says the action goes on until it settles.
  onTrigger: () => void | Promise<unknown>;
  children: ComponentChildren;
}

// A button that fires when the pointer rests on it for the whole delay; a
// click does nothing, so a practice window is never operated by a stray click.
export function HoverAction({
  delay = DEFAULT_HOVER_DELAY,
  className,
  disabled = false,
  ariaLabel,
  onTrigger,
  children,
}: HoverActionProps) {
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const trigger = useRef(onTrigger);
  trigger.current = onTrigger;
  const [arming, setArming] = useState(false);

  const stop = () => {
    if (timer.current !== undefined) clearTimeout(timer.current);
    timer.current = undefined;
    setArming(false);
  };

  useEffect(() => {
    if (disabled) stop();
  }, [disabled]);
  useEffect(
    () => () => {
      if (timer.current !== undefined) clearTimeout(timer.current);
    },
    [],
  );

  const start = () => {
    if (disabled || timer.current !== undefined) return;
    setArming(true);
    timer.current = setTimeout(() => {
      timer.current = undefined;
      markTime('vireo-rest-ended');
      const action = trigger.current();
      // An action still under way keeps the rest's look until it ends or disables the button:
      // a redraw now would hold up its first steps.
      if (action instanceof Promise) void action.finally(() => setArming(false));
      else setArming(false);
    }, delay);
  };

  const classes = ['hover-action'];
  if (className) classes.push(className);
  if (arming) classes.push('hover-arming');
  return (
    <button
      type="button"
      class={classes.join(' ')}
      disabled={disabled}
      aria-label={ariaLabel}
      style={{ '--hover-delay': delay }}
      onPointerEnter={start}
      onPointerLeave={stop}
      onPointerCancel={stop}
      onClick={(event) => event.preventDefault()}
    >
      {children}
    </button>
  );
}
