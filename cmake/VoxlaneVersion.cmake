# The version header, generated from project(): ${PROJECT_BINARY_DIR}/include/voxlane/VoxlaneVersion.h,
# installed with the public headers.
set(VOXLANE_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
set(VOXLANE_VERSION_HEADER ${VOXLANE_GENERATED_INCLUDE_DIR}/voxlane/VoxlaneVersion.h)
configure_file(${CMAKE_CURRENT_LIST_DIR}/VoxlaneVersion.h.in ${VOXLANE_VERSION_HEADER} @ONLY)
