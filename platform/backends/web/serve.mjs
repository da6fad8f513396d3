// The page's static server: `scripts/play --web` serves the built page with it, and the browser tests
// start it on the loopback address. Plain static files, no cross-origin-isolation headers (ad SDKs and
// game hosts cannot run under isolation); POSTs to /collect are kept in order (a tracking endpoint for
// the tests, logged by the command).
//   node serve.mjs DIR [--host 127.0.0.1] [--port 8080]
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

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

// Serves `roots` (URL prefix -> folder) on `host` at `port` (0: a free one), as plain static files: no
// cross-origin-isolation headers, as a game host would. POSTs to /collect are kept in `posts`, in the
// order they arrived (the analytics endpoint of the tests).
export async function startServer(roots, { host = "127.0.0.1", port = 0, onPost } = {}) {
  const posts = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    if (req.method === "POST" && url.pathname === "/collect") {
      let body = "";
      req.setEncoding("utf8");
      req.on("data", (c) => (body += c));
      req.on("end", () => {
        posts.push({ path: url.pathname + url.search, body, headers: req.headers });
        if (onPost) onPost(body);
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
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, resolve);
  });
  const bound = server.address().port;
  return {
    url: `http://${host === "0.0.0.0" ? "127.0.0.1" : host}:${bound}`,
    port: bound,
    posts,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}


// As a command.
if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const opt = (name, dflt) => {
    const i = args.indexOf(name);
    return i >= 0 ? args[i + 1] : dflt;
  };
  const dir = args[0];
  if (!dir || !fs.existsSync(path.join(dir, "index.html"))) {
    console.error(`serve: no page in ${dir || "(no folder given)"}: build it first (cmake --build --preset wasm --target naval_page)`);
    process.exit(2);
  }
  const host = opt("--host", "127.0.0.1");
  const port = Number(opt("--port", "8080"));
  const s = await startServer({ "/": dir }, { host, port, onPost: (body) => console.log(`analytics post: ${body.length} bytes`) }).catch((e) => {
    console.error(`serve: cannot listen on ${host}:${port}: ${e.message}`);
    process.exit(1);
  });
  console.log(`serving ${dir}`);
  console.log(`open ${s.url}/  (stand-in ads: ${s.url}/?ads=simulate)`);
  if (host === "0.0.0.0") {
    for (const addrs of Object.values(os.networkInterfaces()))
      for (const a of addrs || []) if (a.family === "IPv4" && !a.internal) console.log(`on the local network: http://${a.address}:${s.port}/`);
  }
  console.log("Ctrl-C stops it");
}
