// The calendar tabs and "Set Time" in chromium against the simulated node.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, openBrowser, at, nv, openTab } from './helpers.mjs';

test('a week typed, written and read back is the node\'s NV 15', async (t) => {
  const host = await startHost(t);
  const { page } = await openBrowser(t);
  await openTab(host, page, 'Calender 1');
  await page.waitForFunction((sel) => document.querySelector(sel).value === '8:00', at(201, 325));
  assert.equal(await page.inputValue(at(201, 367)), '0:00');

  await page.click(at(201, 324));  // Reset
  await page.fill(at(201, 325), '7:30');   // Monday period 1
  await page.fill(at(201, 361), '17:10');
  await page.fill(at(201, 375), '10:00');  // Sunday period 2
  await page.fill(at(201, 383), '24:00');
  await page.click(at(201, 204));
  await page.waitForFunction((sel) => document.querySelector(sel).value === '17:00', at(201, 361));
  const expected = Array(31).fill(0);
  expected[6] = 30; expected[5] = 68; expected[4] = 40; expected[3] = 96;
  assert.equal(await nv(host, 15), expected.map((b) => b.toString(16).padStart(2, '0')).join('').toUpperCase());
  assert.equal(await page.locator('[role=alertdialog]').count(), 0);

  // The status follows the node: a holiday set through the diagnostics API shows at the next refresh.
  await host.api('PUT', '/api/nodes/1/calendars/1', { holiday: true });
  await page.waitForFunction((sel) => document.querySelector(sel).value === 'Holiday inactive', at(201, 326),
    { timeout: 5000 });
});

test('a bad time gives its messages one at a time, and nothing is written', async (t) => {
  const host = await startHost(t);
  const { page } = await openBrowser(t);
  await openTab(host, page, 'Calender 2');
  await page.waitForFunction((sel) => document.querySelector(sel).value === '8:00', at(202, 325));
  const before = await nv(host, 17);
  await page.fill(at(202, 325), '8.00');  // a format error, and Monday's stop is left without a start
  await host.api('DELETE', '/api/nodes/1/log');
  await page.click(at(202, 204));

  const box = page.locator('[role=alertdialog]');
  const texts = [];
  for (let i = 0; i < 2; i++) {
    await box.waitFor();
    assert.equal(await box.count(), 1, 'one box at a time');
    assert.equal(await box.locator('.titlebar').textContent(), 'Rx4_3d5');
    assert.deepEqual(await box.locator('button').allTextContents(), ['OK']);
    texts.push(await box.locator('.text').textContent());
    // The page waits: the sheet takes no input while a box is up.
    await page.click(at(202, 203), { force: true, timeout: 2000 }).catch(() => {});
    await box.locator('button').click();
    await page.waitForFunction((n) => document.querySelectorAll('[role=alertdialog]').length === 0 ||
      !document.querySelector('[role=alertdialog] .text')?.textContent.startsWith(n), texts[i].slice(0, 10));
  }
  assert.deepEqual(texts, ['Error in Calender 1, unequal start and stoptimes',
    "2 errors occured, data not written to NV. (Correct time format is 'H:MM' or 'HH:MM')"]);
  await box.waitFor({ state: 'detached' });
  assert.equal(await page.inputValue(at(202, 325)), '8.00', 'the typed text stays');
  assert.equal(await nv(host, 17), before);
  const log = (await host.api('GET', '/api/nodes/1/log')).json;
  assert.ok(log.every((e) => e.op !== 'write'), 'nothing written');
  assert.ok(log.every((e) => e.index !== 17), 'the Read clicked behind the box did not run');
});

test('Set Time shows both clocks and Sync sets the node\'s clock from the PC\'s', async (t) => {
  const host = await startHost(t, ['--pc-time', '2099-12-31 23:50:00']);
  const { page } = await openBrowser(t);
  await openTab(host, page, 'Set Time');
  await page.waitForFunction((sel) => document.querySelector(sel).value === '31/12-2099 ', at(203, 332));
  assert.match(await page.inputValue(at(203, 331)), /^23:5\d:\d\d$/);
  const nodeDate = await page.inputValue(at(203, 333));
  assert.notEqual(nodeDate, '31/12-2099');

  await host.api('DELETE', '/api/nodes/1/log');
  await page.click(at(203, 335));
  await page.waitForFunction((sel) => document.querySelector(sel).value === '31/12-2099', at(203, 333),
    { timeout: 5000 });
  assert.match(await page.inputValue(at(203, 334)), /^23:5\d$/);
  const writes = (await host.api('GET', '/api/nodes/1/log')).json.filter((e) => e.op === 'write');
  assert.equal(writes.length, 1);
  assert.equal(writes[0].index, 4);
  assert.match(writes[0].hex, /^08330C1F17(3[2-9A-B])[0-3][0-9A-F]$/, 'seconds 0 to 59 as a byte');
});
