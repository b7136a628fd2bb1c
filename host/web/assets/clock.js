// The clocks the page shows: a node's against the PC clock, and the site's time, which the host keeps.
// Pure, tested without a browser.

import { fmtDate, fmtStamp, fmtTime } from './format.js';

// A node's clock further off than this is flagged.
export const CLOCK_WARN_S = 60;

// A difference of clocks to the second: "+4 s", "−1 min 05 s", "+2 h 03 min 09 s", "−3 d 04 h 00 min 12 s".
export function fmtClockDiff(s) {
  const sign = s < 0 ? '−' : '+';
  const a = Math.abs(s);
  const p = (n) => String(n).padStart(2, '0');
  const sec = `${p(a % 60)} s`;
  if (a < 60) return `${s === 0 ? '±' : sign}${a} s`;
  if (a < 3600) return `${sign}${Math.floor(a / 60)} min ${sec}`;
  if (a < 86400) return `${sign}${Math.floor(a / 3600)} h ${p(Math.floor(a / 60) % 60)} min ${sec}`;
  return `${sign}${Math.floor(a / 86400)} d ${p(Math.floor(a / 3600) % 24)} h ${p(Math.floor(a / 60) % 60)} min ${sec}`;
}

// A local date and time to the second, the date left out when it is that of the day given (ms).
const fmtWhen = (ms, today) => (fmtDate(ms) === fmtDate(today) ? fmtTime(ms) : fmtStamp(ms));

// What a node's clock cell shows when this computer's clock reads realNow (ms), from the offsets the host
// sent: the node's against the PC clock (offset, s) and the PC clock's against this computer's (pcOffset,
// s; --pc-time sets it apart). On a site that runs faster than real time (site, a SiteClock), the
// host tells a node's clock against the site's instead, and so does the cell. The date is shown only
// when the node's day is not the reference clock's. An offline node's clock cannot be read: the cell
// shows when it last was (readAt, ms on this computer's clock, in the reference clock's time), still,
// with how far off it was then in its title, and warns of nothing.
export function nodeClockView(o, realNow, online = true, site = null) {
  const reference = site ? "the site's clock" : 'the PC clock';
  const refAt = (real) => (site ? site.now(real) : real + (o.pcOffset || 0) * 1000);
  const refNow = refAt(realNow);
  if (!online) {
    const when = o.readAt ? fmtWhen(refAt(o.readAt), refNow) : null;
    return {
      time: when ?? '',
      diff: when ? 'last read (offline)' : 'offline: not read',
      title: when
        ? `The node is offline. Its clock was last read at ${when} (${site ? 'site' : 'PC'} clock), ${fmtClockDiff(o.offset)} against ${reference}.`
        : 'The node is offline.',
      off: false,
    };
  }
  return {
    time: fmtWhen(refNow + o.offset * 1000, refNow),
    diff: fmtClockDiff(o.offset),
    title: `The node's clock is ${fmtClockDiff(o.offset)} against ${reference} (${fmtStamp(refNow)}).`,
    off: Math.abs(o.offset) > CLOCK_WARN_S,
  };
}

// The site's time (--site-time), which runs speed times faster than real time under --speed. The host
// says what it is with each answer; between answers the page runs it on.
export class SiteClock {
  constructor() {
    this.site = null; // the site's time at the last answer (ms), null until the host has said
    this.real = 0; // this computer's time then
    this.speed = 1;
  }

  get known() {
    return this.site !== null;
  }

  note(site, speed, real = Date.now()) {
    this.site = site;
    this.real = real;
    if (speed >= 1) this.speed = speed;
  }

  // The site's time when this computer's clock reads real; this computer's time until the host has said.
  now(real = Date.now()) {
    return this.site === null ? real : this.site + (real - this.real) * this.speed;
  }
}
