// The node list's cost against the size of the site: for sites of 100, 1,000 and 10,000 RX4_2c nodes
// side by side, in Debian's chromium against a freshly started rx4host (--site), a table of
//   - sheet open: a click on "Properties" until the node name shows (as open_sheet.mjs);
//   - Write to read-back: "Temperature"'s Write until the value read back shows (as tab_writes.mjs);
//   - input round trip: a key typed into a calendar field until the host acknowledges it (as typing.mjs);
//   - page shown: from navigation until the rows in view are drawn (the median, and the slowest load,
//     which is mostly the first into the fresh browser);
//   - filtered: a node's name typed into the filter until the list shows that node alone;
//   - idle CPU: the page's main thread over some seconds with the clocks ticking (DevTools Performance
//     metrics, TaskDuration), as % of a core;
//   - apply to 50: a backup applied to 50 nodes over a 30 ms channel (--latency 30): the job's time and
//     the page's longest task and longest gap between animation frames meanwhile.
// Usage: node bench/browser/site_scale.mjs [runs] [sizes...]   (default 10 runs; 100 1000 10000)
//   RX4HOST, RX4MODULE: the build to measure; BASE_HOST, BASE_MODULE: another build to measure first,
//   side by side (for example the one before a change).
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHost, launchBrowser } from './lib.mjs';
import { watchWire } from './wire.mjs';

const PROGRAM_ID = '94 52 58 34 5F 32 63 2E';
const NAME_FIELD = '[data-template="200"] input[data-ctl="343"]';
const CAL_FIELD = '[data-template="201"] [data-ctl="325"]';
const TEMP_FIELD = '[data-template="204"] [data-ctl="208"]';
const TEMP_WRITE = '[data-template="204"] button[data-ctl="207"]';
const IDLE_SECONDS = 5;
// A build that cannot take a step within this long (an older page on a large site, say) is shown
// without the rest of that part's figures.
const STEP_TIMEOUT = 120000;

const runs = Number(process.argv[2] || 10);
const sizes = process.argv.length > 3 ? process.argv.slice(3).map(Number) : [100, 1000, 10000];
const nodeName = (i) => `Room ${String(i).padStart(5, '0')}`;

function siteFile(n) {
  const dir = mkdtempSync(join(tmpdir(), 'rx4-bench-site-'));
  const file = join(dir, 'site.json');
  const nodes = Array.from({ length: n }, (_, i) => ({ name: nodeName(i + 1), programId: PROGRAM_ID }));
  writeFileSync(file, JSON.stringify({ nodes }));
  return { file, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
};

// Inside the page: runs act, then resolves with the milliseconds until done() holds after a frame has
// been drawn, so that what the change costs to lay out and paint is counted.
function timeInPage(page, act, done, arg) {
  return page.evaluate(
    ([actSrc, doneSrc, a]) =>
      new Promise((resolve) => {
        const run = new Function('arg', `return (${actSrc})(arg);`);
        const isDone = new Function('arg', `return (${doneSrc})(arg);`);
        const t0 = performance.now();
        run(a);
        const check = () =>
          isDone(a)
            ? requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0))
            : setTimeout(check, 0);
        check();
      }),
    [act.toString(), done.toString(), arg],
  );
}

// The rows drawn, those the filter hides left out.
const rowsShown = () =>
  [...document.querySelectorAll('#nodes tbody tr[data-node]')]
    .filter((tr) => !tr.hidden)
    .map((tr) => tr.dataset.node);

async function pageShown(page, url) {
  const t0 = Date.now();
  await page.goto(url);
  await page.waitForSelector('#nodes button.properties:not([disabled])');
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
  return Date.now() - t0;
}

async function filtered(page, id) {
  const ms = await timeInPage(
    page,
    (name) => {
      const f = document.querySelector('#node-filter');
      f.value = name;
      f.dispatchEvent(new Event('input'));
    },
    (want) => {
      const shown = [...document.querySelectorAll('#nodes tbody tr[data-node]')].filter((tr) => !tr.hidden);
      return shown.length === 1 && shown[0].querySelector('td.name').textContent === want;
    },
    nodeName(id),
  );
  await page.fill('#node-filter', '');
  await page.waitForFunction((f) => new Function(`return (${f})()`)().length > 1, rowsShown.toString());
  return ms;
}

async function closeSheet(page) {
  await page.click('[data-template="sheet"] > button[data-ctl="1"]');
  await page.waitForSelector('[data-template="sheet"]', { state: 'detached' });
}

// Milliseconds from each text input sent to the first frame that acknowledges it.
function keyLatencies(page) {
  return page.evaluate(() => {
    const out = [];
    const received = window.__wire.received.map((r) => ({ t: r.t, m: JSON.parse(r.text) }));
    for (const s of window.__wire.sent) {
      const m = JSON.parse(s.text);
      if (m.type !== 'text' || m.seq === undefined) continue;
      const hit = received.find(
        (r) => r.t >= s.t && Array.isArray(r.m) && r.m.some((e) => e.hwnd === m.hwnd && e.ack >= m.seq),
      );
      if (hit) out.push(hit.t - s.t);
    }
    return out;
  });
}

async function idleCpu(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const task = async () =>
    (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
  await page.waitForTimeout(1000);
  const t0 = Date.now();
  const d0 = await task();
  await page.waitForTimeout(IDLE_SECONDS * 1000);
  const d1 = await task();
  const wall = (Date.now() - t0) / 1000;
  await cdp.detach();
  return (100 * (d1 - d0)) / wall;
}

async function api(url, method, path, body) {
  const base = new URL(url).origin;
  const token = new URL(url).searchParams.get('token');
  const res = await fetch(base + path, {
    method,
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return res.json();
}

// The sheet, a Write and typing, on a host without latency.
async function interactive(build, n, figures) {
  const site = siteFile(n);
  const host = await startHost({ ...build, args: ['--site', site.file] });
  const browser = await launchBrowser(watchWire);
  const { page } = browser;
  page.setDefaultTimeout(STEP_TIMEOUT);
  try {
    const shown = [];
    for (let i = 0; i < Math.min(runs, 5); i++) shown.push(await pageShown(page, host.url));
    figures.shown = median(shown);
    figures.shownMax = Math.max(...shown);
    figures.rows = await page.evaluate(() => document.querySelectorAll('#nodes tbody tr').length);
    figures.domNodes = await page.evaluate(
      () => document.querySelector('#nodes').getElementsByTagName('*').length,
    );

    const filter = [];
    for (let i = 0; i < runs; i++) filter.push(await filtered(page, 1 + Math.floor(((i + 0.5) * n) / runs)));
    figures.filtered = median(filter);

    figures.idle = await idleCpu(page);

    const open = [];
    for (let i = 0; i < runs; i++) {
      await page.waitForSelector('button.properties[data-node="1"]:not([disabled])');
      open.push(
        await timeInPage(
          page,
          () => document.querySelector('button.properties[data-node="1"]').click(),
          ([sel, want]) => document.querySelector(sel)?.value === want,
          [NAME_FIELD, nodeName(1)],
        ),
      );
      await closeSheet(page);
    }
    figures.open = median(open);

    await page.click('button.properties[data-node="1"]');
    await page.click('[role=tab]:text-is("Temperature")');
    await page.waitForSelector(TEMP_FIELD);
    const writes = [];
    for (let i = 0; i < runs; i++) {
      await page.fill(TEMP_FIELD, `${10 + (i % 2)}`);
      writes.push(
        await timeInPage(
          page,
          ([write]) => document.querySelector(write).click(),
          ([, field, want]) => document.querySelector(field).value === want,
          [TEMP_WRITE, TEMP_FIELD, `${10 + (i % 2)}.0`],
        ),
      );
    }
    figures.write = median(writes);

    await page.click('[role=tab]:text-is("Calender 1")');
    await page.waitForFunction((sel) => document.querySelector(sel)?.value === '8:00', CAL_FIELD);
    const keys = [];
    for (let i = 0; i < runs; i++) {
      await page.fill(CAL_FIELD, '');
      await page.waitForFunction(() => window.rx4View.pending() === 0);
      await page.evaluate(() => {
        window.__wire.sent.length = 0;
        window.__wire.received.length = 0;
      });
      await page.type(CAL_FIELD, '7:30', { delay: 30 });
      await page.waitForFunction(() => window.rx4View.pending() === 0);
      keys.push(...(await keyLatencies(page)));
    }
    figures.key = median(keys);
    await closeSheet(page);
  } finally {
    await browser.close();
    host.stop();
    site.remove();
  }
}

// An apply to 50 nodes over a slow channel, and how the page bears it.
async function apply(build, n, figures) {
  const site = siteFile(n);
  const host = await startHost({ ...build, args: ['--site', site.file, '--latency', '30'] });
  const browser = await launchBrowser();
  const { page } = browser;
  page.setDefaultTimeout(STEP_TIMEOUT);
  try {
    await page.goto(host.url);
    await page.waitForSelector('#nodes button.properties:not([disabled])');
    const backup = await api(host.url, 'GET', '/api/nodes/1/config');
    backup.nvs.find((nv) => nv.index === 35).hex = '0960';
    await page.evaluate(() => {
      const w = (window.__watch = { longest: 0, gap: 0, last: performance.now(), on: true });
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) w.longest = Math.max(w.longest, e.duration);
      }).observe({ type: 'longtask' });
      const frame = (t) => {
        w.gap = Math.max(w.gap, t - w.last);
        w.last = t;
        if (w.on) requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    });
    const nodes = Array.from({ length: Math.min(50, n - 1) }, (_, i) => i + 2);
    const t0 = Date.now();
    const { job } = await api(host.url, 'POST', '/api/apply', { backup, nodes, parallel: 8 });
    for (;;) {
      const state = await api(host.url, 'GET', `/api/jobs/${job}`);
      if (state.finished) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    figures.applyMs = Date.now() - t0;
    // The page's last frames of the job's news.
    await page.waitForTimeout(500);
    const w = await page.evaluate(() => {
      window.__watch.on = false;
      return window.__watch;
    });
    figures.longTask = w.longest;
    figures.frameGap = w.gap;
  } finally {
    await browser.close();
    host.stop();
    site.remove();
  }
}

const ROWS = [
  ['sheet open (ms)', 'open'],
  ['Temperature Write to read-back (ms)', 'write'],
  ['input round trip (ms)', 'key'],
  ['page shown (ms)', 'shown'],
  ['  slowest load (ms)', 'shownMax'],
  ['filtered (ms)', 'filtered'],
  ['idle page main thread (% of a core)', 'idle'],
  ['apply to 50 at 30 ms: job (ms)', 'applyMs'],
  ['  page longest task (ms)', 'longTask'],
  ['  page longest frame gap (ms)', 'frameGap'],
  ['rows drawn', 'rows'],
  ['DOM nodes in the list', 'domNodes'],
];

const builds = [];
if (process.env.BASE_HOST)
  builds.push(['base', { host: process.env.BASE_HOST, module: process.env.BASE_MODULE }]);
builds.push(['this build', {}]);
const columns = [];
for (const [label, build] of builds) {
  for (const n of sizes) {
    const figures = {};
    for (const part of [interactive, apply]) {
      try {
        await part(build, n, figures);
      } catch (e) {
        console.error(`${label} with ${n} nodes: ${part.name} stopped: ${e.message.split('\n')[0]}`);
      }
    }
    columns.push({ head: `${label}, ${n.toLocaleString('en')}`, figures });
    console.error(`measured ${label} with ${n} nodes`);
  }
}

const cell = (v) =>
  v === undefined || Number.isNaN(v) ? '-' : Number.isInteger(v) ? String(v) : v.toFixed(1);
const width = Math.max(...ROWS.map(([t]) => t.length));
const colWidth = Math.max(12, ...columns.map((c) => c.head.length));
console.log(`${runs} runs each, medians; ${IDLE_SECONDS} s idle\n`);
console.log(['figure'.padEnd(width), ...columns.map((c) => c.head.padStart(colWidth))].join(' | '));
console.log(['-'.repeat(width), ...columns.map(() => '-'.repeat(colWidth))].join('-|-'));
for (const [title, key] of ROWS)
  console.log(
    [title.padEnd(width), ...columns.map((c) => cell(c.figures[key]).padStart(colWidth))].join(' | '),
  );
