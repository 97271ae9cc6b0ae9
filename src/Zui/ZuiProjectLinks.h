#pragma once
// The project's own web addresses, in one place. The project has no public
// site yet: the addresses point into the reserved example domain and are
// replaced here once it has one. An empty address hides what links to it.
#include <QString>

namespace ZuiProjectLinks {

// The page on the anonymous usage statistics and what is sent.
inline QString privacyPolicy() { return QStringLiteral("https://www.example.org/vistamer-oxel/privacy"); }

} // namespace ZuiProjectLinks
