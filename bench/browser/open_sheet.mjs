// Browser timing: from a click on "Properties" to the node name shown, measured inside the page, in
// Debian's chromium against a freshly started rx4host. Prints the median, minimum and maximum.
// Usage: node bench/browser/open_sheet.mjs [runs]   (RX4HOST names the host binary)
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(new URL('../../tests/browser/package.json', import.meta.url));
const { chromium } = require('playwright-core');
const HOST = process.env.RX4HOST || new URL('../../build/host/rx4host', import.meta.url).pathname;
const runs = Number(process.argv[2] || 30);

const host = spawn(HOST, ['--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
const url = await new Promise((resolve) => {
  let out = '';
  host.stdout.on('data', (d) => { out += d; if (out.includes('\n')) resolve(out.split('\n')[0]); });
});
const dir = mkdtempSync(join(tmpdir(), 'rx4-bench-'));
const context = await chromium.launchPersistentContext(dir, {
  executablePath: '/usr/bin/chromium', headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  const page = context.pages()[0] || await context.newPage();
  await page.goto(url);
  await page.waitForSelector('button.properties:not([disabled])');
  const times = [];
  for (let i = 0; i < runs; i++) {
    await page.waitForSelector('button.properties:not([disabled])');
    times.push(await page.evaluate(() => new Promise((resolve) => {
      const sel = '[data-template="200"] input[data-ctl="343"]';
      const t0 = performance.now();
      document.querySelector('button.properties').click();
      const check = () => {
        const el = document.querySelector(sel);
        if (el && el.value === 'RX4 Room 101') resolve(performance.now() - t0);
        else setTimeout(check, 0);
      };
      check();
    })));
    await page.click('[data-template="sheet"] > button[data-ctl="1"]');
    await page.waitForSelector('[data-template="sheet"]', { state: 'detached' });
  }
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  console.log(`click "Properties" to node name shown, ${runs} runs: median ${median.toFixed(1)} ms, ` +
    `min ${times[0].toFixed(1)} ms, max ${times[times.length - 1].toFixed(1)} ms`);
} finally {
  await context.close();
  rmSync(dir, { recursive: true, force: true });
  host.kill('SIGTERM');
}
