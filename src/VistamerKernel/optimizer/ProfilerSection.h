#pragma once
// A profiler section open for the lifetime of the object, so that it ends on
// every way out of a scope.
#include "ZTools/Profiler.h"

#include <QString>

class ProfilerSection
{
public:
    explicit ProfilerSection(const char *name) : m_name(QString::fromLatin1(name)) { Profiler::begin(m_name); }
    ~ProfilerSection() { Profiler::end(m_name); }
    ProfilerSection(const ProfilerSection &) = delete;
    ProfilerSection &operator=(const ProfilerSection &) = delete;

private:
    QString m_name;
};
