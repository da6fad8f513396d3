package eng.bridge;

import java.lang.reflect.InvocationHandler;
import java.lang.reflect.Method;
import java.lang.reflect.Proxy;

/**
 * The Java end of the game's proxies: an object implementing a named interface whose every call is
 * handed to the game (which runs it on its own thread, in its frame loop). The game is told when the
 * object is collected, so that its native end can go too.
 *
 * <p>Classes are found through this class's loader, which on Android is the app's, from any thread.
 */
public final class NativeProxy implements InvocationHandler {
    private final long handle;
    private final String interfaceName;

    private NativeProxy(long handle, String interfaceName) {
        this.handle = handle;
        this.interfaceName = interfaceName;
    }

    public static Object create(String interfaceName, long handle) throws ClassNotFoundException {
        Class<?> type = findClass(interfaceName);
        return Proxy.newProxyInstance(
                type.getClassLoader(), new Class<?>[] {type}, new NativeProxy(handle, interfaceName));
    }

    public static Class<?> findClass(String name) throws ClassNotFoundException {
        return Class.forName(name, true, NativeProxy.class.getClassLoader());
    }

    @Override
    public Object invoke(Object proxy, Method method, Object[] args) {
        // An SDK may keep proxies in collections or print them.
        if (method.getDeclaringClass() == Object.class) {
            switch (method.getName()) {
                case "equals":
                    return proxy == args[0];
                case "hashCode":
                    return System.identityHashCode(proxy);
                default:
                    return "NativeProxy(" + interfaceName + ")";
            }
        }
        invokeNative(handle, method.getName(), args == null ? new Object[0] : args);
        return neutral(method.getReturnType());
    }

    // The game answers later, on its own thread; a caller that wants a primitive gets its zero.
    private static Object neutral(Class<?> type) {
        if (!type.isPrimitive() || type == void.class) return null;
        if (type == boolean.class) return Boolean.FALSE;
        if (type == char.class) return Character.valueOf('\0');
        if (type == byte.class) return Byte.valueOf((byte) 0);
        if (type == short.class) return Short.valueOf((short) 0);
        if (type == int.class) return Integer.valueOf(0);
        if (type == long.class) return Long.valueOf(0L);
        if (type == float.class) return Float.valueOf(0f);
        return Double.valueOf(0d);
    }

    @SuppressWarnings("deprecation")
    @Override
    protected void finalize() {
        releaseNative(handle);
    }

    private static native void invokeNative(long handle, String method, Object[] args);

    private static native void releaseNative(long handle);
}
