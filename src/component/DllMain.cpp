// Windows entry point of the component: only turns off thread attach/detach notifications.
#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID /*lpReserved*/) {
    if (dwReason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(hInstance);
    return TRUE;
}
#endif
