// Runs before every page unit test file. A file's jsdom window goes away when
// the file ends, and whatever the page left waiting would then run without it.
// Preact runs effects, and the cleanups of what was unmounted, after the next
// paint: it asks for an animation frame and also starts a timer in case no
// frame comes, whose callback calls cancelAnimationFrame. A render outside
// act() (an answer that lands after a test's last assertion, unmounting at the
// end) leaves such a timer behind, and a busy machine runs it after the window
// is gone. So Preact waits for a paint through a queue kept here, and after
// every test the page is settled and unmounted inside act(), which runs what
// that asks for before it returns: nothing of a test is left for later.
import { act, cleanup } from '@testing-library/preact';
import { options } from 'preact';
import { afterEach, vi } from 'vitest';

const afterPaint: (() => void)[] = [];
let paintTimer: ReturnType<typeof setTimeout> | undefined;

function runAfterPaint() {
  clearTimeout(paintTimer);
  paintTimer = undefined;
  for (let next = afterPaint.shift(); next; next = afterPaint.shift()) next();
}

// Outside act() the effects still run on their own, a turn after the render
// as after a paint, so a test sees a page that behaves as in the window.
options.requestAnimationFrame = (flush) => {
  afterPaint.push(flush);
  paintTimer ??= setTimeout(runAfterPaint);
};

afterEach(async () => {
  // Chunks still loading and the answers they bring land while the page is
  // mounted, so no call of this test reaches the next test's shell.
  await act(async () => {
    await vi.dynamicImportSettled();
    runAfterPaint();
  });
  act(() => cleanup());
  runAfterPaint();
  delete window.__KINST__;
});
