// Typing through a slow network: for each latency (each way) and pause between keys, types into a
// calendar time field, replacing its text or editing it in the middle, and checks that the window
// model ends up with exactly the text typed; it also times each keystroke from its input message to
// the host's word that it holds it (median and p95).
// Usage: node bench/browser/typing.mjs [tries per setting]   (default 100)
//   RX4HOST, RX4MODULE: the build to measure; BASE_HOST, BASE_MODULE: another build to measure first,
//   side by side (for example the one before a change).
import { startHost, launchBrowser } from './lib.mjs';
import { watchWire } from './wire.mjs';
import { startDelayProxy, typingEdits } from '../../tests/browser/helpers.mjs';

const FIELD = '[data-template="201"] [data-ctl="325"]';
const tries = Number(process.argv[2] || 100);
const EDITS = typingEdits(FIELD);

// Waits until the host has taken every input the page sent for the field: by its acknowledgement where
// the page numbers its input, else by the echo of the last text sent plus a round trip.
async function settle(page, latency) {
  await page.waitForFunction(([sel]) => {
    const hwnd = Number(document.querySelector(sel).dataset.hwnd);
    const sent = window.__wire.sent.map((s) => JSON.parse(s.text)).filter((m) => m.hwnd === hwnd && m.type === 'text');
    if (sent.length === 0) return true;
    const last = sent[sent.length - 1];
    return window.__wire.received.some((r) => {
      const m = JSON.parse(r.text);
      const entries = Array.isArray(m) ? m : m.type === 'window' ? [m.window] : [];
      return entries.some((e) => e.hwnd === hwnd && (last.seq !== undefined ? e.ack >= last.seq : e.text === last.text));
    });
  }, [FIELD], { timeout: 10000 });
  await page.waitForTimeout(2 * latency + 50);
}

async function modelText(page) {
  return page.evaluate(async (sel) => {
    const hwnd = Number(document.querySelector(sel).dataset.hwnd);
    const token = sessionStorage.getItem('rx4-token');
    const ws = token ? new WebSocket(`ws://${location.host}/ws`, ['rx4', 'token.' + token])
      : new WebSocket(`ws://${location.host}/ws`);
    const snap = await new Promise((resolve) => ws.addEventListener('message', (e) => resolve(JSON.parse(e.data)), { once: true }));
    ws.close();
    return snap.windows.find((w) => w.hwnd === hwnd).text;
  }, FIELD);
}

// Milliseconds from each text input sent to the first message that shows the host holds it.
async function keyLatencies(page) {
  return page.evaluate(() => {
    const out = [];
    const received = window.__wire.received.map((r) => ({ t: r.t, m: JSON.parse(r.text) }));
    for (const s of window.__wire.sent) {
      const m = JSON.parse(s.text);
      if (m.type !== 'text') continue;
      const hit = received.find((r) => r.t >= s.t && (Array.isArray(r.m) ? r.m : r.m.type === 'window' ? [r.m.window] : [])
        .some((e) => e.hwnd === m.hwnd && (m.seq !== undefined ? e.ack >= m.seq : e.text === m.text)));
      if (hit) out.push(hit.t - s.t);
    }
    return out;
  });
}

const pct = (xs, p) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };

async function measure(label, build) {
  for (const latency of [0, 50, 150]) {
    const host = await startHost(build);
    const proxy = await startDelayProxy(host.url, latency);
    const browser = await launchBrowser(watchWire);
    const { page } = browser;
    try {
      await page.goto(proxy.url);
      await page.click('button.properties[data-node="1"]');
      await page.click('[role=tab]:text-is("Calender 1")');
      await page.waitForFunction((sel) => document.querySelector(sel)?.value === '8:00', FIELD);
      for (const delay of [0, 30, 100]) {
        let exact = 0;
        await page.evaluate(() => { window.__wire.sent.length = 0; window.__wire.received.length = 0; });
        const lats = [];
        for (let i = 0; i < tries; i++) {
          const e = EDITS[i % EDITS.length];
          await page.fill(FIELD, e.start);
          await settle(page, latency);
          await page.evaluate(() => { window.__wire.sent.length = 0; window.__wire.received.length = 0; });
          await e.keys(page, delay);
          await settle(page, latency);
          if ((await modelText(page)) === e.want && (await page.inputValue(FIELD)) === e.want) exact++;
          lats.push(...await keyLatencies(page));
        }
        console.log(`${label}: ${latency} ms each way, ${delay} ms between keys: ${exact}/${tries} exact; ` +
          `key to host: median ${pct(lats, 0.5).toFixed(1)} ms, p95 ${pct(lats, 0.95).toFixed(1)} ms`);
      }
    } finally {
      await browser.close();
      proxy.close();
      host.stop();
    }
  }
}

if (process.env.BASE_HOST) await measure('base', { host: process.env.BASE_HOST, module: process.env.BASE_MODULE });
await measure('this build', {});
