#pragma once
// Cell editors shared by the tables of many windows: exposure times, names
// that may become file names, a choice among the cell's own entries, and a
// number in a spin box; plus the texts of exposure times.
//
// Numbers in cells are written with a period whatever the user's locale, and
// read back the same way; while typing, the locale's decimal point is
// accepted too. Roles: display (0) read, edit (2) written, decoration (1)
// the chosen entry's icon, 356 the entries of a choice cell, 357 the icon
// pictures of those entries.
#include <QAbstractItemView>
#include <QModelIndex>
#include <QObject>
#include <QStyledItemDelegate>

// "1/250" for 0.004, "2.5" for 2.5, "0" for 0, "-1/2" for -0.5 (6 significant digits).
QString shutterSpeedText(double seconds);
// A plain decimal number (2, 0.5, .5) or a fraction whose numerator begins
// with 1 (1/250, 10/4); 0 and `*valid` false for anything else, zero included.
double shutterSpeedFromText(const QString &text, bool *valid = nullptr);
// The pattern both accept (the period and the user's decimal point).
QString shutterSpeedPattern();

// The role of a choice cell's entry texts and of their icon pictures.
constexpr int kComboEntriesRole = Qt::UserRole + 100;
constexpr int kComboIconsRole = Qt::UserRole + 101;

// What the four delegates share: an editor as wide as the cell, centred on it vertically.
class ItemDelegateCentred : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
};

class ItemDelegateSpeed : public ItemDelegateCentred
{
    Q_OBJECT
public:
    using ItemDelegateCentred::ItemDelegateCentred;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    // An invalid text leaves the cell as it was.
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
};

// Names shown too long for their cell lose their middle: names of one
// series share their start and differ at the end ("JDW_0301.jpg", "JDW_0302.jpg").
// Each delegate that draws such names passes its style option through it.
void ElideNamesInTheMiddle(QStyleOptionViewItem *option);
// The same for every cell a view draws with its own delegate.
void ElideNamesInTheMiddle(QAbstractItemView *view);

// A name cell (names elided in the middle, as above).
class ItemDelegateSingleText : public ItemDelegateCentred
{
    Q_OBJECT
public:
    using ItemDelegateCentred::ItemDelegateCentred;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

class ItemDelegateComboBox : public ItemDelegateCentred
{
    Q_OBJECT
public:
    using ItemDelegateCentred::ItemDelegateCentred;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
};

class ItemDelegateDoubleSpin : public ItemDelegateCentred
{
    Q_OBJECT
public:
    ItemDelegateDoubleSpin(int decimals, double minimum, double maximum, QObject *parent = nullptr);
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // A cell showing 0 leaves the box at its initial value.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

signals:
    void ValueChanged(double value, QModelIndex index);

protected slots:
    void OnValueChanged(double value);

private:
    double m_minimum;
    double m_maximum;
    int m_decimals;
};

// The cell a spin-box editor edits, kept as the editor's child "itemDelegateExt".
class ItemDelegateExt : public QObject
{
    Q_OBJECT
public:
    ItemDelegateExt(const QModelIndex &index, QObject *parent) : QObject(parent), m_index(index) {}
    QModelIndex index() const { return m_index; }

private:
    QModelIndex m_index;
};
