// Typing at once after a tab click, on a slow channel: for each node latency (rx4host --latency), opens
// the sheet, clicks the Temperature tab (not yet visited, so its page reads its NVs as it is made) and at
// once clicks where that page's setpoint field stands, selects its text (Home, Shift+End) and types a
// five-character value, then presses the page's Write. A try counts when the window model's field holds
// exactly what was typed and the node holds the value written. The sheet is closed between tries, so that
// every tab click is a first one.
// Usage: node bench/browser/tab_typing.mjs [tries per latency]   (default 100)
//   RX4HOST, RX4MODULE: the build to measure; BASE_HOST, BASE_MODULE: another build to measure first,
//   side by side (for example the one before a change).
import { startHost, launchBrowser } from './lib.mjs';

const TAB = 'Temperature';
const FIELD = '[data-template="204"] [data-ctl="203"]'; // the setpoint, NV 35 in hundredths of a degree
const WRITE = '[data-template="204"] [data-ctl="207"]';
const EXIT = '#desktop .frame > .client > [data-ctl="1"]';
const tries = Number(process.argv[2] || 100);

// The text the host's window model holds for the field, from a snapshot of a connection of its own.
async function modelText(page) {
  return page.evaluate(async (sel) => {
    const hwnd = Number(document.querySelector(sel).dataset.hwnd);
    const token = sessionStorage.getItem('rx4-token');
    const ws = new WebSocket(`ws://${location.host}/ws`, ['rx4', 'token.' + token]);
    const snap = await new Promise((resolve) =>
      ws.addEventListener('message', (e) => resolve(JSON.parse(e.data)), { once: true }),
    );
    ws.close();
    return snap.windows.find((w) => w.hwnd === hwnd)?.text;
  }, FIELD);
}

async function nvHex(page, index) {
  return page.evaluate(async (i) => {
    const token = sessionStorage.getItem('rx4-token');
    const res = await fetch(`/api/nodes/1/nv/${i}`, { headers: { Authorization: `Bearer ${token}` } });
    return (await res.json()).hex;
  }, index);
}

async function openSheet(page) {
  await page.click('button.properties[data-node="1"]:not([disabled])');
  await page.waitForSelector('[role=tab][aria-selected=true]');
}

async function closeSheet(page) {
  await page.click(EXIT);
  await page.waitForSelector('#desktop .frame', { state: 'detached', timeout: 60000 });
}

async function measure(label, build) {
  for (const latency of [0, 50, 100, 250]) {
    const host = await startHost({ ...build, args: ['--latency', String(latency), '--sample-every', '0'] });
    const browser = await launchBrowser();
    const { page } = browser;
    try {
      await page.setViewportSize({ width: 1280, height: 800 });
      await page.goto(host.url);
      // Where the field stands, as a user who knows the page would click: found on a first visit.
      await openSheet(page);
      await page.click(`[role=tab]:text-is("${TAB}")`);
      await page.waitForSelector(FIELD, { state: 'visible' });
      const box = await page.locator(FIELD).boundingBox();
      await closeSheet(page);
      let exact = 0;
      for (let i = 0; i < tries; i++) {
        const whole = 15 + (i % 10);
        const tenth = Math.floor(i / 10) % 10;
        const typed = `${whole}.${tenth}0`;
        // What the tab writes for that text: hundredths, the product in double precision cut toward zero
        // (16.40 is stored as 1639, as the tab's converter stores it).
        const want = Math.trunc(Number(typed) * 100)
          .toString(16)
          .toUpperCase()
          .padStart(4, '0');
        await openSheet(page);
        // The click on the tab, then at once the field and the keys: nothing waits for the host.
        await page.click(`[role=tab]:text-is("${TAB}")`);
        await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
        await page.keyboard.press('Home');
        await page.keyboard.press('Shift+End');
        await page.keyboard.type(typed);
        await page.waitForFunction(() => window.rx4View.pending() === 0, null, { timeout: 60000 });
        await page.waitForSelector(FIELD, { state: 'visible', timeout: 60000 });
        const held = (await modelText(page)) === typed;
        await page.click(WRITE);
        let node = '';
        for (let waited = 0; waited < 20 * latency + 2000 && node !== want; waited += 50) {
          await page.waitForTimeout(50);
          node = await nvHex(page, 35);
        }
        if (held && node === want) exact++;
        await closeSheet(page);
      }
      console.log(`${label}: latency ${latency} ms: ${exact}/${tries} tries hold exactly what was typed`);
    } finally {
      await browser.close();
      host.stop();
    }
  }
}

if (process.env.BASE_HOST)
  await measure('base', { host: process.env.BASE_HOST, module: process.env.BASE_MODULE });
await measure('this build', {});
