import type { InputHTMLAttributes, ReactNode } from 'react';
import { Field } from './Field';

export interface TextFieldProps extends Omit<
  InputHTMLAttributes<HTMLInputElement>,
  'id' | 'value' | 'onChange'
> {
  id: string;
  label: ReactNode;
  /** A line under the input that says what to type. */
  hint?: ReactNode;
  value: string;
  onChange: (value: string) => void;
}

/**
 * A labelled one-line input that hands up the text typed. `className` replaces
 * the input's ("input"); the other props go to the input as they are.
 */
export function TextField({
  id,
  label,
  hint,
  className = 'input',
  onChange,
  ...input
}: TextFieldProps) {
  return (
    <Field id={id} label={label} hint={hint}>
      <input
        id={id}
        className={className}
        {...input}
        onChange={(event) => onChange(event.target.value)}
      />
    </Field>
  );
}
