#pragma once
// Tells the user a new version is out: its version and release date, the
// release notes, and buttons that open the download, the web site and the
// version history. Only web addresses are opened (the addresses come from the
// network update record).
#include <QDate>
#include <QDialog>

class QAbstractButton;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class QTextBrowser;

class ZuiDialogAppUpdate : public QDialog
{
    Q_OBJECT
public:
    explicit ZuiDialogAppUpdate(QWidget *parent = nullptr);
    ~ZuiDialogAppUpdate() override;

    // The notes are shown cut to kMaxShownNotes characters, words longer
    // than kLongestWord broken, so that laying them out stays quick whatever
    // the server sent (the history button shows them whole).
    void SetVersionInfo(const QString &version, const QDate &date, const QString &notesHtml,
                        const QString &downloadUrl, const QString &websiteUrl, const QString &historyUrl);

    static constexpr int kMaxShownNotes = 8192;
    static constexpr int kLongestWord = 64;
    // The notes as shown: cut, with a zero-width space after every
    // kLongestWord characters of a word outside markup and entities.
    static QString ShownNotes(const QString &notesHtml);

protected slots:
    void OnClicked(QAbstractButton *but);

private:
    QString m_downloadUrl, m_websiteUrl, m_historyUrl;
    QLabel *m_labelTitle = nullptr;
    QTextBrowser *m_textBrowserChangeLog = nullptr;
    QDialogButtonBox *m_pushButtonBox = nullptr;
    QPushButton *m_download = nullptr;
    QPushButton *m_website = nullptr;
    QPushButton *m_history = nullptr;
};
