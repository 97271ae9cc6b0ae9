#pragma once
// Qt 5's inline QVector copy has a branch on an allocation result that GCC
// cannot prove non-null, which -Wnull-dereference reports wherever a record
// holding QVectors is copied. Copy operations of such records are defined out
// of line between these two markers.
#define VOX_QT_CONTAINER_COPY_BEGIN                                                                                    \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wnull-dereference\"")
#define VOX_QT_CONTAINER_COPY_END _Pragma("GCC diagnostic pop")
