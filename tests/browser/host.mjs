// Starts rx4host for a test and opens chromium on it; both end when the test ends, also on failure.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';
import { chromium } from 'playwright-core';

export const HOST = process.env.RX4HOST || new URL('../../build/host/rx4host', import.meta.url).pathname;

const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

export async function startHost(t, args = []) {
  const token = randomBytes(16).toString('hex');
  const proc = spawn(HOST, ['--port', '0', '--token', token, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  t.after(() => proc.kill('SIGTERM'));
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
  return { url, base, token, proc, api };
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
