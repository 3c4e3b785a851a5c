// Microsoft's release std::string (VoxlaneAbi.h), made and freed by the component: the layout
// GetTalkCamID hands to Microsoft-built callers, with the block taken from the universal C
// runtime's heap (ucrtbase.dll) the way Microsoft's std::allocator<char> takes it, so that the
// caller's own std::string destructor frees it. Windows (GCC side) only; no state, any thread.
#pragma once

#include "voxlane/VoxlaneAbi.h"

#if VOXLANE_ABI_MAPPED

#include <cstddef>

namespace Orvo {

// Constructs *pString (raw memory) holding nSize bytes of pszText. Texts of 16 bytes or more get
// the capacity Microsoft's std::string gives a text of that size and a block of capacity + 1
// bytes. False when the heap refused the block; *pString is then the empty string.
bool ConstructMsString(VoxlaneMsString* pString, const char* pszText, size_t nSize);

// The text of *pString (not a copy).
const char* MsStringData(const VoxlaneMsString& string);

// Frees the block of a long *pString as Microsoft's std::string does, and leaves it empty.
void DestroyMsString(VoxlaneMsString* pString);

// The universal C runtime's malloc and free (ucrtbase.dll), imported under these names so that
// they are ucrtbase.dll's whichever C runtime the toolchain links (msvcrt.dll is mingw-w64's
// default).
extern "C" __declspec(dllimport) void* __cdecl VoxlaneUcrtMalloc(size_t nSize);
extern "C" __declspec(dllimport) void __cdecl VoxlaneUcrtFree(void* pBlock);

}  // namespace Orvo

#endif
