// A new player's road on a phone held sideways, by touch alone, in Chinese and with sound: from a fresh
// profile through the tutorial's battle (steering with the stick, sinking its enemy by firing), battle
// "1" fought to its end, the reward, and back to the menu. Every tap goes where the game draws the thing
// tapped (the page's layout); what the player would read off the screen (where the nearest enemy is,
// whether the guns are loaded) is read from the game's state. A battle plays in real time, so this
// test takes a few minutes. Screenshots of each step: build/wasm/screenshots/road_*.png.
import assert from "node:assert/strict";
import { test } from "node:test";

import {
  drawnButton,
  dump,
  finger,
  layout,
  openGame,
  picture,
  playFor,
  state,
  tapButton,
  waitFor,
  servedPage,
} from "./harness.mjs";

const served = servedPage();

const phone = { width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true, isLandscape: true };
const tutorialSteps = (page) => page.lines.filter((l) => l.startsWith("analytics tutorial")).map((l) => l.split("=")[1]);
const drawnText = async (page, path) => (await layout(page)).find((e) => e.kind === "text" && e.path === path)?.text;

// Fights the battle of `scene` until another scene loads, as a player would: the thumb on the stick
// steers for the nearest enemy (and round it once in range), the other hand taps 开火 whenever the
// guns are loaded and a target is in range, and picks the first skill a level-up offers. `onStep` runs
// every step with what was seen. Returns how many salvoes were fired.
async function fight(page, scene, onStep = async () => {}, maxGameSeconds = 600) {
  const j = (await layout(page)).find((e) => e.path === "GameManager/Canvas/Joystick").rect;
  const cx = (j[0] + j[2]) / 2, cy = (j[1] + j[3]) / 2, r = (j[2] - j[0]) / 2;
  const thumb = await finger(page, cx, cy);
  await thumb.move(cx, cy - r);
  const t0 = (await state(page)).gameTime;
  let salvoes = 0;
  while ((await state(page)).scene === scene) {
    assert.ok((await state(page)).gameTime < t0 + maxGameSeconds, `battle ${scene} still going after ${maxGameSeconds} s`);
    const offered = (await layout(page)).find((e) => e.kind === "button" && e.path.includes("/SkillPanel/") && e.reaches === e.path);
    if (offered) {
      await onStep({ skills: true });
      await tapButton(page, offered.path);
      await playFor(page, 0.3);
      continue;
    }
    const objects = (await dump(page)).objects;
    const me = objects.find((o) => o.components.Controll && !o.components.Controll.Bot);
    const foes = objects.filter((o) => o.active && o.components.Controll?.Bot && o.components.Controll.curHp > 0);
    if (me && foes.length) {
      const c = me.components.Controll, p = me.position;
      const away = (o) => [o.position[0] - p[0], o.position[2] - p[2]];
      const [dx, dz] = away(foes.reduce((a, b) => (Math.hypot(...away(a)) <= Math.hypot(...away(b)) ? a : b)));
      const d = Math.hypot(dx, dz);
      // North is up the screen and east to the right.
      const [sx, sy] = d < 0.6 * c.attackRange ? [dz / d, dx / d] : [dx / d, -dz / d];
      await thumb.move(cx + r * sx, cy + r * sy);
      if (c.targetPlayer && c.atkDelayTemp >= c.attackDelay) {
        const at = await drawnButton(page, "GameManager/Canvas/ButtonFire");
        assert.ok(at, "开火 is drawn");
        const f = await finger(page, at.x, at.y);
        await playFor(page, 0.1);
        await f.end();
        ++salvoes;
      }
      await onStep({ me, foes });
    }
    await playFor(page, 0.2);
  }
  await thumb.end();
  return salvoes;
}

test("a new player on a phone plays by touch through the tutorial, battle 1 and the reward, back to the menu", async () => {
  const context = await served.browser.createBrowserContext();
  const page = await openGame(context, served.server, "?language=ChineseSimplified", phone);
  await playFor(page, 1);
  assert.equal((await state(page)).scene, "Menu");
  assert.equal(await drawnText(page, "Canvas/MainView/b_start/Label"), "开始战斗");
  await picture(page, "road_1_menu");

  // The first touch lets the sound out, as a phone's browser requires.
  assert.equal(await page.evaluate(() => !!Module.navalSoundUnlocked), false);
  await tapButton(page, "Canvas/MainView/b_start");
  assert.equal(await page.evaluate(() => !!Module.navalSoundUnlocked), true, "unlocked inside the first touch");
  await waitFor(page, "the tutorial's battle", () => Module.naval.scene === "0");
  await playFor(page, 1);
  assert.equal((await state(page)).audio, "running");
  assert.equal(await drawnText(page, "TutorialCanvas/STEP1/Text"), "拖动摇杆\n驾驶你的战舰");
  await picture(page, "road_2_tutorial_steer");

  // Steering shows the enemy and the fighting step; the enemy, unarmed, is sunk by the player's fire.
  const shot = new Set();
  const salvoes = await fight(page, "0", async () => {
    const steps = tutorialSteps(page).length;
    if (steps === 2 && !shot.has(2)) {
      shot.add(2);
      assert.ok(await drawnText(page, "TutorialCanvas/STEP2/Text"), "the fighting step is shown");
      await picture(page, "road_3_tutorial_attack");
    }
  });
  assert.ok(salvoes > 0, "the enemy was sunk by firing");
  assert.deepEqual(tutorialSteps(page), ["01_start_tutorial", "02_movement_completed", "03_attack_completed"]);
  assert.equal((await state(page)).scene, "1", "the tutorial goes straight on to battle 1");

  // Battle 1, fought to its end.
  await playFor(page, 1);
  await picture(page, "road_4_battle");
  let skillShot = false;
  await fight(page, "1", async (seen) => {
    if (seen.skills && !skillShot) {
      skillShot = true;
      await picture(page, "road_5_skill");
    }
  });
  await waitFor(page, "the reward", () => Module.naval.scene === "Reward");
  await playFor(page, 0.5);
  const profile = (await dump(page)).profile;
  const place = profile.place, reward = place <= 1 ? 160 : 140 - 15 * place;
  assert.equal(profile.Gold, reward, "the reward is paid into a fresh profile's gold");
  assert.equal(await drawnText(page, "Canvas/Panel/t_gold"), String(reward));
  assert.equal(await drawnText(page, "Canvas/Panel/t_place"), String(place));
  await picture(page, "road_6_reward");
  const s = await state(page);
  assert.equal(s.audio, "running");
  assert.ok(s.sounds > 0, "the road was heard");

  // 下一场 leads back to the menu while the menu's tutorial is not done; there it begins.
  const next = (await layout(page)).find((e) => e.kind === "button" && /\/b_(next|tryagain)$/.test(e.path));
  await tapButton(page, next.path);
  await waitFor(page, "the menu", () => Module.naval.scene === "Menu");
  await playFor(page, 1);
  assert.equal(tutorialSteps(page).at(-1), "04_start_tutorial_upgrade");
  assert.equal((await dump(page)).profile.Gold, reward + 300);
  await picture(page, "road_7_menu");
  assert.deepEqual(page.errors, []);
  await context.close();
});
