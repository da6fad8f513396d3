// The browser tests' harness: a loopback static server the test starts itself, and Debian's Chromium,
// headless, with WebGL 2 on SwiftShader (no GPU here), driven through the DevTools protocol.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";

import puppeteer from "puppeteer-core";

export const sourceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
// The build folder whose page the tests load (ctest passes it).
export const buildDir = process.env.NAVAL_WEB_BUILD || path.join(sourceDir, "build/wasm");
export const chromium = process.env.NAVAL_CHROMIUM || "/usr/bin/chromium";

import { startServer } from "../../platform/backends/web/serve.mjs";
export { startServer };

// Chromium with a fresh profile folder of its own (removed on close), nothing reaching the network
// but the loopback pages it is sent to.
export async function launchBrowser(extraArgs = []) {
  const userDir = fs.mkdtempSync(path.join(os.tmpdir(), "naval-chromium-"));
  const args = [
    "--use-angle=swiftshader",
    "--enable-unsafe-swiftshader",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-quic",
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-features=Translate,MediaRouter",
    // As on a phone: a page's sound starts only from a user's gesture.
    "--autoplay-policy=user-gesture-required",
    `--user-data-dir=${userDir}`,
    ...extraArgs,
  ];
  // Chromium's sandbox refuses to start as root.
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args, pipe: true });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(userDir, { recursive: true, force: true });
  };
  return browser;
}

// Polls `fn` in the page until it returns something truthy, or fails naming `what`.
export async function waitFor(page, what, fn, arg, timeoutMs = 20000) {
  try {
    return await page.waitForFunction(fn, { timeout: timeoutMs, polling: 50 }, arg);
  } catch (e) {
    throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
  }
}

// --- The game's page --------------------------------------------------------------------------------

export const pageDir = path.join(buildDir, "page");
// Screenshots of the page, kept for people to look at (build/wasm/screenshots/).
// The page served from loopback and a browser for a test file: started before its tests, stopped after
// them. The fields are set once the tests run.
export function servedPage() {
  const served = { server: null, browser: null };
  before(async () => {
    served.server = await startServer({ "/": pageDir });
    served.browser = await launchBrowser();
  });
  after(async () => {
    await served.browser?.close();
    await served.server?.close();
  });
  return served;
}

export const shotsDir = path.join(buildDir, "screenshots");

// Opens the game in a new tab: `query` is the page's URL query, `viewport` puppeteer's (with hasTouch
// for a touch screen). Waits for the first frame. The tab's console lines are kept in `page.lines`.
export async function openGame(browser, server, query = "", viewport = { width: 1280, height: 720, hasTouch: true }) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  page.lines = [];
  page.errors = [];
  page.on("console", (m) => page.lines.push(m.text()));
  page.on("pageerror", (e) => page.errors.push(String(e)));
  await page.goto(`${server.url}/index.html${query}`);
  // The first report (a page that opens paused, upright, draws nothing until it is turned).
  await waitFor(page, "the game's first frame", () => window.Module && Module.naval && (Module.naval.error || Module.naval.frames !== undefined), undefined, 30000);
  const error = await page.evaluate(() => Module.naval.error);
  if (error) throw new Error(`the page failed: ${error}`);
  return page;
}

export const state = (page) => page.evaluate(() => Object.assign({}, Module.naval));
export const probe = async (page) => JSON.parse(await page.evaluate(() => Module.ccall("naval_page_probe", "string")));
export const dump = async (page) => JSON.parse(await page.evaluate(() => Module.ccall("naval_page_dump", "string")));

// Waits until the game has played `seconds` more of game time.
export async function playFor(page, seconds) {
  const t0 = (await state(page)).gameTime;
  await waitFor(page, `${seconds} s of game time`, (t) => Module.naval.gameTime >= t, t0 + seconds, 30000 + seconds * 4000);
}

// The UI as the game draws it (what the desktop's script line "layout" writes), each element's
// rectangle [left, top, right, bottom] in the page's CSS pixels, where a finger touches.
export async function layout(page) {
  return page.evaluate(() => {
    const c = document.querySelector("canvas"), b = c.getBoundingClientRect(), k = c.width / b.width;
    return JSON.parse(Module.ccall("naval_page_layout", "string")).map((e) => {
      const [l, t, r, bottom] = e.rect;
      return { ...e, rect: [b.left + l / k, b.top + t / k, b.left + r / k, b.top + bottom / k] };
    });
  });
}

// Where the button at `path` is drawn, on screen and reached by a press at its centre, or null.
export async function drawnButton(page, path) {
  const e = (await layout(page)).find((x) => x.kind === "button" && x.path === path);
  if (!e || e.reaches !== path) return null;
  const [l, t, r, b] = e.rect, vp = page.viewport();
  if (r <= 0 || b <= 0 || l >= vp.width || t >= vp.height) return null;
  return { x: (l + r) / 2, y: (t + b) / 2 };
}

// A tap on the button at `path` where it is drawn: a person's finger, not a call by name.
export async function tapButton(page, path) {
  const at = await drawnButton(page, path);
  if (!at) throw new Error(`${path} is not drawn where a finger can reach it`);
  await tap(page, at.x, at.y);
}

export async function waitForScene(page, pred, what) {
  await waitFor(page, what, new Function("return " + pred), undefined, 30000);
}

// A finger put on the screen at CSS pixel (x, y): puppeteer's touch handle (move(x, y), end()); several
// may be down at once, each its own touch point.
export const finger = (page, x, y) => page.touchscreen.touchStart(x, y);

export async function tap(page, x, y) {
  const f = await finger(page, x, y);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 80)));
  await f.end();
}

// A screenshot of the tab as a Picture (RGB, rows top-down, device pixels), also saved as NAME.png.
export async function picture(page, name) {
  fs.mkdirSync(shotsDir, { recursive: true });
  const png = await page.screenshot({ path: path.join(shotsDir, `${name}.png`) });
  const b64 = Buffer.from(png).toString("base64");
  const { w, h, data } = await page.evaluate(async (s) => {
    const blob = await (await fetch("data:image/png;base64," + s)).blob();
    const bmp = await createImageBitmap(blob);
    const c = new OffscreenCanvas(bmp.width, bmp.height);
    const g = c.getContext("2d");
    g.drawImage(bmp, 0, 0);
    const px = g.getImageData(0, 0, bmp.width, bmp.height).data;
    let bin = "";
    for (let i = 0; i < px.length; i += 0x8000) bin += String.fromCharCode.apply(null, px.subarray(i, i + 0x8000));
    return { w: bmp.width, h: bmp.height, data: btoa(bin) };
  }, b64);
  return new Picture(w, h, Buffer.from(data, "base64"));
}

// The same checks as the desktop's screenshots (tests/app/client/window_test.cpp).
export class Picture {
  constructor(w, h, rgba) {
    this.w = w;
    this.h = h;
    this.rgba = rgba;
  }
  at(x, y) {
    const i = (y * this.w + x) * 4;
    return { r: this.rgba[i], g: this.rgba[i + 1], b: this.rgba[i + 2] };
  }
  // Fraction of the pixels in [x0, x1) x [y0, y1) for which pred holds.
  share(x0, y0, x1, y1, pred) {
    let n = 0, yes = 0;
    for (let y = Math.round(y0); y < Math.round(y1); ++y)
      for (let x = Math.round(x0); x < Math.round(x1); ++x, ++n) if (pred(this.at(x, y))) ++yes;
    return n ? yes / n : 0;
  }
  commonColour(x0, y0, x1, y1) {
    const counts = new Map();
    for (let y = Math.round(y0); y < Math.round(y1); ++y)
      for (let x = Math.round(x0); x < Math.round(x1); ++x) {
        const p = this.at(x, y);
        const k = ((p.r >> 4) << 8) | ((p.g >> 4) << 4) | (p.b >> 4);
        counts.set(k, (counts.get(k) || 0) + 1);
      }
    let best = 0, key = 0;
    for (const [k, n] of counts) if (n > best) (best = n), (key = k);
    return { r: ((key >> 8) << 4) + 8, g: (((key >> 4) & 15) << 4) + 8, b: ((key & 15) << 4) + 8 };
  }
  // Fraction of the region's pixels that stand out from its most common colour: glyphs on a plain
  // background give some, a filled box or an empty region none or nearly all.
  standOut(x0, y0, x1, y1) {
    const bg = this.commonColour(x0, y0, x1, y1);
    return this.share(x0, y0, x1, y1, (p) => Math.abs(p.r - bg.r) + Math.abs(p.g - bg.g) + Math.abs(p.b - bg.b) > 120);
  }
  distinctColours() {
    const seen = new Set();
    for (let i = 0; i < this.rgba.length; i += 4) seen.add(((this.rgba[i] >> 3) << 10) | ((this.rgba[i + 1] >> 3) << 5) | (this.rgba[i + 2] >> 3));
    return seen.size;
  }
}

export const bluish = (p) => p.b > p.r + 30 && p.b > 90;
