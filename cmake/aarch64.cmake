# Cross build for 64-bit ARM Linux with Debian's cross compiler and arm64 libraries (scripts/arm64.sh).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# GCC notes an ABI change of C++17 argument passing on every pair; nothing here crosses it.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
# Debian keeps arm64 libraries beside the native ones, under their multiarch folder.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})
# The build's own programs (tests, the score tool) run on this machine through qemu-user, with
# the arm64 loader and C library of the multiarch packages (-L /): the cross compiler's loader
# under /usr/aarch64-linux-gnu is of another build of glibc than the libc.so.6 those libraries
# bring, and with the two mixed a program hangs in its first pthread_create.
find_program(WB_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${WB_QEMU_AARCH64} -L /)
