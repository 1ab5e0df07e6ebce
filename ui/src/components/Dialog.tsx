import type { ComponentChildren } from 'preact';
import { useId, useLayoutEffect, useRef } from 'preact/hooks';
import { APP } from '../text';

interface DialogProps {
  title: string;
  /** Escape and the frame's own "close" button; without it Escape does nothing. */
  onClose?: () => void;
  icon?: ComponentChildren;
  /** The dialog's own buttons; without them it gets one "close" button. */
  actions?: ComponentChildren;
  children?: ComponentChildren;
}

// A modal dialog over a dimmed backdrop. Focus moves in when it opens and back
// to where it was when it closes; Escape closes it.
export function Dialog({ title, onClose, icon, actions, children }: DialogProps) {
  const titleId = useId();
  const dialogRef = useRef<HTMLDivElement>(null);
  const closeRef = useRef<HTMLButtonElement>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  const hasOwnActions = actions !== undefined && actions !== null;

  useLayoutEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    (hasOwnActions ? dialogRef.current : closeRef.current)?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        if (!onCloseRef.current) return;
        event.preventDefault();
        onCloseRef.current();
      } else if (event.key === 'Tab' && closeRef.current) {
        event.preventDefault();
        closeRef.current.focus();
      }
    };
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      if (before?.isConnected) before.focus();
    };
  }, []);

  return (
    <div class="dialog-backdrop">
      <div class="dialog" role="dialog" aria-modal="true" aria-labelledby={titleId} tabIndex={-1} ref={dialogRef}>
        <h2 id={titleId} class="dialog-title">
          {icon}
          {title}
        </h2>
        <div class="dialog-body">{children}</div>
        <div class="dialog-actions">
          {hasOwnActions ? (
            actions
          ) : (
            <button type="button" class="button" ref={closeRef} onClick={() => onCloseRef.current?.()}>
              {APP.closeDialog}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
