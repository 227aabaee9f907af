# The Debian packages of the Windows build and of its tests under Wine. Sourced by the scripts
# in this folder, after scripts/packages.sh (ensure_packages).

# Cross-building: CMake, the MinGW-w64 C and C++ compilers (posix threads), and dpkg-source,
# which unpacks freeglut's Debian source package.
windows_build_packages=(cmake ninja-build g++-mingw-w64-x86-64-posix dpkg-dev)

# The unit tests: GoogleTest's sources, built for Windows.
windows_unit_packages=(googletest)

# Running under Wine on a virtual display with Mesa, and the X client libraries Wine's display
# driver loads for GL, screen modes and input; real key events; the screenshot tool's headers.
windows_run_packages=(wine wine64 xvfb xdotool libx11-dev libgl1 libgl1-mesa-dri libxext6
    libxrender1 libxrandr2 libxi6 libxcursor1 libxinerama1 libxcomposite1 libxxf86vm1 libxfixes3)
