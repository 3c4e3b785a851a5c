// What the sanitizers are told to leave alone in a console that drives real devices: reports
// inside GLib, GObject and GStreamer only, by library, each with its reason. The console, the
// component and the RTSP platform stay checked (their shared state is under our own locks).
// Compiled into the console's executable, where the sanitizers look for these functions.
extern "C" {

// ThreadSanitizer: GLib and GStreamer are not built with it, so their own locks (GMutex is a
// futex the tool cannot see) and atomics look like no synchronisation: every object they hand
// between their threads (the main loop's sources, buffers, GObject's reference counts) reads
// as a race. Suppressed where the report lies inside those libraries.
const char* __tsan_default_suppressions() {
    return
        // GLib's main loop, sources, mutexes; GObject's reference counts and signals; GIO's sockets.
        "called_from_lib:libglib-2.0.so\n"
        "called_from_lib:libgobject-2.0.so\n"
        "called_from_lib:libgio-2.0.so\n"
        "race:libglib-2.0.so\n"
        "race:libgobject-2.0.so\n"
        "race:libgio-2.0.so\n"
        // GStreamer's core and the libraries the platform uses (base, audio, RTSP, SDP, RTP).
        "called_from_lib:libgstreamer-1.0.so\n"
        "called_from_lib:libgstbase-1.0.so\n"
        "called_from_lib:libgstaudio-1.0.so\n"
        "called_from_lib:libgstrtsp-1.0.so\n"
        "called_from_lib:libgstsdp-1.0.so\n"
        "called_from_lib:libgstrtp-1.0.so\n"
        "race:libgstreamer-1.0.so\n"
        "race:libgstbase-1.0.so\n"
        "race:libgstaudio-1.0.so\n"
        "race:libgstrtsp-1.0.so\n"
        "race:libgstsdp-1.0.so\n"
        "race:libgstrtp-1.0.so\n"
        // The G.711 plugins the platform's codec stage loads.
        "called_from_lib:libgstmulaw.so\n"
        "called_from_lib:libgstalaw.so\n"
        "called_from_lib:libgstcoreelements.so\n"
        "race:libgstmulaw.so\n"
        "race:libgstalaw.so\n"
        "race:libgstcoreelements.so\n"
        // libproxy, which GIO's proxy resolver loads when a connection is opened (and unloads
        // again, so race: lines, not called_from_lib): C++ of its own, not built with the tool,
        // whose objects it hands to GLib's thread pool.
        "race:libproxy.so\n"
        "race:libgiolibproxy.so\n"
        // GIO's TLS module and the libraries under it, for rtsps:// devices (loaded on demand too).
        "race:libgiognutls.so\n"
        "race:libgnutls.so\n"
        "race:libtasn1.so\n"
        "race:libp11-kit.so\n"
        "race:libnettle.so\n"
        "race:libhogweed.so\n"
        "mutex:libgiognutls.so\n"
        // GMutex again: the tool sees an unlock of a lock it never saw taken.
        "mutex:libgstaudio-1.0.so\n"
        "mutex:libgstreamer-1.0.so\n"
        "mutex:libglib-2.0.so\n";
}

// LeakSanitizer: GLib, GObject and GStreamer keep one-time allocations for the whole process
// (type registrations, the plugin registry, per-thread data), which are never given back.
const char* __lsan_default_suppressions() {
    return
        "leak:libglib-2.0.so\n"
        "leak:libgobject-2.0.so\n"
        "leak:libgio-2.0.so\n"
        "leak:libgstreamer-1.0.so\n"
        "leak:libgstrtsp-1.0.so\n"
        "leak:libgstsdp-1.0.so\n";
}

}  // extern "C"
