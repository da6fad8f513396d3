package com.pelo.mini_game;

import com.pelo.Interface.NativeCallback;
import java.util.ArrayList;
import java.util.List;

/**
 * Test stand-in for the SDK's bridge class: records every call, keeps the callbacks it receives, and
 * reports results on them when the test asks, on the calling thread or on a thread of its own.
 */
public final class JSBridge {
    private static final List<String> calls = new ArrayList<>();
    private static final List<NativeCallback> callbacks = new ArrayList<>();
    private static int channel = 0;
    private static String failing = "";

    private JSBridge() {}

    private static synchronized void record(String method, NativeCallback callback) {
        if (method.equals(failing)) {
            failing = "";
            throw new IllegalStateException(method + " refused by the test");
        }
        calls.add(method);
        if (callback != null) callbacks.add(callback);
    }

    // What the game calls.
    public static void showVideo(NativeCallback callback) { record("showVideo", callback); }
    public static void showBanner(NativeCallback callback) { record("showBanner", callback); }
    public static void showInter(NativeCallback callback) { record("showInter", callback); }
    public static void showInterVideo(NativeCallback callback) { record("showInterVideo", callback); }
    public static void hideBanner() { record("hideBanner", null); }
    public static void hideInter() { record("hideInter", null); }
    public static void showPrivacy() { record("showPrivacy", null); }
    public static void clickBtnToAd() { record("clickBtnToAd", null); }
    public static int jumpLeisureSubject() {
        record("jumpLeisureSubject", null);
        return channel;
    }

    // What the test calls.
    public static synchronized void reset() {
        calls.clear();
        callbacks.clear();
        channel = 0;
        failing = "";
    }
    public static synchronized int count(String method) {
        int n = 0;
        for (String c : calls) n += c.equals(method) ? 1 : 0;
        return n;
    }
    public static synchronized int callbackCount() { return callbacks.size(); }
    public static synchronized void setChannel(int code) { channel = code; }
    public static synchronized void failNext(String method) { failing = method; }
    public static synchronized void forgetCallbacks() { callbacks.clear(); }
    public static void report(int callback, int code) { callbackAt(callback).onResult(code); }
    public static void reportFromThread(int callback, int code) throws InterruptedException {
        NativeCallback target = callbackAt(callback);
        Thread t = new Thread(() -> target.onResult(code), "sdk-callback");
        t.start();
        t.join();
    }
    public static void collectGarbage() {
        System.gc();
        System.runFinalization();
    }

    private static synchronized NativeCallback callbackAt(int i) { return callbacks.get(i); }
}
