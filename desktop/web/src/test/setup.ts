import { cleanup } from '@testing-library/react';
import { afterEach, vi } from 'vitest';

// The first render of a screen under jsdom can take seconds on a busy 2-core
// machine; a slow start must not fail a test (and leave its fake timers to the
// next one). A test that truly hangs still ends.
vi.setConfig({ testTimeout: 30_000 });

afterEach(() => cleanup());
