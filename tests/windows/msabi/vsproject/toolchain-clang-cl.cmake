# A Visual Studio-like toolchain for 32-bit Windows on this machine: clang-cl (Microsoft's
# compiler's options and ABI) and lld-link (Microsoft's linker's), with no Windows SDK and no
# Microsoft libraries: CMake's checks of the compiler build a static library, not a program.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)
find_program(CMAKE_CXX_COMPILER NAMES clang-cl clang-cl-14 REQUIRED)
find_program(CMAKE_LINKER NAMES lld-link lld-link-14 REQUIRED)
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_CXX_STANDARD_LIBRARIES "")
