#pragma once
// What the toolkit's dialogs say about the project itself, in one place: the
// credits of the splash screen, its rights notice, and the web addresses of
// the help dialog and the settings. The project has no public site yet: the
// addresses point into the reserved example domain and are replaced here once
// it has one. An empty address hides every entry that links to it.
#include <QString>
#include <QStringList>

namespace ZuiProjectInfo {

// The splash screen's credits (no person is named: the project is its team's).
inline QStringList credits() { return {QStringLiteral("the Vistamer Oxel developers")}; }
inline QString rightsNotice() { return QStringLiteral("Copyright (C) the Vistamer Oxel developers."); }

// The page on the anonymous usage statistics and what is sent.
inline QString privacyPolicy() { return QStringLiteral("https://www.example.org/vistamer-oxel/privacy"); }

// The help dialog's entries.
inline QString documentation() { return QStringLiteral("https://www.example.org/vistamer-oxel/manual"); }
inline QString forum() { return QStringLiteral("https://www.example.org/vistamer-oxel/forum"); }
inline QString website() { return QStringLiteral("https://www.example.org/vistamer-oxel/"); }
inline QString websiteName() { return QStringLiteral("Vistamer Oxel"); }
inline QString blog() { return QStringLiteral("https://www.example.org/vistamer-oxel/blog"); }
inline QString facebook() { return QStringLiteral("https://www.example.org/vistamer-oxel/community/facebook"); }
inline QString twitter() { return QStringLiteral("https://www.example.org/vistamer-oxel/community/twitter"); }
inline QString googlePlus() { return QStringLiteral("https://www.example.org/vistamer-oxel/community/google-plus"); }
inline QString youTube() { return QStringLiteral("https://www.example.org/vistamer-oxel/community/videos"); }

} // namespace ZuiProjectInfo
