package eng.bridge.test;

/** Test helper for the bridge's argument kinds, apart from the SDK stand-in. */
public final class Probe {
    public interface Listener {
        void onText(String text, int number);

        int onQuery(Object unsupported);
    }

    private Probe() {}

    /** Calls back with the text and its length in UTF-16 units (a check of the conversions). */
    public static void echo(String text, int number, Listener listener) {
        listener.onText(text + "|" + text.length(), number + 1);
        listener.onQuery(new Object());
        listener.hashCode();
        listener.toString();
    }
}
