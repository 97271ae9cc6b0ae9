#pragma once
// Numbers in text, always in the C locale whatever the user's locale is:
// project files, settings and reports must read the same everywhere.
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace ZNumber {

// Whole text must be a number (surrounding white space allowed); nullopt otherwise.
std::optional<double> toDouble(QStringView text);
std::optional<float> toFloat(QStringView text);
std::optional<int> toInt(QStringView text);
std::optional<int64_t> toInt64(QStringView text);

// Shortest text that reads back to exactly the same double.
QString fromDouble(double value);
// Shortest text that reads back to exactly the same float (2.2f gives "2.2").
QString fromFloat(float value);
// Fixed or general format with a given precision ('f', 'e', 'g').
QString fromDouble(double value, char format, int precision);
QString fromInt(int64_t value);

} // namespace ZNumber
