// The page as a dependable view of the window model: no typed character is lost at any latency, a lost
// host is plain to see and comes back by itself, two windows on one sheet, and the keyboard.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, openBrowser, at, startDelayProxy, modelText, typingEdits } from './helpers.mjs';

const FIELD = at(201, 325);   // Calender 1, Monday period 1 start
const READ = at(201, 203);

async function openCalendar(page, url) {
  await page.goto(url);
  await page.click('button.properties[data-node="1"]');
  await page.click('[role=tab]:text-is("Calender 1")');
  await page.waitForFunction((sel) => document.querySelector(sel)?.value === '8:00', FIELD);
}

const EDITS = typingEdits(FIELD);

test('typed text reaches the window model exactly, whatever the latency and typing speed', async (t) => {
  for (const latency of [0, 50, 150]) {
    const host = await startHost(t);
    const proxy = await startDelayProxy(host.url, latency);
    t.after(() => proxy.close());
    const { page } = await openBrowser(t);
    await openCalendar(page, proxy.url);
    for (const delay of [0, 30, 100]) {
      for (let i = 0; i < 3; i++) {
        for (const e of EDITS) {
          await page.fill(FIELD, e.start);
          assert.equal(await modelText(page, FIELD), e.start);
          await e.keys(page, delay);
          const where = `${e.what}, ${latency} ms each way, ${delay} ms between keys, try ${i + 1}`;
          assert.equal(await modelText(page, FIELD), e.want, where);
          assert.equal(await page.inputValue(FIELD), e.want, where);
        }
      }
    }
  }
});

test('a Read clicked while typing wins, because it comes later', async (t) => {
  const host = await startHost(t);
  const proxy = await startDelayProxy(host.url, 150);
  t.after(() => proxy.close());
  const { page } = await openBrowser(t);
  await openCalendar(page, proxy.url);
  await page.click(FIELD);
  await page.keyboard.press('Control+A');
  await page.keyboard.type('12:4', { delay: 30 });
  await page.click(READ);
  assert.equal(await modelText(page, FIELD), '8:00');
  await page.waitForFunction((sel) => document.querySelector(sel).value === '8:00', FIELD);
});

test('a lost host greys the sheet, the page reconnects by itself, and a restart is told', async (t) => {
  const host = await startHost(t);
  const { page } = await openBrowser(t);
  await openCalendar(page, host.url);
  await page.fill(FIELD, '9:15');
  await page.waitForFunction(() => window.rx4View.pending() === 0);

  // A dropped socket: the same host, the snapshot puts back what it holds.
  await page.evaluate(() => window.rx4View.drop());
  await page.waitForFunction(() => window.rx4View.connected() && document.querySelector('#banner').hidden);
  assert.equal(await page.inputValue(FIELD), '9:15');

  // The host dies: the sheet stays in sight, greyed and out of reach, under a banner.
  host.proc.kill('SIGKILL');
  const banner = page.locator('#banner');
  await banner.waitFor({ state: 'visible' });
  assert.equal(await banner.textContent(), 'Connection to rx4host lost, reconnecting…');
  assert.equal(await page.evaluate(() => document.querySelector('#desktop').inert), true);
  await assert.rejects(page.click(FIELD, { timeout: 1000 }), 'the sheet takes no input');

  // Back on the same port: the sheet of the old run is gone, and the page says so.
  const port = new URL(host.base).port;
  await startHost(t, ['--port', port], { reuse: host });
  await page.waitForFunction(() => /restarted/.test(document.querySelector('#banner').textContent), null,
    { timeout: 15000 });
  assert.match(await banner.textContent(), /the property sheet was closed, and edits that were not written are gone/);
  assert.equal(await page.locator('#desktop .frame').count(), 0);
  assert.equal(await page.evaluate(() => document.querySelector('#desktop').inert), false);
  await page.click('button.properties[data-node="1"]');
  await page.locator('[role=tab]').first().waitFor();
});

test('two windows on one sheet: a note, and no raw refusal', async (t) => {
  const host = await startHost(t);
  const proxy = await startDelayProxy(host.url, 150);
  t.after(() => proxy.close());
  const { page: first } = await openBrowser(t);
  await openCalendar(first, host.url);
  const { page: second } = await openBrowser(t);
  await second.goto(proxy.url);
  await second.waitForSelector(FIELD);
  for (const p of [first, second]) {
    await p.locator('#shared-note').waitFor({ state: 'visible' });
    assert.match(await p.locator('#shared-note').textContent(), /open in more than one window/);
  }
  // The slow window types into a field that the other window hides meanwhile.
  await second.click(FIELD);
  await first.click('[role=tab]:text-is("Temperature")');
  await second.keyboard.type('7');
  await second.waitForFunction((sel) => document.querySelector(sel).closest('.page').style.display === 'none', FIELD);
  await second.waitForFunction(() => window.rx4View.pending() === 0);
  assert.doesNotMatch(await second.locator('#status').textContent(), /window \d+|hidden/);
});

test('keyboard: arrow keys move between tabs, and a message box keeps the focus', async (t) => {
  const host = await startHost(t);
  const { page } = await openBrowser(t);
  await openCalendar(page, host.url);
  const selected = () => page.locator('[role=tab][aria-selected=true]').textContent();
  await page.focus('[role=tab][aria-selected=true]');
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => document.querySelector('[role=tab][aria-selected=true]').textContent === 'Calender 2');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Calender 2');
  await page.keyboard.press('ArrowLeft');
  await page.waitForFunction(() => document.querySelector('[role=tab][aria-selected=true]').textContent === 'Calender 1');
  assert.equal(await selected(), 'Calender 1');

  await page.fill(FIELD, '8.00');
  await page.click(at(201, 204));
  const box = page.locator('[role=alertdialog]');
  await box.waitFor();
  for (let i = 0; i < 3; i++) {
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => !!document.activeElement.closest('[role=alertdialog]')), true);
  }
});
