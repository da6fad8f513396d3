package com.pelo.Interface;

/** Test stand-in for the SDK's callback interface. */
public interface NativeCallback {
    void onResult(int adState);
}
