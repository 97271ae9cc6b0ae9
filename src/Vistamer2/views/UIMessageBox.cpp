/*
 * Builds the whole dialog in its constructor: the icon beside the message, then the buttons, a
 * sunken line and the check box. The button box drives QDialog's accept and reject, which end
 * exec() with the matching result. The check box is independent of that result, so its state can
 * be read after Cancel as well as after OK, as long as the object exists.
 */
#include "Vistamer2/views/UIMessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

UIMessageBox::UIMessageBox(int type, const QString &title, const QString &message, QWidget *parent)
    : WDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint)
{
    // Each widget gets the dialog as parent and is deleted with it; the member pointers own
    // nothing.
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("m_icon"));
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("m_message"));
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttonBox->setObjectName(QStringLiteral("m_buttonBox"));
    m_buttonBox->setCenterButtons(true);
    auto *line = new QFrame(this);
    line->setObjectName(QStringLiteral("m_line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    m_checkBox = new QCheckBox(tr("Do not show this message box again"), this);
    m_checkBox->setObjectName(QStringLiteral("m_checkBox"));

    auto *top = new QHBoxLayout();
    top->setContentsMargins(9, 9, 9, 9);
    top->addWidget(m_icon);
    top->addWidget(m_message);
    auto *v = new QVBoxLayout(this);
    // No outer margin, so the line can span the whole width; the icon and text get their own 9 px
    // above.
    v->setContentsMargins(0, 0, 0, 0);
    v->addLayout(top);
    v->addWidget(m_buttonBox);
    v->addWidget(line);
    v->addWidget(m_checkBox);

    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // SP_CustomBase stands for "no icon" here, since none of the four types maps to it.
    QStyle::StandardPixmap sp = QStyle::SP_CustomBase;
    switch (type) {
    case 1: sp = QStyle::SP_MessageBoxInformation; break;
    case 2: sp = QStyle::SP_MessageBoxWarning; break;
    case 3: sp = QStyle::SP_MessageBoxCritical; break;
    case 4: sp = QStyle::SP_MessageBoxQuestion; break;
    default: break;
    }
    if (sp != QStyle::SP_CustomBase)
        m_icon->setPixmap(QApplication::style()->standardIcon(sp).pixmap(32, 32, QIcon::Normal, QIcon::Off));
    else
        m_icon->setPixmap(QPixmap());
    setWindowTitle(title);
    m_message->setText(message);
}

UIMessageBox::~UIMessageBox() = default;

bool UIMessageBox::IsDoNotShowAgainChecked() const { return m_checkBox->checkState() == Qt::Checked; }
