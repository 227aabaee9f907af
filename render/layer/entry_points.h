// Every GL and GLUT entry point the viewer calls, one row each: where it comes from, its result,
// its name, its parameters as the system headers declare them, the arguments that pass them on,
// and what a recording keeps of them (numbers widened to double, an array's values, a text).
// The render's stand-ins, its modes and the tests' recording GL and GLUT are all made from this
// list; a test fails when the viewer calls an entry point that is not in it.
#pragma once

#include <GL/glut.h>

// X(library, result, name, parameters, arguments, recorded)
#define VIEWER_GL_ENTRY_POINTS(X)                                                                \
    /* primitives */                                                                             \
    X(GL, void, glBegin, (GLenum mode), (mode), (mode))                                          \
    X(GL, void, glEnd, (), (), ())                                                               \
    X(GL, void, glVertex3dv, (const GLdouble* v), (v), (values(v, 3)))                           \
    X(GL, void, glNormal3dv, (const GLdouble* v), (v), (values(v, 3)))                           \
    X(GL, void, glColor3f, (GLfloat red, GLfloat green, GLfloat blue), (red, green, blue),       \
      (red, green, blue))                                                                        \
    X(GL, void, glClear, (GLbitfield mask), (mask), (mask))                                      \
    X(GL, void, glClearColor, (GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha),     \
      (red, green, blue, alpha), (red, green, blue, alpha))                                      \
    /* lines */                                                                                  \
    X(GL, void, glLineWidth, (GLfloat width), (width), (width))                                  \
    X(GL, void, glLineStipple, (GLint factor, GLushort pattern), (factor, pattern),              \
      (factor, pattern))                                                                         \
    X(GL, void, glEnable, (GLenum capability), (capability), (capability))                       \
    X(GL, void, glDisable, (GLenum capability), (capability), (capability))                      \
    /* matrices */                                                                               \
    X(GL, void, glRotatef, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z), (angle, x, y, z),   \
      (angle, x, y, z))                                                                          \
    X(GL, void, glTranslatef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z), (x, y, z))           \
    X(GL, void, glPushMatrix, (), (), ())                                                        \
    X(GL, void, glPopMatrix, (), (), ())                                                         \
    X(GL, void, glMatrixMode, (GLenum mode), (mode), (mode))                                     \
    X(GL, void, glLoadIdentity, (), (), ())                                                      \
    X(GL, void, glOrtho,                                                                         \
      (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear,             \
       GLdouble zFar),                                                                           \
      (left, right, bottom, top, zNear, zFar), (left, right, bottom, top, zNear, zFar))          \
    X(GL, void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height),                   \
      (x, y, width, height), (x, y, width, height))                                              \
    /* light and material */                                                                     \
    X(GL, void, glLightfv, (GLenum light, GLenum name, const GLfloat* p), (light, name, p),      \
      (light, name, values(p, 4)))                                                               \
    X(GL, void, glMaterialfv, (GLenum face, GLenum name, const GLfloat* p), (face, name, p),     \
      (face, name, values(p, 4)))                                                                \
    X(GL, void, glMateriali, (GLenum face, GLenum name, GLint value), (face, name, value),       \
      (face, name, value))                                                                       \
    X(GL, void, glColorMaterial, (GLenum face, GLenum mode), (face, mode), (face, mode))         \
    /* the window and the loop */                                                                \
    X(GLUT, void, glutInit, (int* argc, char** argv), (argc, argv),                              \
      (*argc, text(*argc > 0 ? argv[0] : "")))                                                   \
    X(GLUT, void, glutInitDisplayMode, (unsigned int mode), (mode), (mode))                      \
    X(GLUT, void, glutInitWindowSize, (int width, int height), (width, height), (width, height)) \
    X(GLUT, void, glutInitWindowPosition, (int x, int y), (x, y), (x, y))                        \
    X(GLUT, int, glutCreateWindow, (const char* title), (title), (text(title)))                  \
    X(GLUT, void, glutFullScreen, (), (), ())                                                    \
    X(GLUT, void, glutReshapeFunc, (void (*callback)(int, int)), (callback), ())                 \
    X(GLUT, void, glutDisplayFunc, (void (*callback)()), (callback), ())                         \
    X(GLUT, void, glutKeyboardFunc, (void (*callback)(unsigned char, int, int)), (callback), ()) \
    X(GLUT, void, glutMainLoop, (), (), ())                                                      \
    X(GLUT, void, glutPostRedisplay, (), (), ())                                                 \
    X(GLUT, void, glutSwapBuffers, (), (), ())                                                   \
    /* the solids */                                                                             \
    X(GLUT, void, glutSolidCone, (double base, double height, GLint slices, GLint stacks),       \
      (base, height, slices, stacks), (base, height, slices, stacks))                            \
    X(GLUT, void, glutSolidSphere, (double radius, GLint slices, GLint stacks),                  \
      (radius, slices, stacks), (radius, slices, stacks))
