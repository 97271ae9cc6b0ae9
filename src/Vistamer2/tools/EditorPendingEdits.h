#pragma once
// The pending-edits state a tool or panel stand-in answers the editor's
// isDirty / dirtyValidation questions from: whether edits are pending, and
// the questions and answers received.
#include <QList>

struct EditorPendingEdits
{
    bool pendingEdits = false; // edits not yet applied to the panorama
    QList<int> validations;    // the answers given (0 apply, 1 cancel), in order
    int dirtyQueries = 0;

    bool query()
    {
        ++dirtyQueries;
        return pendingEdits;
    }
    void answer(int mode)
    {
        validations.append(mode);
        pendingEdits = false;
    }
};

// Per-picture items a layer owns.
template <class Item> class EditorItemList
{
public:
    ~EditorItemList() { ClearItems(); }
    void ClearItems()
    {
        qDeleteAll(m_items);
        m_items.clear();
    }
    // Takes ownership of the item.
    void AddItem(Item *item) { m_items.append(item); }
    const QList<Item *> &Items() const { return m_items; }

private:
    QList<Item *> m_items;
};
