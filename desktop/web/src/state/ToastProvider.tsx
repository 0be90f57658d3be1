import { createContext, useCallback, useContext, useMemo, useRef, useState } from 'react';
import type { ReactNode } from 'react';
import { ToastViewport } from '../components/ToastViewport';

export type ToastType = 'success' | 'error' | 'warning' | 'info';

export interface Toast {
  id: string;
  type: ToastType;
  title: string;
  message?: string;
  /** Milliseconds; 0 or less keeps the toast until it is closed. */
  duration?: number;
}

export const DEFAULT_TOAST_MS = 5_000;
export const ERROR_TOAST_MS = 8_000;

export interface ToastValue {
  /** Oldest first. */
  toasts: Toast[];
  addToast: (toast: Omit<Toast, 'id'>) => void;
  removeToast: (id: string) => void;
  success: (title: string, message?: string) => void;
  error: (title: string, message?: string) => void;
  warning: (title: string, message?: string) => void;
  info: (title: string, message?: string) => void;
}

const ToastContext = createContext<ToastValue | null>(null);

const ID_ALPHABET = '0123456789abcdefghijklmnopqrstuvwxyz';

function randomId(): string {
  let id = '';
  for (let i = 0; i < 7; i++) id += ID_ALPHABET[Math.floor(Math.random() * ID_ALPHABET.length)];
  return id;
}

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  // Identifiers of live toasts, kept outside render so a new one never clashes.
  const liveIds = useRef(new Set<string>());

  const removeToast = useCallback((id: string) => {
    liveIds.current.delete(id);
    setToasts((current) => current.filter((toast) => toast.id !== id));
  }, []);

  const addToast = useCallback(
    (toast: Omit<Toast, 'id'>) => {
      let id = randomId();
      while (liveIds.current.has(id)) id = randomId();
      liveIds.current.add(id);
      setToasts((current) => [...current, { ...toast, id }]);
      const duration = toast.duration ?? DEFAULT_TOAST_MS;
      if (duration > 0) setTimeout(() => removeToast(id), duration);
    },
    [removeToast],
  );

  const value = useMemo<ToastValue>(
    () => ({
      toasts,
      addToast,
      removeToast,
      success: (title, message) => addToast({ type: 'success', title, message }),
      error: (title, message) =>
        addToast({ type: 'error', title, message, duration: ERROR_TOAST_MS }),
      warning: (title, message) => addToast({ type: 'warning', title, message }),
      info: (title, message) => addToast({ type: 'info', title, message }),
    }),
    [toasts, addToast, removeToast],
  );

  return (
    <ToastContext.Provider value={value}>
      {children}
      <ToastViewport toasts={toasts} onClose={removeToast} />
    </ToastContext.Provider>
  );
}

export function useToast(): ToastValue {
  const value = useContext(ToastContext);
  if (!value) throw new Error('useToast must be used within a ToastProvider');
  return value;
}
