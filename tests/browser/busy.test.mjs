// A host whose UI thread waits for a slow node (--latency): input given meanwhile goes where the dialog's
// queue would hand it once the thread runs again, the tab asked for shows at once, and the sheet shows
// that the host is busy until it answers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, openBrowser, openTab, at, nv, modelText } from './helpers.mjs';

const SETPOINT = at(204, 203); // Temperature: NV 35, in hundredths of a degree
const WRITE = at(204, 207);
const EXIT = '#desktop .frame > .client > [data-ctl="1"]';

async function slowSheet(t) {
  const host = await startHost(t, ['--latency', '100', '--sample-every', '0']);
  const { page } = await openBrowser(t);
  await page.setViewportSize({ width: 1280, height: 800 });
  return { host, page };
}

// Waits until NV index of node 1 holds hex.
async function nodeHolds(page, host, index, hex) {
  for (let i = 0; i < 200 && (await nv(host, index)) !== hex; i++) await page.waitForTimeout(50);
  assert.equal(await nv(host, index), hex);
}

test('a click and keys at once after a tab click go to the page the tab shows, once the host shows it', async (t) => {
  const { host, page } = await slowSheet(t);
  // Where the setpoint stands, as a technician who knows the tab clicks it; then the sheet anew, so that
  // the tab's page is made (and reads the node) on the click.
  await openTab(host, page, 'Temperature');
  const box = await page.locator(SETPOINT).boundingBox();
  const nodeName = await modelText(page, at(200, 343));
  await page.click(EXIT);
  await page.waitForSelector('#desktop .frame', { state: 'detached' });
  await page.click('button.properties[data-node="1"]:not([disabled])');
  await page.waitForSelector('[role=tab][aria-selected=true]:text-is("Node Information")');

  // The tab shows that it was asked for in the same task as the click; it is selected once the host says so.
  const tab = await page.evaluate(() => {
    const b = [...document.querySelectorAll('[role=tab]')].find((x) => x.textContent === 'Temperature');
    b.click();
    return { asked: b.classList.contains('asked'), busy: b.hasAttribute('aria-busy'), selected: b.ariaSelected };
  });
  assert.deepEqual(tab, { asked: true, busy: true, selected: 'false' });
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await page.keyboard.press('Home');
  await page.keyboard.press('Shift+End');
  await page.keyboard.type('19.50');
  await page.keyboard.press('Shift+ArrowLeft');
  await page.keyboard.press('Backspace');
  await page.keyboard.type('5');

  await page.waitForFunction(() => window.rx4View.pending() === 0);
  await page.waitForSelector('[role=tab][aria-selected=true]:text-is("Temperature"):not(.asked)');
  assert.equal(await modelText(page, SETPOINT), '19.55', 'the host holds what was typed');
  assert.equal(await page.inputValue(SETPOINT), '19.55');
  assert.equal(await page.evaluate((sel) => document.activeElement === document.querySelector(sel), SETPOINT), true);
  await page.click(WRITE);
  await nodeHolds(page, host, 35, (1955).toString(16).toUpperCase().padStart(4, '0'));
  await page.click('[role=tab]:text-is("Node Information")');
  await page.waitForSelector('[role=tab][aria-selected=true]:text-is("Node Information")');
  assert.equal(await modelText(page, at(200, 343)), nodeName, 'nothing landed on the page shown before');
});

test('while the host waits for the node the sheet shows it is busy, and stops when the host answers', async (t) => {
  const { host, page } = await slowSheet(t);
  await openTab(host, page, 'Temperature');
  await page.waitForFunction(() => window.rx4View.pending() === 0);
  await page.fill(SETPOINT, '20.5');
  await page.waitForFunction(() => window.rx4View.pending() === 0);
  assert.equal(await page.isHidden('#busy'), true);
  await page.click(WRITE); // six writes and their reads back, each over the slow channel
  await page.waitForSelector('#busy', { state: 'visible' });
  assert.equal(await page.evaluate(() => document.body.classList.contains('host-busy')), true);
  assert.equal(await page.evaluate((sel) => getComputedStyle(document.querySelector(sel)).cursor, SETPOINT), 'progress');
  await page.waitForSelector('#busy', { state: 'hidden' });
  assert.equal(await page.evaluate(() => document.body.classList.contains('host-busy')), false);
  assert.equal(await nv(host, 35), (2050).toString(16).toUpperCase().padStart(4, '0'));
});
