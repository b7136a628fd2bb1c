// The same user session in the Windows module's real dialogs (rx4container under Wine) and in the browser
// view (rx4host in chromium), compared after every step: the node's calls, every visible control's text,
// selection and check state, the focused control and the message box that waits. Prints, per session, its
// first difference or "ok", and the keys each side took; exits with 1 when a session differs in a way the
// list of known differences (known.mjs) does not explain. tests/diff/README.md says how to run it.
//
//   node tests/diff/harness.mjs [SESSION.txt ...]        (default: every file of tests/diff/sessions/)
//
// Environment: RX4HOST and RX4MODULE (default: the build/ folder's), RX4CONTAINER (the container's .exe),
// WINE (the wine binary) with WINEPREFIX and DISPLAY of a prefix where the module is registered, and
// RX4FAKETIME (libfaketime's library), which fixes the Windows side's clock; the view's is fixed by
// rx4host's --pc-time and --site-time.
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { openBrowser, startHost } from '../browser/helpers.mjs';
import {
  containerLines,
  differences,
  emptyState,
  explained,
  keysOf,
  parseSession,
  partsOf,
  readDumpLine,
} from './compare.mjs';

// Both sides' PC clock and node clock start here.
const START = '2027-03-01 10:00:00';
// One node, as the container has it.
const SITE = { nodes: [{ name: 'RX4 Room 101', programId: '94 52 58 34 5F 32 63 2E' }] };

// ---- the Windows side ----------------------------------------------------------------------------------

const toWindows = (path) => 'Z:' + path.replaceAll('/', '\\');

// Runs the session in the container and answers {states, keys, errors}: a state per step.
async function runWin32(session, dir) {
  const lines = [];
  const lastLineOf = [];
  for (const step of session.steps) {
    lines.push(...containerLines(step));
    lastLineOf.push(lines.length);
  }
  const script = join(dir, 'win32.txt');
  writeFileSync(script, lines.join('\n') + '\n');
  const env = { ...process.env, FAKETIME: '@' + START, FAKETIME_DONT_FAKE_MONOTONIC: '1' };
  if (process.env.RX4FAKETIME) env.LD_PRELOAD = process.env.RX4FAKETIME;
  const args = [process.env.RX4CONTAINER, '--dump', '--offer', session.offer];
  if (session.latency) args.push('--latency', String(session.latency));
  args.push(toWindows(script));
  const out = await new Promise((resolve, reject) => {
    const proc = spawn(process.env.WINE || 'wine', args, { env, stdio: ['ignore', 'pipe', 'ignore'] });
    let text = '';
    const timer = setTimeout(() => proc.kill('SIGKILL'), 120000);
    proc.stdout.on('data', (d) => (text += d));
    proc.on('error', reject);
    proc.on('close', () => {
      clearTimeout(timer);
      resolve(text.replaceAll('\r', ''));
    });
  });
  const dumps = new Map();
  const errors = [];
  let keys = 0;
  let current = null;
  let pressedSince = 0;
  const pressedAt = new Map(); // container line -> keys a "key ... until" step pressed
  for (const line of out.split('\n')) {
    let m;
    if ((m = /^dump (\d+)$/.exec(line))) current = { n: Number(m[1]), state: emptyState() };
    else if (/^end \d+$/.test(line) && current) {
      dumps.set(current.n, current.state);
      current = null;
    } else if (current) readDumpLine(current.state, line);
    else if ((m = /^pressed (\d+)$/.exec(line))) pressedSince = Number(m[1]);
    else if (line.startsWith('error')) errors.push(line);
    if (pressedSince && current) {
      pressedAt.set(current.n, pressedSince);
      pressedSince = 0;
    }
  }
  const states = session.steps.map((step, i) => {
    const at = lastLineOf[i];
    const state = dumps.get(at) || null;
    if (step.words[2] === 'until') {
      keys += pressedAt.get(at) || 0;
      if (state) state.pressed = pressedAt.get(at) || 0;
    } else keys += keysOf(step);
    return state;
  });
  return { states, keys, errors, out };
}

// ---- the browser side ----------------------------------------------------------------------------------

// Playwright's name of a key as the session names it.
function playwrightKey(name) {
  const map = {
    Ctrl: 'Control',
    Up: 'ArrowUp',
    Down: 'ArrowDown',
    Left: 'ArrowLeft',
    Right: 'ArrowRight',
    Space: ' ',
  };
  return name
    .split('+')
    .map((part) => map[part] || (part.length === 1 ? part.toLowerCase() : part))
    .join('+');
}

// What the page shows, read from the DOM contract's elements.
function viewState() {
  const frames = [...document.querySelectorAll('#desktop > .frame')].filter((f) => f.checkVisibility());
  const boxes = [...document.querySelectorAll('#boxes [role=alertdialog]')];
  const templateOf = (el) => el.closest('[data-template]')?.dataset.template ?? '';
  const a = document.activeElement;
  let focus = 'other';
  if (a.closest('#boxes')) focus = 'box:' + a.textContent;
  else if (a.dataset.ctl) focus = `${templateOf(a)}:${a.dataset.ctl}`;
  else if (a.getAttribute('role') === 'tab') focus = 'tab';
  if (!frames.length && !boxes.length) focus = 'none';
  const controls = {};
  for (const c of document.querySelectorAll('#desktop [data-ctl]')) {
    const shown = c.closest('.ctl') || c;
    if (!shown.checkVisibility() || c.dataset.ctl === '-1' || c.dataset.ctl === '65535') continue;
    const kind =
      c.getAttribute('role') === 'combobox'
        ? 'combobox'
        : c.tagName === 'BUTTON'
          ? 'button'
          : c.tagName === 'FIELDSET'
            ? 'groupbox'
            : c.tagName === 'IMG'
              ? 'icon'
              : c.type === 'radio'
                ? 'radio'
                : c.tagName === 'INPUT'
                  ? 'edit'
                  : 'static';
    let text = c.textContent;
    if (kind === 'edit' || kind === 'combobox') text = c.value;
    else if (kind === 'radio') text = shown.querySelector('span').textContent;
    else if (kind === 'groupbox') text = c.querySelector('legend').textContent;
    const state = {
      kind,
      enabled: !c.disabled,
      check: kind === 'radio' && c.checked ? 1 : 0,
      sel:
        kind === 'combobox'
          ? [
              ...document.getElementById(c.getAttribute('aria-controls')).querySelectorAll('[role=option]'),
            ].findIndex((o) => o.getAttribute('aria-selected') === 'true')
          : -1,
      text,
    };
    if ((kind === 'edit' || kind === 'combobox') && c === a)
      state.caret = `${c.selectionStart} ${c.selectionEnd}`;
    controls[`${templateOf(c)}:${c.dataset.ctl}`] = state;
  }
  return {
    focus,
    controls,
    boxes: boxes.map((b) => ({
      caption: b.querySelector('.titlebar').textContent,
      text: b.querySelector('.text').textContent,
      buttons: [...b.querySelectorAll('.buttons button')].map((x) => x.textContent),
    })),
  };
}

// The control a step names: of the shown page first, then of the sheet or the About box.
const controlOf = (page, id) =>
  page
    .locator(
      `#desktop .page:visible [data-ctl="${id}"], #desktop .frame:visible > .client > [data-ctl="${id}"]`,
    )
    .first();

async function runView(session, dir) {
  const cleanups = [];
  const t = { after: (fn) => cleanups.push(fn) };
  const siteFile = join(dir, 'site.json');
  writeFileSync(siteFile, JSON.stringify(SITE));
  try {
    const host = await startHost(t, [
      '--site',
      siteFile,
      '--pc-time',
      START,
      '--site-time',
      START,
      '--sample-every',
      '0',
      '--offer',
      session.offer,
      '--latency',
      String(session.latency),
    ]);
    const { page } = await openBrowser(t);
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(host.url);
    await page.waitForSelector('button.properties[data-node="1"]');
    await host.api('DELETE', '/api/nodes/1/log');
    let after = 0;
    const calls = async () => {
      const res = await fetch(`${host.base}/api/nodes/1/log?after=${after}&limit=10000`, {
        headers: { Authorization: `Bearer ${host.token}` },
      });
      const list = await res.json();
      if (list.length) after = list[list.length - 1].seq;
      return list.map((c) => ({ op: c.op, index: c.index ?? 0, len: c.len, result: c.result, hex: c.hex }));
    };
    // The state once the host has answered the step: no input unacknowledged, and the page the same on two
    // looks a moment apart.
    const settled = async () => {
      await page.waitForFunction(() => window.rx4View.pending() === 0);
      // A request that the UI thread answers, behind whatever the page sent before it.
      await host.api('GET', '/api/nodes/1');
      let last = '';
      for (let i = 0; i < 50; i++) {
        await page.waitForTimeout(100);
        const now = JSON.stringify(await page.evaluate(viewState));
        if (now === last) break;
        last = now;
      }
      return { ...JSON.parse(last), calls: await calls() };
    };
    const states = [];
    const errors = [];
    let keys = 0;
    for (const step of session.steps) {
      const [cmd, a, b] = step.words;
      let pressed; // the keys a "key ... until" step took
      try {
        if (cmd === 'properties') await page.click('button.properties[data-node="1"]');
        else if (cmd === 'about') await page.click('button.about[data-node="1"]');
        else if (cmd === 'tab') await page.locator('[role=tab]').nth(Number(a)).click();
        else if (cmd === 'click') await controlOf(page, a).click();
        else if (cmd === 'exit') await controlOf(page, 1).click();
        else if (cmd === 'type') {
          await controlOf(page, a).click();
          await page.keyboard.press('Home');
          await page.keyboard.press('Shift+End');
          await page.keyboard.type(step.rest);
        } else if (cmd === 'select') {
          // As the mouse chooses: the list dropped with the box's button, then the item clicked.
          const combo = controlOf(page, a);
          await combo.focus();
          await combo.locator('xpath=..').locator('button').click();
          await combo.locator('xpath=..').locator('[role=option]').nth(Number(b)).click();
        } else if (cmd === 'key' && step.words[2] === 'until') {
          let n = 0;
          while ((await page.evaluate(viewState)).focus !== step.words[3]) {
            if (n === 60) throw new Error(`${step.words[3]} never had the focus`);
            await page.keyboard.press(playwrightKey(a));
            n++;
          }
          keys += n;
          pressed = n;
        } else if (cmd === 'key') await page.keyboard.press(playwrightKey(a));
        else if (cmd === 'keys') await page.keyboard.type(step.typed);
        else if (cmd === 'once')
          // One after another, none waiting for the host.
          for (const part of partsOf(step)) {
            const [what, arg] = part.words;
            if (what === 'tab') await page.locator('[role=tab]').nth(Number(arg)).click();
            else if (what === 'key') await page.keyboard.press(playwrightKey(arg));
            else if (what === 'keys') await page.keyboard.type(part.typed);
            else if (what === 'click-at') {
              // A point of the shown page in dialog units, as the page places its controls (windows.js).
              const box = await page.locator('#desktop .page:visible').first().boundingBox();
              await page.mouse.click(box.x + Number(arg) * 1.5, box.y + Number(part.words[2]) * 1.625);
            } else throw new Error('once takes tab, key, keys and click-at steps, not ' + what);
          }
        else if (cmd === 'answer')
          await page.locator('#boxes [role=alertdialog] .buttons button', { hasText: a }).first().click();
        else if (cmd === 'wait') await page.waitForTimeout(Number(a));
        else if (cmd === 'put') await host.api('PUT', `/api/nodes/1/nv/${a}`, { hex: b });
        else throw new Error('unknown step ' + cmd);
      } catch (e) {
        errors.push(`error line ${step.line}: ${e.message.split('\n')[0]}`);
      }
      if (step.words[2] !== 'until') keys += keysOf(step);
      states.push({ ...(await settled()), ...(pressed === undefined ? {} : { pressed }) });
    }
    return { states, keys, errors };
  } finally {
    for (const fn of cleanups.reverse()) await fn();
  }
}

async function main() {
  const here = new URL('.', import.meta.url).pathname;
  const files =
    process.argv.length > 2
      ? process.argv.slice(2)
      : readdirSync(join(here, 'sessions'))
          .sort()
          .map((f) => join(here, 'sessions', f));
  let failed = 0;
  for (const file of files) {
    const name = basename(file, '.txt');
    const session = parseSession(readFileSync(file, 'utf8'));
    const dir = mkdtempSync(join(tmpdir(), 'rx4-diff-'));
    let verdict = 'ok';
    const notes = [];
    const seen = new Map(); // known difference -> the steps it explained
    try {
      const [win32, view] = await Promise.all([runWin32(session, dir), runView(session, dir)]);
      if (process.env.RX4DIFF_STATES)
        writeFileSync(
          join(process.env.RX4DIFF_STATES, name + '.json'),
          JSON.stringify({ win32: win32.states, view: view.states }, null, 1),
        );
      const errors = [...win32.errors.map((e) => 'win32 ' + e), ...view.errors.map((e) => 'view ' + e)];
      if (errors.length) verdict = 'FAIL ' + errors[0];
      for (let i = 0; verdict === 'ok' && i < session.steps.length; i++) {
        const step = session.steps[i];
        if (!win32.states[i]) {
          verdict = `FAIL step ${i + 1} (line ${step.line}: ${step.text}): the container printed no state`;
          if (process.env.RX4DIFF_VERBOSE) console.log(win32.out);
          break;
        }
        for (const d of differences(win32.states[i], view.states[i])) {
          const k = explained(name, step, d);
          if (k) {
            if (!seen.has(k)) seen.set(k, new Set());
            seen.get(k).add(i + 1);
            continue;
          }
          verdict = `DIFF step ${i + 1} (line ${step.line}: ${step.text}): ${d.what}: win32 ${d.win32} | view ${d.view}`;
          break;
        }
      }
      if (verdict === 'ok' && view.keys > win32.keys)
        verdict = `DIFF the view took more keystrokes than Win32: ${view.keys} against ${win32.keys}`;
      for (const [k, steps] of seen) notes.push(`  known, at step ${[...steps].join(', ')}: ${k.why}`);
      if (session.steps.some((s) => s.words[0] === 'key' || s.words[0] === 'keys'))
        notes.push(`  keystrokes: win32 ${win32.keys}, view ${view.keys}`);
    } catch (e) {
      verdict = 'FAIL ' + e.message;
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
    if (verdict !== 'ok') failed++;
    console.log(`${verdict === 'ok' ? 'ok  ' : ''} ${name}: ${verdict}`.trim());
    for (const n of notes) console.log(n);
  }
  if (failed) {
    console.log(`${failed} of ${files.length} sessions differ`);
    process.exit(1);
  }
  console.log(`all ${files.length} sessions agree`);
}

if (import.meta.url === `file://${process.argv[1]}`) await main();
