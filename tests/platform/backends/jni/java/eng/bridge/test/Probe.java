package eng.bridge.test;

import java.lang.ref.WeakReference;

/** Test helper for the bridge's argument kinds, apart from the SDK stand-in. */
public final class Probe {
    public interface Listener {
        void onText(String text, int number);

        int onQuery(Object unsupported);
    }

    private static WeakReference<Object> tracked = new WeakReference<>(null);

    private Probe() {}

    /** The number of live Java threads, attached native ones among them. */
    public static int threadCount() {
        return Thread.getAllStackTraces().size();
    }

    /** A new object that only the caller holds; trackedAlive says whether it is still held. */
    public static Object makeTracked() {
        Object o = new Object();
        tracked = new WeakReference<>(o);
        return o;
    }

    public static int trackedAlive() {
        for (int i = 0; i < 10 && tracked.get() != null; ++i) System.gc();
        return tracked.get() != null ? 1 : 0;
    }

    /** Calls back with the text and its length in UTF-16 units (a check of the conversions). */
    public static void echo(String text, int number, Listener listener) {
        listener.onText(text + "|" + text.length(), number + 1);
        listener.onQuery(new Object());
        listener.hashCode();
        listener.toString();
    }
}
