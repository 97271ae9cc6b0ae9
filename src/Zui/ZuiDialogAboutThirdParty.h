#pragma once
// Text documents as the pages of a tool box, one page per document titled by
// its file name: the licence notices of the libraries this build uses.
#include <QDialog>
#include <QStringList>

class QToolBox;

class ZuiDialogAboutThirdParty : public QDialog
{
    Q_OBJECT
public:
    explicit ZuiDialogAboutThirdParty(QWidget *parent = nullptr);
    ~ZuiDialogAboutThirdParty() override;

    // One page; its text ends at the first zero byte. A file that cannot be
    // read still gives its page, empty.
    void AddPage(const QString &path);
    void AddImageLibraries();
    void AddAlgorithmLibraries(bool withSift);
    void AddOpenGLLibraries();

    // The notices of each list, in page order.
    static QStringList ImageLibraries();
    static QStringList AlgorithmLibraries(bool withSift);
    static QStringList OpenGLLibraries();

private:
    void addNotices(const QStringList &names);

    QToolBox *m_toolBox = nullptr;
};
