import { API_BASE } from '../host';
import type { ErrorBody } from './types';

/** A reply from the daemon with a status outside 2xx. */
export class APIError extends Error {
  readonly status: number;
  readonly code?: string;
  readonly details?: string;

  constructor(message: string, status: number, code?: string, details?: string) {
    super(message);
    this.name = 'APIError';
    this.status = status;
    this.code = code;
    this.details = details;
  }
}

export interface RequestOptions {
  method?: string;
  /** Sent as JSON; members without a value are left out. */
  body?: unknown;
  headers?: Record<string, string>;
}

function textMember(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined;
}

async function errorFrom(response: Response): Promise<APIError> {
  let body: unknown;
  try {
    body = JSON.parse(await response.text());
  } catch {
    return new APIError(`HTTP ${response.status}: ${response.statusText}`, response.status);
  }
  const members: ErrorBody =
    body && typeof body === 'object' && !Array.isArray(body) ? (body as ErrorBody) : {};
  return new APIError(
    textMember(members.error) ?? '',
    response.status,
    textMember(members.code),
    textMember(members.details),
  );
}

/**
 * Sends one request to the daemon and yields the parsed JSON reply (an empty
 * object for an empty body). Fails with an APIError for a non-2xx reply, with
 * the engine's own error when the request cannot be sent, and with the parse
 * error when a successful reply is not JSON. No time limit and no retry.
 */
export async function request<T>(path: string, options: RequestOptions = {}): Promise<T> {
  const init: RequestInit = {
    method: options.method ?? 'GET',
    headers: { 'Content-Type': 'application/json', ...options.headers },
  };
  if (options.body !== undefined) init.body = JSON.stringify(options.body);

  const response = await fetch(`${API_BASE}${path}`, init);
  if (!response.ok) throw await errorFrom(response);

  const text = await response.text();
  if (text === '') return {} as T;
  return JSON.parse(text) as T;
}

/**
 * The text to show for a failure: its message, or the fallback when it is not
 * an error value or carries no message (an error reply without an `error`
 * member), so that a failure is never shown as an empty alert.
 */
export function errorMessage(failure: unknown, fallback: string): string {
  return failure instanceof Error && failure.message ? failure.message : fallback;
}
