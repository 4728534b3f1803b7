# 32-bit ARM Linux with the hard-float ABI (Debian's armhf: ARMv7-A, VFPv3-D16, Thumb-2),
# cross-compiled by clang on an x86-64 Debian machine with the armhf multiarch libraries.
# Programs built here run under qemu-user, which also serves CTest and test discovery.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET arm-linux-gnueabihf)
set(CMAKE_CXX_COMPILER_TARGET arm-linux-gnueabihf)
# Debian's own armhf baseline, so that nothing beyond it (NEON, VFPv4) is assumed.
set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")
# Debian's cross linker comes with gcc-arm-linux-gnueabihf, which cannot be installed beside
# g++-multilib; lld links for every target.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-fuse-ld=lld")
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig")
# A Cortex-A7, the core of many armhf boards; the loader and libraries are the multiarch
# ones under /, where qemu looks by default.
find_program(AACD_QEMU_ARM qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${AACD_QEMU_ARM} -cpu cortex-a7)
