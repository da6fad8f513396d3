// The browser tests' harness: a loopback static server the test starts itself, and Debian's Chromium,
// headless, with WebGL 2 on SwiftShader (no GPU here), driven through the DevTools protocol.
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import puppeteer from "puppeteer-core";

export const sourceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
// The build folder whose page the tests load (ctest passes it).
export const buildDir = process.env.NAVAL_WEB_BUILD || path.join(sourceDir, "build/wasm");
export const chromium = process.env.NAVAL_CHROMIUM || "/usr/bin/chromium";

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".wasm": "application/wasm",
  ".data": "application/octet-stream",
  ".ttf": "font/ttf",
  ".json": "application/json",
  ".png": "image/png",
  ".css": "text/css",
};

// Serves `roots` (URL prefix -> folder) on 127.0.0.1 at a free port, as plain static files: no
// cross-origin-isolation headers, as a game host would. POSTs to /collect are kept in `posts`, in the
// order they arrived (the analytics endpoint of the tests).
export async function startServer(roots) {
  const posts = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    if (req.method === "POST" && url.pathname === "/collect") {
      let body = "";
      req.setEncoding("utf8");
      req.on("data", (c) => (body += c));
      req.on("end", () => {
        posts.push({ path: url.pathname + url.search, body, headers: req.headers });
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end("{}");
      });
      return;
    }
    for (const [prefix, dir] of Object.entries(roots)) {
      if (!url.pathname.startsWith(prefix)) continue;
      const rel = decodeURIComponent(url.pathname.slice(prefix.length)) || "index.html";
      const file = path.resolve(dir, rel);
      if (!file.startsWith(path.resolve(dir) + path.sep)) break;
      fs.readFile(file, (err, data) => {
        if (err) {
          res.writeHead(404);
          res.end();
          return;
        }
        res.writeHead(200, {
          "Content-Type": types[path.extname(file)] || "application/octet-stream",
          "Cache-Control": "no-store",
        });
        res.end(data);
      });
      return;
    }
    res.writeHead(404);
    res.end();
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    posts,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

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
    "--autoplay-policy=no-user-gesture-required",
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
