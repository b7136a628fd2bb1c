// Shared by the browser benchmarks: a freshly started rx4host, Debian's chromium on it, and timing
// measured inside the page.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(new URL('../../tests/browser/package.json', import.meta.url));
const { chromium } = require('playwright-core');
const HOST = process.env.RX4HOST || new URL('../../build/host/rx4host', import.meta.url).pathname;
const MODULE = process.env.RX4MODULE || new URL('../../build/plugin/Rx4_3d5.OCX', import.meta.url).pathname;

// An rx4host started with a registry and state of its own, in which its module is registered:
// { url, stop }. host and module default to RX4HOST and RX4MODULE, else this tree's build.
export async function startHost({ host = HOST, module = MODULE, args = [] } = {}) {
  const files = mkdtempSync(join(tmpdir(), 'rx4-bench-host-'));
  const store = ['--registry', join(files, 'registry.db'), '--state', join(files, 'state.db')];
  spawnSync(host, ['register', module, ...store.slice(0, 2)], { stdio: 'ignore' });
  const proc = spawn(host, ['--port', '0', ...store, ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((resolve) => {
    let out = '';
    proc.stdout.on('data', (d) => { out += d; if (out.includes('\n')) resolve(out.split('\n')[0]); });
  });
  return {
    url,
    pid: proc.pid,
    stop: () => { proc.kill('SIGTERM'); rmSync(files, { recursive: true, force: true }); },
  };
}

// Debian's chromium with a fresh profile: { page, close }. init, if given, runs in every page first.
export async function launchBrowser(init) {
  const dir = mkdtempSync(join(tmpdir(), 'rx4-bench-'));
  const context = await chromium.launchPersistentContext(dir, {
    executablePath: '/usr/bin/chromium', headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  if (init) await context.addInitScript(init);
  const page = context.pages()[0] || await context.newPage();
  return {
    page,
    close: async () => { await context.close(); rmSync(dir, { recursive: true, force: true }); },
  };
}

// Runs fn(page, url) with the host page loaded, the module registered in a registry of the run's own;
// host and browser end afterwards.
export async function withHostPage(fn, hostArgs = []) {
  const host = await startHost({ args: hostArgs });
  const browser = await launchBrowser();
  try {
    await browser.page.goto(host.url);
    await browser.page.waitForSelector('button.properties:not([disabled])');
    await fn(browser.page, host.url);
  } finally {
    await browser.close();
    host.stop();
  }
}

// Inside the page: clicks the element and resolves with the milliseconds until done() holds.
export function timeClick(page, clickSelector, done, arg) {
  return page.evaluate(([sel, doneSrc, a]) => new Promise((resolve) => {
    const isDone = new Function('arg', `return (${doneSrc})(arg);`);
    const t0 = performance.now();
    document.querySelector(sel).click();
    const check = () => (isDone(a) ? resolve(performance.now() - t0) : setTimeout(check, 0));
    check();
  }), [clickSelector, done.toString(), arg]);
}

export function report(label, times) {
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  console.log(`${label}, ${times.length} runs: median ${median.toFixed(1)} ms, ` +
    `min ${times[0].toFixed(1)} ms, max ${times[times.length - 1].toFixed(1)} ms`);
}
