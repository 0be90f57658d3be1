import { useId, useRef } from 'react';
import type { ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { X } from 'lucide-react';
import { cx } from './cx';
import { keepFocusInside, useModalFocus } from './modalFocus';

const WIDTH = { sm: 'max-w-sm', md: 'max-w-md', lg: 'max-w-lg', xl: 'max-w-xl' } as const;

export interface ModalProps {
  isOpen: boolean;
  onClose: () => void;
  title?: ReactNode;
  size?: keyof typeof WIDTH;
  children?: ReactNode;
}

/**
 * A dialog over a dimmed page. While open: Escape and a click on the backdrop
 * run `onClose`, the page behind does not scroll, and keyboard focus stays
 * inside the dialog; focus returns to where it was when the dialog closes.
 */
export function Modal({ isOpen, onClose, title, size = 'md', children }: ModalProps) {
  const dialogRef = useRef<HTMLDivElement>(null);
  const titleId = useId();
  useModalFocus(isOpen, onClose, dialogRef);

  if (!isOpen) return null;

  return createPortal(
    <div
      className="fixed inset-0 z-50 overflow-y-auto bg-black/50"
      onClick={onClose}
      data-testid="modal-backdrop"
    >
      <div className="flex min-h-full items-center justify-center p-4">
        <div
          ref={dialogRef}
          role="dialog"
          aria-modal="true"
          aria-labelledby={title !== undefined ? titleId : undefined}
          tabIndex={-1}
          onClick={(event) => event.stopPropagation()}
          onKeyDown={(event) => keepFocusInside(event, dialogRef.current)}
          className={cx(
            'w-full rounded-xl bg-white shadow-2xl outline-none dark:bg-slate-800',
            WIDTH[size],
          )}
        >
          {title !== undefined && (
            <div className="flex items-center justify-between gap-4 border-b border-slate-200 px-6 py-4 dark:border-slate-700">
              <h2 id={titleId} className="text-lg font-semibold">
                {title}
              </h2>
              <button type="button" onClick={onClose} aria-label="Close" className="btn-icon -mr-2">
                <X className="h-5 w-5" aria-hidden="true" />
              </button>
            </div>
          )}
          <div className="p-6">{children}</div>
        </div>
      </div>
    </div>,
    document.body,
  );
}
