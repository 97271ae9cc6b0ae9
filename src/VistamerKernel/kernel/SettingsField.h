#pragma once
// One settings key of a kernel record and the member it feeds, so a record
// lists its keys once in a table and reads and writes them from it.
#include "ZTools/KernelSettings.h"

#include <QString>

template <class Record> struct SettingsField
{
    const char *key;
    bool Record::*b = nullptr;
    int Record::*i = nullptr;
    double Record::*d = nullptr;
    float Record::*f = nullptr;
    QString Record::*s = nullptr;
    bool intAsBool = false;    // an int member holding 0 or 1, read as a truth value
    bool storeAsFloat = false; // a float member handed to the store in single precision

    explicit SettingsField(const char *k) : key(k) {} // a key the record reads itself
    SettingsField(const char *k, bool Record::*m) : key(k), b(m) {}
    SettingsField(const char *k, int Record::*m, bool asBool = false) : key(k), i(m), intAsBool(asBool) {}
    SettingsField(const char *k, double Record::*m) : key(k), d(m) {}
    SettingsField(const char *k, float Record::*m, bool asFloat = false) : key(k), f(m), storeAsFloat(asFloat) {}
    SettingsField(const char *k, QString Record::*m) : key(k), s(m) {}

    // Reads the key with the member's current value as the default; reals
    // held in single precision are widened for the read and narrowed back.
    void read(Record &r, const KernelSettingsReader &reader, const QString &fullKey) const
    {
        if (b)
            r.*b = reader.value(fullKey, r.*b);
        else if (i && intAsBool)
            r.*i = reader.value(fullKey, r.*i != 0) ? 1 : 0;
        else if (i)
            r.*i = reader.value(fullKey, r.*i);
        else if (d)
            r.*d = reader.value(fullKey, r.*d);
        else if (f)
            r.*f = static_cast<float>(reader.value(fullKey, static_cast<double>(r.*f)));
        else if (s)
            r.*s = reader.value(fullKey, r.*s);
    }

    void write(const Record &r, KernelSettingsWriter &writer, const QString &fullKey) const
    {
        if (b)
            writer.setValue(fullKey, r.*b);
        else if (i)
            writer.setValue(fullKey, r.*i);
        else if (d)
            writer.setValue(fullKey, r.*d);
        else if (f && storeAsFloat)
            writer.setValue(fullKey, r.*f);
        else if (f)
            writer.setValue(fullKey, static_cast<double>(r.*f));
        else if (s)
            writer.setValue(fullKey, r.*s);
    }
};
