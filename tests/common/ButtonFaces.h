#pragma once
// The buttons of a window that would show the user an empty face: neither a
// picture that loads nor a text of their own ("..." is a form's placeholder
// on a tool button, not a text). Buttons are polished first, so the pictures
// a style sheet gives them count. Qt's own helper buttons (dock title
// buttons, tool-bar and tab scrollers) are left out; arrow buttons show
// their arrow.
#include <QAbstractButton>
#include <QPushButton>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

namespace VoxTest {

inline bool showsPicture(const QAbstractButton *b, Qt::ToolButtonStyle style)
{
    if (style == Qt::ToolButtonTextOnly)
        return false;
    return !b->icon().pixmap(16, 16).isNull();
}

inline bool showsText(const QAbstractButton *b, Qt::ToolButtonStyle style)
{
    const QString text = b->text().trimmed().remove(QLatin1Char('&'));
    // "..." is what a push button beside a path shows to browse; on a tool
    // button it is the placeholder left where the picture is missing.
    if (text.isEmpty() || (text == QLatin1String("...") && !qobject_cast<const QPushButton *>(b)))
        return false;
    // An icon-only tool button shows its text only when it has no picture.
    return style != Qt::ToolButtonIconOnly || b->icon().pixmap(16, 16).isNull();
}

// Names (object name, else tool tip, else parent and class) of the blank
// buttons under `root`.
inline QStringList blankButtons(const QWidget *root)
{
    QStringList blank;
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>()) {
        if (!qobject_cast<QPushButton *>(b) && !qobject_cast<QToolButton *>(b))
            continue; // check boxes and radio buttons stand beside their own labels
        b->ensurePolished();
        if (b->objectName().startsWith(QLatin1String("qt_")) || !b->parentWidget()
            || b->parentWidget()->inherits("QTabBar") || b->parentWidget()->inherits("QDockWidget"))
            continue;
        Qt::ToolButtonStyle style = Qt::ToolButtonTextBesideIcon;
        if (auto *t = qobject_cast<QToolButton *>(b)) {
            if (t->arrowType() != Qt::NoArrow)
                continue;
            style = t->toolButtonStyle();
            if (style == Qt::ToolButtonFollowStyle)
                style = Qt::ToolButtonTextBesideIcon;
        }
        if (showsPicture(b, style) || showsText(b, style))
            continue;
        QString name = b->objectName();
        if (name.isEmpty())
            name = b->toolTip();
        if (name.isEmpty())
            name = b->parentWidget()->objectName() + QLatin1Char('/')
                   + QString::fromLatin1(b->metaObject()->className());
        blank << name;
    }
    return blank;
}

} // namespace VoxTest
