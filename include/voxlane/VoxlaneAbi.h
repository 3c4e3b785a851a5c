/// \file
/// VoxlaneAbi.h: one binary interface for the exported classes on 32-bit Windows.
///
/// Why. On Windows the component's callers are built by Microsoft's compiler, so its boundary is
/// the Microsoft C++ ABI: a virtual destructor takes ONE slot, the scalar deleting destructor
/// (it destroys the object and, when bit 0 of its flag is set, frees it), and a member function
/// that returns a class by value gets a hidden pointer to the result as its first stack argument
/// (after `this` in ecx) and returns that pointer. GCC, which builds the DLL and mingw-w64
/// applications, gives a virtual destructor TWO slots and places the hidden pointer differently.
/// So on GCC's side of the Windows build the headers spell the Microsoft layout in GCC's terms:
/// - slot 0 is the explicit function VoxlaneDeletingDestructor(flags); the C++ virtual destructor
///   is declared after every slot, so that its two GCC slots lie beyond Microsoft's table. Slot 0
///   is for Microsoft-built callers (CVoxlaneInstance's frees into the C runtime's heap, where
///   their operator new allocated it); GCC-built code destroys and deletes as usual;
/// - a string-returning slot takes the result pointer explicitly and fills a VoxlaneMsString, the
///   bytes of Microsoft's release std::string; a non-virtual member of the same name returns a
///   std::string for GCC-built callers.
/// Member functions are __thiscall in both compilers (GCC's default for i686 mingw members).
/// On Linux and under Microsoft's compiler the macros give the plain declarations.
///
/// What each macro declares, for a reader on Linux (and under Microsoft's compiler), and on
/// Windows with GCC:
///
/// | macro in a class `X` | Linux, Microsoft's compiler | Windows with GCC |
/// | --- | --- | --- |
/// | `VOXLANE_VIRTUAL_DESTRUCTOR(X)` (slot 0) | `virtual ~X();` | `virtual void* VoxlaneDeletingDestructor(unsigned int nFlags);` |
/// | `VOXLANE_STRING_SLOT(Name)` | `virtual std::string Name() = 0;` | `virtual VoxlaneMsString* Name(VoxlaneMsString* pResult) = 0;` and `std::string Name();` |
/// | `VOXLANE_DESTRUCTOR_AFTER_SLOTS(X)` (after the last slot) | nothing | `virtual ~X();` |
///
/// So on Linux IVoxlaneComponent declares `virtual ~IVoxlaneComponent();` first and
/// `virtual std::string GetTalkCamID() = 0;` as its slot 14, exactly as written out in the
/// generated reference.
#pragma once

#include <cstdint>
#include <string>

#if defined(_WIN32) && !defined(_MSC_VER)
#  define VOXLANE_ABI_MAPPED 1
#else
/// 1 where the headers map the Microsoft layout into GCC's terms (Windows with GCC), else 0.
#  define VOXLANE_ABI_MAPPED 0
#endif

#if VOXLANE_ABI_MAPPED

namespace Orvo {

/// Microsoft's std::string of a release build on x86 (24 bytes): while m_nRes < 16 the text lies
/// in m_Bx.szBuf, else in a block of m_nRes + 1 bytes at m_Bx.pszPtr, allocated from the
/// universal C runtime's heap as Microsoft's allocator does (blocks of 4096 bytes or more
/// over-allocated, aligned to 32, the original pointer stored just before the text), so the
/// application's own std::string frees it. Always NUL-terminated at m_nSize.
struct VoxlaneMsString {
    union {
        char szBuf[16];
        char* pszPtr;
    } m_Bx;
    uint32_t m_nSize;
    uint32_t m_nRes;
};
static_assert(sizeof(VoxlaneMsString) == 24, "Microsoft's release std::string is 24 bytes on x86");

}  // namespace Orvo

#  define VOXLANE_VIRTUAL_DESTRUCTOR(Class) virtual void* VoxlaneDeletingDestructor(unsigned int nFlags);
#  define VOXLANE_DESTRUCTOR_AFTER_SLOTS(Class) virtual ~Class();
#  define VOXLANE_STRING_SLOT(Name)                                              \
      virtual ::Orvo::VoxlaneMsString* Name(::Orvo::VoxlaneMsString* pResult) = 0; \
      std::string Name();

#else

/// Slot 0 of class `Class`: here `virtual ~Class();`.
#  define VOXLANE_VIRTUAL_DESTRUCTOR(Class) virtual ~Class();
/// After the last slot of class `Class`: here nothing.
#  define VOXLANE_DESTRUCTOR_AFTER_SLOTS(Class)
/// A slot returning a string: here `virtual std::string Name() = 0;`.
#  define VOXLANE_STRING_SLOT(Name) virtual std::string Name() = 0;

#endif
