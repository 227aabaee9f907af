// The EGL display, the context and the framebuffer object; what fails says so in one line.
#define GL_GLEXT_PROTOTYPES 1  // the framebuffer objects' entry points, GL 3.0
#include "render/layer/offscreen_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "render/guard/failure.h"

constexpr EGLint maxDevices = 16;  // that the device list is read for

// ---- EGL's library ---------------------------------------------------------------------------

// libEGL is opened once the render's main has begun, not linked: its own start-up allocates, and
// where that fails it prints its text before main could hold it back.
struct EglLibrary {
    decltype(&eglBindAPI) bindAPI = nullptr;
    decltype(&eglCreateContext) createContext = nullptr;
    decltype(&eglGetError) getError = nullptr;
    decltype(&eglGetPlatformDisplay) getPlatformDisplay = nullptr;
    decltype(&eglGetProcAddress) getProcAddress = nullptr;
    decltype(&eglInitialize) initialize = nullptr;
    decltype(&eglMakeCurrent) makeCurrent = nullptr;
    decltype(&eglQueryString) queryString = nullptr;
};
static EglLibrary egl;

template <typename Function>
static void resolve(void* library, Function& function, const char* name) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) fail(std::string("cannot draw off-screen: libEGL has no ") + name);
    std::memcpy(&function, &symbol, sizeof function);
}

static void openEgl() {
    void* library = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        fail(std::string("cannot draw off-screen: ") + (why != nullptr ? why : "no libEGL.so.1") +
             " (Debian package libegl1)" + addressSpaceLimit());
    }
    resolve(library, egl.bindAPI, "eglBindAPI");
    resolve(library, egl.createContext, "eglCreateContext");
    resolve(library, egl.getError, "eglGetError");
    resolve(library, egl.getPlatformDisplay, "eglGetPlatformDisplay");
    resolve(library, egl.getProcAddress, "eglGetProcAddress");
    resolve(library, egl.initialize, "eglInitialize");
    resolve(library, egl.makeCurrent, "eglMakeCurrent");
    resolve(library, egl.queryString, "eglQueryString");
}

// ---- EGL's answers --------------------------------------------------------------------------

static bool hasExtension(const char* extensions, const char* name) {
    if (extensions == nullptr) return false;
    const std::size_t length = std::strlen(name);
    for (const char* at = extensions; (at = std::strstr(at, name)) != nullptr; at += length) {
        const bool starts = at == extensions || at[-1] == ' ';
        if (starts && (at[length] == ' ' || at[length] == '\0')) return true;
    }
    return false;
}

[[noreturn]] static void failEgl(const std::string& what) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(egl.getError()));
    fail("cannot draw off-screen: " + what + " (EGL error " + code + ")" + addressSpaceLimit());
}

// ---- The display: Mesa's software rasteriser, or the device asked for -------------------------

// A device as the variable names it: "0 (software)", "1 (/dev/dri/renderD128)".
static std::string deviceName(PFNEGLQUERYDEVICESTRINGEXTPROC queryString, EGLDeviceEXT device,
                              int number) {
    const char* extensions = queryString(device, EGL_EXTENSIONS);
    std::string name = std::to_string(number);
    if (hasExtension(extensions, "EGL_MESA_device_software")) return name + " (software)";
    const char* node = hasExtension(extensions, "EGL_EXT_device_drm_render_node")
                           ? queryString(device, EGL_DRM_RENDER_NODE_FILE_EXT)
                           : nullptr;
    return name + " (" + (node != nullptr ? node : "no render node") + ")";
}

static EGLDisplay deviceDisplay(const std::string& wanted) {
    const auto queryDevices =
        reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(egl.getProcAddress("eglQueryDevicesEXT"));
    const auto queryString = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(
        egl.getProcAddress("eglQueryDeviceStringEXT"));
    if (!hasExtension(egl.queryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_EXT_platform_device") ||
        queryDevices == nullptr || queryString == nullptr) {
        fail(std::string(deviceVariable) +
             " chooses an EGL device, and this EGL cannot choose one "
             "(it has no EGL_EXT_platform_device); unset it");
    }
    EGLDeviceEXT devices[maxDevices];
    EGLint count = 0;
    if (!queryDevices(maxDevices, devices, &count)) failEgl("EGL did not list its devices");
    std::string names;
    for (EGLint i = 0; i < count; ++i) {
        const char* extensions = queryString(devices[i], EGL_EXTENSIONS);
        const char* node = hasExtension(extensions, "EGL_EXT_device_drm_render_node")
                               ? queryString(devices[i], EGL_DRM_RENDER_NODE_FILE_EXT)
                               : nullptr;
        if (wanted == std::to_string(i) || (node != nullptr && wanted == node)) {
            return egl.getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
        }
        names += (i == 0 ? "" : ", ") + deviceName(queryString, devices[i], i);
    }
    fail(std::string(deviceVariable) + "='" + printable(wanted) +
         "' names no EGL device; this machine's are " + (names.empty() ? "none" : names));
}

static EGLDisplay chosenDisplay() {
    // Mesa's own warnings would come before the render's one line; a user may still ask for them.
    setenv("EGL_LOG_LEVEL", "fatal", 0);
    const char* device = std::getenv(deviceVariable);
    if (device != nullptr && device[0] != '\0') return deviceDisplay(device);
    // On a machine with a GPU, Mesa's surfaceless platform would take its render node first.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    return egl.getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

// ---- The context and the framebuffer --------------------------------------------------------

static void makeContext() {
    openEgl();
    const EGLDisplay display = chosenDisplay();
    EGLint major = 0;
    EGLint minor = 0;
    if (display == EGL_NO_DISPLAY || !egl.initialize(display, &major, &minor)) {
        failEgl("EGL did not start on Mesa's surfaceless platform");
    }
    const char* extensions = egl.queryString(display, EGL_EXTENSIONS);
    for (const char* needed : {"EGL_KHR_no_config_context", "EGL_KHR_surfaceless_context"}) {
        if (!hasExtension(extensions, needed))
            fail(std::string("cannot draw off-screen: EGL has no ") + needed);
    }
    if (!egl.bindAPI(EGL_OPENGL_API)) failEgl("EGL has no desktop OpenGL");
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    const EGLContext context =
        egl.createContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT)
        failEgl("EGL made no OpenGL context of the compatibility profile");
    if (!egl.makeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        failEgl("EGL did not make its context current");
    }
}

static bool hasGlExtension(const char* name) {
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const GLubyte* extension = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
        if (extension != nullptr &&
            std::strcmp(reinterpret_cast<const char*>(extension), name) == 0)
            return true;
    }
    return false;
}

static GLuint renderbuffer(GLenum format, GLenum attachment, int width, int height) {
    GLuint buffer = 0;
    glGenRenderbuffers(1, &buffer);
    glBindRenderbuffer(GL_RENDERBUFFER, buffer);
    glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, buffer);
    return buffer;
}

void makeOffscreenContext(int width, int height, bool alpha, bool depth) {
    makeContext();
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // A window's framebuffer is stored top row first and a framebuffer object's bottom row
    // first; GL rasterises the two alike only up to the ties between pixels, which it breaks by
    // the rows' order. Stored as a window is, every pixel is the one a window gets.
    if (!hasGlExtension("GL_MESA_framebuffer_flip_y")) {
        fail("cannot draw off-screen: the GL driver has no GL_MESA_framebuffer_flip_y");
    }
    glFramebufferParameteri(GL_FRAMEBUFFER, GL_FRAMEBUFFER_FLIP_Y_MESA, GL_TRUE);
    renderbuffer(alpha ? GL_RGBA8 : GL_RGB8, GL_COLOR_ATTACHMENT0, width, height);
    if (depth) renderbuffer(GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT, width, height);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04X", status);
        fail("cannot draw off-screen: GL made no " + std::to_string(width) + "x" +
             std::to_string(height) + " framebuffer (status " + code + ", GL error " +
             std::to_string(glGetError()) + ")" + addressSpaceLimit());
    }
    // A window's viewport and scissor box start at its size; a context without one starts at none.
    glViewport(0, 0, width, height);
    glScissor(0, 0, width, height);
}
