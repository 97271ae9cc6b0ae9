/*
 * Builds the settings dialog by hand and passes its buttons on to the pages. SetWidgets stores the
 * page pointers and puts the pages either in the plain scroll area or in tabs. OK and Cancel then
 * run accept and reject, which poll the pages through askAll before the QDialog base closes
 * anything. Restore Defaults goes to one page, found through the tab index, so m_pages and the
 * tabs must stay in the same order.
 */
#include "Zui/ZuiDialogSettings.h"

#include "Zui/Zui.h"
#include "Zui/ZuiScrollArea.h"
#include "Zui/ZuiWidgetSettings.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

ZuiDialogSettings::ZuiDialogSettings(QWidget *parent, const QString &applicationName) : QDialog(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ZuiDialogSettings"));
    resize(344, 171);
    m_verticalLayout = new QVBoxLayout(this);
    m_verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_horizontalLayout = new QHBoxLayout();
    m_horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    m_horizontalLayout->setSpacing(0);
    m_scrollArea = new ZuiScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("scrollArea"));
    m_scrollArea->setWidgetResizable(true);
    m_scrollAreaWidgetContents = new QWidget();
    m_scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    m_scrollArea->setWidget(m_scrollAreaWidgetContents);
    m_horizontalLayout->addWidget(m_scrollArea);
    m_tabWidget = new QTabWidget(this);
    m_tabWidget->setObjectName(QStringLiteral("tabWidget"));
    m_horizontalLayout->addWidget(m_tabWidget);
    m_verticalLayout->addLayout(m_horizontalLayout);
    m_labelNeedRestart = new QLabel(this);
    m_labelNeedRestart->setObjectName(QStringLiteral("labelNeedRestart"));
    m_labelNeedRestart->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
    m_verticalLayout->addWidget(m_labelNeedRestart);
    m_buttonBox = new QDialogButtonBox(this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_buttonBox->setOrientation(Qt::Horizontal);
    m_buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel
                                    | QDialogButtonBox::RestoreDefaults);
    m_verticalLayout->addWidget(m_buttonBox);
    setWindowTitle(tr("Settings"));

    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &ZuiDialogSettings::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &ZuiDialogSettings::reject);
    // Connects on_buttonBox_clicked by matching the child's object name, so the button box must
    // exist and be named "buttonBox" before this call.
    QMetaObject::connectSlotsByName(this);

    if (applicationName.isEmpty())
        m_labelNeedRestart->hide();
    else
        m_labelNeedRestart->setText(
            QStringLiteral("* ")
            + tr("You need to restart %1 for the changes to take effect.").arg(applicationName));
    // This button has the reset role, which emits neither accepted nor rejected, so its click is
    // connected directly. The button exists because setStandardButtons ran above.
    connect(m_buttonBox->button(QDialogButtonBox::RestoreDefaults), &QAbstractButton::clicked, this,
            &ZuiDialogSettings::restore);
}

ZuiDialogSettings::~ZuiDialogSettings() = default;

QSize ZuiDialogSettings::sizeHint() const { return QSize(100, 800); }

void ZuiDialogSettings::SetWidgets(const QVector<ZuiWidgetSettings *> &pages)
{
    m_pages.assign(pages.cbegin(), pages.cend());
    // Index 0 is removed repeatedly because the remaining tabs shift down. removeTab does not
    // delete the tab's widget.
    while (m_tabWidget->count() > 0)
        m_tabWidget->removeTab(0);
    // Both containers start hidden and one is shown below; with an empty list both stay hidden and
    // the title is unchanged.
    m_scrollArea->hide();
    m_tabWidget->hide();
    for (ZuiWidgetSettings *page : m_pages)
        ZuiEnterPressesOk(m_buttonBox, page);
    if (m_pages.size() >= 2) {
        // Tabs are added in m_pages order, which lets restore use the tab index as a page index.
        for (ZuiWidgetSettings *page : m_pages) {
            auto *area = new ZuiScrollArea(this);
            area->setWidget(page);
            m_tabWidget->addTab(area, QIcon(), page->windowTitle());
        }
        m_tabWidget->show();
        setWindowTitle(tr("Settings"));
    } else if (m_pages.size() == 1) {
        m_scrollArea->setWidget(m_pages.front());
        m_scrollArea->show();
        setWindowTitle(m_pages.front()->windowTitle());
    }
}

// The page is called before the && so that an earlier false cannot short-circuit it: answers
// false, true call both pages and return false. With no pages the result is true and the dialog
// closes.
template <typename Answer>
bool ZuiDialogSettings::askAll(Answer answer) const
{
    bool all = true;
    for (ZuiWidgetSettings *page : m_pages)
        all = answer(page) && all; // every page is asked
    return all;
}

void ZuiDialogSettings::accept()
{
    if (askAll([](ZuiWidgetSettings *page) { return page->accept(); }))
        QDialog::accept();
}

void ZuiDialogSettings::reject()
{
    if (askAll([](ZuiWidgetSettings *page) { return page->reject(); }))
        QDialog::reject();
}

void ZuiDialogSettings::apply()
{
    // Calls the base class, not this class's reject, so the pages are not polled a second time.
    if (askAll([](ZuiWidgetSettings *page) { return page->apply(); }))
        QDialog::reject();
}

void ZuiDialogSettings::restore()
{
    // A single page sits in the scroll area and has no tab index, so it is handled before the tab
    // lookup. With no pages currentIndex is -1 and nothing happens.
    if (m_pages.size() == 1) {
        m_pages.front()->restore();
        return;
    }
    const int current = m_tabWidget->currentIndex();
    if (current >= 0 && current < int(m_pages.size()))
        m_pages[current]->restore();
}

void ZuiDialogSettings::on_buttonBox_clicked(QAbstractButton *button)
{
    Q_UNUSED(button) // the accepted/rejected/RestoreDefaults connections do the work
}
