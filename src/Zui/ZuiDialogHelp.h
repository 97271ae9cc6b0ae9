#pragma once
// The Help dialog: five large link entries (documentation, case studies,
// video tutorials, forums, web site) and seven community buttons, each opening
// its web address in the system browser. Optional entries stay hidden until
// their address is set; an entry whose address is empty stays hidden.
#include <QDialog>
#include <QMap>

class QLabel;
class QToolButton;

class ZuiDialogHelp : public QDialog
{
    Q_OBJECT
public:
    explicit ZuiDialogHelp(QWidget *parent = nullptr);
    ~ZuiDialogHelp() override;

    void SetDocumentationUrl(const QString &url);
    void SetTutorialsUrl(const QString &url);
    void SetVideoUrl(const QString &url);
    void SetForumUrl(const QString &url);
    void SetBlogUrl(const QString &url);
    void SetFacebookPage(const QString &name, const QString &url);
    void SetFlickrPage(const QString &name, const QString &url);

private slots:
    void on_toolButtonDocumentation_clicked();
    void on_toolButtonTutorials_clicked();
    void on_toolButtonVideo_clicked();
    void on_toolButtonForum_clicked();
    void on_toolButtonWebsite_clicked();
    void on_toolButtonBlog_clicked();
    void on_toolButtonFacebook_clicked();
    void on_toolButtonFacebook2_clicked();
    void on_toolButtonTwitter_clicked();
    void on_toolButtonGoogle_clicked();
    void on_toolButtonYouTube_clicked();
    void on_toolButtonFlickr_clicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // One entry: its button, caption and (large entries) description.
    struct Entry
    {
        QToolButton *button = nullptr;
        QLabel *caption = nullptr;
        QLabel *description = nullptr;
        QString url;
    };
    void buildForm();
    Entry makeEntry(const QString &key, const QString &icon, int iconSide, const QString &caption, const QFont &font,
                    Qt::Alignment alignment);
    // A social page: shown with its address, its caption followed by the name.
    void setPage(const QString &key, const QString &name, const QString &url);
    void setEntry(const QString &key, const QString &url, bool show);
    void open(const QString &key) const;

    QMap<QString, Entry> m_entries;
};
