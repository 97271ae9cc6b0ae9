/*
 * Filters an address down to a web URL and hands just that to the desktop.
 */
#include "Zui/ZuiWebAddress.h"

#include <QDesktopServices>

QUrl ZuiWebUrl(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    // A bare name without a scheme parses as a path, has no host and is refused.
    if (!url.isValid() || url.host().isEmpty())
        return QUrl();
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QUrl();
    return url;
}

bool ZuiOpenWebAddress(const QString &address)
{
    const QUrl url = ZuiWebUrl(address);
    if (!url.isValid())
        return false;
    return QDesktopServices::openUrl(url);
}
