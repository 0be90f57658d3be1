import { describe, expect, test } from 'vitest';
import { installFakeFetch } from '../test/fakeFetch';
import { APIError, errorMessage, request } from './client';
import * as api from './endpoints';

async function failure(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  throw new Error('expected the request to fail');
}

describe('request', () => {
  test('addresses the page origin under /api/v1 and always sends the JSON content type', async () => {
    const fake = installFakeFetch({ 'GET /status': { body: { version: '1' } } });
    await expect(request('/status')).resolves.toEqual({ version: '1' });
    expect(fake.calls[0]).toMatchObject({
      url: '/api/v1/status',
      method: 'GET',
      headers: { 'Content-Type': 'application/json' },
      body: undefined,
    });
  });

  test('caller headers are added and win; members without a value are left out of the body', async () => {
    const fake = installFakeFetch({ 'POST /x': { body: {} } });
    await request('/x', {
      method: 'POST',
      body: { keep: 1, drop: undefined },
      headers: { 'Content-Type': 'text/plain', 'X-Extra': 'yes' },
    });
    expect(fake.calls[0].headers).toEqual({ 'Content-Type': 'text/plain', 'X-Extra': 'yes' });
    expect(fake.calls[0].body).toEqual({ keep: 1 });
  });

  test.each([
    ['an empty 200 body', { status: 200 }],
    ['a 204 reply', { status: 204 }],
    ['an empty 201 body', { status: 201 }],
  ])('%s yields an empty object', async (_name, reply) => {
    installFakeFetch({ 'DELETE /snapshots/abc': reply });
    await expect(request('/snapshots/abc', { method: 'DELETE' })).resolves.toEqual({});
  });

  test.each([
    [
      'a JSON error body',
      {
        status: 409,
        statusText: 'Conflict',
        body: { error: 'busy', code: 'job_running', details: 'job 7' },
      },
      { message: 'busy', status: 409, code: 'job_running', details: 'job 7' },
    ],
    [
      'a JSON body without members',
      { status: 500, statusText: 'Internal Server Error', body: {} },
      { message: '', status: 500, code: undefined, details: undefined },
    ],
    [
      'a JSON null body',
      { status: 500, statusText: 'Internal Server Error', body: 'null' },
      { message: '', status: 500, code: undefined, details: undefined },
    ],
    [
      'a plain-text body',
      { status: 503, statusText: 'Service Unavailable', body: 'upstream down' },
      {
        message: 'HTTP 503: Service Unavailable',
        status: 503,
        code: undefined,
        details: undefined,
      },
    ],
    [
      'an empty body',
      { status: 404, statusText: 'Not Found' },
      { message: 'HTTP 404: Not Found', status: 404, code: undefined, details: undefined },
    ],
  ])('a non-2xx reply with %s fails with an APIError', async (_name, reply, expected) => {
    installFakeFetch({ 'GET /x': reply });
    const error = await failure(request('/x'));
    expect(error).toBeInstanceOf(APIError);
    expect(error).toBeInstanceOf(Error);
    expect((error as APIError).name).toBe('APIError');
    expect({ ...(error as APIError), message: (error as APIError).message }).toMatchObject(
      expected,
    );
  });

  test('a successful reply that is not JSON fails with the parse error', async () => {
    installFakeFetch({ 'GET /x': { status: 200, body: '<html>' } });
    const error = await failure(request('/x'));
    expect(error).toBeInstanceOf(SyntaxError);
  });

  test('a request that cannot be sent fails with the engine error, not an APIError', async () => {
    installFakeFetch({ 'GET /health': new TypeError('Failed to fetch') });
    const error = await failure(request('/health'));
    expect(error).toBeInstanceOf(TypeError);
    expect((error as Error).message).toBe('Failed to fetch');
  });
});

describe('errorMessage', () => {
  test.each([
    [new APIError('path must be absolute', 400), 'path must be absolute'],
    [new APIError('', 500), 'Failed to add path'],
    ['a thrown text', 'Failed to add path'],
    [undefined, 'Failed to add path'],
  ])('%s -> %s', (failureValue, expected) => {
    expect(errorMessage(failureValue, 'Failed to add path')).toBe(expected);
  });
});

describe('endpoint operations', () => {
  // Each operation: the request it makes and the body it sends.
  test.each<[string, () => Promise<unknown>, string, unknown]>([
    ['register', () => api.register(), 'POST /account/register', {}],
    [
      'createPayment',
      () => api.createPayment(3),
      'POST /account/payment',
      { credits_requested: 3 },
    ],
    [
      'createLtcPayment',
      () => api.createLtcPayment(2),
      'POST /account/payment/ltc',
      { credits: 2 },
    ],
    [
      'getLtcPaymentStatus',
      () => api.getLtcPaymentStatus(),
      'GET /account/payment/ltc/status',
      undefined,
    ],
    [
      'startBackup',
      () => api.startBackup(['/a', '/b']),
      'POST /backup/start',
      { paths: ['/a', '/b'] },
    ],
    ['startBackup without paths', () => api.startBackup(), 'POST /backup/start', { paths: [] }],
    [
      'startBackup with everything',
      () => api.startBackup(['/a'], ['*.tmp'], { nightly: 'true' }),
      'POST /backup/start',
      { paths: ['/a'], exclude: ['*.tmp'], tags: { nightly: 'true' } },
    ],
    [
      'startRestore',
      () => api.startRestore('a1b2', '/tmp/r'),
      'POST /restore/start',
      { snapshot_id: 'a1b2', target: '/tmp/r' },
    ],
    [
      'getSnapshot keeps the id as given',
      () => api.getSnapshot('abc/def'),
      'GET /snapshots/abc/def',
      undefined,
    ],
    ['deleteSnapshot', () => api.deleteSnapshot('a1b2'), 'DELETE /snapshots/a1b2', undefined],
    ['listJobs', () => api.listJobs(), 'GET /jobs', undefined],
    [
      'listJobs by status',
      () => api.listJobs('cancelled'),
      'GET /jobs?status=cancelled',
      undefined,
    ],
    ['getJob', () => api.getJob('j1'), 'GET /jobs/j1', undefined],
    ['cancelJob', () => api.cancelJob('j1'), 'POST /jobs/j1/cancel', undefined],
    [
      'createSchedule',
      () => api.createSchedule('nightly', { type: 'backup', interval: '24h', enabled: true }),
      'POST /schedules',
      { type: 'backup', interval: '24h', enabled: true, name: 'nightly' },
    ],
    [
      'updateSchedule encodes the name',
      () => api.updateSchedule('my daily/1', { enabled: false }),
      'PUT /schedules/my%20daily%2F1',
      { enabled: false },
    ],
    ['deleteSchedule', () => api.deleteSchedule('a?b'), 'DELETE /schedules/a%3Fb', undefined],
    [
      'triggerSchedule',
      () => api.triggerSchedule('nightly'),
      'POST /schedules/nightly/trigger',
      undefined,
    ],
    [
      'updateConfig',
      () => api.updateConfig({ exclude_patterns: ['*.tmp'], missing_path_behavior: 'warn' }),
      'PUT /config',
      { exclude_patterns: ['*.tmp'], missing_path_behavior: 'warn' },
    ],
    [
      'updateMode',
      () => api.updateMode('advanced', true),
      'PUT /mode',
      { mode: 'advanced', acknowledge: true },
    ],
    ['addPath', () => api.addPath('/home/u'), 'POST /paths', { path: '/home/u' }],
    ['removePath', () => api.removePath('/home/u'), 'DELETE /paths', { path: '/home/u' }],
    ['rotateCredentials', () => api.rotateCredentials(), 'POST /credentials/rotate', undefined],
    ['checkForUpdates', () => api.checkForUpdates(), 'POST /updates/check', undefined],
    [
      'checkForUpdates installing',
      () => api.checkForUpdates(true),
      'POST /updates/check?install=true',
      undefined,
    ],
    [
      'setAutoUpdate',
      () => api.setAutoUpdate(false),
      'PUT /updates/config',
      { auto_update: false },
    ],
  ])('%s', async (_name, call, route, body) => {
    const fake = installFakeFetch({ [route]: { body: {} } });
    await call();
    expect(fake.calls).toHaveLength(1);
    expect(`${fake.calls[0].method} ${fake.calls[0].path}`).toBe(route);
    expect(fake.calls[0].body).toEqual(body);
  });

  test.each([
    ['listSnapshots', () => api.listSnapshots(), 'GET /snapshots'],
    ['listJobs', () => api.listJobs(), 'GET /jobs'],
  ])('%s reads a null reply as an empty list', async (_name, call, route) => {
    installFakeFetch({ [route]: { body: 'null' } });
    await expect(call()).resolves.toEqual([]);
  });
});
