// A stand-in for the ad SDK's JavaScript side, as `naval --ads simulate` is on the desktop: a video
// answers SHOW at once, then CLOSE and SUCC when it has played (3 s, or `?video=MS` milliseconds); a
// banner answers SHOW; the channel is 0 (none). The page loads it only when asked (`?ads=simulate`).
(function () {
  "use strict";
  const SHOW = 2, CLOSE = 3, SUCC = 1;
  const params = new URLSearchParams(location.search);
  const videoMs = Number(params.get("video") || 3000);
  const calls = [];  // what the game asked, for a test to read
  function video(name) {
    return function (callback) {
      calls.push(name);
      console.log("ads (stand-in): " + name + ", a video of " + videoMs + " ms");
      callback.onResult(SHOW);
      setTimeout(function () {
        callback.onResult(CLOSE);
        callback.onResult(SUCC);
      }, videoMs);
    };
  }
  function plain(name) {
    return function () {
      calls.push(name);
      return 0;
    };
  }
  globalThis.javaClasses = globalThis.javaClasses || {};
  globalThis.javaClasses["com.pelo.mini_game.JSBridge"] = {
    calls: calls,
    showVideo: video("showVideo"),
    showInter: video("showInter"),
    showInterVideo: video("showInterVideo"),
    showBanner: function (callback) {
      calls.push("showBanner");
      callback.onResult(SHOW);
    },
    hideBanner: plain("hideBanner"),
    hideInter: plain("hideInter"),
    showPrivacy: plain("showPrivacy"),
    showMoreGame: plain("showMoreGame"),
    clickBtnToAd: plain("clickBtnToAd"),
    jumpLeisureSubject: plain("jumpLeisureSubject"),
  };
})();
