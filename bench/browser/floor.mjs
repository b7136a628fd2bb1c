// Commissioning a floor in a few steps, as a person does it in the page: in Debian's chromium against a
// freshly started rx4host of 50 RX4_2c rooms over a 30 ms channel (--latency 30),
//   1. choose every node;
//   2. apply one backup's calendars to all of them (the backup loaded from a file);
//   3. paste a table of 50 alarm setpoints, a room's own each, and apply it;
//   4. sync the chosen nodes' clocks;
//   5. open the report.
// Every click, key combination, paste and file choice counts as one page action; the page's own loading
// counts none. It prints each step with its actions and time, the count and the wall time, then reads
// every node back through the API: its calendars as the backup's, its alarm setpoint its own.
// A step whose control the page does not have says "skipped: no control" and counts nothing.
// Usage: node bench/browser/floor.mjs [rooms]   (default 50)
//   RX4HOST, RX4MODULE: the build to measure.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHost, launchBrowser } from './lib.mjs';

const PROGRAM_ID = '94 52 58 34 5F 32 63 2E';
const LATENCY_MS = 30;
// A job over the whole floor at 30 ms takes some seconds; a step that takes longer than this has failed.
const STEP_TIMEOUT = 120000;
// The controls of the steps that other parts of the page bring: the first that the page has is used.
const SYNC = '#do-sync, button:text-is("Sync the chosen nodes")';
const REPORT = '#open-report, #do-report, a:text-is("Report"), button:text-is("Report")';

const rooms = Number(process.argv[2] || 50);
const nodeName = (i) => `Room ${String(i).padStart(2, '0')}`;
// A room's own alarm setpoint, °C: 17.0 to 21.9 in steps of 0.1.
const setpoint = (i) => (17 + ((i - 1) % 50) * 0.1).toFixed(1);
// The two bytes the tab writes for a value: hundredths, cut toward zero, as a 16-bit word.
const hundredths = (text) => (Math.trunc(Number(text) * 100) & 0xffff).toString(16).toUpperCase().padStart(4, '0');

async function api(url, method, path, body) {
  const u = new URL(url);
  const res = await fetch(u.origin + path, {
    method,
    headers: { Authorization: `Bearer ${u.searchParams.get('token')}`, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${await res.text()}`);
  return res.json();
}

// The page actions, counted as they are done.
function actions(page) {
  let count = 0;
  return {
    get count() {
      return count;
    },
    async click(sel) {
      await page.click(sel);
      count++;
    },
    async check(sel) {
      await page.check(sel);
      count++;
    },
    async file(sel, path) {
      await page.setInputFiles(sel, path);
      count++;
    },
    // The table copied from a spreadsheet (outside the page), then pasted with Ctrl+V in the field.
    async paste(text) {
      await page.evaluate((t) => navigator.clipboard.writeText(t), text);
      await page.keyboard.press('Control+V');
      count++;
    },
  };
}

// Waits for the newest job's panel to end, and answers its summary.
async function jobEnds(page, before) {
  await page.waitForFunction(
    (n) => {
      const jobs = document.querySelectorAll('#jobs .job');
      if (jobs.length <= n) return false;
      const s = jobs[0].querySelector('.job-status').textContent;
      return s !== '' && !s.startsWith('Applying');
    },
    before,
    { timeout: STEP_TIMEOUT },
  );
  return page.locator('#jobs .job .job-status').first().textContent();
}

const jobCount = (page) => page.locator('#jobs .job').count();

// An apply shows first what it would change; the user confirms it.
async function confirm(page, act) {
  await page.waitForSelector('#backups-confirm[open]', { timeout: STEP_TIMEOUT });
  await act.click('#backups-go');
}

const dir = mkdtempSync(join(tmpdir(), 'rx4-bench-floor-'));
const siteFile = join(dir, 'site.json');
const nodes = Array.from({ length: rooms }, (_, i) => ({ name: nodeName(i + 1), programId: PROGRAM_ID }));
writeFileSync(siteFile, JSON.stringify({ nodes }));
const host = await startHost({ args: ['--site', siteFile, '--latency', String(LATENCY_MS)] });
const browser = await launchBrowser();
const { page } = browser;
page.setDefaultTimeout(STEP_TIMEOUT);
let failed = false;
try {
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(host.url).origin });
  // The backup whose calendars the floor takes: room 1's, every period an hour later, kept as a file.
  const backup = await api(host.url, 'GET', '/api/nodes/1/config');
  for (const nv of backup.nvs.filter((v) => v.index === 15 || v.index === 17)) {
    const bytes = nv.hex.match(/../g).map((b) => parseInt(b, 16));
    nv.hex = bytes
      .map((b, i) => (i > 0 && b <= 92 ? b + 4 : b).toString(16).toUpperCase().padStart(2, '0'))
      .join('');
  }
  const calendars = Object.fromEntries(backup.nvs.filter((v) => v.index === 15 || v.index === 17).map((v) => [v.index, v.hex]));
  const backupFile = join(dir, 'floor.rx4config.json');
  writeFileSync(backupFile, JSON.stringify(backup));
  const table = ['node,alarm setpoint', ...nodes.map((n, i) => `${n.name},${setpoint(i + 1)}`)].join('\n');

  const t0 = Date.now();
  await page.goto(host.url);
  await page.waitForSelector('#nodes button.properties:not([disabled])');
  const tShown = Date.now();
  const act = actions(page);
  const steps = [];
  const step = async (name, fn) => {
    const a = act.count;
    const t = Date.now();
    const note = await fn();
    steps.push({ name, actions: act.count - a, ms: Date.now() - t, note });
  };

  await step('choose every node', async () => {
    await act.check('#choose-shown');
    await page.waitForFunction((n) => document.querySelector('#chosen-count').textContent === `${n} nodes chosen`, rooms);
  });
  await step("apply the backup's calendars", async () => {
    await act.file('#backup-file', backupFile);
    await act.check('#apply-groups input[value="calendars"]');
    const before = await jobCount(page);
    await act.click('#do-apply');
    await confirm(page, act);
    return jobEnds(page, before);
  });
  await step('paste the setpoints and apply them', async () => {
    await act.click('#table-text');
    await act.paste(table);
    const before = await jobCount(page);
    await act.click('#do-table');
    await confirm(page, act);
    return jobEnds(page, before);
  });
  await step("sync the chosen nodes' clocks", async () => {
    if ((await page.locator(SYNC).count()) === 0) return 'skipped: no control';
    await act.click(SYNC);
    // The sync answers once every clock is set; the tools' status line then says how many were.
    await page.waitForFunction(
      () => {
        const s = document.querySelector('#tool-status').textContent;
        return s !== '' && !s.startsWith('Setting the clocks');
      },
      null,
      { timeout: STEP_TIMEOUT },
    );
    return page.locator('#tool-status').textContent();
  });
  await step('open the report', async () => {
    if ((await page.locator(REPORT).count()) === 0) return 'skipped: no control';
    // The report opens in the page's own tab, and is there once it has read the nodes.
    await act.click(REPORT);
    await page.waitForURL(/report\.html/, { timeout: STEP_TIMEOUT });
    await page.waitForFunction(() => document.querySelector('#report')?.getAttribute('aria-busy') === 'false', null, {
      timeout: STEP_TIMEOUT,
    });
    return page.locator('#report-status').textContent();
  });
  const tDone = Date.now();

  for (const s of steps)
    console.log(`${s.name}: ${s.actions} actions, ${(s.ms / 1000).toFixed(1)} s${s.note ? ` (${s.note})` : ''}`);
  console.log(
    `${rooms} rooms at ${LATENCY_MS} ms: ${act.count} page actions, ${((tDone - tShown) / 1000).toFixed(1)} s ` +
      `from the page shown (${((tDone - t0) / 1000).toFixed(1)} s with its loading)`,
  );

  // Every node as the API reads it back.
  const wrong = [];
  for (let i = 1; i <= rooms; i++) {
    for (const [index, hex] of Object.entries(calendars)) {
      const got = (await api(host.url, 'GET', `/api/nodes/${i}/nv/${index}`)).hex;
      if (got !== hex) wrong.push(`${nodeName(i)} NV ${index}: ${got}, not ${hex}`);
    }
    const want = hundredths(setpoint(i));
    const got = (await api(host.url, 'GET', `/api/nodes/${i}/nv/35`)).hex;
    if (got !== want) wrong.push(`${nodeName(i)} alarm setpoint: ${got}, not ${want}`);
  }
  if (wrong.length) {
    failed = true;
    console.log(`read back: ${wrong.length} wrong:\n  ${wrong.join('\n  ')}`);
  } else {
    console.log(`read back: all ${rooms} rooms hold the backup's calendars and their own alarm setpoint`);
  }
} finally {
  await browser.close();
  host.stop();
  rmSync(dir, { recursive: true, force: true });
}
if (failed) process.exitCode = 1;
