/*
 * Hosts settings pages in tabs and turns the button box's signals into calls of page slots found
 * by name. AddPage() wraps a page in a scroll area and records the pair in m_pages; that record
 * outlives the tab, so a removed page comes back in the same area. OK, Cancel and Escape run
 * askPages() over the tabs present at that moment, while Restore Defaults goes through
 * invokePage() directly.
 */
#include "Vistamer2/settings/UISettings2.h"

#include "Zui/Zui.h"
#include "Zui/ZuiScrollArea.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The scroll area of a page: its minimum size hint also follows the page,
// so the dialog opens large enough to show the largest page unscrolled
// (within the screen less 200 pixels each way).
class PageScrollArea : public ZuiScrollArea
{
public:
    using ZuiScrollArea::ZuiScrollArea;
    QSize minimumSizeHint() const override
    {
        if (!widget())
            return ZuiScrollArea::minimumSizeHint();
        return HintFor(widget()->minimumSizeHint(), maximumHint());
    }
};

} // namespace

UISettings2::UISettings2(QWidget *parent, Qt::WindowFlags flags) : WDialog(parent, flags)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UISettings2Class"));
    resize(400, 140);
    vboxLayout = new QVBoxLayout(this);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
    m_tab = new QTabWidget(this);
    m_tab->setObjectName(QStringLiteral("m_tab"));
    tab_2 = new QWidget();
    tab_2->setObjectName(QStringLiteral("tab_2"));
    m_tab->addTab(tab_2, QString());
    vboxLayout->addWidget(m_tab);
    m_buttonBox = new QDialogButtonBox(this);
    m_buttonBox->setObjectName(QStringLiteral("m_buttonBox"));
    m_buttonBox->setOrientation(Qt::Horizontal);
    m_buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                    QDialogButtonBox::RestoreDefaults);
    vboxLayout->addWidget(m_buttonBox);

    setWindowTitle(QCoreApplication::translate("UISettings2Class", "Settings"));
    m_tab->setTabText(m_tab->indexOf(tab_2), QCoreApplication::translate("UISettings2Class", "Tab 2"));
    m_tab->setCurrentIndex(0);

    // The placeholder page leaves the tab row but stays a hidden child.
    while (m_tab->count() > 0)
        m_tab->removeTab(0);
    tab_2->setParent(this);
    tab_2->hide();
    if (QPushButton *ok = m_buttonBox->button(QDialogButtonBox::Ok))
        ok->setFocus(Qt::OtherFocusReason);
    ZuiEnterPressesOk(m_buttonBox, nullptr);
    vboxLayout->insertWidget(0, m_tab);

    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &UISettings2::OnAccepted);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &UISettings2::OnRejected);
    if (QPushButton *restore = m_buttonBox->button(QDialogButtonBox::RestoreDefaults))
        connect(restore, &QPushButton::clicked, this, &UISettings2::OnRestoredDefault);
}

UISettings2::~UISettings2() = default;

// The tab title is the page's window title at the time the tab is added; a later title change does
// not reach the tab. Adding a page that is already shown changes nothing.
void UISettings2::AddPage(QWidget *page)
{
    if (!page)
        return;
    const auto known = m_pages.constFind(page);
    if (known != m_pages.constEnd()) {
        if (m_tab->indexOf(known.value()) == -1)
            m_tab->addTab(known.value(), page->windowTitle());
        return;
    }
    ZuiEnterPressesOk(m_buttonBox, page);
    auto *area = new PageScrollArea(this);
    area->viewport()->setBackgroundRole(QPalette::Base);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding));
    // setWidget() hands the page to the area and addTab() moves the area into the tab widget, so
    // deleting the dialog deletes both.
    area->setWidget(page);
    m_tab->addTab(area, page->windowTitle());
    m_pages.insert(page, area);
}

void UISettings2::RemovePage(QWidget *page)
{
    const auto known = m_pages.constFind(page);
    if (known == m_pages.constEnd())
        return;
    // removeTab() deletes nothing, and the m_pages entry has to stay because AddPage() finds the
    // old area through it. For a page already removed the index is -1 and nothing happens.
    const int index = m_tab->indexOf(known.value());
    if (index >= 0)
        m_tab->removeTab(index);
}

void UISettings2::SetStandardButtons(QDialogButtonBox::StandardButtons buttons)
{
    m_buttonBox->setStandardButtons(buttons);
    ZuiEnterPressesOk(m_buttonBox, nullptr);
}

QWidget *UISettings2::pageAt(int index) const
{
    // An index of -1 gives null, for which invokePage() returns false.
    QWidget *widget = m_tab->widget(index);
    if (auto *area = qobject_cast<QScrollArea *>(widget))
        return area->widget();
    return widget;
}

// Invokes the page's bool slot `slot` by name; false when the page has none.
static bool invokePage(QWidget *page, const char *slot, bool &answer)
{
    // The name is looked up first because invokeMethod() logs a warning for a missing slot; "OnOK"
    // is sought as "OnOK()".
    if (!page || page->metaObject()->indexOfMethod(QByteArray(slot).append("()").constData()) < 0)
        return false;
    // The direct connection runs the slot before returning, which makes its bool result available;
    // a queued call cannot return one.
    return QMetaObject::invokeMethod(page, slot, Qt::DirectConnection, Q_RETURN_ARG(bool, answer));
}

bool UISettings2::askPages(const char *slot)
{
    bool agreed = true;
    for (int i = 0; i < m_tab->count(); ++i) {
        bool answer = true;
        // The slot runs before the answers are combined, so a refusal does not spare the later
        // pages: with true, false, true all three are called and the result is false. A page that
        // agreed can therefore get OnOK() again at the next OK.
        if (invokePage(pageAt(i), slot, answer))
            agreed = agreed && answer;
    }
    return agreed;
}

void UISettings2::OnAccepted()
{
    if (askPages("OnOK"))
        accept();
}

void UISettings2::OnRejected()
{
    // The base class is named because a plain reject() would enter the override, come back here
    // and never end.
    if (askPages("OnCancel"))
        WDialog::reject();
}

void UISettings2::reject()
{
    OnRejected();
}

void UISettings2::OnRestoredDefault()
{
    bool ignored = true;
    invokePage(pageAt(m_tab->currentIndex()), "OnRestoreDefault", ignored);
}
