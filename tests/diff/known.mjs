// The differences between the two sides that the comparison lets pass, each with its reason: where Wine is
// known to differ from Windows in a way the container cannot make up for, and differences that are not
// the view's to fix. Each names the step (a test of the session's step), the difference (its `what`, and
// a test of the two values) and, if only one, the session. None is known now: where Wine differs from
// Windows, the container acts as Windows does (tests/diff/README.md).
export const known = [];
