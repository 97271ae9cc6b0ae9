// The list of outputs a render will write, its check boxes and Ctrl+I.
#include "Vistamer2/render/UIFinalRenderSettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QHash>
#include <QIcon>
#include <QKeyEvent>
#include <QTreeWidget>

#include <algorithm>

namespace {
constexpr int kLayerRole = Qt::UserRole;
constexpr int kEntryRole = Qt::UserRole + 1;

QString text(const char *t) { return QCoreApplication::translate("UIFinalRenderSettings", t); }

// The list's icons, loaded once: a list of hundreds of rows would otherwise
// look each file up again per row.
const QIcon &icon(const char *name)
{
    static QHash<const char *, QIcon> icons;
    auto it = icons.find(name);
    if (it == icons.end())
        it = icons.insert(name, QIcon(QStringLiteral("UI:") + QLatin1String(name)));
    return *it;
}

void setStatus(QTreeWidgetItem *item, const QString &fullName)
{
    if (QFileInfo::exists(fullName)) {
        item->setText(1, text(QT_TRANSLATE_NOOP("UIFinalRenderSettings", "File already exists")));
        item->setIcon(1, icon("check_alert.png"));
    } else {
        item->setText(1, text(QT_TRANSLATE_NOOP("UIFinalRenderSettings", "OK")));
        item->setIcon(1, icon("check_on.png"));
    }
}

// Every item of the list: each top-level item's children, then the item.
template <typename F> void forEachItem(QTreeWidget *tree, F f)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = tree->topLevelItem(i);
        for (int c = 0; c < top->childCount(); ++c)
            f(top->child(c));
        f(top);
    }
}
} // namespace

void UIFinalRenderSettings::FillOutputTree(PanoDef &def)
{
    // A panorama update while hidden leaves the list as it is: the show
    // refreshes the whole form, and meanwhile the working copy holds the
    // output flags on its own.
    if (m_panoUpdate && !m_twLayer->isVisible()) {
        m_outputTreeDeferred = true;
        m_outputTreeCurrent = false;
        return;
    }
    struct Entry
    {
        QString name;
        int layer;
        int entry;
        bool checked;
    };
    QVector<Entry> entries;
    const bool overwrite = def.render_overwrite;
    auto nameFor = [&](int layer, int picture) { return def.GetRenderFullFilename(layer, picture, overwrite, true, false); };
    if (def.render_outputPanorama) {
        QString name = nameFor(-1, -1);
        if (def.render_embedAll) {
            const int dot = name.lastIndexOf(QLatin1Char('.'));
            if (dot >= 0)
                name.truncate(dot);
        }
        entries.append({name, -1, -1, true});
    }
    if (def.render_outputLayers != 0 && def.layers.size() > 1)
        for (int a = 0; a < def.layers.size(); ++a)
            entries.append({nameFor(a, -1), a, -1, def.layers[a].output != 0});
    if (def.render_outputPictures)
        for (int j = 0; j < def.layers.size(); ++j)
            for (int k = 0; k < def.layers[j].images.size(); ++k) {
                const BlendedLayerImage &image = def.layers[j].images[k];
                if (image.preview != 0)
                    entries.append({nameFor(j, image.index), j, k, image.output != 0});
            }
    const QString combined = def.render_embedAll ? nameFor(-1, -1) : QString();

    // What the list shows: names, check boxes and the files' status. The
    // same as last time, the list stays as it is.
    QStringList shown;
    auto describe = [](const QString &name, bool status) {
        return status ? name + (QFileInfo::exists(name) ? QLatin1String("\n1") : QLatin1String("\n0")) : name;
    };
    if (def.render_embedAll)
        shown << QStringLiteral("embed") << describe(combined, true);
    for (const Entry &e : qAsConst(entries))
        shown << describe(e.name, !def.render_embedAll)
              << QStringLiteral("%1 %2 %3").arg(e.layer).arg(e.entry).arg(int(e.checked));
    if (m_outputTreeCurrent && shown == m_outputTreeShown)
        return;
    m_outputTreeDeferred = false;
    m_outputTreeCurrent = true;
    m_outputTreeShown = shown;

    const bool kept = m_updating;
    m_updating = true;
    QHash<QString, bool> expanded;
    for (int i = 0; i < m_twLayer->topLevelItemCount(); ++i)
        expanded.insert(m_twLayer->topLevelItem(i)->text(0), m_twLayer->topLevelItem(i)->isExpanded());
    m_twLayer->clear();
    QList<QTreeWidgetItem *> topLevel;
    QTreeWidgetItem *parent = nullptr;
    if (def.render_embedAll) {
        parent = new QTreeWidgetItem();
        parent->setText(0, QFileInfo(combined).fileName());
        parent->setIcon(0, icon("output_layer.png"));
        parent->setData(0, kLayerRole, -1);
        parent->setData(0, kEntryRole, -1);
        setStatus(parent, combined);
        topLevel.append(parent);
    }
    for (const Entry &e : qAsConst(entries)) {
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem();
        item->setText(0, QFileInfo(e.name).fileName());
        item->setIcon(0, icon("output_file.png"));
        if (e.layer != -1)
            item->setCheckState(0, e.checked ? Qt::Checked : Qt::Unchecked);
        item->setData(0, kLayerRole, e.layer);
        item->setData(0, kEntryRole, e.entry);
        if (parent) {
            item->setText(1, QString());
            item->setIcon(1, QIcon());
        } else {
            setStatus(item, e.name);
            topLevel.append(item);
        }
    }
    m_twLayer->addTopLevelItems(topLevel);
    for (QTreeWidgetItem *item : qAsConst(topLevel))
        item->setExpanded(expanded.value(item->text(0), false));
    for (int c = 0; c < m_twLayer->columnCount(); ++c)
        m_twLayer->resizeColumnToContents(c);
    FitOutputColumns();
    m_updating = kept;
}

void UIFinalRenderSettings::FitOutputColumns()
{
    // A long output name sized to its contents pushed the status out of
    // sight: the name gives way (losing its middle, so its numbered end
    // stays) while the status keeps its width.
    const int room = m_twLayer->viewport()->width();
    // The widths the contents ask for (the status column, last, is stretched).
    const QAbstractItemView *view = m_twLayer;
    const int status = std::max(view->sizeHintForColumn(1), m_twLayer->header()->sectionSizeHint(1));
    const int name = std::max(view->sizeHintForColumn(0), m_twLayer->header()->sectionSizeHint(0));
    if (room <= 0)
        return;
    m_twLayer->setColumnWidth(0, std::max(std::min(name, room - status), room / 3));
}

void UIFinalRenderSettings::ReadOutputTree(PanoDef &def)
{
    // A list left behind by updates while hidden shows older flags than the
    // working copy's: nothing to read from it.
    if (m_outputTreeDeferred)
        return;
    forEachItem(m_twLayer, [&def](QTreeWidgetItem *item) {
        const int L = item->data(0, kLayerRole).toInt();
        const int E = item->data(0, kEntryRole).toInt();
        if (L < 0 || L >= def.layers.size())
            return;
        const int flag = item->checkState(0) != Qt::Unchecked ? 1 : 0;
        if (E == -1)
            def.layers[L].output = flag;
        else if (E >= 0 && E < def.layers[L].images.size())
            def.layers[L].images[E].output = flag;
    });
}

void UIFinalRenderSettings::OnTWLayerItemChanged(QTreeWidgetItem *, int)
{
    if (m_updating)
        return;
    m_outputTreeCurrent = false; // the list no longer shows what it was filled with
    m_updating = true;
    StoreValues(m_panoDef);
    m_updating = false;
}

bool UIFinalRenderSettings::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_twLayer->viewport() && event->type() == QEvent::Resize)
        FitOutputColumns(); // the viewport has its new width already
    if (watched == m_twLayer && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_I || !(key->modifiers() & Qt::ControlModifier))
            return false;
        QList<QTreeWidgetItem *> pictures;
        forEachItem(m_twLayer, [&pictures](QTreeWidgetItem *item) {
            if (item->data(0, kEntryRole).toInt() != -1 && (item->flags() & Qt::ItemIsUserCheckable))
                pictures.append(item);
        });
        for (QTreeWidgetItem *item : qAsConst(pictures))
            item->setCheckState(0, item->checkState(0) != Qt::Unchecked ? Qt::Unchecked : Qt::Checked);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
