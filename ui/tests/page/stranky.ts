// One Chromium per test file. Every page a test opens is checked for script errors and
// closed after the test.
import { afterAll, afterEach, beforeAll, expect, inject } from 'vitest';
import type { Browser } from 'playwright-core';
import { otvor, spustiChromium } from './harness.mjs';

type Otvorena = Awaited<ReturnType<typeof otvor>>;

export function stranky(predvolene: Record<string, unknown> = {}) {
  const adresa = inject('adresa');
  let browser: Browser;
  let otvorene: Otvorena[] = [];
  beforeAll(async () => {
    browser = await spustiChromium();
  });
  afterAll(async () => {
    await browser?.close();
  });
  afterEach(async () => {
    for (const o of otvorene) {
      expect(o.chyby, 'script errors of the page').toEqual([]);
      await o.zavri();
    }
    otvorene = [];
  });
  return async (odpovede: Record<string, unknown>, moznosti: Record<string, unknown> = {}): Promise<Otvorena> => {
    const o = await otvor(browser, adresa, odpovede, { ...predvolene, ...moznosti });
    otvorene.push(o);
    return o;
  };
}
