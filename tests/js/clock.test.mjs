// The clocks the page shows: a node's clock against the PC clock, and the site's time.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fmtClockDiff, nodeClockView, SiteClock } from '../../host/web/assets/clock.js';
import { fmtDate, fmtTime } from '../../host/web/assets/format.js';

test('a difference of clocks reads in its largest units, with its sign', () => {
  for (const [s, text] of [
    [0, '±0 s'],
    [4, '+4 s'],
    [-59, '−59 s'],
    [60, '+1 min 00 s'],
    [-65, '−1 min 05 s'],
    [3599, '+59 min 59 s'],
    [3600, '+1 h 00 min 00 s'],
    [7389, '+2 h 03 min 09 s'],
    [86399, '+23 h 59 min 59 s'],
    [86400, '+1 d 00 h 00 min 00 s'],
    [-273612, '−3 d 04 h 00 min 12 s'],
  ]) {
    assert.equal(fmtClockDiff(s), text, `${s} s`);
  }
});

test("a node's clock is the PC clock moved by its offset, flagged beyond a minute", () => {
  const real = Date.UTC(2026, 11, 16, 12, 0, 0);
  const at = fmtTime;
  for (const [o, time, off] of [
    [{ offset: 0 }, at(real), false],
    [{ offset: 60 }, at(real + 60e3), false],
    [{ offset: -61 }, at(real - 61e3), true],
    // The PC clock (--pc-time) is an hour ahead of this computer's, the node a minute and a half behind it.
    [{ offset: -90, pcOffset: 3600 }, at(real + 3600e3 - 90e3), true],
  ]) {
    const v = nodeClockView(o, real);
    assert.equal(v.time, time, JSON.stringify(o));
    assert.equal(v.diff, fmtClockDiff(o.offset));
    assert.equal(v.off, off, JSON.stringify(o));
    assert.ok(v.title.includes(`is ${fmtClockDiff(o.offset)} against the PC clock`));
  }
});

test("an offline node's clock shows, still, when it was last read, and warns of nothing", () => {
  const real = new Date(2026, 11, 16, 12, 0, 0).getTime(); // local time
  const readAt = real - 95e3; // 11:58:25
  for (const o of [
    { offset: 0, readAt },
    // The PC clock an hour ahead of this computer's: the read is told in the PC clock's time.
    { offset: -90, pcOffset: 3600, readAt },
  ]) {
    const v = nodeClockView(o, real, false);
    assert.equal(v.time, fmtTime(readAt + (o.pcOffset || 0) * 1000), JSON.stringify(o));
    assert.ok(v.time.includes(':58:25'), `${v.time}: to the second`);
    assert.equal(v.diff, 'last read (offline)');
    assert.equal(v.off, false, 'no warning for a clock it cannot see');
    assert.ok(v.title.includes(`${fmtClockDiff(o.offset)} against the PC clock`), v.title);
    assert.equal(nodeClockView(o, real + 5000, false).time, v.time, 'it does not tick');
  }
  assert.equal(nodeClockView({ offset: 0 }, real, false).diff, 'offline: not read');
  // Read on another day than the PC's now: the date too.
  const yesterday = nodeClockView({ offset: 0, readAt: real - 86400e3 }, real, false).time;
  assert.ok(yesterday.startsWith(fmtDate(real - 86400e3) + ' '), yesterday);
});

test("on a site that runs fast, a node's clock is told against the site's clock, which runs on", () => {
  const site = new SiteClock();
  const real = new Date(2026, 11, 16, 12, 0, 0).getTime();
  site.note(new Date(2026, 11, 16, 8, 0, 0).getTime(), 60, real); // the site at 8:00, 60 times as fast
  const at = fmtTime;
  const v = nodeClockView({ offset: 5, pcOffset: 3600 }, real + 1000, true, site);
  assert.equal(v.time, at(new Date(2026, 11, 16, 8, 1, 5).getTime()), 'a real second is a site minute');
  assert.equal(v.off, false);
  assert.ok(v.title.includes("+5 s against the site's clock"), v.title);
  const gone = nodeClockView({ offset: 5, readAt: real }, real + 1000, false, site);
  assert.equal(gone.time, at(new Date(2026, 11, 16, 8, 0, 0).getTime()), 'the site time of the last read');
  assert.ok(gone.title.includes('(site clock)'), gone.title);
});

test("a node's clock on another day than the PC's shows its date", () => {
  const real = new Date(2026, 11, 16, 23, 59, 0).getTime(); // local time
  assert.equal(nodeClockView({ offset: 30 }, real).time, '23:59:30');
  assert.equal(nodeClockView({ offset: 120 }, real).time, '2026-12-17 00:01:00');
  assert.equal(nodeClockView({ offset: -86400 }, real).time, '2026-12-15 23:59:00');
});

test("the site's time runs on from the host's last word at the site's speed", () => {
  const c = new SiteClock();
  assert.equal(c.known, false);
  assert.equal(c.now(5000), 5000, "this computer's time until the host has said");
  c.note(1_000_000, 60, 10_000);
  assert.equal(c.known, true);
  assert.equal(c.now(10_000), 1_000_000);
  assert.equal(c.now(11_000), 1_060_000, 'a second of real time is a minute of site time at 60 times');
  // An answer without a speed (or a speed below real time) keeps the speed known.
  c.note(2_000_000, undefined, 20_000);
  assert.equal(c.now(20_500), 2_030_000);
  c.note(3_000_000, 1, 30_000);
  assert.equal(c.now(31_000), 3_001_000);
});
