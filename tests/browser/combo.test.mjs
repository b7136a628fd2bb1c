// The output-action tabs' drop-down combo boxes in chromium: typed into, dropped, picked from by mouse and
// keys, as the system's combo box takes them, and what a Write then stores.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost, openBrowser, nv, openTab, chooseItem, chosenItem, comboField, modelWindow } from './helpers.mjs';

const bytes = (hex) => hex.match(/../g).map((h) => parseInt(h, 16));
const listOf = (id) => `${comboField(205, id)} ~ [role=listbox]`;

// What the host's window model holds of combo box id: its edit text and its selection.
async function model(page, id) {
  const w = await modelWindow(page, comboField(205, id));
  return { text: w.text ?? '', sel: w.sel ?? -1 };
}

async function openInputs(t) {
  const host = await startHost(t, ['--sample-every', '0']);
  const { page } = await openBrowser(t);
  await openTab(host, page, 'Input 6-8');
  // The read fills the occupancy boxes last, 289 the last of them.
  await page.waitForFunction((sel) => document.querySelector(sel).value !== '', comboField(205, 289));
  return { host, page };
}

test('text typed into the closed box selects nothing, and a Write stores the item the text names', async (t) => {
  const { host, page } = await openInputs(t);
  const field = comboField(205, 286); // Input 6, Enable state
  await page.click(field);
  await page.keyboard.press('Control+A');
  await page.keyboard.type('ON');
  assert.deepEqual(await model(page, 286), { text: 'ON', sel: -1 }, 'typing selects nothing');
  assert.equal(await chosenItem(page, 205, 286), -1);
  assert.equal(await page.getAttribute(field, 'aria-expanded'), 'false');

  await page.click('[data-template="205"] button[data-ctl="204"]'); // Write
  await page.waitForFunction((sel) => document.querySelector(sel).value === 'ON ', field);
  assert.equal(bytes(await nv(host, 10))[2], 1, '"ON" stores ON, not what no selection stores');
  assert.equal(await chosenItem(page, 205, 286), 1, 'the read after the Write selects the item');

  // Text that names no item stores what no selection does: Auto, which the read then shows.
  await page.fill(field, 'xyz');
  await page.click('[data-template="205"] button[data-ctl="204"]');
  await page.waitForFunction((sel) => document.querySelector(sel).value === 'Auto', field);
  assert.equal(bytes(await nv(host, 10))[2], 0xff);
});

test('the list drops with Alt+Down, F4 and its button, and takes the arrow keys, typing, Enter and Escape', async (t) => {
  const { page } = await openInputs(t);
  const field = comboField(205, 287); // Input 7, Disable state
  const sheet = '[data-template="sheet"]';
  await chooseItem(page, 205, 287, 0);
  assert.equal(await page.isHidden(listOf(287)), true, 'a click on an item closes the list');
  assert.deepEqual(await model(page, 287), { text: 'OFF', sel: 0 });

  // Alt+Down drops the list; Down moves through it, Enter closes it on the item, without pressing Write.
  await page.focus(field);
  await page.keyboard.press('Alt+ArrowDown');
  assert.equal(await page.isVisible(listOf(287)), true);
  assert.equal(await page.getAttribute(field, 'aria-expanded'), 'true');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.getAttribute(field, 'aria-activedescendant'), await page.getAttribute(`${listOf(287)} [role=option] >> nth=1`, 'id'));
  assert.equal(await page.inputValue(field), 'ON ');
  await page.keyboard.press('Enter');
  assert.equal(await page.isHidden(listOf(287)), true);
  assert.deepEqual(await model(page, 287), { text: 'ON ', sel: 1 });

  // F4 drops it, typing into it selects the first item the text begins, Escape closes it and not the sheet.
  await page.keyboard.press('F4');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('au');
  assert.equal(await chosenItem(page, 205, 287), 2);
  await page.keyboard.press('Escape');
  assert.equal(await page.isHidden(listOf(287)), true);
  assert.deepEqual(await model(page, 287), { text: 'au', sel: 2 });
  assert.equal(await page.isVisible(sheet), true, 'Escape in the list leaves the sheet open');

  // Down and Up with the list closed step through the items and stop at the ends.
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowUp');
  assert.deepEqual(await model(page, 287), { text: 'OFF', sel: 0 });
  assert.equal(await page.inputValue(field), 'OFF');

  // Dropping the list after typing selects the item the text begins and shows its whole text.
  await page.keyboard.press('Control+A');
  await page.keyboard.type('on');
  assert.deepEqual(await model(page, 287), { text: 'on', sel: -1 });
  await page.keyboard.press('Alt+ArrowDown');
  assert.equal(await page.inputValue(field), 'ON ');
  await page.keyboard.press('Alt+ArrowUp');
  assert.deepEqual(await model(page, 287), { text: 'ON ', sel: 1 });

  // The button drops the list and closes it again, the focus staying in the edit field.
  await page.click(`${field} + button`);
  assert.equal(await page.isVisible(listOf(287)), true);
  await page.click(`${field} + button`);
  assert.equal(await page.isHidden(listOf(287)), true);
  assert.equal(await page.evaluate((sel) => document.activeElement === document.querySelector(sel), field), true);
});
