// CVoxlaneInstance: the factory an application keeps to obtain the component.
//
// One thread creates, uses and destroys a given instance. The first CreateVoxlaneInstance
// creates the component; later calls return the same pointer. The instance owns the component
// and destroys it with itself; never delete the returned pointer. Call DetachComponent before
// destroying the instance; destroying it while the component is bound detaches it first, and
// destroying it from inside one of the component's listener callbacks is safe (the detach is
// finished on another thread, and no further listener is called). A copy owns nothing: it starts
// without a component (its own CreateVoxlaneInstance makes a new one), and copy assignment
// leaves the target's own component in place, so no two instances ever own one component.
#pragma once

#include "voxlane/IVoxlaneComponent.h"
#include "voxlane/VoxlaneAbi.h"
#include "voxlane/VoxlaneExport.h"

namespace Orvo {

class VOXLANE_API CVoxlaneInstance {
public:
    CVoxlaneInstance();
    CVoxlaneInstance(const CVoxlaneInstance& other);
    CVoxlaneInstance& operator=(const CVoxlaneInstance& other);
    // Slot 0 (VoxlaneAbi.h).
    VOXLANE_VIRTUAL_DESTRUCTOR(CVoxlaneInstance)

    // The component, created on the first call; null only when it could not be created.
    IVoxlaneComponent* CreateVoxlaneInstance();

    VOXLANE_DESTRUCTOR_AFTER_SLOTS(CVoxlaneInstance)

private:
    IVoxlaneComponent* m_pComponent;
};

}  // namespace Orvo
