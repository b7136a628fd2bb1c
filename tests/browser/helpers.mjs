// What the browser tests share: rx4host started for a test and chromium opened on it (both end when
// the test ends, also on failure), selectors of the DOM contract, the diagnostics API's view of an NV,
// a proxy that delays the traffic as a slow network would, and axe's serious violations in a page. The
// benchmarks under bench/browser use it too.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir, userInfo } from 'node:os';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';
import { chromium } from 'playwright-core';
import net from 'node:net';

export const HOST = process.env.RX4HOST || new URL('../../build/host/rx4host', import.meta.url).pathname;
export const MODULE = process.env.RX4MODULE || new URL('../../build/plugin/Rx4_3d5.OCX', import.meta.url).pathname;

// Whom the run's token is for, as the host names the one who started it: the system's user name, or "owner"
// when that is no user's name. The audit log names them with each tool: "olav via api".
export const OWNER = /^[A-Za-z0-9._-]{1,64}$/.test(userInfo().username) ? userInfo().username : 'owner';

// Runs an rx4host command to its end: { status, stdout, stderr }.
export function hostCommand(args) {
  const r = spawnSync(HOST, args, { encoding: 'utf8', timeout: 30000 });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// A host with a registry and state file of its own, in which the built module is registered unless
// register is false.
// reuse: a host started before, whose files and token this one takes over.
export async function startHost(t, args = [], { register = true, reuse = null } = {}) {
  const token = reuse ? reuse.token : randomBytes(16).toString('hex');
  const dir = reuse ? reuse.dir : mkdtempSync(join(tmpdir(), 'rx4-host-'));
  const files = ['--registry', join(dir, 'registry.db'), '--state', join(dir, 'state.db')];
  if (register && !reuse) {
    const r = hostCommand(['register', MODULE, ...files.slice(0, 2)]);
    if (r.status !== 0) throw new Error('registering the module failed: ' + r.stdout + r.stderr);
  }
  const proc = spawn(HOST, ['--port', '0', '--token', token, ...files, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  t.after(() => { proc.kill('SIGTERM'); rmSync(dir, { recursive: true, force: true }); });
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('rx4host printed no address: ' + stderr)), 10000);
    proc.stdout.on('data', (d) => {
      out += d;
      const nl = out.indexOf('\n');
      if (nl >= 0) { clearTimeout(timer); resolve(out.slice(0, nl)); }
    });
    proc.on('exit', (code) => reject(new Error(`rx4host exited with ${code}: ${stderr}`)));
  });
  const base = new URL(url).origin;
  const api = async (method, path, body) => {
    const res = await fetch(base + path, {
      method,
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: res.status, json: await res.json() };
  };
  return { url, base, token, proc, api, dir, files };
}

export async function openBrowser(t) {
  const dir = mkdtempSync(join(tmpdir(), 'rx4-chromium-'));
  const context = await chromium.launchPersistentContext(dir, {
    executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS,
  });
  t.after(async () => {
    await context.close();
    rmSync(dir, { recursive: true, force: true });
  });
  const page = context.pages()[0] || await context.newPage();
  return { context, page };
}

// A host started with args and the page open on it in a 1280x800 window, the size the layout is made for.
export async function openPageAt1280(t, args) {
  const host = await startHost(t, args);
  const { page } = await openBrowser(t);
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(host.url);
  return { host, page };
}

export const NAME_FIELD = '[data-template="200"] input[data-ctl="343"]';

// The control id of template tmpl, as the DOM contract marks it.
export const at = (tmpl, id) => `[data-template="${tmpl}"] [data-ctl="${id}"]`;

// Combo box id of template tmpl: its edit field, and the items of its list.
export const comboField = (tmpl, id) => `[data-template="${tmpl}"] input[role=combobox][data-ctl="${id}"]`;
const comboItems = (tmpl, id) => `[data-template="${tmpl}"] [data-ctl="${id}"] ~ [role=listbox] [role=option]`;

// Chooses item n of combo box id as the mouse does: drops its list with its button and clicks the item.
export async function chooseItem(page, tmpl, id, n) {
  await page.click(`${comboField(tmpl, id)} + button`);
  await page.click(`${comboItems(tmpl, id)} >> nth=${n}`);
}

// The item that combo box id shows selected: its index, -1 for none.
export const chosenItem = (page, tmpl, id) =>
  page.$$eval(comboItems(tmpl, id), (items) => items.findIndex((o) => o.getAttribute('aria-selected') === 'true'));

// The texts of combo box id's items.
export const comboItemTexts = (page, tmpl, id) => page.locator(comboItems(tmpl, id)).allTextContents();

// NV index of node 1 as hex, through the diagnostics API.
export const nv = async (host, index) => (await host.api('GET', `/api/nodes/1/nv/${index}`)).json.hex;

// Opens the host page, node 1's sheet and the tab of that title.
export async function openTab(host, page, title) {
  await page.goto(host.url);
  await page.click('button.properties[data-node="1"]');
  await page.click(`[role=tab]:text-is("${title}")`);
  // The frame that selects the tab also brings its page's window.
  await page.waitForSelector(`[role=tab][aria-selected=true]:text-is("${title}")`);
}

// A TCP proxy that holds every chunk for a while in each direction, as a slow network would. The page
// is opened through it (page.goto(proxy.url)); until a connection becomes a WebSocket, the proxy names
// the real server in the Host and Origin headers, since the server answers only for its own address.
// Used by the view tests and the typing benchmark.
export async function startDelayProxy(hostUrl, delayMs) {
  const target = new URL(hostUrl);
  const sockets = new Set();
  // Bytes that crossed towards the server and towards the page, and towards the page on WebSockets.
  const counted = { up: 0, down: 0, socketDown: 0 };
  const server = net.createServer((client) => {
    const upstream = net.connect(Number(target.port), target.hostname);
    sockets.add(client).add(upstream);
    const later = (fn) => (delayMs > 0 ? setTimeout(fn, delayMs) : setImmediate(fn));
    let upgraded = false;
    client.on('data', (chunk) => {
      if (!upgraded) {
        chunk = Buffer.from(chunk.toString('latin1')
          .replace(/^Host: .*$/gim, `Host: ${target.host}`)
          .replace(/^Origin: .*$/gim, `Origin: ${target.origin}`), 'latin1');
      }
      counted.up += chunk.length;
      later(() => upstream.write(chunk));
    });
    upstream.on('data', (chunk) => {
      counted.down += chunk.length;
      if (upgraded) counted.socketDown += chunk.length;
      if (!upgraded && chunk.includes('101 Switching Protocols')) upgraded = true;
      later(() => client.write(chunk));
    });
    const end = () => later(() => { client.destroy(); upstream.destroy(); });
    client.on('close', end).on('error', end);
    upstream.on('close', end).on('error', end);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = server.address().port;
  const url = new URL(hostUrl);
  url.port = String(port);
  return {
    url: url.href,
    bytes: counted,
    close: () => { for (const s of sockets) s.destroy(); server.close(); },
  };
}

// The text the host's window model holds for the control at selector, read from a snapshot of a
// connection of its own once the page has no unacknowledged input.
export const modelText = async (page, selector) => (await modelWindow(page, selector)).text;

// The host window model's record of the control at selector (its text, sel, …), likewise.
export async function modelWindow(page, selector) {
  await page.waitForFunction(() => window.rx4View.pending() === 0);
  return page.evaluate(async (sel) => {
    const hwnd = Number(document.querySelector(sel).closest('[data-hwnd]').dataset.hwnd);
    const ws = new WebSocket(`ws://${location.host}/ws`, ['rx4', 'token.' + sessionStorage.getItem('rx4-token')]);
    const snap = await new Promise((resolve, reject) => {
      ws.addEventListener('message', (e) => resolve(JSON.parse(e.data)), { once: true });
      ws.addEventListener('error', reject);
    });
    ws.close();
    return snap.windows.find((w) => w.hwnd === hwnd);
  }, selector);
}

// Two ways of typing into a time field, each from a known start: replacing its text, and editing it in
// the middle ("17:00" to "16:05"). Shared by the view tests and the typing benchmark.
export function typingEdits(field) {
  return [
    { what: 'replace', start: '8:00', want: '12:45', keys: async (page, delay) => {
      await page.click(field);
      await page.keyboard.press('Control+A');
      await page.keyboard.type('12:45', { delay });
    } },
    { what: 'middle', start: '17:00', want: '16:05', keys: async (page, delay) => {
      await page.click(field);
      await page.keyboard.press('Home');
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('Shift+ArrowRight');
      await page.keyboard.type('6', { delay });
      await page.keyboard.press('End');
      await page.keyboard.press('Backspace');
      await page.keyboard.type('5', { delay });
    } },
  ];
}

// The critical and serious violations axe finds in the page as it is, as readable lines. axe is evaluated
// in the page: the page's Content-Security-Policy rightly refuses an inline script tag.
let axe = null;
export async function violations(page) {
  axe ??= readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axe);
  const result = await page.evaluate(() => window.axe.run(document));
  return result.violations
    .filter((v) => v.impact === 'critical' || v.impact === 'serious')
    .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}
