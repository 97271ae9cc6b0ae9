#pragma once
// Helpers of the optimisation boxes: combos whose items carry an int code.
#include <QComboBox>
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

} // namespace OptimCombo
