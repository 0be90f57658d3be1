import type { ReactNode } from 'react';

export interface FieldProps {
  /** The control's id, which the label points at. */
  id: string;
  /** Left out where the control is named some other way. */
  label?: ReactNode;
  /** A line under the control that says what to type. */
  hint?: ReactNode;
  /** The control, or a row holding it. */
  children: ReactNode;
  /** What else belongs to the field, under the hint. */
  after?: ReactNode;
}

/** A form field: its label above the control, and an optional hint under it. */
export function Field({ id, label, hint, children, after }: FieldProps) {
  return (
    <div>
      {label !== undefined && (
        <label className="label" htmlFor={id}>
          {label}
        </label>
      )}
      {children}
      {hint !== undefined && (
        <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">{hint}</p>
      )}
      {after}
    </div>
  );
}
