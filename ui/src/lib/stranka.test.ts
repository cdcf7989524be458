import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Stranka, tikObnovuje, TIK_MS } from './stranka.svelte';
import type { Most, Relacia, Stav } from './typy';

class Zlyhanie {
  constructor(readonly sprava: string) {}
}

type Odpoved = unknown | Zlyhanie | ((args: Record<string, unknown>) => unknown);

// A bridge that answers after a macrotask, as the real one does, and notices list calls
// that overlap.
function falosnyMost(odpovede: Record<string, Odpoved>) {
  const volania: [string, Record<string, unknown>][] = [];
  const posluchaci = new Map<string, Set<(p: unknown) => void>>();
  let bezi = 0;
  const stav = { najviacNaraz: 0 };
  const most: Most = {
    invoke(name, args = {}) {
      volania.push([name, args]);
      bezi += 1;
      stav.najviacNaraz = Math.max(stav.najviacNaraz, bezi);
      return new Promise((resolve, reject) => {
        setTimeout(() => {
          bezi -= 1;
          let o = odpovede[name];
          if (typeof o === 'function') o = (o as (a: Record<string, unknown>) => unknown)(args);
          if (o instanceof Zlyhanie) reject(o.sprava);
          else if (o === undefined) reject(`Command ${name} not found`);
          else resolve(o);
        }, 0);
      });
    },
    listen(event, handler) {
      const set = posluchaci.get(event) ?? new Set();
      posluchaci.set(event, set);
      set.add(handler);
      return () => set.delete(handler);
    },
  };
  return {
    most,
    volania,
    stav,
    mena: () => volania.map(([n]) => n),
    posli: (event: string, payload: unknown = null) => posluchaci.get(event)?.forEach((h) => h(payload)),
    pocetPosluchacov: () => [...posluchaci.values()].reduce((n, s) => n + s.size, 0),
  };
}

const STAV: Stav = {
  instancia: 'https://a.example',
  prihlaseny: true,
  email: 'jan@a.example',
  meno: 'Ján',
  nazov_instancie: 'A',
  verzia: '0.2.2',
};

const relacia = (id: number, podpora_id: string, r: Partial<Relacia> = {}): Relacia => ({
  id,
  podpora_id,
  zaciatok: '2025-03-04 13:05:09',
  koniec: null,
  ...r,
});

const usadSa = async () => {
  for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
};

describe('refreshing the lists', () => {
  const ZARIADENIA = [{ id: 3, podpora_id: '555555555' }];
  it.each([
    {
      nazov: 'signed out: no list call, both lists emptied',
      odpovede: { stav: { ...STAV, prihlaseny: false } },
      volania: ['stav'],
      chyba: '',
    },
    {
      nazov: 'ended sessions with open windows are closed, then devices load',
      odpovede: {
        relacie: [
          relacia(3, '111111111', { koniec: '2025-03-04 14:00:00', dovod: 'obsluha ukončila' }),
          relacia(2, '222222222', { koniec: '2025-03-04 14:00:00' }),
          relacia(1, '333333333'),
        ],
        otvorene_plochy: ['222222222', '333333333', '111111111'],
      },
      volania: ['stav', 'relacie', 'otvorene_plochy', 'zavri_skoncene', 'zariadenia'],
      skoncene: [
        ['222222222', 'relácia skončila'],
        ['111111111', 'obsluha ukončila'],
      ],
      chyba: '',
    },
    {
      nazov: 'a failed window list counts as none open',
      odpovede: {
        relacie: [relacia(2, '222222222', { koniec: '2025-03-04 14:00:00' })],
        otvorene_plochy: new Zlyhanie('nie'),
      },
      volania: ['stav', 'relacie', 'otvorene_plochy', 'zariadenia'],
      chyba: '',
    },
    {
      nazov: 'a failed session list shows its message and reloads the status',
      odpovede: { relacie: new Zlyhanie('Prihlásenie už neplatí — prihlás sa znova') },
      volania: ['stav', 'relacie', 'stav', 'zariadenia'],
      chyba: 'Prihlásenie už neplatí — prihlás sa znova',
    },
    {
      nazov: 'a failed close shows its message and reloads the status',
      odpovede: {
        relacie: [relacia(2, '222222222', { koniec: '2025-03-04 14:00:00' })],
        otvorene_plochy: ['222222222'],
        zavri_skoncene: new Zlyhanie('okno sa nezavrelo'),
      },
      volania: ['stav', 'relacie', 'otvorene_plochy', 'zavri_skoncene', 'stav', 'zariadenia'],
      chyba: 'okno sa nezavrelo',
    },
  ])('$nazov', async ({ odpovede, volania, skoncene, chyba }) => {
    const m = falosnyMost({ stav: STAV, relacie: [], otvorene_plochy: [], zavri_skoncene: null, zariadenia: ZARIADENIA, ...odpovede });
    const s = new Stranka(m.most);
    s.devices = [{ id: 9, podpora_id: '999999999' }];
    s.sessions = [relacia(9, '999999999')];
    await s.start();
    s.stop();
    expect(m.mena()).toEqual(volania);
    expect(m.stav.najviacNaraz).toBe(1);
    expect(s.loading).toBe(false);
    expect(s.error).toBe(chyba);
    if (skoncene) expect(m.volania.find(([n]) => n === 'zavri_skoncene')?.[1]).toEqual({ skoncene });
    if (!s.prihlaseny) expect([s.sessions, s.devices]).toEqual([[], []]);
    else expect(s.devices).toEqual(ZARIADENIA);
  });

  it('keeps the old device list when it cannot be loaded', async () => {
    const m = falosnyMost({ stav: STAV, relacie: [], otvorene_plochy: [], zariadenia: new Zlyhanie('HTTP 500') });
    const s = new Stranka(m.most);
    const stare = [{ id: 9, podpora_id: '999999999' }];
    s.devices = stare;
    await s.start();
    s.stop();
    expect(s.devices).toBe(stare);
    expect(s.error).toBe('');
  });

  it('fills an empty instance field from the status, but never overwrites it', async () => {
    for (const [pole, ocakavane] of [
      ['', 'https://a.example'],
      ['https://moja.example', 'https://moja.example'],
    ]) {
      const s = new Stranka(falosnyMost({ stav: { ...STAV, prihlaseny: false } }).most);
      s.instance = pole;
      await s.start();
      s.stop();
      expect(s.instance).toBe(ocakavane);
    }
  });

  it('runs a refresh asked for meanwhile once more afterwards, never alongside', async () => {
    let pocet = 0;
    const m = falosnyMost({ stav: STAV, relacie: () => [relacia(++pocet, '111111111')], otvorene_plochy: [], zariadenia: [] });
    const s = new Stranka(m.most);
    await s.nacitajStav();
    const prva = s.obnov();
    void s.obnov();
    void s.obnov();
    await prva;
    await usadSa();
    expect(m.mena().filter((n) => n === 'relacie')).toHaveLength(2);
    expect(m.stav.najviacNaraz).toBe(1);
    expect(s.sessions.map((r) => r.id)).toEqual([2]);
  });
});

describe('timer', () => {
  it.each([
    // tick, signed in, open windows, refreshes
    [1, true, 0, false],
    [2, true, 0, false],
    [3, true, 0, true],
    [6, true, 0, true],
    [1, true, 1, true],
    [2, true, 2, true],
    [3, false, 0, false],
    [1, false, 1, false],
  ])('tick %i, signed in %s, %i windows → %s', (tik, prihlaseny, okna, obnovi) => {
    expect(tikObnovuje(tik, prihlaseny, okna)).toBe(obnovi);
  });

  describe('on the clock', () => {
    beforeEach(() => {
      vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    });
    afterEach(() => {
      vi.useRealTimers();
    });

    it.each([
      ['no window open: every 15 s', [], 1],
      ['a window open: every 5 s', ['111111111'], 3],
    ])('%s', async (_, otvorene, refreshov) => {
      const m = falosnyMost({ stav: STAV, relacie: [], otvorene_plochy: otvorene, zariadenia: [] });
      const s = new Stranka(m.most);
      await s.start();
      const pred = m.mena().filter((n) => n === 'relacie').length;
      const zaciatok = s.now;
      for (let i = 0; i < 3; i++) {
        vi.advanceTimersByTime(TIK_MS);
        await usadSa();
      }
      expect(m.mena().filter((n) => n === 'relacie').length - pred).toBe(refreshov);
      expect(s.now - zaciatok).toBe(3 * TIK_MS);
      s.stop();
      vi.advanceTimersByTime(10 * TIK_MS);
      await usadSa();
      expect(m.mena().filter((n) => n === 'relacie').length - pred).toBe(refreshov);
      expect(m.pocetPosluchacov()).toBe(0);
    });
  });
});

describe('events', () => {
  async function spustena(odpovede: Record<string, Odpoved> = {}) {
    const m = falosnyMost({ stav: STAV, relacie: [], otvorene_plochy: [], zariadenia: [], ...odpovede });
    const s = new Stranka(m.most);
    await s.start();
    m.volania.length = 0;
    return { m, s };
  }

  it('stav reloads the status, then the lists', async () => {
    const { m, s } = await spustena();
    m.posli('stav');
    await usadSa();
    s.stop();
    expect(m.mena()).toEqual(['stav', 'relacie', 'otvorene_plochy', 'zariadenia']);
  });

  it('sign-in outcome lines; a failure also ends busy', async () => {
    const { m, s } = await spustena();
    s.error = 'stará chyba';
    m.posli('prihlasenie_hotove');
    expect([s.info, s.error]).toEqual(['Prihlásenie hotové.', '']);
    s.busy = true;
    m.posli('prihlasenie_chyba', 'Prihlásenie zlyhalo: access_denied');
    expect([s.error, s.busy]).toEqual(['Prihlásenie zlyhalo: access_denied', false]);
    s.stop();
  });

  it.each([
    [{ id: '123456789', dovod: 'obsluha ukončila' }, 'Klient ukončil reláciu (ID 123 456 789). obsluha ukončila'],
    [{ id: '123456789', dovod: 'relácia skončila' }, 'Relácia skončila (ID 123 456 789). relácia skončila'],
    [{ id: '123456789', dovod: '' }, ''],
  ])('plocha_zavreta %j sets the info line and refreshes', async (payload, info) => {
    const { m, s } = await spustena();
    s.info = 'predošlá správa';
    m.posli('plocha_zavreta', payload);
    await usadSa();
    s.stop();
    expect(s.info).toBe(info);
    expect(m.mena()).toContain('relacie');
  });
});

describe('actions', () => {
  it('connect sends the display forms, keeps the ID, empties the code and refreshes', async () => {
    const m = falosnyMost({
      stav: STAV,
      relacie: [],
      otvorene_plochy: [],
      zariadenia: [],
      pripoj: { zariadenie: 'Kiosk 3', signal: false, okno: 'plocha-123456789' },
    });
    const s = new Stranka(m.most);
    await s.start();
    m.volania.length = 0;
    s.zadajId('12-34 56 7890');
    s.zadajKod('12345');
    expect(s.mozePripojit).toBe(false);
    await s.pripoj();
    expect(m.volania).toEqual([]);
    s.zadajKod('123456');
    s.error = 'x';
    const beh = s.pripoj();
    expect([s.busy, s.mozePripojit, s.error]).toEqual([true, false, '']);
    await beh;
    s.stop();
    expect(m.volania[0]).toEqual(['pripoj', { id: '123 456 789', kod: '123 456' }]);
    expect(m.mena().slice(1)).toEqual(['relacie', 'otvorene_plochy', 'zariadenia']);
    expect([s.clientId, s.code, s.busy]).toEqual(['123 456 789', '', false]);
    expect(s.info).toMatch(/^Relácia otvorená — Kiosk 3\. .*\(Klient nie je na signáli/);
  });

  it.each([
    ['pripoj', (s: Stranka) => s.pripoj(), false],
    ['znova', (s: Stranka) => s.znova(relacia(1, '123456789')), true],
    ['ukonci', (s: Stranka) => s.ukonci(relacia(1, '123456789')), false],
    ['pripoj_trvaly', (s: Stranka) => s.pripojZariadenie({ id: 4, podpora_id: '123456789' }), true],
    ['zrus_trvaly', (s: Stranka) => s.zrusPristup({ id: 4, podpora_id: '123456789' }), false],
    ['prihlas', (s: Stranka) => s.prihlas(), false],
    ['dennik_posledne', (s: Stranka) => s.prepniDennik(), false],
  ] as const)('a rejected %s shows the message unchanged and ends busy', async (prikaz, akcia, obnovi) => {
    const m = falosnyMost({ stav: STAV, relacie: [], otvorene_plochy: [], zariadenia: [], [prikaz]: new Zlyhanie(`${prikaz}: HTTP 500`) });
    const s = new Stranka(m.most);
    await s.nacitajStav();
    s.zadajId('123456789');
    s.zadajKod('123456');
    s.info = 'stará správa';
    await akcia(s);
    expect([s.error, s.busy]).toEqual([`${prikaz}: HTTP 500`, false]);
    expect(m.mena().includes('relacie')).toBe(obnovi);
  });

  it('ignores the answer of an update check, a rejection included', async () => {
    const m = falosnyMost({ stav: STAV, relacie: [], otvorene_plochy: [], zariadenia: [],
      aktualizacia_skontroluj: new Zlyhanie('Príkaz aktualizacia_skontroluj ešte nie je hotový') });
    const s = new Stranka(m.most);
    await s.nacitajStav();
    s.error = 'stará chyba';
    await s.skontrolujAktualizacie();
    expect([s.error, s.info]).toEqual(['', '']);
    expect(m.mena()).toContain('aktualizacia_skontroluj');
  });

  it('sign-out clears only the error line, reloads the status and empties the sessions', async () => {
    let prihlaseny = true;
    const m = falosnyMost({ stav: () => ({ ...STAV, prihlaseny }), odhlas: () => ((prihlaseny = false), null) });
    const s = new Stranka(m.most);
    await s.nacitajStav();
    s.sessions = [relacia(1, '1')];
    s.error = 'chyba';
    s.info = 'info';
    await s.odhlas();
    expect([s.error, s.info, s.sessions, s.prihlaseny]).toEqual(['', 'info', [], false]);
  });

  it('journal: shown on the first press, hidden on the second without a call', async () => {
    const m = falosnyMost({ stav: STAV, dennik_posledne: '1700000000 relácia: otvorené okno' });
    const s = new Stranka(m.most);
    await s.prepniDennik();
    expect(s.journal).toBe('1700000000 relácia: otvorené okno');
    await s.prepniDennik();
    expect(s.journal).toBe('');
    expect(m.mena()).toEqual(['dennik_posledne']);
  });
});
