// Builds the page once into a scratch folder and serves it for all page tests; ui/dist
// (what the app embeds) is left alone.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { TestProject } from 'vitest/node';
import { spustiServer, zostav } from './harness.mjs';

declare module 'vitest' {
  export interface ProvidedContext {
    adresa: string;
  }
}

export default async function priprava(project: TestProject) {
  const dir = await mkdtemp(path.join(tmpdir(), 'tarvel-ui-'));
  await zostav(dir);
  const server = await spustiServer(dir);
  project.provide('adresa', server.adresa);
  return async () => {
    await server.zavri();
    await rm(dir, { recursive: true, force: true });
  };
}
