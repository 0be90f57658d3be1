import { useState } from 'react';
import type { ReactNode } from 'react';
import { HostUnsupportedError, chooseFolder, isDesktop } from '../../host';

export interface FolderFieldProps {
  id: string;
  label: string;
  value: string;
  onChange: (value: string) => void;
  placeholder: string;
  /** The title of the desktop's folder chooser. */
  chooserTitle: string;
  /** The label of the button that opens the chooser (desktop only). */
  chooseLabel: ReactNode;
  /** A line under the field that says what to type. */
  hint?: string;
}

/** What a failed folder chooser tells the user. */
export function chooserFailureText(failure: unknown): string {
  if (failure instanceof HostUnsupportedError) return failure.message;
  return `The folder chooser failed: ${failure instanceof Error ? failure.message : String(failure)}`;
}

/**
 * A folder typed as text, with a button that fills it from the desktop's folder
 * chooser. The daemon checks the folder; this only needs text.
 */
export function FolderField({
  id,
  label,
  value,
  onChange,
  placeholder,
  chooserTitle,
  chooseLabel,
  hint,
}: FolderFieldProps) {
  const hintId = `${id}-hint`;
  const [pickError, setPickError] = useState<string | null>(null);
  const pick = async () => {
    setPickError(null);
    try {
      const folder = await chooseFolder(chooserTitle);
      if (folder) onChange(folder);
    } catch (failure) {
      setPickError(chooserFailureText(failure));
    }
  };
  return (
    <>
      <label className="label" htmlFor={id}>
        {label}
      </label>
      <div className="flex gap-2">
        <input
          id={id}
          className="input font-mono"
          placeholder={placeholder}
          value={value}
          onChange={(event) => onChange(event.target.value)}
          autoFocus
          autoComplete="off"
          spellCheck={false}
          aria-describedby={hint ? hintId : undefined}
        />
        {isDesktop && (
          <button type="button" className="btn-secondary shrink-0" onClick={pick}>
            {chooseLabel}
          </button>
        )}
      </div>
      {hint && (
        <p id={hintId} className="mt-1 text-sm text-slate-600 dark:text-slate-400">
          {hint}
        </p>
      )}
      {pickError && (
        <p className="mt-1 text-sm text-red-700 dark:text-red-400" role="alert">
          {pickError}
        </p>
      )}
    </>
  );
}
