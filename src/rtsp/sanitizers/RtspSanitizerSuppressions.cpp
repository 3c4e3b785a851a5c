// What the sanitizers are told to leave alone in a program built on the RTSP platform (its tests,
// the console): reports inside GLib, GObject and GStreamer only, by library, each with its
// reason. Our own code (the platform, the component, the console, the tests' cameras) stays
// checked: its shared state is under our own locks, which the sanitizers see. Not part of the
// library: the sanitizer runtimes read these hooks from the executable, so each program links
// the object library voxlane_rtsp_sanitizers (they do nothing in other builds).
extern "C" {

// ThreadSanitizer: GLib and GStreamer are not built with it, so their own locks (GMutex is a
// futex the tool cannot see) and atomics look like no synchronisation at all: every object
// they hand between their threads (the RTSP server's clients and media, the watch's sources,
// buffers and pads, GObject's reference counts) reads as a race. Suppressed where the report
// lies inside those libraries; a report whose top frames are ours still fails the test.
const char* __tsan_default_suppressions() {
    return
        // GLib's main loop, sources, mutexes, GObject's reference counts and signals.
        "called_from_lib:libglib-2.0.so\n"
        "called_from_lib:libgobject-2.0.so\n"
        "called_from_lib:libgio-2.0.so\n"
        "race:libglib-2.0.so\n"
        "race:libgobject-2.0.so\n"
        "race:libgio-2.0.so\n"
        // GIO's TLS backend (glib-networking over GnuTLS and its certificate, PKCS#11 and crypto
        // libraries), loaded for rtsps:// connections, with threads of its own. GIO
        // unloads the module again, which a called_from_lib line does not survive: race and
        // mutex lines only.
        "race:libgiognutls.so\n"
        "race:libgnutls.so\n"
        "race:libtasn1.so\n"
        "race:libp11-kit.so\n"
        "race:libnettle.so\n"
        "race:libhogweed.so\n"
        // GIO's proxy lookup (libproxy through its GIO module), which every GstRTSPConnection's
        // connect runs on threads of libproxy's own.
        "race:libproxy.so\n"
        "race:libgiolibproxy.so\n"
        "mutex:libgiognutls.so\n"
        // GStreamer's core, base classes, RTSP, SDP and RTP libraries, the RTSP server.
        "called_from_lib:libgstreamer-1.0.so\n"
        "called_from_lib:libgstsdp-1.0.so\n"
        "race:libgstsdp-1.0.so\n"
        "called_from_lib:libgstbase-1.0.so\n"
        "called_from_lib:libgstaudio-1.0.so\n"
        "called_from_lib:libgstrtsp-1.0.so\n"
        "called_from_lib:libgstrtspserver-1.0.so\n"
        "called_from_lib:libgstrtp-1.0.so\n"
        "called_from_lib:libgstnet-1.0.so\n"
        "called_from_lib:libgstapp-1.0.so\n"
        "race:libgstapp-1.0.so\n"
        "race:libgstreamer-1.0.so\n"
        "race:libgstbase-1.0.so\n"
        "race:libgstaudio-1.0.so\n"
        "race:libgstrtsp-1.0.so\n"
        "race:libgstrtspserver-1.0.so\n"
        "race:libgstrtp-1.0.so\n"
        // The plugins the test camera's pipelines load (sources, G.711, RTP payloaders, the RTP
        // session manager, the UDP elements).
        "called_from_lib:libgstaudiotestsrc.so\n"
        "called_from_lib:libgstmulaw.so\n"
        "called_from_lib:libgstalaw.so\n"
        "called_from_lib:libgstrtp.so\n"
        "called_from_lib:libgstrtpmanager.so\n"
        "called_from_lib:libgstudp.so\n"
        "called_from_lib:libgstcoreelements.so\n"
        "called_from_lib:libgstaudioconvert.so\n"
        "race:libgstaudiotestsrc.so\n"
        "race:libgstmulaw.so\n"
        "race:libgstalaw.so\n"
        "race:libgstrtp.so\n"
        "race:libgstrtpmanager.so\n"
        "race:libgstudp.so\n"
        "race:libgstcoreelements.so\n"
        // glibc keeps a finished thread's stack for reuse and, when its cache is full, another
        // thread frees the old stack's dynamic TLS (the plugins' thread-local blocks, made by the
        // dead thread): a hand-off under glibc's own stack lock, which the tool cannot see.
        "race:_dl_deallocate_tls\n"
        // Their mutexes are GMutex (futexes): the tool sees an unlock of a lock it never saw taken.
        "mutex:libgstaudio-1.0.so\n"
        "mutex:libgstapp-1.0.so\n"
        "mutex:libgstreamer-1.0.so\n"
        "mutex:libglib-2.0.so\n";
}

// AddressSanitizer: the runtime's __tls_get_addr interceptor (GCC 12's libasan) takes a dynamic
// TLS block that starts 16 bytes past a page boundary for one carrying the header glibc 2.19 to
// 2.24 put in front of it, and reads the two words there as the block's start and size. The
// thread-local data of GStreamer's plugins (loaded with dlopen) is such a block in every run here:
// with verbosity=2 the runtime says "glibc >=2.19 suspected; tls={0xe000003d1 0x1000001102}".
// Where the thread holding it is still alive when LeakSanitizer scans at exit, its tracer walks
// those bounds and dies on the first aligned word ("Tracer caught signal 11: addr=0xe000003d8")
// after every test has passed. Without the interceptor the blocks are still scanned: glibc
// allocates them with malloc and keeps them in each thread's vector.
const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

// LeakSanitizer: GLib, GObject and GStreamer keep one-time allocations for the whole process
// (type registrations, the plugin registry, per-thread data, interned strings), which
// gst_deinit does not give back. By library; what we allocate ourselves stays checked.
const char* __lsan_default_suppressions() {
    return
        "leak:libglib-2.0.so\n"
        "leak:libgobject-2.0.so\n"
        "leak:libgio-2.0.so\n"
        "leak:libgstreamer-1.0.so\n"
        "leak:libgstrtspserver-1.0.so\n"
        "leak:libgstrtsp-1.0.so\n"
        "leak:libgstsdp-1.0.so\n";
}

}  // extern "C"
