// Everything an application includes to use the voxlane component.
#pragma once

#include "voxlane/CVoxlaneInstance.h"
#include "voxlane/IClientComponent.h"
#include "voxlane/IVoxlaneComponent.h"
#include "voxlane/IVoxlaneListener.h"
#include "voxlane/VoxlaneResult.h"
