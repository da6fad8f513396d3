// The runner under node reads its .wasm file itself: node 20's fetch refuses the plain file path that
// emcc's loader would hand it (without this, `node --no-experimental-fetch` would be needed).
if (typeof process == 'object' && !Module['wasmBinary']) {
  Module['wasmBinary'] = require('fs').readFileSync(require('path').join(__dirname, 'naval.wasm'));
}
