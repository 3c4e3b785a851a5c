/// \file
/// CVoxlaneInstance: the factory an application keeps to obtain the component.
#pragma once

#include "voxlane/IVoxlaneComponent.h"
#include "voxlane/VoxlaneAbi.h"
#include "voxlane/VoxlaneExport.h"

namespace Orvo {

/// The factory an application keeps to obtain the component.
///
/// The first CreateVoxlaneInstance creates the component; later calls return the same pointer.
/// The instance owns the component and destroys it with itself; never delete the returned
/// pointer. Call DetachComponent before destroying the instance; destroying it while the
/// component is bound detaches it first, and destroying it from inside one of the component's
/// listener callbacks is safe (the detach is finished on another thread, and no further listener
/// is called). A copy owns nothing: it starts without a component (its own CreateVoxlaneInstance
/// makes a new one), and copy assignment leaves the target's own component in place, so no two
/// instances ever own one component.
///
/// **Threads.** The instance's own members (the constructors, the assignment,
/// CreateVoxlaneInstance and the destructor) take no lock: the first CreateVoxlaneInstance, the
/// assignment and the destructor must not run at the same time as any other call on the same
/// instance or its component (the destructor may run inside one of the component's listener
/// callbacks, as above). Once the first CreateVoxlaneInstance has returned, later calls of it
/// (they only return the pointer) may come from any thread, and so may the component's
/// operations, as IVoxlaneComponent states.
class VOXLANE_API CVoxlaneInstance {
public:
    /// An instance without a component yet.
    CVoxlaneInstance();
    /// A copy owns nothing: it starts without a component.
    CVoxlaneInstance(const CVoxlaneInstance& other);
    /// Leaves this instance's own component in place; returns *this.
    CVoxlaneInstance& operator=(const CVoxlaneInstance& other);
    /// Destroys the component, after detaching it when it is still bound. Declares
    /// `virtual ~CVoxlaneInstance();` (on Windows with GCC, VoxlaneAbi.h's deleting destructor,
    /// which Microsoft-built code calls for `delete`). (Slot 0.)
    VOXLANE_VIRTUAL_DESTRUCTOR(CVoxlaneInstance)

    /// The component, created on the first call; null only when it could not be created.
    IVoxlaneComponent* CreateVoxlaneInstance();

    /// On Windows with GCC only: the C++ destructor, declared after the last slot (VoxlaneAbi.h).
    /// Empty on Linux.
    VOXLANE_DESTRUCTOR_AFTER_SLOTS(CVoxlaneInstance)

private:
    IVoxlaneComponent* m_pComponent;
};

}  // namespace Orvo
