// Sample records shared by the fake daemon's defaults, the browser tests and the screenshots.
// Times are relative to when a record is made.

export const HOUR = 3_600_000;
export const ago = (ms) => new Date(Date.now() - ms).toISOString();
export const ahead = (ms) => new Date(Date.now() + ms).toISOString();

/** The snapshot the fake daemon holds unless a test says otherwise. */
export const sampleSnapshot = () => ({
  id: 'a1b2c3d4e5f60718293a4b5c6d7e8f90',
  time: ago(2 * HOUR),
  hostname: 'workstation',
  paths: ['/home/user/Documents', '/home/user/Pictures'],
  tags: { scheduled: 'true' },
  size: 786_432_000,
});

/** A backup under way. */
export const RUNNING_BACKUP = {
  id: 'job-run-7f3a9c21',
  type: 'backup',
  status: 'running',
  progress: 42,
  created_at: ago(90_000),
  started_at: ago(90_000),
  paths: ['/home/user/Documents', '/home/user/Pictures'],
};

/** A backup that made snapshot a1b2c3d4. */
export const COMPLETED_BACKUP = {
  id: 'job-done-1c2b3a4d',
  type: 'backup',
  status: 'completed',
  progress: 100,
  created_at: ago(3 * HOUR),
  started_at: ago(3 * HOUR),
  completed_at: ago(2.9 * HOUR),
  metadata: {
    snapshot_id: 'a1b2c3d4e5f6a7b8',
    files_new: 12,
    files_changed: 3,
    data_added: 52_428_800,
  },
};

/** A run of the "nightly" schedule that failed. */
export const FAILED_SCHEDULED_BACKUP = {
  id: 'job-fail-9e8d7c6b',
  type: 'backup',
  status: 'failed',
  created_at: ago(HOUR),
  completed_at: ago(HOUR),
  error: 'path does not exist: /home/user/Moved',
  metadata: { schedule: 'nightly', trigger: 'schedule' },
};

export const CANCELLED_PRUNE = {
  id: 'job-cxl-5a4b3c2d',
  type: 'prune',
  status: 'cancelled',
  created_at: ago(6 * HOUR),
};

/** One job of each outcome. */
export const JOBS = [RUNNING_BACKUP, COMPLETED_BACKUP, FAILED_SCHEDULED_BACKUP, CANCELLED_PRUNE];

/** What GET /snapshots/{from}/diff/{to} answers: one file added, one removed, one changed. */
export const sampleDiff = (from, to) => ({
  from,
  to,
  added: [{ path: '/home/user/Documents/report.pdf', type: 'file', size: 2_097_152 }],
  removed: [{ path: '/home/user/old.txt', type: 'file', size: 10 }],
  changed: [{ path: '/home/user/Documents/notes.txt', type: 'file', size: 1_536 }],
  summary: { added: 1, removed: 1, changed: 1, bytes_added: 2_097_152, bytes_removed: 10 },
});
