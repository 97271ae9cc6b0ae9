#pragma once
// The two narrow interfaces through which kernel records read and write their
// settings, so the kernel never depends on the settings store itself.
#include <QString>
#include <QVariant>

class KernelSettingsWriter
{
public:
    virtual void setValue(const QString &key, const QVariant &value) = 0;

protected:
    virtual ~KernelSettingsWriter() = default;
};

// A reader that knows no settings: every value is its default.
class KernelSettingsReader
{
public:
    virtual ~KernelSettingsReader() = default;
    virtual bool value(const QString &key, bool defaultValue) const;
    virtual int value(const QString &key, int defaultValue) const;
    virtual double value(const QString &key, double defaultValue) const;
    virtual QString value(const QString &key, const QString &defaultValue) const;
};
