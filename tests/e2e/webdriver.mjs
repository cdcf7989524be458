// A minimal W3C WebDriver client over fetch: enough to drive the app's windows.
const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(`${method} ${path} -> ${status}: ${value && (value.error + ': ' + value.message)}`);
    this.value = value;
  }
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  static async create(base, capabilities) {
    const res = await call(base, 'POST', '/session', { capabilities });
    return new Session(base, res.sessionId);
  }

  async cmd(method, path, body) {
    return call(this.base, method, `/session/${this.id}${path}`, body);
  }

  delete() { return call(this.base, 'DELETE', `/session/${this.id}`); }

  // Runs `fn` (a function source or body) in the current window and returns its result.
  execute(script, ...args) { return this.cmd('POST', '/execute/sync', { script, args }); }
  executeAsync(script, ...args) { return this.cmd('POST', '/execute/async', { script, args }); }

  async windowHandles() { return this.cmd('GET', '/window/handles'); }
  async currentWindow() { return this.cmd('GET', '/window'); }
  async switchTo(handle) { return this.cmd('POST', '/window', { handle }); }
  async title() { return this.cmd('GET', '/title'); }
  async url() { return this.cmd('GET', '/url'); }
  async closeWindow() { return this.cmd('DELETE', '/window'); }
  async find(css) {
    const el = await this.cmd('POST', '/element', { using: 'css selector', value: css });
    return el[ELEMENT_KEY];
  }
  async click(el) { return this.cmd('POST', `/element/${el}/click`, {}); }
  async type(el, text) { return this.cmd('POST', `/element/${el}/value`, { text }); }
  async text(el) { return this.cmd('GET', `/element/${el}/text`); }
  async setTimeouts(t) { return this.cmd('POST', '/timeouts', t); }
}

async function call(base, method, path, body) {
  const res = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await res.json().catch(() => ({}));
  if (!res.ok) throw new WebDriverError(method, path, res.status, json.value);
  return json.value;
}

export { ELEMENT_KEY };
