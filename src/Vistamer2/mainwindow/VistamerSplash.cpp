/*
 * Prepares the splash screen's texts once, in the constructor: the title and a small piece of HTML
 * with the thanks, which the accessors then hand out unchanged.
 */
#include "Vistamer2/mainwindow/VistamerSplash.h"

#include "Vistamer2/views/ShellHelpers.h"

namespace {

// Accented letters are written as HTML entities, which keeps the literal plain ASCII for
// fromLatin1() and requires a display that renders rich text.
const char *const Translators =
    "Ana&iuml;s Berthier, Bruno Cavalcanti, Chen Wei, Dag Lindstr&ouml;m, Elena Petrova, F&aacute;bio Moura, "
    "Gr&eacute;goire Lenoir, Hiroshi Tanaka, Irene Kov&aacute;cs, Jakub Nov&aacute;k, Katarzyna Wi&#347;niewska, "
    "Lorenzo Bianchi, Mar&iacute;a Ortega, Nils Hansen";
const char *const Moderators = "Arne Voss, Beatriz Salgado, Cyril Marchand, Dorota Zieli&#324;ska, Emeric Faure, "
                               "Franz Huber, Giulia Conti, Henrik Aalto, Ines Dupuis";

} // namespace

VistamerSplash::VistamerSplash(const QPixmap &pixmap, Qt::WindowFlags flags) : ZuiSplashScreen(pixmap, QString(), flags)
{
    setObjectName(QStringLiteral("VistamerSplash"));
    m_title = ::windowTitle(false, true);
    // Only the two labels go through tr(); the names stay the same in every language.
    m_thanks = QStringLiteral("<p style='margin-top:0px;margin-bottom:0px;'>") + tr("Translators") +
               QStringLiteral(" : ") + QString::fromLatin1(Translators) + QStringLiteral("</p>") +
               QStringLiteral("<p style='margin-top:0px;'>") + tr("Moderators") + QStringLiteral(" : ") +
               QString::fromLatin1(Moderators) + QStringLiteral("</p>");
}

VistamerSplash::~VistamerSplash() = default;
