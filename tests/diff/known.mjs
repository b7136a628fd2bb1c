// The differences between the two sides that the comparison lets pass, each with its reason: where Wine is
// known to differ from Windows, and the open differences that are not the view's to fix. Each names the
// step (a test of the session's step) and the difference (its `what`, and a test of the two values).
export const known = [
  {
    why:
      "open: an arrow key moves Win32's focus to the next control of the option button's group, here the " +
      'label of the next option (each option button of the Alarm tab begins a group, which runs on to the ' +
      "next one's label), where no key does anything; the view moves only between option buttons and " +
      'keeps the focus on this one',
    step: (step) => step.words[0] === 'key' && /^(Right|Left|Up|Down)$/.test(step.words[1]),
    what: /^focus$/,
    matches: (d) => /:65535$/.test(d.win32),
  },
];
