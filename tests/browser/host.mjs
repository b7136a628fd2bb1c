// Starts rx4host for a test and opens chromium on it; both end when the test ends, also on failure.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';
import { chromium } from 'playwright-core';

export const HOST = process.env.RX4HOST || new URL('../../build/host/rx4host', import.meta.url).pathname;
export const MODULE = process.env.RX4MODULE || new URL('../../build/plugin/Rx4_3d5.OCX', import.meta.url).pathname;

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

export const NAME_FIELD = '[data-template="200"] input[data-ctl="343"]';
