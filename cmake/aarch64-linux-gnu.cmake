# Cross-compiling for 64-bit ARM on Debian: the cross compilers of
# g++-aarch64-linux-gnu, the libraries of Debian's arm64 packages (multiarch,
# under /usr/lib/aarch64-linux-gnu), and qemu-user to run what was built, so
# that tests run and gtest_discover_tests can list them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The arm64 libraries sit beside the build machine's in one tree: search it
# for them, but never for programs, which must be the build machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# pkg-config must read the arm64 .pc files only, or it would hand out the
# build machine's flags.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The dynamic loader and libraries of libc6:arm64 are where qemu looks by
# default on a multiarch system, so no -L is needed.
find_program(VINDRAL_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${VINDRAL_QEMU_AARCH64}")

# Qt's tools (moc, uic) are the build machine's: a cross build of the
# windows finds them through the native Qt packages.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake)
