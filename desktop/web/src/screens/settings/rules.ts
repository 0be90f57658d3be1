import type { ConfigResponse, ModeResponse } from '../../api/types';

/** The patterns of the editor's text: one per line, trimmed, blank lines dropped. */
export function patternsFromText(text: string): string[] {
  return text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== '');
}

export function missingPathBehavior(config: ConfigResponse | null): string {
  return config?.missing_path_behavior || 'error';
}

/** The other mode; anything but "advanced" counts as simple. */
export function switchTarget(mode: ModeResponse | null): 'simple' | 'advanced' {
  return mode?.mode === 'advanced' ? 'simple' : 'advanced';
}

export function modeDescription(mode: ModeResponse | null): string {
  if (mode?.description) return mode.description;
  return mode?.mode === 'advanced'
    ? 'Full control over backup operations'
    : 'Automatic retention and simplified interface';
}

/**
 * Whether the create dialog may send: the name and the interval must not be
 * blank. Everything else about them (the interval's notation included) is the
 * daemon's to judge, and its error text is shown.
 */
export function canCreateSchedule(name: string, interval: string): boolean {
  return name.trim() !== '' && interval.trim() !== '';
}

/** `Schedule "nightly" created`. */
export function scheduleToast(name: string, outcome: string): string {
  return `Schedule "${name}" ${outcome}`;
}
