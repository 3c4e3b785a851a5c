// The exported factory and the exported interfaces' special members.
#include "voxlane/CVoxlaneInstance.h"

#include <new>

#include "component/CVoxlaneOperation.h"
#include "voxlane/IVoxlaneListener.h"

namespace Orvo {

CVoxlaneInstance::CVoxlaneInstance() : m_pComponent(nullptr) {}

// A copy owns nothing: one component, one owner.
CVoxlaneInstance::CVoxlaneInstance(const CVoxlaneInstance& /*other*/) : m_pComponent(nullptr) {}

// Assignment leaves this object with the component it already had and takes nothing from the
// other, so two instances never delete the same component.
CVoxlaneInstance& CVoxlaneInstance::operator=(const CVoxlaneInstance& /*other*/) { return *this; }

// The pointer handed out by CreateVoxlaneInstance dies with this instance, so callers must neither
// delete it nor use it afterwards.
CVoxlaneInstance::~CVoxlaneInstance() {
    if (m_pComponent != nullptr) {
        delete m_pComponent;
        m_pComponent = nullptr;
    }
}

// The first call creates the component and later calls return the same pointer. A failed
// allocation returns null and leaves the member null, so the next call tries again.
IVoxlaneComponent* CVoxlaneInstance::CreateVoxlaneInstance() {
    if (m_pComponent == nullptr) m_pComponent = new (std::nothrow) CVoxlaneOperation();
    return m_pComponent;
}

IVoxlaneComponent::IVoxlaneComponent() = default;
IVoxlaneComponent::IVoxlaneComponent(const IVoxlaneComponent&) = default;
IVoxlaneComponent& IVoxlaneComponent::operator=(const IVoxlaneComponent&) { return *this; }
IVoxlaneComponent::~IVoxlaneComponent() = default;

IVoxlaneListener::IVoxlaneListener() = default;
IVoxlaneListener::IVoxlaneListener(const IVoxlaneListener&) = default;
IVoxlaneListener& IVoxlaneListener::operator=(const IVoxlaneListener&) { return *this; }
IVoxlaneListener::~IVoxlaneListener() = default;
int IVoxlaneListener::OnTalkReserved(int /*nReserved*/, const char* /*pszReserved*/, int /*callbackstate*/) { return 0; }

}  // namespace Orvo
