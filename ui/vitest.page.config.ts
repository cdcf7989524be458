import { defineConfig } from 'vitest/config';

// Page tests drive the built page in Chromium; one browser at a time keeps a shared
// two-core machine responsive.
export default defineConfig({
  test: {
    include: ['tests/page/**/*.test.ts'],
    environment: 'node',
    globalSetup: ['tests/page/priprava.ts'],
    fileParallelism: false,
    maxWorkers: 1,
    testTimeout: 30000,
    hookTimeout: 60000,
  },
});
