// Whether the host's sampling keeps its interval: a note in the header while its rounds take longer than
// the interval. Asked of the host every few seconds (the activity route, answered on its network thread).

import { api } from './connection.js';
import { $ } from './dom.js';
import { samplingNote } from './format.js';

const EVERY = 5000; // ms between questions: a round is several seconds at the least

export function setUpSampling() {
  let asking = false;
  const ask = async () => {
    if (asking) return;
    asking = true;
    try {
      const text = samplingNote((await api('GET', '/api/activity')).sampling);
      const note = $('#sampling-note');
      note.textContent = text;
      note.hidden = !text;
    } catch {
      // the connection's own note covers a host that is gone
    }
    asking = false;
  };
  ask();
  setInterval(ask, EVERY);
}
