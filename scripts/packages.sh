# Installs the Debian packages given as arguments that are not installed yet. Sourced by ./run and ./test.
ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing ${missing[*]}" >&2
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What building and running the viewer and its tools needs: compiler, CMake, GL and GLUT headers,
# a GL driver, X11 for the screenshot tool, EGL with Mesa's EGL (libegl-mesa0) and libOpenGL for
# orbit-viewer-render's off-screen drawing, libpng, gl2ps for its figures, libswscale (found
# through pkg-config) for its movies' frames, and FreeType with the DejaVu fonts for the text it
# draws over pictures and movies.
viewer_packages=(g++ cmake ninja-build freeglut3-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri
    libx11-dev libegl-dev libegl1 libegl-mesa0 libopengl-dev libpng-dev libgl2ps-dev
    libswscale-dev pkgconf libfreetype-dev fonts-dejavu-core)
