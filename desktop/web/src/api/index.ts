export { APIError, errorMessage, request } from './client';
export type { RequestOptions } from './client';
export * from './endpoints';
export type * from './types';
