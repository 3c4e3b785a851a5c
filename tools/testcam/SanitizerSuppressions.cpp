// What the sanitizers report inside GLib and GStreamer, which are not built with them; compiled
// into the camera and into its tests (the hooks below are read by the sanitizer runtimes at start
// and do nothing in other builds). Our own state stays checked: it is guarded by our own
// (instrumented) locks, and only reports whose racing access sits in these libraries are dropped.

// AddressSanitizer: the __tls_get_addr interceptor misreads the bounds of a plugin's thread-local
// block now and then and LeakSanitizer's tracer dies at exit; off, as in the RTSP platform's
// programs (src/rtsp/sanitizers, where the reason is written out).
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

// LeakSanitizer: GLib allocates a block of 16 KiB once per process (reachable through no pointer
// LeakSanitizer can see) that neither gst_deinit() nor process exit frees.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\n";
}

// ThreadSanitizer: GLib's GMutex, GRWLock and GCond are futexes ThreadSanitizer cannot see, so
// every hand-off through them (GStreamer's pads, queues, tasks and object locks, GLib's main
// loops, slices and quarks) looks like a race. The libraries and plugins the camera and its
// client load, each for that reason:
extern "C" const char* __tsan_default_suppressions() {
    return
        // interceptors (malloc, free, memset, pthread_*) called from inside the uninstrumented libraries
        "called_from_lib:libglib-2.0.so\n"
        "called_from_lib:libgobject-2.0.so\n"
        "called_from_lib:libgio-2.0.so\n"
        "called_from_lib:libgstreamer-1.0.so\n"
        "called_from_lib:libgstbase-1.0.so\n"
        "called_from_lib:libgstaudio-1.0.so\n"
        "called_from_lib:libgstrtp-1.0.so\n"
        "called_from_lib:libgstrtsp-1.0.so\n"
        "called_from_lib:libgstrtspserver-1.0.so\n"
        "called_from_lib:libgstapp-1.0.so\n"
        "called_from_lib:libgstnet-1.0.so\n"
        "called_from_lib:libgstsdp-1.0.so\n"
        "called_from_lib:libgstrtpmanager.so\n"
        "called_from_lib:libgstrtp.so\n"
        "called_from_lib:libgstrtsp.so\n"
        "called_from_lib:libgstudp.so\n"
        "called_from_lib:libgstcoreelements.so\n"
        "called_from_lib:libgstaudiotestsrc.so\n"
        "called_from_lib:libgstmulaw.so\n"
        "called_from_lib:libgstalaw.so\n"
        "called_from_lib:libgstapp.so\n"
        "called_from_lib:libgstaudioconvert.so\n"
        // races whose access sits in the libraries themselves (their own locks are invisible)
        "race_top:libglib-2.0.so\n"
        "race_top:libgobject-2.0.so\n"
        "race_top:libgio-2.0.so\n"
        "race_top:libgstreamer-1.0.so\n"
        "race_top:libgstbase-1.0.so\n"
        "race_top:libgstaudio-1.0.so\n"
        "race_top:libgstrtp-1.0.so\n"
        "race_top:libgstrtsp-1.0.so\n"
        "race_top:libgstrtspserver-1.0.so\n"
        "race_top:libgstapp-1.0.so\n"
        "race_top:libgstrtpmanager.so\n"
        "race_top:libgstrtp.so\n"
        "race_top:libgstrtsp.so\n"
        "race_top:libgstudp.so\n"
        "race_top:libgstcoreelements.so\n"
        "race_top:libgstaudiotestsrc.so\n"
        "race_top:libgstmulaw.so\n"
        "race_top:libgstalaw.so\n"
        "race_top:libgstapp.so\n"
        // a finished thread's dynamic TLS freed by the thread that drops its cached stack, under
        // glibc's own stack lock (as in src/rtsp/sanitizers)
        "race:_dl_deallocate_tls\n"
        // lock-order reports on GLib's and GStreamer's own (invisible) mutexes
        "mutex:libglib-2.0.so\n"
        "mutex:libgstreamer-1.0.so\n"
        "mutex:libgstaudio-1.0.so\n"
        "mutex:libgstrtspserver-1.0.so\n"
        "deadlock:libglib-2.0.so\n"
        "deadlock:libgstreamer-1.0.so\n"
        "deadlock:libgstrtspserver-1.0.so\n";
}
