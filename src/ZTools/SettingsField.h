#pragma once
// One settings key of a kernel record and the member it feeds, so a record
// lists its keys once in a table and reads and writes them from it.
//
// A settings file is edited by hand, copied between versions and damaged, so
// a number read from it is brought into the values its member may hold
// before the record takes it: into the key's range (the values with which
// the work the member steers still runs and the readers of the files that
// carry the member accept, so that what the record writes there opens
// again), a real that is not a number keeps the member's value, and a real
// is always finite. The range is given with the key in its table; every
// number of a table has one.
// A text holding a character that XML cannot store keeps the member's value.
#include "ZTools/KernelSettings.h"
#include "ZTools/ZInputFile.h"

#include <QString>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>

// The values a numeric settings key may take, both ends included; for a key
// that takes only some values between them (a choice of 1, 2 or 4), those.
struct SettingsRange
{
    double low = -DBL_MAX;
    double high = DBL_MAX;
    // The values the key takes, ascending, from `low` to `high`; null when
    // it takes every value between them.
    const double *choices = nullptr;
    size_t choiceCount = 0;

    // A key that takes only `values` (ascending).
    template <size_t N> static constexpr SettingsRange oneOf(const double (&values)[N])
    {
        return {values[0], values[N - 1], values, N};
    }

    // `v` inside the range, the nearest end when outside, and then the
    // nearest of the choices (the lower of two equally near); `fallback`
    // when `v` is not a number.
    double bring(double v, double fallback) const
    {
        if (std::isnan(v))
            return fallback;
        v = std::clamp(v, low, high);
        double nearest = v;
        for (size_t k = 0; k < choiceCount; ++k)
            if (k == 0 || std::fabs(choices[k] - v) < std::fabs(nearest - v))
                nearest = choices[k];
        return nearest;
    }
    // The same inside what a single-precision real holds.
    SettingsRange single() const
    {
        return {std::max(low, double(-FLT_MAX)), std::min(high, double(FLT_MAX)), choices, choiceCount};
    }
};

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
    SettingsRange range;       // the values a number read may take

    explicit SettingsField(const char *k) : key(k) {} // a key the record reads itself
    SettingsField(const char *k, bool Record::*m) : key(k), b(m) {}
    SettingsField(const char *k, int Record::*m, bool asBool = false) : key(k), i(m), intAsBool(asBool) {}
    SettingsField(const char *k, int Record::*m, SettingsRange r) : key(k), i(m), range(r) {}
    SettingsField(const char *k, double Record::*m, SettingsRange r = {}) : key(k), d(m), range(r) {}
    SettingsField(const char *k, float Record::*m, bool asFloat = false, SettingsRange r = {})
        : key(k), f(m), storeAsFloat(asFloat), range(r)
    {
    }
    SettingsField(const char *k, float Record::*m, SettingsRange r) : key(k), f(m), range(r) {}
    SettingsField(const char *k, QString Record::*m) : key(k), s(m) {}

    // Reads the key with the member's current value as the default, brought
    // into the range; reals held in single precision are widened for the
    // read and narrowed back.
    void read(Record &r, const KernelSettingsReader &reader, const QString &fullKey) const
    {
        if (b)
            r.*b = reader.value(fullKey, r.*b);
        else if (i && intAsBool)
            r.*i = reader.value(fullKey, r.*i != 0) ? 1 : 0;
        else if (i)
            r.*i = static_cast<int>(range.bring(reader.value(fullKey, r.*i), r.*i));
        else if (d)
            r.*d = range.bring(reader.value(fullKey, r.*d), r.*d);
        else if (f)
            r.*f = static_cast<float>(
                range.single().bring(reader.value(fullKey, static_cast<double>(r.*f)), static_cast<double>(r.*f)));
        else if (s)
            r.*s = storable(reader.value(fullKey, r.*s), r.*s);
    }

    // Brings the member of `r` into the range in place, as a read does; a
    // real that is not a number and a text XML cannot hold take the
    // member's value in `fallback`. For values that reach the record by
    // other roads than the store (plug-ins).
    void bring(Record &r, const Record &fallback) const
    {
        if (i && intAsBool)
            r.*i = r.*i != 0 ? 1 : 0;
        else if (i)
            r.*i = static_cast<int>(range.bring(r.*i, fallback.*i));
        else if (d)
            r.*d = range.bring(r.*d, fallback.*d);
        else if (f)
            r.*f = static_cast<float>(range.single().bring(r.*f, fallback.*f));
        else if (s)
            r.*s = storable(r.*s, fallback.*s);
    }

    // A text the XML files cannot hold (the workspace and the projects carry
    // the records' texts) keeps the member's value.
    static QString storable(const QString &text, const QString &fallback)
    {
        return ZTools::xmlUnstorableCharacter(text).isEmpty() ? text : fallback;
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
