// The page's figures (not a test): its size gzipped, the first frame's time from a loopback server, and
// the frame rate of battle "1" at 1280 x 720 and at a phone's viewport, in headless Chromium.
//   node tests/web/figures.mjs        (after cmake --build --preset wasm --target naval_page)
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";

import { launchBrowser, openGame, pageDir, startServer, state } from "./harness.mjs";

const kb = (n) => `${(n / 1024).toFixed(0)} KB`;
let total = 0;
for (const f of ["naval.wasm", "naval.data", "naval.js", "index.html"]) {
  const raw = fs.readFileSync(path.join(pageDir, f));
  const gz = zlib.gzipSync(raw, { level: 9 }).length;
  total += gz;
  console.log(`${f}: ${kb(raw.length)}, gzipped ${kb(gz)}`);
}
console.log(`page gzipped: ${(total / 1024 / 1024).toFixed(2)} MB`);

const server = await startServer({ "/": pageDir });
const browser = await launchBrowser();
const firsts = [];
for (let i = 0; i < 3; ++i) {
  const context = await browser.createBrowserContext();
  const page = await openGame(context, server, "?language=ChineseSimplified");
  await page.waitForFunction(() => Module.naval.firstFrameMs > 0);
  firsts.push((await state(page)).firstFrameMs);
  await context.close();
}
firsts.sort((a, b) => a - b);
console.log(`first frame after navigation: ${firsts.map((t) => t.toFixed(0)).join(", ")} ms (median ${firsts[1].toFixed(0)})`);

const phone = { width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true, isLandscape: true };
for (const [label, viewport] of [["1280x720", { width: 1280, height: 720 }], ["phone 844x390 @3x", phone]]) {
  const context = await browser.createBrowserContext();
  const page = await openGame(context, server, "?scene=1&language=ChineseSimplified", viewport);
  await new Promise((r) => setTimeout(r, 2000));
  const a = await state(page), t0 = Date.now();
  await new Promise((r) => setTimeout(r, 10000));
  const b = await state(page), s = (Date.now() - t0) / 1000;
  const size = await page.evaluate(() => `${Module.canvas.width}x${Module.canvas.height}`);
  console.log(`battle "1" at ${label} (drawn at ${size}): ${((b.draws - a.draws) / s).toFixed(1)} drawings/s, ` +
              `${((b.frames - a.frames) / s).toFixed(1)} game frames/s, game time ${((b.gameTime - a.gameTime) / s).toFixed(2)}x real time`);
  await context.close();
}
await browser.close();
await server.close();
