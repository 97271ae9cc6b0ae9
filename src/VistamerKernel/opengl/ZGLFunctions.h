#pragma once
// The OpenGL calls of the GPU paths. Those of OpenGL 1.1 come from the GL
// library itself; the later ones (buffer objects, texture units) are looked
// up in the current context. Unlike Qt's versioned function objects this
// does not trust the version a platform reports for its context (Qt's
// offscreen platform reports 2.0 for any context).
#include <GL/gl.h>

class QOpenGLContext;

class ZGLFunctions
{
public:
    // Looks the later functions up in `context` (current); false when one
    // is missing or the context's own version is below 2.1.
    bool resolve(QOpenGLContext *context);
    // "major.minor" at the start of GL_VERSION of the current context; 0
    // when there is none.
    static int currentVersion();

    void glActiveTexture(GLenum unit) const { m_activeTexture(unit); }
    void glGenBuffers(GLsizei n, GLuint *ids) const { m_genBuffers(n, ids); }
    void glDeleteBuffers(GLsizei n, const GLuint *ids) const { m_deleteBuffers(n, ids); }
    void glBindBuffer(GLenum target, GLuint id) const { m_bindBuffer(target, id); }
    void glBufferData(GLenum target, long size, const void *data, GLenum usage) const
    {
        m_bufferData(target, size, data, usage);
    }
    void *glMapBuffer(GLenum target, GLenum access) const { return m_mapBuffer(target, access); }
    GLboolean glUnmapBuffer(GLenum target) const { return m_unmapBuffer(target); }

    void glBegin(GLenum mode) const { ::glBegin(mode); }
    void glEnd() const { ::glEnd(); }
    void glVertex2f(GLfloat x, GLfloat y) const { ::glVertex2f(x, y); }
    void glVertex3f(GLfloat x, GLfloat y, GLfloat z) const { ::glVertex3f(x, y, z); }
    void glTexCoord2f(GLfloat s, GLfloat t) const { ::glTexCoord2f(s, t); }
    void glMatrixMode(GLenum mode) const { ::glMatrixMode(mode); }
    void glLoadIdentity() const { ::glLoadIdentity(); }
    void glOrtho(double l, double r, double b, double t, double n, double f) const { ::glOrtho(l, r, b, t, n, f); }
    void glScalef(GLfloat x, GLfloat y, GLfloat z) const { ::glScalef(x, y, z); }
    void glTranslatef(GLfloat x, GLfloat y, GLfloat z) const { ::glTranslatef(x, y, z); }
    void glViewport(GLint x, GLint y, GLsizei w, GLsizei h) const { ::glViewport(x, y, w, h); }
    void glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) const { ::glClearColor(r, g, b, a); }
    void glClear(GLbitfield mask) const { ::glClear(mask); }
    void glFinish() const { ::glFinish(); }
    void glBindTexture(GLenum target, GLuint id) const { ::glBindTexture(target, id); }
    void glTexParameteri(GLenum target, GLenum name, GLint value) const { ::glTexParameteri(target, name, value); }
    void glPixelStorei(GLenum name, GLint value) const { ::glPixelStorei(name, value); }
    void glReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void *data) const
    {
        ::glReadPixels(x, y, w, h, format, type, data);
    }
    void glGetTexImage(GLenum target, GLint level, GLenum format, GLenum type, void *data) const
    {
        ::glGetTexImage(target, level, format, type, data);
    }

private:
    void(APIENTRY *m_activeTexture)(GLenum) = nullptr;
    void(APIENTRY *m_genBuffers)(GLsizei, GLuint *) = nullptr;
    void(APIENTRY *m_deleteBuffers)(GLsizei, const GLuint *) = nullptr;
    void(APIENTRY *m_bindBuffer)(GLenum, GLuint) = nullptr;
    void(APIENTRY *m_bufferData)(GLenum, long, const void *, GLenum) = nullptr;
    void *(APIENTRY *m_mapBuffer)(GLenum, GLenum) = nullptr;
    GLboolean(APIENTRY *m_unmapBuffer)(GLenum) = nullptr;
};
