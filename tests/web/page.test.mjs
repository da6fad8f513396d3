// The game's page in headless Chromium, played as a person would: by touch where things are drawn,
// checked on the screenshots (the same checks as the desktop's) and on the game's own state. Each test
// has a browser context of its own, so each starts from a fresh profile. Screenshots are kept in
// build/wasm/screenshots/.
import assert from "node:assert/strict";
import { test } from "node:test";

import {
  bluish,
  dump,
  finger,
  openGame,
  picture,
  playFor,
  probe,
  state,
  tap,
  waitFor,
  servedPage,
} from "./harness.mjs";

const served = servedPage();

const chinese = "language=ChineseSimplified";
async function fresh(query, viewport) {
  const context = await served.browser.createBrowserContext();
  const page = await openGame(context, served.server, query, viewport);
  page.context = context;
  return page;
}
const heading = async (page) => (await probe(page)).player.rotation[1];
const gold = async (page) => (await dump(page)).profile.Gold;

test("the menu is drawn: the sea, and the Chinese label on the start button", async () => {
  const page = await fresh(`?${chinese}`);
  await playFor(page, 1);
  assert.equal((await state(page)).scene, "Menu");
  const shot = await picture(page, "menu");
  assert.equal(shot.w, 1280);
  assert.ok(shot.distinctColours() > 200, "a drawn scene, not a cleared screen");
  assert.ok(shot.share(0, 150, 400, 550, bluish) > 0.6, "the showcase's sea left of the ship");
  const glyphs = shot.standOut(960, 615, 1160, 665); // "开始战斗"
  assert.ok(glyphs > 0.03 && glyphs < 0.6, `glyph pixels on the start button: ${glyphs}`);
  assert.deepEqual(page.errors, []);
  await page.context.close();
});

test("a touch tap on 开始战斗 where it is drawn starts the tutorial's battle, lets the sound out, and the stick sails its first lesson", async () => {
  const page = await fresh(`?${chinese}`);
  // Headless Chromium lets any page's sound out, so what is checked is that the first touch unlocks it,
  // as a phone's browser requires.
  assert.equal(await page.evaluate(() => !!Module.navalSoundUnlocked), false);
  await tap(page, 1060, 640);
  assert.equal(await page.evaluate(() => !!Module.navalSoundUnlocked), true, "unlocked inside the touch");
  await waitFor(page, "the first battle", () => Module.naval.scene !== "Menu");
  await playFor(page, 1.5);
  const s = await state(page);
  assert.equal(s.scene, "0", "a fresh profile starts with the tutorial's battle");
  assert.ok((await probe(page)).player, "the player's ship is afloat");
  assert.equal(s.audio, "running");
  assert.ok(s.sounds > 0, "the battle's sounds play");
  const shot = await picture(page, "battle");
  assert.ok(shot.share(300, 150, 980, 560, bluish) > 0.5, "the sea around the ship");
  // The tutorial's first lesson, by touch alone: the thumb on the stick sails the ship.
  const thumb = await finger(page, 200, 560);
  await thumb.move(200, 470);
  await playFor(page, 3);
  await thumb.end();
  assert.deepEqual(
    page.lines.filter((l) => l.startsWith("analytics tutorial")),
    ["analytics tutorial step_name=01_start_tutorial", "analytics tutorial step_name=02_movement_completed"],
  );
  await page.context.close();
});

test("a drag on the stick steers the ship, and a second finger fires while the first goes on steering", async () => {
  const page = await fresh(`?scene=1&${chinese}`);
  await playFor(page, 0.5);
  const h0 = await heading(page);
  await playFor(page, 0.5);
  assert.equal(await heading(page), h0, "no input: the ship holds its course");
  const thumb = await finger(page, 200, 560); // the lower left: the stick
  await thumb.move(290, 560); // right: east
  await playFor(page, 0.8);
  const h1 = await heading(page);
  assert.ok(h1 > h0 + 10, `the ship turns toward the stick: ${h0} -> ${h1}`);
  const fire = await finger(page, 1200, 610); // "开火", lower right
  await playFor(page, 0.1);
  await fire.end();
  await playFor(page, 0.6);
  const p = await probe(page);
  assert.ok(p.player.components.Controll.atkDelayTemp < 0.8, "the salvo went off just now");
  assert.ok(p.bullets > 0, "shots are flying");
  const h2 = p.player.rotation[1];
  assert.ok(h2 > h1 + 5, `still turning after the tap: ${h1} -> ${h2}`);
  await picture(page, "battle_steering");
  await thumb.end();
  await page.context.close();
});

test("a rewarded video pays once; a purchase and the gold survive a reload", async () => {
  const page = await fresh(`?ads=simulate&video=300&${chinese}`);
  const before = await gold(page);
  await tap(page, 850, 38); // "看视频 +100"
  for (let i = 0; i < 100 && (await gold(page)) === before; ++i) await playFor(page, 0.1);
  await playFor(page, 1.5); // long enough for a second payment, were there one
  assert.equal(await gold(page), before + 100);
  assert.deepEqual(await page.evaluate(() => javaClasses["com.pelo.mini_game.JSBridge"].calls), ["showVideo"]);
  await picture(page, "reward");

  // Ships, the hull's upgrade row, "升级" in its window: 50 gold.
  await tap(page, 190, 650);
  await playFor(page, 0.3);
  await tap(page, 220, 594);
  await playFor(page, 0.3);
  await tap(page, 520, 505);
  await playFor(page, 0.3);
  const bought = (await dump(page)).profile;
  assert.equal(bought.Gold, before + 50, "the upgrade cost 50");
  await waitFor(page, "the profile's IndexedDB sync", () => Module.naval.profileDurable);

  await page.reload();
  await waitFor(page, "the first frame after the reload", () => Module.naval && Module.naval.draws > 0);
  assert.deepEqual((await dump(page)).profile, bought, "every value of the profile came back");
  await page.context.close();
});

test("analytics events arrive at the loopback endpoint in the order the game reported them", async () => {
  const first = served.server.posts.length;
  const page = await fresh(`?analytics=${encodeURIComponent(served.server.url + "/collect")}&${chinese}`);
  await tap(page, 1060, 640);
  await waitFor(page, "the tutorial", () => Module.naval.scene === "0");
  await playFor(page, 2);
  const reported = page.lines.filter((l) => l.startsWith("analytics ")).map((l) => l.split(" ")[1]);
  assert.ok(reported.length >= 1, "the game reported events");
  const deadline = Date.now() + 20000;
  let sent = [];
  while (Date.now() < deadline) {
    sent = served.server.posts.slice(first).flatMap((p) => JSON.parse(p.body).batch.map((e) => e.event));
    if (sent.length >= reported.length) break;
    await playFor(page, 0.5);
  }
  assert.deepEqual(sent.slice(0, reported.length), reported);
  await page.context.close();
});

const phone = { width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true, isLandscape: true };

test("a phone held sideways (844 x 390 at 3x) shows the whole 1280 x 720 UI scaled, and plays by touch", async () => {
  const page = await fresh(`?${chinese}`, phone);
  await playFor(page, 1);
  const shot = await picture(page, "phone_menu");
  assert.equal(shot.w, 844 * 3);
  // The reference screen fits the height: 390 / 720 of it, centred across.
  const k = 390 / 720, x0 = (844 - 1280 * k) / 2;
  const at = (x, y) => [3 * (x0 + k * x), 3 * k * y]; // reference (from the top-left) -> device pixels
  const region = (x, y, x1, y1) => [...at(x, y), ...at(x1, y1)];
  const green = (p) => p.g > 140 && p.r < 120 && p.b < 120;
  assert.ok(shot.share(...region(910, 595, 1210, 685), green) > 0.7, "the start button whole, at the lower right");
  const glyphs = shot.standOut(...region(960, 615, 1160, 665));
  assert.ok(glyphs > 0.03 && glyphs < 0.6, `its label's glyphs: ${glyphs}`);
  assert.ok(shot.share(...region(90, 615, 290, 685), (p) => p.b > 150 && p.r < 140) > 0.6, "船只 at the lower left");
  const goldLabel = shot.standOut(...region(1080, 10, 1160, 66));
  assert.ok(goldLabel > 0.01, "the gold count in the upper right corner");
  // The start button where it is drawn on the phone.
  await tap(page, x0 + k * 1060, k * 640);
  await waitFor(page, "the battle", () => Module.naval.scene !== "Menu");
  await playFor(page, 1);
  await picture(page, "phone_battle");
  await page.context.close();
});

test("a phone held upright is asked to turn, and the game waits until it is", async () => {
  const page = await fresh(`?${chinese}`, { ...phone, width: 390, height: 844, isLandscape: false });
  const shown = () => page.evaluate(() => getComputedStyle(document.getElementById("turn")).display !== "none");
  assert.ok(await shown(), "the turn prompt covers the page");
  await waitFor(page, "the pause", () => Module.naval.paused);
  const t = (await state(page)).gameTime;
  await new Promise((r) => setTimeout(r, 500));
  assert.equal((await state(page)).gameTime, t, "no game time passes upright");
  assert.equal((await state(page)).audio, "suspended", "and no sound plays");
  await picture(page, "phone_portrait");
  await page.setViewport(phone);
  await waitFor(page, "the game to go on", (t0) => Module.naval.gameTime > t0 + 0.2, t);
  assert.ok(!(await shown()));
  await page.context.close();
});

test("hiding the page pauses the game and silences it; showing it again goes on", async () => {
  const page = await fresh(`?scene=1&${chinese}`);
  await tap(page, 900, 300); // a touch lets the sound out
  await playFor(page, 0.5);
  const other = await page.context.newPage();
  await other.bringToFront();
  await waitFor(page, "the page to be hidden", () => document.visibilityState === "hidden");
  await waitFor(page, "the pause", () => Module.naval.paused);
  const t = (await state(page)).gameTime;
  await new Promise((r) => setTimeout(r, 500));
  const s = await state(page);
  assert.equal(s.gameTime, t, "no game time passes while hidden");
  assert.equal(s.audio, "suspended", "and no sound plays");
  await page.bringToFront();
  await waitFor(page, "the game to go on", (t0) => Module.naval.gameTime > t0 + 0.2, t);
  await page.context.close();
});

test("a second tab on the same profile is refused, so the two cannot undo each other's gold", async () => {
  const first = await fresh(`?${chinese}`);
  const second = await first.context.newPage();
  await second.goto(`${served.server.url}/index.html?${chinese}`);
  await waitFor(second, "the refusal", () => window.Module && Module.naval && Module.naval.error);
  assert.match(await second.evaluate(() => Module.naval.error), /open in another tab/);
  assert.match(await second.evaluate(() => document.getElementById("loading").textContent), /another tab/);
  await first.bringToFront();
  await playFor(first, 0.3); // the first plays on
  await first.context.close();
});
