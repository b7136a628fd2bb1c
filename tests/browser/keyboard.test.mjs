// The plug-in's dialogs with the keyboard alone, as a desktop dialog takes it: the focus on the first tab
// stop, Tab through the tab stops and never out of the dialog, Enter for the default button, Escape to
// close, Ctrl+Tab between tabs, the focus back where it was; and the window moved by its caption and by
// Alt+Space.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, openBrowser, openTab, at, nv, openPageAt1280 } from './helpers.mjs';

// What has the focus: its control ID and template, or the text of a tab or another button.
const focused = (page) =>
  page.evaluate(() => {
    const a = document.activeElement;
    if (a.dataset.ctl) return `${a.closest('[data-template]').dataset.template}:${a.dataset.ctl}`;
    return a.getAttribute('role') === 'tab' ? `tab:${a.textContent}` : `${a.tagName.toLowerCase()}:${a.textContent}`;
  });

// Presses key until the focus is on what is wanted, counting the keys; fails after limit presses.
async function pressUntil(page, key, wanted, limit = 60) {
  for (let n = 0; n <= limit; n++) {
    if ((await focused(page)) === wanted) return n;
    await page.keyboard.press(key);
  }
  assert.fail(`${wanted} never had the focus; ${await focused(page)} has it`);
}

// Whether the node's NV comes to hold what ok accepts, asked a bounded number of times.
async function nvSoon(host, index, ok) {
  for (let i = 0; i < 200; i++) if (ok(await nv(host, index))) return true;
  return false;
}

const settled = (page) => page.waitForFunction(() => window.rx4View.pending() === 0);

test('a calendar period and the alarm setpoint are changed and written with the keyboard alone', async (t) => {
  const { host, page } = await openPageAt1280(t, ['--sample-every', '0']);
  await page.waitForSelector('button.properties[data-node="1"]');
  let keys = await pressUntil(page, 'Tab', 'button:Properties');
  await page.keyboard.press('Enter');
  keys++;
  // The sheet opens with the focus on the first tab stop of its first page.
  await page.waitForFunction(() => document.activeElement.dataset.ctl === '343');
  await page.waitForFunction((sel) => document.querySelector(sel).value !== '', at(200, 343));

  await page.keyboard.press('Control+Tab');
  keys++;
  await page.waitForSelector('[role=tab][aria-selected=true]:text-is("Calender 1")');
  // The first tab stop of the page shown, in template order: its Read button.
  await page.waitForFunction(() => document.activeElement.dataset.ctl === '203');
  await page.waitForFunction((sel) => document.querySelector(sel).value === '8:00', at(201, 325));
  keys += await pressUntil(page, 'Tab', '201:325');
  // Tab into an edit box selects its text, so typing replaces it.
  await page.keyboard.type('7:30');
  keys += 4;
  keys += await pressUntil(page, 'Shift+Tab', '201:204');
  await page.keyboard.press('Enter');
  keys++;
  await settled(page);
  assert.equal(await nvSoon(host, 15, (hex) => hex.slice(12, 14) === '1E'), true, 'Monday period 1 starts at 7:30');

  for (let i = 0; i < 3; i++) await page.keyboard.press('Control+PageDown');
  keys += 3;
  await page.waitForSelector('[role=tab][aria-selected=true]:text-is("Temperature")');
  await page.waitForFunction((sel) => document.querySelector(sel).value !== '', at(204, 203));
  keys += await pressUntil(page, 'Tab', '204:203');
  await page.keyboard.type('25');
  keys += 2;
  keys += await pressUntil(page, 'Tab', '204:207');
  await page.keyboard.press('Enter');
  keys++;
  assert.equal(await nvSoon(host, 35, (hex) => hex === '09C4'), true, 'the alarm setpoint is 25 °C');
  t.diagnostic(`keystrokes for the job: ${keys}`);
  assert.equal(await page.locator('[role=alertdialog]').count(), 0);
});

test('Tab stays in the sheet, Escape closes it and the focus goes back to its Properties button', async (t) => {
  const host = await startHost(t, ['--sample-every', '0']);
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  await page.click('button.properties[data-node="1"]');
  await page.waitForFunction(() => document.activeElement.dataset.ctl === '343');
  // Node Information: its name field, the sheet's Exit, the tab strip, and round again.
  const round = [];
  for (let i = 0; i < 4; i++) {
    await page.keyboard.press('Tab');
    round.push(await focused(page));
  }
  assert.deepEqual(round, ['sheet:1', 'tab:Node Information', '200:343', 'sheet:1']);
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(page), '200:343');

  // Ctrl+Shift+Tab goes back round the tabs; Ctrl+PageUp too.
  await page.keyboard.press('Control+Shift+Tab');
  await page.waitForSelector('[role=tab][aria-selected=true]:text-is("Alarm")');
  await page.waitForFunction(() => document.activeElement.dataset.ctl === '204'); // Alarm's Write
  await page.keyboard.press('Control+PageUp');
  await page.waitForSelector('[role=tab][aria-selected=true]:text-is("Lux")');

  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('#desktop .frame'));
  await page.waitForFunction(() => document.activeElement.matches('button.properties[data-node="1"]'));
});

test('Tab comes to the checked option button of each group, and to the one clicked', async (t) => {
  const host = await startHost(t, ['--sample-every', '0']);
  const { page } = await openBrowser(t);
  await openTab(host, page, 'Alarm');
  await page.waitForFunction((sel) => document.querySelector(sel).checked, at(209, 317));
  await page.click(at(209, 203)); // Read
  // From Read, in template order: the checked button of each pair, the first pair's "Standby".
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), '209:317');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), '209:320');
  // Clicking the other button of the first pair makes it the pair's tab stop instead.
  await page.click(at(209, 318));
  await page.waitForFunction((sel) => document.querySelector(sel).checked, at(209, 318));
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(page), '209:203');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), '209:318');
});

test('Enter presses the default button, and a message box answers Escape and gives the focus back', async (t) => {
  const host = await startHost(t, ['--sample-every', '0']);
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  // The About box: its OK is its default button and first tab stop.
  await page.click('button.about[data-node="1"]');
  await page.waitForFunction(() => document.activeElement.textContent === 'OK');
  assert.equal(
    await page.getAttribute('#desktop .frame', 'aria-labelledby').then((id) => page.textContent(`[id="${id}"]`)),
    'About Rx4_3d5 Control',
  );
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.querySelector('#desktop .frame'));
  await page.waitForFunction(() => document.activeElement.matches('button.about[data-node="1"]'));

  // In the sheet, Enter in an edit box is the sheet's default button: Exit.
  await page.click('button.properties[data-node="1"]');
  await page.click('[role=tab]:text-is("Calender 1")');
  await page.fill(at(201, 325), '8.00');
  await page.focus(at(201, 204));
  await page.keyboard.press('Space'); // Write, with a time it refuses
  const box = page.locator('[role=alertdialog]');
  await box.waitFor();
  const described = await box.getAttribute('aria-describedby');
  assert.match(await page.textContent(`[id="${described}"]`), /./);
  // The refused time brings its messages one at a time; each answers Escape.
  while (await box.count()) {
    const id = await box.getAttribute('data-box');
    await page.keyboard.press('Escape');
    await page.waitForFunction((was) => document.querySelector('[role=alertdialog]')?.dataset.box !== was, id);
  }
  await page.waitForFunction(() => document.activeElement.dataset.ctl === '204');
  await page.focus(at(201, 361));
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.querySelector('#desktop .frame'));
});

test('the sheet moves by its caption bar and by Alt+Space and the arrow keys', async (t) => {
  const { page } = await openPageAt1280(t, ['--sample-every', '0']);
  await page.click('button.properties[data-node="1"]');
  const frame = page.locator('#desktop .frame');
  await page.waitForFunction(() => document.activeElement.dataset.ctl === '343');
  const start = await frame.boundingBox();
  const bar = await page.locator('#desktop .frame .titlebar .caption').boundingBox();
  await page.mouse.move(bar.x + 10, bar.y + 5);
  await page.mouse.down();
  await page.mouse.move(bar.x - 190, bar.y + 105, { steps: 4 });
  await page.mouse.up();
  const dragged = await frame.boundingBox();
  assert.deepEqual([dragged.x - start.x, dragged.y - start.y], [-200, 100]);

  // The window keeps its place when the host changes it (a tab chosen), and the keyboard moves it on.
  await page.click('[role=tab]:text-is("Temperature")');
  await page.waitForSelector('[role=tab][aria-selected=true]:text-is("Temperature")');
  assert.deepEqual(await frame.boundingBox(), dragged);
  await page.focus(at(204, 203));
  await page.keyboard.press('Alt+Space');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  const moved = await frame.boundingBox();
  assert.deepEqual([moved.x - dragged.x, moved.y - dragged.y], [-16, 16]);
  // Escape ends a move where it started.
  await page.keyboard.press('Alt+Space');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Escape');
  assert.deepEqual(await frame.boundingBox(), moved);
  assert.equal(await frame.count(), 1, 'the Escape of a move does not close the sheet');
});
