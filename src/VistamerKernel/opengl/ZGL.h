#pragma once
// OpenGL support: shader programs built from the program's own resources.
//
// Limits: shader sources come only from the resources below ":/Shader/"; an
// #include line naming any other path, or a file already being included,
// expands to an empty text.
#include <QString>

class QOpenGLShaderProgram;

class ZGL
{
public:
    // The fragment-shader program of the resource ":/Shader/<name>.fsh",
    // built on first use in the current context's share group and kept by
    // name for later calls. Null when no context is current, the name leaves
    // the shader resources, or the program does not compile and link (the
    // compiler log goes to the message log).
    static QOpenGLShaderProgram *GetProgram(const QString &name);

    // The source of a shader resource with every line `#include "<path>"`
    // replaced by that file's expanded text (empty when the file does not
    // exist or lies outside ":/Shader/"); all other lines stay unchanged.
    static QString ExpandShaderSource(const QString &resourcePath);
};
