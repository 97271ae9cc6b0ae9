/*
 * Builds the update dialog and fills it from one SetVersionInfo call, which also stores the three
 * addresses for later clicks. Notes pass through ShownNotes before they reach the text browser.
 * Clicks arrive at OnClicked through the button box, while the button's role decides separately
 * whether the dialog closes.
 */
#include "Zui/ZuiDialogAppUpdate.h"

#include "Zui/ZuiWebAddress.h"
#include "ZTools/VersionValue.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

ZuiDialogAppUpdate::ZuiDialogAppUpdate(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ZuiDialogAppUpdate"));
    resize(428, 370);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    m_labelTitle = new QLabel(this);
    m_labelTitle->setObjectName(QStringLiteral("labelTitle"));
    layout->addWidget(m_labelTitle);
    m_textBrowserChangeLog = new QTextBrowser(this);
    m_textBrowserChangeLog->setObjectName(QStringLiteral("textBrowserChangeLog"));
    // Links in the notes are not followed inside the dialog, nor handed to the desktop.
    m_textBrowserChangeLog->setOpenLinks(false);
    layout->addWidget(m_textBrowserChangeLog);
    m_pushButtonBox = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_pushButtonBox->setObjectName(QStringLiteral("pushButtonBox"));
    m_pushButtonBox->setCenterButtons(true);
    layout->addWidget(m_pushButtonBox);
    setWindowTitle(tr("Dialog"));

    m_download = new QPushButton(tr("Download installer"), this);
    m_download->setObjectName(QStringLiteral("pushButtonDownloadInstaller"));
    m_website = new QPushButton(tr("Open website"), this);
    m_website->setObjectName(QStringLiteral("pushButtonOpenWebsite"));
    m_history = new QPushButton(tr("Show history"), this);
    m_history->setObjectName(QStringLiteral("pushButtonOpenHistory"));
    // The accept role makes a click on this button also close the dialog through accepted. The two
    // action-role buttons leave it open.
    m_pushButtonBox->addButton(m_download, QDialogButtonBox::AcceptRole);
    m_pushButtonBox->addButton(m_website, QDialogButtonBox::ActionRole);
    m_pushButtonBox->addButton(m_history, QDialogButtonBox::ActionRole);
    // Without a default button the box would pick the accept one when shown, and Enter would start
    // the download.
    m_history->setDefault(true);

    connect(m_pushButtonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_pushButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_pushButtonBox, &QDialogButtonBox::clicked, this, &ZuiDialogAppUpdate::OnClicked);
}

ZuiDialogAppUpdate::~ZuiDialogAppUpdate() = default;

void ZuiDialogAppUpdate::SetVersionInfo(const QString &version, const QDate &date, const QString &notesHtml,
                                        const QString &downloadUrl, const QString &websiteUrl,
                                        const QString &historyUrl)
{
    setWindowTitle(tr("New version %1 available").arg(VersionValue::parse(version).displayText()));
    // The month name follows the application's default locale; an invalid date leaves the brackets
    // empty.
    m_labelTitle->setText(tr("A new version of this product has been released ( %1 )")
                              .arg(QLocale().toString(date, QStringLiteral("dd MMMM yyyy"))));
    m_textBrowserChangeLog->setHtml(ShownNotes(notesHtml));
    m_downloadUrl = downloadUrl;
    m_websiteUrl = websiteUrl;
    m_historyUrl = historyUrl;
}

// Copies the notes character by character while tracking whether it is inside a tag, an entity or
// a word. Tags are copied uncounted and don't end a word, so a word split by markup is still
// measured as one.
QString ZuiDialogAppUpdate::ShownNotes(const QString &notesHtml)
{
    // Measured on the full text, because the shortened copy can't tell exactly 8192 characters
    // from more.
    const bool cut = notesHtml.size() > kMaxShownNotes;
    const QString notes = notesHtml.left(kMaxShownNotes);
    QString out;
    // Room for a break per 64 characters and the closing ellipsis: at most 8192 + 128 + 8.
    out.reserve(notes.size() + notes.size() / kLongestWord + 8);
    bool inTag = false;
    int inEntity = 0; // characters since '&', 0 outside an entity
    int run = 0;      // characters of the current word
    for (const QChar c : notes) {
        if (inTag) {
            inTag = c != QLatin1Char('>');
        } else if (c == QLatin1Char('<')) {
            inTag = true;
            inEntity = 0;
        } else if (c.isSpace()) {
            run = 0;
            inEntity = 0;
        } else {
            // Taken before the state changes, so the closing ';' still counts as part of the
            // entity.
            const bool entityPart = inEntity || c == QLatin1Char('&');
            if (c == QLatin1Char('&'))
                inEntity = 1;
            else if (inEntity && (c == QLatin1Char(';') || ++inEntity > 10))
                inEntity = 0;
            // The 65th character gets the break before it and starts a new count at 1. Inside an
            // entity the break waits: with "&amp;" as characters 63 to 67, it lands before the
            // 68th.
            if (++run > kLongestWord && !entityPart) {
                out += QChar(0x200B);
                run = 1;
            }
        }
        out += c;
    }
    if (cut)
        out += QStringLiteral(" \u2026");
    return out;
}

void ZuiDialogAppUpdate::OnClicked(QAbstractButton *but)
{
    // The Close button matches none of these and only closes the dialog.
    if (but == m_download)
        ZuiOpenWebAddress(m_downloadUrl);
    else if (but == m_website)
        ZuiOpenWebAddress(m_websiteUrl);
    else if (but == m_history)
        ZuiOpenWebAddress(m_historyUrl);
}
