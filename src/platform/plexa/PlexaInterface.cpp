// Out-of-line destructors of the platform interfaces: they anchor the interfaces' type
// information in this library, so a dynamic_cast from IPlexaFuncBase* to a module interface
// works across shared libraries.
#include "plexa/PlexaInterface.h"

namespace Plexa {

IPlexaFuncBase::~IPlexaFuncBase() = default;
IPlexaTalkModule::~IPlexaTalkModule() = default;
IPlexaExtra_A::~IPlexaExtra_A() = default;
PlexaInterface::~PlexaInterface() = default;

}  // namespace Plexa
