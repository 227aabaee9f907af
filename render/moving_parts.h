// What moves in a movie's frames: in views 1 to 3 only the marker and the arrow change from one
// frame to the next, so a frame need only be drawn, read back and converted where they are now and
// were in the frame before; the rest is kept from that frame.
#pragma once

// Pixels, from the top left of the frame.
struct PixelBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// What to read back of a drawn frame: where it changed since the frame before (changed), within
// the part to read and convert (read), which is wider by what the conversion's filters reach, so
// that the changed part converts as it would in the whole frame. Both are the whole frame when it
// is taken whole.
struct FrameParts {
    PixelBox read;
    PixelBox changed;
    bool whole = true;
};

// Whether the drawings are watched for where their moving parts land; starting forgets the frame
// before, so that the next frame is taken whole.
void watchMovingParts(bool watch);

// At a frame's swap: what to draw and read of the frame just measured, from where its moving parts
// landed and where they were in the frame before. The first frame, a frame whose still parts moved
// (a turning view) and a frame where what changed is most of the picture are taken whole. Starts
// the next frame's watch.
FrameParts framePartsToRead(int width, int height);

// What to read of a frame taken whole.
FrameParts wholeFrame(int width, int height);

// A drawing that is not to count: what it drew is forgotten, the frame before is kept.
void forgetDrawing();

// From the GL and GLUT stand-ins. The scene draws its still parts first and its moving ones last,
// each of those beginning with a GLUT solid (the arrow's cone, the marker's sphere): from the first
// solid on, every solid's bounds (a box of the given half width about its axis, from bottom to top
// along it) and every vertex are projected with the matrices they are drawn with.
void primitiveBegins();
void vertexDrawn(const double* vertex);
void solidDrawn(double halfWidth, double bottom, double top);
