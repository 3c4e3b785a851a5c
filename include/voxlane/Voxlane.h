/// \file
/// Everything an application includes to use the voxlane component. Routing the component's log
/// into the application's logger is voxlane/VoxlaneLogging.h (it needs the base library's headers).
#pragma once

#include "voxlane/CVoxlaneInstance.h"
#include "voxlane/IClientComponent.h"
#include "voxlane/IVoxlaneComponent.h"
#include "voxlane/IVoxlaneListener.h"
#include "voxlane/VoxlaneResult.h"
#include "voxlane/VoxlaneVersion.h"
