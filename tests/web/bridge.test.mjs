// The Java bridge on a web page: the ad SDK is a JavaScript object found by its class name, a
// callback proxy is a JavaScript object calling back into the game, and its calls reach the game on a
// later frame's delivery, as JNI's do. The stand-in SDK answers as `--ads simulate` does.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, test } from "node:test";

import { buildDir, launchBrowser, startServer, waitFor } from "./harness.mjs";

let server, browser;
before(async () => {
  server = await startServer({
    "/": path.join(buildDir, "tests/web"),
  });
  browser = await launchBrowser(["--js-flags=--expose-gc"]);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function open(query) {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(`${server.url}/bridge.html${query}`);
  await waitFor(page, "the bridge page's runtime", () => window.Module && Module.ready);
  page.errors = errors;
  return page;
}

const seen = (page) => page.evaluate(() => Module.seen.slice());

test("a rewarded video's SHOW, CLOSE and SUCC reach the game in order, each on a frame after the SDK said it", async () => {
  const page = await open("?ads=simulate");
  // The SDK's side played by the test, so that what it says and when is the test's: SHOW inside the call.
  await page.evaluate(() => {
    const sdk = javaClasses["com.pelo.mini_game.JSBridge"];
    sdk.kept = [];
    sdk.showVideo = (cb) => {
      sdk.kept.push(cb);
      cb.onResult(2);
    };
    Module._page_show_video(1);
    Module._page_show_video(2);
  });
  let lines = await seen(page);
  assert.ok(!lines.some((s) => s.startsWith("video")), "nothing reaches the game inside the call");
  await waitFor(page, "both SHOWs", () => Module.seen.filter((s) => s.startsWith("video") && / 2 frame/.test(s)).length === 2);
  await page.evaluate(() => {
    for (const cb of javaClasses["com.pelo.mini_game.JSBridge"].kept.reverse()) {
      cb.onResult(3);
      cb.onResult(1);
    }
  });
  await waitFor(page, "both rewards", () => Module.seen.filter((s) => / 1 frame/.test(s) && s.startsWith("video")).length === 2);
  lines = await seen(page);
  const asked = Number(lines.find((s) => s.startsWith("asked 1")).split(" frame ")[1]);
  for (const r of [1, 2]) {
    const mine = lines.filter((s) => s.startsWith(`video ${r} `));
    assert.deepEqual(mine.map((s) => Number(s.split(" ")[2])), [2, 3, 1], `request ${r}: SHOW, CLOSE, SUCC once each`);
    const frames = mine.map((s) => Number(s.split(" frame ")[1]));
    assert.ok(frames[0] > asked, "SHOW is delivered on a later frame, not inside the call");
    assert.ok(frames[1] > frames[0], "CLOSE on a frame after SHOW's");
    assert.equal(frames[2], frames[1], "CLOSE and SUCC are delivered together, in that order");
  }
  // The SDK answered request 2 first: each proxy's results reach its own request, in the SDK's order.
  const order = lines.filter((s) => s.startsWith("video") && / 3 frame/.test(s)).map((s) => s.split(" ")[1]);
  assert.deepEqual(order, ["2", "1"]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a page without the SDK plays adless: the request fails at once and nothing is called", async () => {
  const page = await open("");
  await page.evaluate(() => Module._page_show_video(1));
  const lines = await seen(page);
  const asked = lines.indexOf(lines.find((s) => s.startsWith("asked 1")));
  assert.match(lines[asked - 1], /^video 1 0 frame/, "ERROR inside the call, before it returns");
  assert.equal(await page.evaluate(() => Module._page_channel()), 0);
  await page.close();
});

test("static calls: ints come back, arguments arrive as JavaScript values, and failures are logged", async () => {
  const page = await open("?ads=simulate");
  await page.evaluate(() => {
    const sdk = javaClasses["com.pelo.mini_game.JSBridge"];
    sdk.jumpLeisureSubject = () => 2;
    sdk.record = (...args) => (sdk.recorded = args);
    sdk.fails = () => {
      throw new Error("the SDK broke");
    };
  });
  assert.equal(await page.evaluate(() => Module._page_channel()), 2, "OPPO from jumpLeisureSubject");
  const call = (cls, m) => page.evaluate((c, mm) => Module.ccall("page_call", null, ["string", "string"], [c, mm]), cls, m);
  await call("com.pelo.mini_game.JSBridge", "record");
  assert.deepEqual(await page.evaluate(() => javaClasses["com.pelo.mini_game.JSBridge"].recorded), ["text ✓", -7]);
  await call("com.pelo.mini_game.JSBridge", "nope");
  await call("com.pelo.mini_game.JSBridge", "fails");
  await call("com.example.Missing", "x");
  await waitFor(page, "three log lines", () => Module.seen.filter((s) => s.startsWith("log ")).length >= 3);
  const logs = (await seen(page)).filter((s) => s.startsWith("log "));
  assert.deepEqual(logs.map((s) => s.replace(/ threw .*/, " threw")), [
    "log java: com.pelo.mini_game.JSBridge has no method nope",
    "log java: com.pelo.mini_game.JSBridge.fails threw",
    "log java: no class com.example.Missing on this page",
  ]);
  assert.match(logs[1], /the SDK broke/);
  await page.close();
});

test("the game lets go of a proxy once the page does: at release(), or when its object is collected", async () => {
  const page = await open("?ads=simulate");
  await page.evaluate(() => {
    const sdk = javaClasses["com.pelo.mini_game.JSBridge"];
    sdk.kept = [];
    sdk.showVideo = (cb) => sdk.kept.push(cb); // holds its callbacks, as an SDK may
    Module._page_show_video(1);
    Module._page_show_video(2);
  });
  assert.equal(await page.evaluate(() => Module._page_proxies_held()), 2);
  const late = await page.evaluate(() => {
    const cb = javaClasses["com.pelo.mini_game.JSBridge"].kept.shift();
    cb.release();
    try {
      cb.onResult(1);
      return "called";
    } catch (e) {
      return String(e.message);
    }
  });
  assert.equal(await page.evaluate(() => Module._page_proxies_held()), 1);
  assert.match(late, /was released/, "a released proxy no longer reaches the game");
  await page.evaluate(() => (javaClasses["com.pelo.mini_game.JSBridge"].kept = []));
  await waitFor(page, "the collected proxy's release", () => {
    gc();
    return Module._page_proxies_held() === 0;
  });
  assert.ok(!(await seen(page)).some((s) => s.startsWith("video 1 1")), "nothing was delivered for the released one");
  await page.close();
});
