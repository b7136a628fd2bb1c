// What the view's protocol costs the page, measured from inside the page: idle traffic with all ten
// tabs visited against the bytes of the real changes in it, the frames of one "Calender 1" Write, a
// whole session (open, visit ten tabs, close), and the page's script time for closing the sheet.
// Usage: node bench/browser/traffic.mjs [idle seconds]   (default 10)
//   RX4HOST, RX4MODULE: the build to measure; BASE_HOST, BASE_MODULE: another build to measure first.
import { startHost, launchBrowser } from './lib.mjs';
import { watchWire } from './wire.mjs';
import { startDelayProxy } from '../../tests/browser/helpers.mjs';

const idleSeconds = Number(process.argv[2] || 10);
const SHEET_OK = '[data-template="sheet"] > button[data-ctl="1"]';
const CAL_FIELD = '[data-template="201"] [data-ctl="325"]';
const CAL_WRITE = '[data-template="201"] button[data-ctl="204"]';

// Received since the mark: frames, bytes, and the bytes the real changes need ({hwnd, field: value} for
// each field whose value differs from what the page already had).
function tally(page, since) {
  return page.evaluate((t0) => {
    const known = new Map();
    let frames = 0, bytes = 0, floor = 0;
    for (const r of window.__wire.received) {
      const m = JSON.parse(r.text);
      const entries = Array.isArray(m) ? m.filter((e) => e.hwnd !== undefined)
        : m.type === 'window' ? [m.window] : m.type === 'snapshot' ? m.windows : [];
      let real = 0;
      for (const e of entries) {
        const was = known.get(e.hwnd) || {};
        const changed = {};
        for (const [k, v] of Object.entries(e)) {
          if (k === 'hwnd' || k === 'ack') continue;
          if (JSON.stringify(was[k]) !== JSON.stringify(v)) changed[k] = v;
        }
        known.set(e.hwnd, Object.assign(was, e));
        if (Object.keys(changed).length) real += JSON.stringify({ hwnd: e.hwnd, ...changed }).length;
      }
      if (r.t < t0) continue;
      frames++;
      bytes += r.bytes;
      floor += real;
    }
    return { frames, bytes, floor };
  }, since);
}

const now = (page) => page.evaluate(() => performance.now());
const quiet = async (page, ms = 600) => {
  await page.waitForFunction((q) => {
    const r = window.__wire.received;
    return r.length && performance.now() - r[r.length - 1].t > q;
  }, ms, { timeout: 30000 });
};

async function visitTabs(page) {
  const titles = await page.locator('[role=tab]').allTextContents();
  for (const title of titles) {
    await page.click(`[role=tab]:text-is("${title}")`);
    await page.waitForFunction((t) => document.querySelector('[role=tab][aria-selected=true]')?.textContent === t, title);
  }
  return titles.length;
}

async function measure(label, build) {
  const host = await startHost(build);
  const proxy = await startDelayProxy(host.url, 0);   // counts the bytes on the wire
  const browser = await launchBrowser(watchWire);
  const { page } = browser;
  try {
    await page.goto(proxy.url);
    await page.waitForSelector('button.properties:not([disabled])');
    await quiet(page, 300);

    // A whole session: open, visit every tab, close.
    let mark = await now(page);
    const wireBefore = proxy.bytes.socketDown;
    await page.click('button.properties[data-node="1"]');
    await page.waitForSelector('[role=tab]');
    const tabs = await visitTabs(page);
    await page.click(SHEET_OK);
    await page.waitForSelector('[data-template="sheet"]', { state: 'detached' });
    await quiet(page);
    const session = await tally(page, mark);
    const sessionWire = proxy.bytes.socketDown - wireBefore;

    // Idle with every tab visited.
    await page.click('button.properties[data-node="1"]');
    await page.waitForSelector('[role=tab]');
    await visitTabs(page);
    await quiet(page, 300);
    mark = await now(page);
    await page.waitForTimeout(idleSeconds * 1000);
    const idle = await tally(page, mark);

    // One Calender 1 Write with one field changed (the node keeps quarter hours: 7:50 reads back as 7:45).
    await page.click('[role=tab]:text-is("Calender 1")');
    await page.fill(CAL_FIELD, '7:50');
    await quiet(page, 300);
    mark = await now(page);
    await page.click(CAL_WRITE);
    await page.waitForFunction((sel) => document.querySelector(sel).value === '7:45', CAL_FIELD);
    await quiet(page, 300);
    const write = await tally(page, mark);

    // The page's script time for closing the sheet.
    await page.evaluate(() => { window.__wire.handlerMs = 0; });
    await page.click(SHEET_OK);
    await page.waitForSelector('[data-template="sheet"]', { state: 'detached' });
    await quiet(page, 300);
    const closeMs = await page.evaluate(() => window.__wire.handlerMs);

    const s = idleSeconds;
    console.log(`${label}: idle with ${tabs} tabs visited: ${(idle.bytes / s).toFixed(0)} B/s in ` +
      `${(idle.frames / s).toFixed(1)} frames/s; real changes ${(idle.floor / s).toFixed(0)} B/s ` +
      `(${(idle.bytes / Math.max(idle.floor, 1)).toFixed(1)} × the floor)`);
    console.log(`${label}: "Calender 1" Write, one field changed: ${write.frames} frames, ${write.bytes} B`);
    console.log(`${label}: session (open, ${tabs} tabs, close): ${session.frames} frames, ${(session.bytes / 1000).toFixed(1)} kB of messages, ` +
      `${(sessionWire / 1000).toFixed(1)} kB on the WebSocket`);
    console.log(`${label}: closing the sheet: ${closeMs.toFixed(1)} ms of page script`);
  } finally {
    await browser.close();
    proxy.close();
    host.stop();
  }
}

if (process.env.BASE_HOST) await measure('base', { host: process.env.BASE_HOST, module: process.env.BASE_MODULE });
await measure('this build', {});
