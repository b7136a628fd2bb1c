// Reading a full call log (100,000 calls) while the user works: how long a click on "Write" of
// "Temperature" takes (until the value read back shows) while a script reads the whole log again and
// again, next to the same click on an idle host; how long one read of the whole log takes; and the
// host's memory (RSS) before and after reading it.
// Usage: node bench/browser/log_read.mjs [runs] [other build folder...]
// Each other build folder (one with host/rx4host and plugin/Rx4_3d5.OCX, e.g. one built from an older
// commit) is measured first, then this one, in the same run.
import { spawnSync } from 'node:child_process';
import { readFileSync, readdirSync, readlinkSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { withHostPage, timeClick, report } from './lib.mjs';

const LOG_LIMIT = 100000;
const runs = Number(process.argv[2] || 15);

if (process.argv[3] !== '--one') {
  for (const build of process.argv.slice(3)) {
    console.log(`== ${build}`);
    spawnSync(process.execPath, [fileURLToPath(import.meta.url), String(runs), '--one'], {
      stdio: 'inherit',
      env: { ...process.env, RX4HOST: `${build}/host/rx4host`, RX4MODULE: `${build}/plugin/Rx4_3d5.OCX` },
    });
  }
  console.log(`== ${process.env.RX4HOST || 'this build'}`);
}

// The rx4host that lib.mjs started for this process.
function hostPid() {
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === process.pid && readlinkSync(`/proc/${pid}/exe`).endsWith('rx4host')) return pid;
    } catch { /* gone meanwhile */ }
  }
  throw new Error('no rx4host child found');
}

function rssMb(pid) {
  const kb = Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
  return kb / 1024;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

await withHostPage(async (page, url) => {
  const base = new URL(url).origin;
  const token = new URL(url).searchParams.get('token');
  const api = (method, path) => fetch(base + path, { method, headers: { Authorization: `Bearer ${token}` } });
  // The whole log, page by page where the host pages it: { calls, requests }; calls are counted when
  // count is true (parsing takes the script's time from the browser's).
  const readLog = async (count) => {
    let calls = 0, requests = 0, path = '/api/nodes/1/log';
    for (;;) {
      const res = await api('GET', path);
      if (count) {
        calls += (await res.json()).length;
      } else {
        await res.arrayBuffer();
      }
      ++requests;
      const next = res.headers.get('x-next-after');
      if (next === null) return { calls, requests };
      path = `/api/nodes/1/log?after=${next}`;
    }
  };
  const pid = hostPid();

  // Fill the log with "Read" clicks on "Temperature", each a handful of calls.
  await page.click('button.properties');
  await page.click('[role=tab]:text-is("Temperature")');
  const read = '[data-template="204"] button[data-ctl="206"]';
  await page.waitForSelector(read);
  const clicks = (n) => page.evaluate(([sel, count]) => {
    for (let i = 0; i < count; i++) document.querySelector(sel).click();
  }, [read, n]);
  await api('DELETE', '/api/nodes/1/log');
  await clicks(200);
  await (await api('GET', '/api/nodes')).json();  // behind the clicks on the UI thread
  const perClick = (await (await api('DELETE', '/api/nodes/1/log')).json()).cleared / 200;
  for (let left = Math.ceil((LOG_LIMIT * 1.05) / perClick); left > 0; left -= 200) {
    await clicks(Math.min(200, left));
    await (await api('GET', '/api/nodes')).json();
  }
  await sleep(1000);
  const rssBefore = rssMb(pid);

  const field = '[data-template="204"] [data-ctl="208"]';
  const write = '[data-template="204"] button[data-ctl="207"]';
  const timeWrite = async (i) => {
    await page.fill(field, `${10 + (i % 2)}`);
    return timeClick(page, write, ([sel, want]) => document.querySelector(sel).value === want,
      [field, `${10 + (i % 2)}.0`]);
  };
  const idle = [];
  for (let i = 0; i < runs; i++) idle.push(await timeWrite(i));

  let reading = true, fullReads = 0;
  const reader = (async () => {
    while (reading) {
      await readLog(false);
      ++fullReads;
    }
  })();
  const busy = [];
  for (let i = 0; i < runs; i++) {
    await sleep(37 + (i * 53) % 200);  // at different points of a read
    busy.push(await timeWrite(i + 1));
  }
  reading = false;
  await reader;

  const t0 = performance.now();
  const full = await readLog(true);
  const readMs = performance.now() - t0;
  await sleep(1000);
  const rssAfter = rssMb(pid);

  report('"Temperature" Write on an idle host', idle);
  report(`"Temperature" Write while the full log is read (${fullReads} reads)`, busy);
  console.log(`one read of the full log: ${full.calls} calls in ${full.requests} requests, ${readMs.toFixed(0)} ms`);
  console.log(`host RSS: ${rssBefore.toFixed(1)} MB with the full log, ${rssAfter.toFixed(1)} MB after reading ` +
    `it (${(rssAfter - rssBefore >= 0 ? '+' : '') + (rssAfter - rssBefore).toFixed(1)} MB)`);
});
