/*
 * Turns table cells into editors and the edited values back into cell data. The view calls
 * createEditor, then setEditorData, which loads the cell's display role, and on commit
 * setModelData, which writes the edit role. For exposure times one pattern both limits the typing
 * and parses the result, which is then stored in a uniform spelling. The spin box delegate also
 * reports value changes while its editor is open, together with the cell being edited.
 */
#include "Vistamer2/views/ItemDelegates.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <cmath>

namespace {

QString number(double v) { return QStringLiteral("%1").arg(v, 0, 'g', 6); }

// A decimal text with the period or the user's decimal point, read with the period.
double readDecimal(QString text)
{
    const QChar point = QLocale::system().decimalPoint();
    if (point != QLatin1Char('.'))
        text.replace(point, QLatin1Char('.'));
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? v : 0.0;
}

QLineEdit *lineEditor(QWidget *parent, const QString &pattern)
{
    auto *edit = new QLineEdit(parent);
    edit->setAlignment(Qt::AlignLeft);
    // The validator tests the whole text even when the pattern has no anchors, and as the editor's
    // child it is deleted with it.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
    return edit;
}

} // namespace

void ItemDelegateCentred::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                               const QModelIndex &) const
{
    const QRect r = option.rect;
    const int h = editor->sizeHint().height();
    // For a cell from y 20 to 49 and a hint of 20, the middle is 34 and the editor starts at 24.
    // An editor taller than its row sticks out evenly above and below.
    const int top = (r.top() + r.bottom()) / 2 - h / 2;
    editor->setGeometry(QRect(QPoint(r.left(), top), QPoint(r.right(), top + h)));
}

QString shutterSpeedText(double seconds)
{
    // Zero has to be caught here because the branches below divide by the value; 0.008 goes on to
    // become "1/125".
    if (seconds >= 1.0 || seconds == 0.0)
        return number(seconds);
    if (seconds > 0.0)
        return QStringLiteral("1/") + number(1.0 / seconds);
    return QStringLiteral("-1/") + number(-1.0 / seconds);
}

QString shutterSpeedPattern()
{
    const QChar point = QLocale::system().decimalPoint();
    QString points = QStringLiteral("\\.");
    if (point != QLatin1Char('.'))
        points += QRegularExpression::escape(QString(point));
    // Group 1 is a plain decimal; groups 2 and 3 are the digits before and after a slash. Parts
    // may be empty so that half-typed text such as "1/" passes the validator, which is why a match
    // alone does not make a usable time.
    return QStringLiteral("^(\\d*[%1]?\\d*)$|^(1\\d*)\\/?(\\d*)$").arg(points);
}

double shutterSpeedFromText(const QString &text, bool *valid)
{
    double result = 0.0;
    const QRegularExpressionMatch m = QRegularExpression(shutterSpeedPattern()).match(text);
    if (m.hasMatch()) {
        // A group that took no part in the match is empty and reads as 0, so the nonzero values
        // tell which form was typed: "1/250" gives a = 0, b = 1, c = 250 and thus 0.004. With
        // "1/0" neither branch applies and the result stays 0.
        const double a = readDecimal(m.captured(1));
        const double b = readDecimal(m.captured(2));
        const double c = readDecimal(m.captured(3));
        if (a != 0.0)
            result = a;
        else if (b != 0.0 && c != 0.0)
            result = b / c;
    }
    if (valid)
        *valid = result != 0.0 && std::isfinite(result);
    return result;
}

// ---- speed ----

QWidget *ItemDelegateSpeed::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    return lineEditor(parent, shutterSpeedPattern());
}

void ItemDelegateSpeed::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    static_cast<QLineEdit *>(editor)->setText(index.data(Qt::DisplayRole).toString());
}

void ItemDelegateSpeed::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    bool valid = false;
    const double seconds = shutterSpeedFromText(static_cast<QLineEdit *>(editor)->text(), &valid);
    editor->resize(0, 0);
    // The parsed value is written, not the typed text, so equal times look alike: "0.004" is
    // stored as "1/250".
    if (valid)
        model->setData(index, shutterSpeedText(seconds), Qt::EditRole);
}

// ---- single text ----

void ElideNamesInTheMiddle(QStyleOptionViewItem *option) { option->textElideMode = Qt::ElideMiddle; }

void ElideNamesInTheMiddle(QAbstractItemView *view) { view->setTextElideMode(Qt::ElideMiddle); }

QWidget *ItemDelegateSingleText::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                              const QModelIndex &) const
{
    // Shuts out the characters Windows forbids in file names. An empty name passes, and
    // setModelData then writes it.
    return lineEditor(parent, QStringLiteral("[^\\\\/:?*\"<>|]*"));
}

void ItemDelegateSingleText::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    static_cast<QLineEdit *>(editor)->setText(index.data(Qt::DisplayRole).toString());
}

void ItemDelegateSingleText::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    editor->resize(0, 0);
    model->setData(index, static_cast<QLineEdit *>(editor)->text(), Qt::EditRole);
}

void ItemDelegateSingleText::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    ItemDelegateCentred::initStyleOption(option, index);
    ElideNamesInTheMiddle(option);
}

// ---- choice ----

QWidget *ItemDelegateComboBox::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                            const QModelIndex &index) const
{
    auto *box = new QComboBox(parent);
    const QStringList texts = index.data(kComboEntriesRole).toStringList();
    const QStringList icons = index.data(kComboIconsRole).toStringList();
    box->addItems(texts);
    // Texts and pictures are paired by position; entries beyond the shorter list get no icon. A
    // picture that fails to load also leaves its entry without one.
    for (int i = 0; i < std::min(texts.size(), icons.size()); ++i)
        box->setItemIcon(i, QIcon(QPixmap(icons[i]).scaled(16, 16, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
    return box;
}

void ItemDelegateComboBox::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *box = static_cast<QComboBox *>(editor);
    // A cell text that is not among the entries gives -1, and the box opens with nothing chosen.
    box->setCurrentIndex(box->findText(index.data(Qt::DisplayRole).toString(), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void ItemDelegateComboBox::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *box = static_cast<QComboBox *>(editor);
    editor->resize(0, 0);
    model->setData(index, box->currentText(), Qt::EditRole);
    const QIcon icon = box->itemIcon(box->currentIndex());
    // An entry without an icon leaves the cell's present decoration in place.
    if (!icon.isNull())
        model->setData(index, icon, Qt::DecorationRole);
}

// ---- spin box ----

ItemDelegateDoubleSpin::ItemDelegateDoubleSpin(int decimals, double minimum, double maximum, QObject *parent)
    : ItemDelegateCentred(parent), m_minimum(minimum), m_maximum(maximum), m_decimals(decimals)
{
}

QWidget *ItemDelegateDoubleSpin::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                              const QModelIndex &index) const
{
    auto *box = new QDoubleSpinBox(parent);
    box->setAlignment(Qt::AlignRight);
    box->setDecimals(m_decimals);
    box->setRange(m_minimum, m_maximum);
    // Connected after the range is set, so moving the initial 0 into the range emits nothing,
    // whereas a value loaded later by setEditorData is reported like a typed one.
    connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &ItemDelegateDoubleSpin::OnValueChanged);
    // One delegate can serve several editors, so each box carries its own cell. The object name
    // must stay the one OnValueChanged searches for. The index is not a persistent one and does
    // not follow rows that move.
    auto *ext = new ItemDelegateExt(index, box);
    ext->setObjectName(QStringLiteral("itemDelegateExt"));
    return box;
}

void ItemDelegateDoubleSpin::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const QVariant data = index.data(Qt::DisplayRole);
    // Text cells go through readDecimal so that both decimal points are understood; text that is
    // no number counts as 0.
    const double v = data.type() == QVariant::String ? readDecimal(data.toString()) : data.toDouble();
    if (v != 0.0)
        static_cast<QDoubleSpinBox *>(editor)->setValue(v);
}

void ItemDelegateDoubleSpin::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *box = static_cast<QDoubleSpinBox *>(editor);
    model->setData(index, QLocale::c().toString(box->value(), 'f', box->decimals()), Qt::EditRole);
}

void ItemDelegateDoubleSpin::OnValueChanged(double value)
{
    // sender() is null when the slot is called directly instead of through a signal.
    auto *box = qobject_cast<QDoubleSpinBox *>(sender());
    if (!box)
        return;
    if (auto *ext = box->findChild<ItemDelegateExt *>(QStringLiteral("itemDelegateExt")))
        emit ValueChanged(value, ext->index());
}
