/*
 * Reads the version of the current context and, from 2.1 on, fills the table of later GL entry
 * points through getProcAddress.
 */
#include "VistamerKernel/opengl/ZGLFunctions.h"

#include <QOpenGLContext>

#include <algorithm>
#include <cstdio>
#include <type_traits>

int ZGLFunctions::currentVersion()
{
    if (!QOpenGLContext::currentContext())
        return 0;
    const char *text = reinterpret_cast<const char *>(::glGetString(GL_VERSION));
    int major = 0, minor = 0;
    // Text that does not start with "number.number", such as an OpenGL ES version string, counts
    // as 0.
    if (!text || std::sscanf(text, "%d.%d", &major, &minor) != 2)
        return 0;
    // 2.1 gives 21 and 4.6 gives 46. The cap keeps a minor of 10 from reading as the next major.
    return major * 10 + std::min(minor, 9);
}

bool ZGLFunctions::resolve(QOpenGLContext *context)
{
    if (!context || QOpenGLContext::currentContext() != context || currentVersion() < 21)
        return false;
    auto get = [context](auto &pointer, const char *name) {
        pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(context->getProcAddress(name));
        return pointer != nullptr;
    };
    // The chain stops at the first missing name, leaving the later pointers as they were.
    return get(m_activeTexture, "glActiveTexture") && get(m_genBuffers, "glGenBuffers")
        && get(m_deleteBuffers, "glDeleteBuffers") && get(m_bindBuffer, "glBindBuffer")
        && get(m_bufferData, "glBufferData") && get(m_mapBuffer, "glMapBuffer") && get(m_unmapBuffer, "glUnmapBuffer");
}
