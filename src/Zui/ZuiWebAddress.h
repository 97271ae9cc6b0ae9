#pragma once
// Opening web pages in the system browser. Only "http" and "https" addresses
// are opened: an address from the update check or any other outside record
// could otherwise name a local file or program, which the desktop would
// launch. Everything else (other schemes, addresses that do not parse, empty
// texts) opens nothing.
#include <QString>
#include <QUrl>

// The address parsed in tolerant mode, or an invalid QUrl when it is no web address.
QUrl ZuiWebUrl(const QString &address);
// Opens the address when it is a web address; true when it was handed on.
bool ZuiOpenWebAddress(const QString &address);
