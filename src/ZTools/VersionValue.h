#pragma once
// A program version as a value: four integer fields "major.minor.patch.stage",
// where the stage field below 100 is an internal build, 1xx alpha, 2xx beta,
// 3xx release candidate and 400 the release. Compared field by field as
// integers (4.10 is newer than 4.9); a field that is not a number counts as 0.
#include <QString>
#include <QStringList>

class VersionValue
{
public:
    VersionValue() = default;
    static VersionValue parse(const QString &text);
    // The running program's version.
    static VersionValue current();
    static constexpr const char *CurrentText = "4.4.1.400";

    bool operator<(const VersionValue &other) const;
    bool operator<=(const VersionValue &other) const;
    bool operator>(const VersionValue &other) const { return !(*this <= other); }
    bool operator>=(const VersionValue &other) const { return !(*this < other); }
    bool operator<(const QString &text) const { return *this < parse(text); }
    bool operator<=(const QString &text) const { return *this <= parse(text); }
    bool operator>=(const QString &text) const { return !(*this < parse(text)); }

    // "4.4.1", "4.4.2 Beta 3", "4.5.0 RC 1", "4.5.0 Internal 7".
    QString displayText() const;
    // "4.4" for 4.4.1.400.
    QString majorMinor() const;
    bool isRelease() const;
    // Integer value of field i (0 when missing or not a number).
    int field(int i) const;
    int fieldCount() const { return int(m_fields.size()); }
    // Four integer fields, nothing else.
    bool isWellFormed() const;

    const QString &text() const { return m_text; }
    const QStringList &fields() const { return m_fields; }

private:
    QStringList m_fields;
    QString m_text;
};

// True when the version in `text` is newer than `current`.
bool isNewerVersion(const QString &text, const VersionValue &current);
