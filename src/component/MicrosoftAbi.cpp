// The Microsoft C++ ABI's side of the exported classes on Windows (VoxlaneAbi.h): the slot-0
// scalar deleting destructors, GetTalkCamID for GCC-built callers, and the functions and
// virtual-table symbols that voxlane.def exports under Microsoft's names where GCC's own
// symbols do not fit (a Microsoft constructor returns `this`; a Microsoft virtual-table symbol
// is the table's first slot). The slot-0 functions are the classes' first virtual functions, so
// GCC emits the three virtual tables here, beside their aliases.
#include "voxlane/VoxlaneAbi.h"

#if VOXLANE_ABI_MAPPED

#include <new>

#include "component/MsString.h"
#include "voxlane/CVoxlaneInstance.h"
#include "voxlane/IVoxlaneListener.h"

namespace Orvo {

// Only Microsoft-built callers call slot 0; the instances they free were allocated by their
// operator new, from the C runtime's heap. GCC-built callers use delete (the destructor's slots).
void* CVoxlaneInstance::VoxlaneDeletingDestructor(unsigned int nFlags) {
    this->CVoxlaneInstance::~CVoxlaneInstance();
    if ((nFlags & 1) != 0) VoxlaneUcrtFree(this);
    return this;
}

// Components are made by CreateVoxlaneInstance with the component's own new.
void* IVoxlaneComponent::VoxlaneDeletingDestructor(unsigned int nFlags) {
    if ((nFlags & 1) != 0) {
        delete this;
    } else {
        this->~IVoxlaneComponent();
    }
    return this;
}

// The component never calls it; a Microsoft-built listener brings its own.
void* IVoxlaneListener::VoxlaneDeletingDestructor(unsigned int nFlags) {
    if ((nFlags & 1) != 0) {
        delete this;
    } else {
        this->~IVoxlaneListener();
    }
    return this;
}

std::string IVoxlaneComponent::GetTalkCamID() {
    VoxlaneMsString result;
    GetTalkCamID(&result);
    std::string strCamId(MsStringData(result), result.m_nSize);
    DestroyMsString(&result);
    return strCamId;
}

}  // namespace Orvo

// GCC's base-object constructors of the interfaces (they set the virtual table pointer), by their
// symbols: an abstract class cannot be constructed by name.
extern "C" {
void __attribute__((thiscall)) VoxlaneGnuComponentCtor(void* pThis) __asm__("__ZN4Orvo17IVoxlaneComponentC2Ev");
void __attribute__((thiscall)) VoxlaneGnuComponentCopyCtor(void* pThis, const void* pOther)
    __asm__("__ZN4Orvo17IVoxlaneComponentC2ERKS0_");
void __attribute__((thiscall)) VoxlaneGnuListenerCtor(void* pThis) __asm__("__ZN4Orvo16IVoxlaneListenerC2Ev");
void __attribute__((thiscall)) VoxlaneGnuListenerCopyCtor(void* pThis, const void* pOther)
    __asm__("__ZN4Orvo16IVoxlaneListenerC2ERKS0_");
}

// The constructors in Microsoft's terms: __thiscall, returning `this`.
extern "C" {

void* __attribute__((thiscall)) VoxlaneMsInstanceCtor(void* pThis) { return new (pThis) Orvo::CVoxlaneInstance(); }

void* __attribute__((thiscall)) VoxlaneMsInstanceCopyCtor(void* pThis, const Orvo::CVoxlaneInstance* pOther) {
    return new (pThis) Orvo::CVoxlaneInstance(*pOther);
}

void* __attribute__((thiscall)) VoxlaneMsComponentCtor(void* pThis) {
    VoxlaneGnuComponentCtor(pThis);
    return pThis;
}

void* __attribute__((thiscall)) VoxlaneMsComponentCopyCtor(void* pThis, const void* pOther) {
    VoxlaneGnuComponentCopyCtor(pThis, pOther);
    return pThis;
}

void* __attribute__((thiscall)) VoxlaneMsListenerCtor(void* pThis) {
    VoxlaneGnuListenerCtor(pThis);
    return pThis;
}

void* __attribute__((thiscall)) VoxlaneMsListenerCopyCtor(void* pThis, const void* pOther) {
    VoxlaneGnuListenerCopyCtor(pThis, pOther);
    return pThis;
}

}  // extern "C"

// The virtual tables under symbols at their first slot: GCC's symbol is two words earlier
// (offset to top, type information).
__asm__(".globl _VoxlaneMsInstanceVtable\n\t"
        ".set _VoxlaneMsInstanceVtable, __ZTVN4Orvo16CVoxlaneInstanceE+8\n\t"
        ".globl _VoxlaneMsComponentVtable\n\t"
        ".set _VoxlaneMsComponentVtable, __ZTVN4Orvo17IVoxlaneComponentE+8\n\t"
        ".globl _VoxlaneMsListenerVtable\n\t"
        ".set _VoxlaneMsListenerVtable, __ZTVN4Orvo16IVoxlaneListenerE+8");

#endif
