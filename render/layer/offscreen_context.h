// The render's GL context: desktop OpenGL (the compatibility profile, for the viewer's fixed
// functions and the figures' feedback mode) through EGL, drawing into a framebuffer object of the
// picture's size, never a window and never an X server. By default on Mesa's surfaceless platform
// with its software rasteriser, whose pixels the tests know; the environment variable named below
// may choose another EGL device instead (EGL_EXT_platform_device), by its number in EGL's list or
// its DRM render node.
#pragma once

constexpr char deviceVariable[] = "ORBIT_VIEWER_RENDER_DEVICE";

// The framebuffer's colour has an alpha channel, and a depth buffer of 24 bits, as asked; made
// current and bound for drawing and reading. Fails in one line when any of it cannot be made.
void makeOffscreenContext(int width, int height, bool alpha, bool depth);
