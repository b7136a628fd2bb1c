// Every text of every window the host shows fits the box its template gives it, in the font the host serves.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startHost, openBrowser, at, openPageAt1280 } from './helpers.mjs';

const FONT = new URL('../../host/web/assets/fonts/tahoma.ttf', import.meta.url);

// Runs in the page: every text under root that its box cuts off or that is not in the dialog font, as
// "template/control kind: text". Edits, static texts, buttons, tabs, captions and message box texts must
// show their whole text; a group box's title must stay inside the group box; an option button's caption is
// shown whole, or not at all where its template leaves it no room beside the button.
function clipped(root) {
  const shown = (el) => el.getClientRects().length > 0;
  const name = (el, kind, text) => {
    const tmpl = el.closest('[data-template]')?.dataset.template ?? (el.closest('[data-box]') ? 'box' : 'title');
    const ctl = el.dataset.ctl ?? el.querySelector('[data-ctl]')?.dataset.ctl ?? '-';
    return `${tmpl}/${ctl} ${kind}: ${JSON.stringify(text)}`;
  };
  const out = [];
  const scope = document.querySelector(root);
  const check = (sel, kind, text, cut) => {
    for (const el of scope.querySelectorAll(sel)) {
      if (shown(el) && cut(el)) out.push(name(el, kind, text(el)));
    }
  };
  const over = (el) => el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1;
  check('input[type=text]', 'edit', (el) => el.value, (el) => el.scrollWidth > el.clientWidth + 1);
  check('.static', 'static', (el) => el.textContent, over);
  check('button, .caption, [role=alertdialog] .text', 'text', (el) => el.textContent, over);
  check('fieldset > legend', 'group', (el) => el.textContent, (el) =>
    over(el) || el.getBoundingClientRect().right > el.parentElement.getBoundingClientRect().right + 1);
  check('.radio', 'option', (el) => el.textContent, (el) => {
    const box = el.getBoundingClientRect();
    const text = el.querySelector('span').getBoundingClientRect();
    const partly = text.left < box.right - 1 && text.width > 0;
    return partly && (text.right > box.right + 1 || text.bottom > box.bottom + 1 || text.top < box.top - 1);
  });
  check('input[type=text], .static, button, .caption, [role=alertdialog] .text, legend, .radio', 'font',
    (el) => getComputedStyle(el).fontFamily, (el) => !getComputedStyle(el).fontFamily.startsWith('"Wine Tahoma"'));
  return out;
}

// Clicks a tab and waits for its page, which is none of those seen before, to show every field its reads fill.
async function showTab(page, tab, seen) {
  await tab.click();
  const handle = await page.waitForFunction((before) => {
    const shown = [...document.querySelectorAll('.page')].filter((el) => el.getClientRects().length > 0);
    const p = shown.length === 1 && !before.includes(Number(shown[0].dataset.template)) ? shown[0] : null;
    return p && [...p.querySelectorAll('input[type=text]')].every((i) => i.value !== '') && Number(p.dataset.template);
  }, seen);
  return handle.jsonValue();
}

// The widest text a user would type into the writable fields of each template.
const WIDEST = {
  201: '23:59', 202: '23:59', 204: '-100.0', 205: '100.0', 206: '100.0', 207: '100.0', 208: '65535',
};

test('the dialog font is served as stored, and the About box shows its text in it', async (t) => {
  const host = await startHost(t);
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  const res = await page.request.get(new URL('tahoma.ttf', page.url()).href);
  assert.equal(res.status(), 200);
  assert.equal(res.headers()['content-type'], 'font/ttf');
  assert.ok(Buffer.from(await res.body()).equals(readFileSync(FONT)), 'every byte of the font comes through');

  await page.click('button.about[data-node="1"]');
  await page.locator('#desktop .frame .caption:text-is("About Rx4_3d5 Control")').waitFor();
  await page.evaluate(() => document.fonts.ready);
  const faces = await page.evaluate(() =>
    [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'Wine Tahoma' && f.status === 'loaded').length);
  assert.ok(faces >= 1, 'the served font is loaded');
  assert.deepEqual(await page.evaluate(clipped, '#desktop'), []);
});

test('every text of every tab and message box fits its box, also with the widest values', async (t) => {
  const host = await startHost(t, ['--pc-time', '2099-12-31 23:00:00']);
  // The node's clock held at the widest date it shows, and both calendars on their longest status.
  assert.equal((await host.api('PUT', '/api/nodes/1/nv/4', { hex: '08330C1F173B00' })).status, 200);
  for (const c of [1, 2]) await host.api('PUT', `/api/nodes/1/calendars/${c}`, { holiday: true });
  const { page } = await openBrowser(t);
  await page.goto(host.url);
  await page.click('button.properties[data-node="1"]');
  const tabs = page.locator('[role=tab]');
  await tabs.first().waitFor();
  const count = await tabs.count();
  assert.equal(count, 10);

  const seen = [];
  for (let i = 0; i < count; i++) {
    const tmpl = await showTab(page, tabs.nth(i), seen);
    seen.push(tmpl);
    await page.evaluate(() => document.fonts.ready);
    assert.deepEqual(await page.evaluate(clipped, '#desktop'), [], `tab ${await tabs.nth(i).textContent()}`);

    const widest = WIDEST[tmpl];
    if (widest) {
      const fields = page.locator(`[data-template="${tmpl}"] input[type=text]:not([readonly]):not([role=combobox])`);
      for (let f = 0; f < await fields.count(); f++) await fields.nth(f).fill(widest);
      assert.deepEqual(await page.evaluate(clipped, '#desktop'), [], `tab ${tmpl} with ${widest} typed`);
    }
    // A combo box's edit field shows its longest item whole.
    const combos = page.locator(`[data-template="${tmpl}"] input[role=combobox]`);
    for (let c = 0; c < await combos.count(); c++) {
      const items = await combos.nth(c).locator('~ [role=listbox] [role=option]').allTextContents();
      await combos.nth(c).fill(items.reduce((a, b) => (b.length > a.length ? b : a), ''));
    }
    assert.deepEqual(await page.evaluate(clipped, '#desktop'), [], `tab ${tmpl} with each combo box's longest item`);
  }
  assert.deepEqual(seen.sort((a, b) => a - b), [200, 201, 202, 203, 204, 205, 206, 207, 208, 209]);

  // Every date field shows the whole date.
  const dates = [['Calender 1', 201, 333, '31/12-2099'], ['Calender 2', 202, 333, '31/12-2099'],
    ['Set Time', 203, 333, '31/12-2099'], ['Set Time', 203, 332, '31/12-2099 ']];
  for (const [title, tmpl, id, date] of dates) {
    await page.click(`[role=tab]:text-is("${title}")`);
    await page.waitForFunction(([sel, want]) => document.querySelector(sel)?.value === want, [at(tmpl, id), date],
      { timeout: 5000 });
    const { scroll, client } = await page.locator(at(tmpl, id))
      .evaluate((el) => ({ scroll: el.scrollWidth, client: el.clientWidth }));
    assert.ok(scroll <= client + 1, `${title} ${id} shows "${date}" whole (${scroll} > ${client})`);
  }

  // Message boxes: a bad time on Calendar 1, written.
  await page.click('[role=tab]:text-is("Calender 1")');
  await page.fill(at(201, 325), '8.00');
  await page.click(at(201, 204));
  const box = page.locator('[role=alertdialog]');
  await box.first().waitFor();
  while (await box.count() > 0) {
    const id = await box.first().getAttribute('data-box');
    assert.deepEqual(await page.evaluate(clipped, '#boxes'), []);
    await box.first().locator('button').click();
    await page.locator(`[data-box="${id}"]`).waitFor({ state: 'detached' });
  }
});

test('the sheet opened at 1280x800 covers none of the page tools and none of the Last write column', async (t) => {
  const { page } = await openPageAt1280(t, ['--sample-every', '0']);
  await page.click('button.properties[data-node="1"]');
  await page.waitForSelector('[role=tab]');
  await page.waitForFunction((sel) => document.querySelector(sel)?.value !== '', at(200, 343));
  // Each is brought into view as a user would scroll to it; then the point at its centre must be its own.
  const covered = await page.evaluate(() => {
    const targets = ['#log-refresh', '#log-export', '#backup-file', '#nodes thead th:nth-child(8)'].map((s) =>
      document.querySelector(s),
    );
    targets.push(...document.querySelectorAll('#nodes td.last-write'));
    const out = [];
    for (const el of targets) {
      el.scrollIntoView({ block: 'center' });
      const r = el.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (!hit || !(el === hit || el.contains(hit) || hit.contains(el)))
        out.push(`${el.id || el.className || el.textContent} under ${hit && (hit.closest('[data-hwnd]') ? 'the sheet' : hit.tagName)}`);
    }
    return out;
  });
  assert.deepEqual(covered, []);
  assert.ok(await page.locator('#nodes td.last-write').count() > 0);
});
