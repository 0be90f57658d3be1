import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { APIError } from '../api';
import type {
  ConfigResponse,
  ConfigUpdateRequest,
  SchedulesResponse,
  UpdateState,
} from '../api/types';
import { renderWithProviders } from '../test/render';
import type { UpdatesValue } from '../state/UpdateProvider';
import { SettingsScreen } from './SettingsScreen';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const toasts = () => screen.queryAllByRole('alert').map((toast) => toast.textContent);
const cardOf = (title: string) =>
  screen.getByRole('heading', { name: title }).closest('section') as HTMLElement;

async function renderSettings(backend = {}, updates: Partial<UpdatesValue> = {}) {
  let schedules: SchedulesResponse = {
    nightly: { type: 'backup', interval: '24h', enabled: true },
    'weekly check': { type: 'check', interval: '1h30m', enabled: false },
  };
  const ops = {
    getPaths: vi.fn(async () => ({ paths: [{ path: '/home/me', exists: true, is_dir: true }] })),
    getRetention: vi.fn(async () => ({ keep_within_daily: '14d', keep_within_weekly: '' })),
    getConfig: vi.fn(async () => ({
      exclude_patterns: ['*.tmp'],
      missing_path_behavior: 'warn',
    })),
    getMode: vi.fn(async () => ({ mode: 'simple', description: '', features: [] as string[] })),
    updateMode: vi.fn(async (mode: string) => ({ mode, description: '', features: ['Pruning'] })),
    updateConfig: vi.fn(async (config: ConfigUpdateRequest): Promise<ConfigResponse> => ({
      ...config,
    })),
    listSchedules: vi.fn(async () => schedules),
    createSchedule: vi.fn(async (name: string, schedule: object) => {
      schedules = { ...schedules, [name]: schedule };
    }),
    updateSchedule: vi.fn(async (name: string, changes: object) => {
      schedules = { ...schedules, [name]: { ...schedules[name], ...changes } };
    }),
    deleteSchedule: vi.fn(async (name: string) => {
      const { [name]: _gone, ...rest } = schedules;
      schedules = rest;
    }),
    triggerSchedule: vi.fn(async () => {}),
    getRepository: vi.fn(async () => ({
      kind: 'local',
      location: '/home/me/.local/share/stashwick/repo',
      default: true,
    })),
    ...backend,
  };
  const result = renderWithProviders(<SettingsScreen />, { backend: ops, updates });
  await advance(0);
  return { ...result, ...ops };
}

test('loads all five together; retention shows stored values or the defaults', async () => {
  await renderSettings();
  const retention = cardOf('Retention Policy');
  expect(
    within(retention)
      .getAllByRole('definition')
      .map((value) => value.textContent),
  ).toEqual(['14d', '4 weeks', '6 months', '2 years']);
  expect(within(cardOf('Backup Paths')).getByText('/home/me')).toBeTruthy();
  expect(screen.getByTestId('current-mode').textContent).toBe('Simple Mode');
  expect(screen.getByText('Automatic retention and simplified interface')).toBeTruthy();
  expect(screen.queryByRole('list', { name: 'Mode features' })).toBeNull();
  expect(screen.getByTestId('missing-path-behavior').textContent).toBe('Warn');
});

test('one failing request stores nothing; editing the configuration is then withheld', async () => {
  await renderSettings({
    getRetention: vi.fn(() => Promise.reject(new APIError('retention unavailable', 500))),
  });
  expect(screen.getByText('retention unavailable')).toBeTruthy();
  expect(within(cardOf('Backup Paths')).getByText('No backup paths configured')).toBeTruthy();
  expect(screen.getByText('No exclude patterns configured')).toBeTruthy();
  expect(screen.getByText('No schedules configured')).toBeTruthy();
  expect(
    (within(cardOf('Configuration')).getByRole('button', { name: 'Edit' }) as HTMLButtonElement)
      .disabled,
  ).toBe(true);
});

test('saving the configuration sends the trimmed, non-blank patterns and the chosen behaviour', async () => {
  const { updateConfig } = await renderSettings();
  fireEvent.click(within(cardOf('Configuration')).getByRole('button', { name: 'Edit' }));
  const patterns = screen.getByLabelText('Exclude Patterns') as HTMLTextAreaElement;
  expect(patterns.value).toBe('*.tmp');
  expect((screen.getByLabelText('Missing Path Behavior') as HTMLSelectElement).value).toBe('warn');
  fireEvent.change(patterns, { target: { value: '  *.tmp  \n\ncache/**' } });
  fireEvent.change(screen.getByLabelText('Missing Path Behavior'), { target: { value: 'ignore' } });
  fireEvent.click(screen.getByRole('button', { name: 'Save Configuration' }));
  await advance(0);
  expect(updateConfig).toHaveBeenCalledWith({
    exclude_patterns: ['*.tmp', 'cache/**'],
    missing_path_behavior: 'ignore',
  });
  expect(toasts()).toContain('Configuration updated');
  expect(screen.getByTestId('missing-path-behavior').textContent).toBe('Ignore');
  expect(within(cardOf('Configuration')).getByText('cache/**')).toBeTruthy();
});

test('a refused configuration keeps the editor open with the daemon text', async () => {
  await renderSettings({
    updateConfig: vi.fn(() => Promise.reject(new APIError('bad pattern "[["', 400))),
  });
  fireEvent.click(within(cardOf('Configuration')).getByRole('button', { name: 'Edit' }));
  fireEvent.click(screen.getByRole('button', { name: 'Save Configuration' }));
  await advance(0);
  expect(toasts()).toContain('bad pattern "[["');
  expect(screen.getByRole('dialog', { name: 'Edit Configuration' })).toBeTruthy();
});

test('switching the mode confirms, acknowledges, and reloads the configuration', async () => {
  const { updateMode, getConfig } = await renderSettings();
  fireEvent.click(screen.getByRole('button', { name: 'Switch Mode' }));
  const dialog = screen.getByRole('dialog', { name: 'Switch Backup Mode' });
  expect(within(dialog).getByText('Switching to Advanced Mode')).toBeTruthy();
  fireEvent.click(within(dialog).getByRole('button', { name: 'Switch to Advanced' }));
  await advance(0);
  expect(updateMode).toHaveBeenCalledWith('advanced', true);
  expect(getConfig).toHaveBeenCalledTimes(2);
  expect(toasts()).toContain('Switched to advanced mode');
  expect(screen.getByTestId('current-mode').textContent).toBe('Advanced Mode');
  expect(screen.getByText('Full control over backup operations')).toBeTruthy();
  expect(screen.getByRole('list', { name: 'Mode features' }).textContent).toBe('Pruning');
});

describe('schedules', () => {
  test('rows in the daemon order with their intervals', async () => {
    await renderSettings();
    const rows = within(screen.getByRole('list', { name: 'Schedules' })).getAllByRole('listitem');
    expect(rows.map((row) => row.querySelector('p + p')?.textContent)).toEqual([
      'Backup · every 1 day',
      'Check · every 1h30m',
    ]);
  });

  test('creating sends the typed interval and trimmed name, toasts, resets and reloads', async () => {
    const { createSchedule, listSchedules } = await renderSettings();
    fireEvent.click(screen.getByRole('button', { name: 'New Schedule' }));
    const create = screen.getByRole('button', { name: 'Create Schedule' }) as HTMLButtonElement;
    expect(create.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Schedule Name'), {
      target: { value: '  prune/old #1 ' },
    });
    fireEvent.change(screen.getByLabelText('Interval'), { target: { value: ' ' } });
    expect(create.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Interval'), { target: { value: '36h' } });
    fireEvent.change(screen.getByLabelText('Type'), { target: { value: 'prune' } });
    fireEvent.click(create);
    await advance(0);
    expect(createSchedule).toHaveBeenCalledWith('prune/old #1', {
      type: 'prune',
      interval: '36h',
      enabled: true,
    });
    expect(toasts()).toContain('Schedule "  prune/old #1 " created');
    expect(listSchedules).toHaveBeenCalledTimes(2);
    expect(screen.getByText('Prune · every 2 days')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'New Schedule' }));
    expect((screen.getByLabelText('Schedule Name') as HTMLInputElement).value).toBe('');
    expect((screen.getByLabelText('Type') as HTMLSelectElement).value).toBe('backup');
    expect((screen.getByLabelText('Interval') as HTMLInputElement).value).toBe('24h');
  });

  test('run now, disable, enable and delete act at once and report each', async () => {
    const { triggerSchedule, updateSchedule, deleteSchedule } = await renderSettings();
    fireEvent.click(screen.getByRole('button', { name: 'Run nightly now' }));
    await advance(0);
    expect(triggerSchedule).toHaveBeenCalledWith('nightly');
    expect(toasts()).toContain('Schedule "nightly" triggered');

    fireEvent.click(screen.getByRole('button', { name: 'Disable nightly' }));
    await advance(0);
    expect(updateSchedule).toHaveBeenCalledWith('nightly', { enabled: false });
    expect(toasts()).toContain('Schedule "nightly" disabled');
    expect(screen.getByRole('button', { name: 'Enable nightly' })).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Enable weekly check' }));
    await advance(0);
    expect(updateSchedule).toHaveBeenLastCalledWith('weekly check', { enabled: true });
    expect(toasts()).toContain('Schedule "weekly check" enabled');

    fireEvent.click(screen.getByRole('button', { name: 'Delete schedule nightly' }));
    await advance(0);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(deleteSchedule).toHaveBeenCalledWith('nightly');
    expect(toasts()).toContain('Schedule "nightly" deleted');
    expect(screen.queryByText('nightly')).toBeNull();
  });
});

describe('automatic updates', () => {
  const STATE: UpdateState = {
    current_version: '0.9.1',
    latest_version: '0.9.2',
    update_available: false,
    auto_update: true,
    channel: 'stable',
  };

  test('switch on: no warning, no install; turning it off stores the setting', async () => {
    const setAutoUpdate = vi.fn(async () => {});
    await renderSettings({}, { state: STATE, setAutoUpdate });
    const toggle = screen.getByRole('switch', { name: 'Install signed updates automatically' });
    expect(toggle.getAttribute('aria-checked')).toBe('true');
    expect(screen.queryByText('Compatibility warning')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Install update' })).toBeNull();
    fireEvent.click(toggle);
    await advance(0);
    expect(setAutoUpdate).toHaveBeenCalledWith(false);
    expect(toasts()).toContain('Automatic updates disabled');
  });

  test('switch off with an update: warning, install, last error; check refreshes', async () => {
    const install = vi.fn(async () => {});
    const refresh = vi.fn(async () => {});
    await renderSettings(
      {},
      {
        state: { ...STATE, auto_update: false, update_available: true, last_error: 'sig mismatch' },
        install,
        refresh,
      },
    );
    expect(screen.getByText('Compatibility warning')).toBeTruthy();
    expect(screen.getByText('Last error: sig mismatch')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Install update' }));
    await advance(0);
    expect(install).toHaveBeenCalled();
    expect(toasts()).toContain('Update installed; the daemon will restart shortly.');
    fireEvent.click(screen.getByRole('button', { name: 'Check now' }));
    await advance(0);
    expect(refresh).toHaveBeenCalled();
    expect(toasts()).toContain('Update status refreshed');
  });

  test('without an update state: the unavailable note and the read error', async () => {
    await renderSettings({}, { state: null, error: 'update service not answering' });
    expect(screen.getByText('Update status unavailable.')).toBeTruthy();
    expect(screen.getByText('update service not answering')).toBeTruthy();
  });
});
