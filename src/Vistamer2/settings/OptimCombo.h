#pragma once
// Helpers of the optimisation boxes: combos whose items carry an int code,
// and the "(automatic)" / "(manual)" titles of a checkable box.
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QVariant>

namespace OptimCombo {

// The code of the current item; `none` when there is no current item.
inline int currentCode(const QComboBox *combo, int none = 0)
{
    return combo->currentIndex() < 0 ? none : combo->currentData().toInt();
}

// The code of the item at `index`; `none` when there is no such item.
inline int codeAt(const QComboBox *combo, int index, int none)
{
    return index < 0 || index >= combo->count() ? none : combo->itemData(index).toInt();
}

// Selects the item whose code is `code`, or no item when none has it.
inline void selectCode(QComboBox *combo, int code)
{
    combo->setCurrentIndex(combo->findData(code));
}

// The title after a record was shown: the base title and the translated
// word (in `context`) of the record's choice; the bare base title on a box
// that is not checkable.
inline void showModeTitle(QGroupBox *box, const QString &base, bool automatic, const char *context)
{
    if (!box->isCheckable()) {
        box->setTitle(base);
        return;
    }
    const QString word = automatic ? QCoreApplication::translate(context, "automatic")
                                   : QCoreApplication::translate(context, "manual");
    box->setTitle(base + QStringLiteral(" (") + word + QStringLiteral(")"));
}

// The title after the user checked or unchecked the box (suffixes as they
// stand, untranslated).
inline void showToggledTitle(QGroupBox *box, const QString &base, bool checked)
{
    if (!box->isCheckable())
        box->setTitle(base);
    else
        box->setTitle(base + QStringLiteral(" ") +
                      (checked ? QStringLiteral("(manual)") : QStringLiteral("(automatic)")));
}

} // namespace OptimCombo
