// A large site's node list in chromium: only about a screenful of rows is drawn, scrolling draws the
// others (ticked, disabled and explained as the rest), the filter goes over every node, and a write to one
// node touches that node's row alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHost, openBrowser, NAME_FIELD } from './helpers.mjs';

const NODES = 2000;
const name = (i) => `Room ${String(i).padStart(4, '0')}`;
const drawn = (page) => page.locator('#nodes tbody tr[data-node]').evaluateAll((rows) => rows.map((r) => Number(r.dataset.node)));

async function scrollList(page, to) {
  await page.evaluate((where) => {
    const s = document.querySelector('#node-scroll');
    s.scrollTop = where === 'end' ? s.scrollHeight : where;
  }, to);
}

test('a list of 2,000 nodes draws about a screenful, scrolls, filters over all and updates one row per write', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'rx4-site-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const site = join(dir, 'site.json');
  const nodes = Array.from({ length: NODES }, (_, i) => ({ name: name(i + 1), programId: '94 52 58 34 5F 32 63 2E' }));
  writeFileSync(site, JSON.stringify({ nodes }));
  const big = await startHost(t, ['--sample-every', '0', '--site', site]);
  const { page } = await openBrowser(t);
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(big.url);
  await page.waitForSelector('button.properties[data-node="1"]');

  const first = await drawn(page);
  assert.equal(first[0], 1);
  assert.ok(first.length >= 10 && first.length <= 60, `${first.length} rows drawn`);
  const domNodes = await page.evaluate(() => document.querySelector('#nodes').getElementsByTagName('*').length);
  assert.ok(domNodes < 60 * 30, `${domNodes} DOM nodes in the list`);

  // Ticked and scrolled away and back, still ticked; the far end is drawn when it is scrolled to.
  await page.check('input.choose[data-node="1"]');
  await scrollList(page, 'end');
  await page.waitForSelector(`tr[data-node="${NODES}"]`);
  assert.equal(await page.locator('tr[data-node="1"]').count(), 0);
  assert.ok((await drawn(page)).length <= 60);
  await scrollList(page, 0);
  await page.waitForSelector('tr[data-node="1"]');
  assert.equal(await page.isChecked('input.choose[data-node="1"]'), true);
  assert.equal(await page.textContent('#chosen-count'), '1 node chosen');

  // The filter finds a node that is not drawn, and only it.
  await page.fill('#node-filter', name(1234));
  await page.waitForFunction(() => document.querySelectorAll('#nodes tbody tr[data-node]').length === 1);
  assert.deepEqual(await drawn(page), [1234]);
  await page.fill('#node-filter', '');
  await page.waitForSelector('tr[data-node="1"]');

  // A write to one node changes that node's row and no other.
  await page.evaluate(() => {
    window.__changed = new Set();
    new MutationObserver((records) => {
      for (const r of records) {
        const tr = (r.target.nodeType === 1 ? r.target : r.target.parentElement).closest('tr[data-node]');
        window.__changed.add(tr ? tr.dataset.node : 'outside a row');
      }
    }).observe(document.querySelector('#nodes tbody'), { subtree: true, childList: true, characterData: true, attributes: true });
  });
  const backup = (await big.api('GET', '/api/nodes/1/config')).json;
  assert.equal((await big.api('PUT', '/api/nodes/3/config', backup)).json.success, true);
  await page.waitForFunction(() => / via restore\)$/.test(document.querySelector('tr[data-node="3"] td.last-write').textContent));
  assert.deepEqual(await page.evaluate(() => [...window.__changed]), ['3']);

  // A sheet open: a row drawn afterwards has its buttons disabled and says why.
  await page.click('button.properties[data-node="1"]');
  await page.waitForFunction(([sel, want]) => document.querySelector(sel)?.value === want, [NAME_FIELD, name(1)]);
  await scrollList(page, 'end');
  await page.waitForSelector(`tr[data-node="${NODES}"]`);
  assert.equal(await page.locator(`button.properties[data-node="${NODES}"]`).isDisabled(), true);
  assert.match(await page.textContent(`tr[data-node="${NODES}"] .why`), new RegExp(`The sheet of "${name(1)}" is open`));
});

test('the heading\'s box chooses every node the filter shows, those drawn later included, and tells a part chosen', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'rx4-site-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const site = join(dir, 'site.json');
  const nodes = Array.from({ length: 300 }, (_, i) => ({ name: name(i + 1), programId: '94 52 58 34 5F 32 63 2E' }));
  writeFileSync(site, JSON.stringify({ nodes }));
  const host = await startHost(t, ['--sample-every', '0', '--site', site]);
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  await page.waitForSelector('button.properties[data-node="1"]');
  const all = page.locator('#choose-shown');
  const state = () => all.evaluate((b) => (b.indeterminate ? 'some' : b.checked ? 'all' : 'none'));

  await page.fill('#node-filter', 'Room 02');  // Room 0200 to Room 0299
  await all.check();
  assert.equal(await page.locator('#chosen-count').textContent(), '100 nodes chosen');
  await page.fill('#node-filter', '');
  assert.equal(await state(), 'some', 'a third of the list is chosen');
  await scrollList(page, 'end');
  await page.waitForSelector('input.choose[data-node="299"]');
  assert.equal(await page.locator('input.choose[data-node="299"]').isChecked(), true, 'drawn after, ticked');
  assert.equal(await page.locator('input.choose[data-node="300"]').isChecked(), false);

  await all.check();
  assert.equal(await page.locator('#chosen-count').textContent(), '300 nodes chosen');
  await page.locator('input.choose[data-node="300"]').uncheck();
  assert.equal(await state(), 'some');
  await all.click();  // a half-ticked box chooses all first
  assert.equal(await state(), 'all');
  await all.uncheck();
  assert.equal(await state(), 'none');
  assert.equal(await page.locator('#chosen-count').textContent(), '0 nodes chosen');
});
