// The runner under node: it reads its .wasm file itself, because node 20's fetch refuses the plain file
// path that emcc's loader would hand it (without this, `node --no-experimental-fetch` would be needed),
// and it sees the process's real environment (the profile's folder, the language, the analytics
// endpoint) instead of emscripten's stand-in one.
if (typeof process == 'object') {
  if (!Module['wasmBinary']) {
    Module['wasmBinary'] = require('fs').readFileSync(require('path').join(__dirname, 'naval.wasm'));
  }
  Module['preRun'] = (Module['preRun'] || []).concat([function() {
    for (var stand of ['USER', 'LOGNAME', 'PATH', 'PWD', 'HOME', 'LANG', '_']) ENV[stand] = undefined;
    Object.assign(ENV, process.env);
  }]);
}
