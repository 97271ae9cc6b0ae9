#pragma once
// The modal dialog hosting one settings page (filling the dialog and giving it
// its title) or several (as tabs, the dialog titled "Settings"). OK, Cancel
// and Restore Defaults drive the pages; the dialog closes only when every
// page agrees, and every page is asked even after one refused.
#include <QDialog>
#include <QVector>
#include <vector>

class QAbstractButton;
class QDialogButtonBox;
class QHBoxLayout;
class QLabel;
class QTabWidget;
class QVBoxLayout;
class ZuiScrollArea;
class ZuiWidgetSettings;

class ZuiDialogSettings : public QDialog
{
    Q_OBJECT
public:
    explicit ZuiDialogSettings(QWidget *parent = nullptr, const QString &applicationName = QString());
    ~ZuiDialogSettings() override;

    QSize sizeHint() const override;

    void SetWidgets(const QVector<ZuiWidgetSettings *> &pages);

public slots:
    void accept() override;
    void reject() override;
    virtual void restore();
    void apply();

private slots:
    void on_buttonBox_clicked(QAbstractButton *button);

private:
    template <typename Answer>
    bool askAll(Answer answer) const;

    std::vector<ZuiWidgetSettings *> m_pages;
    QVBoxLayout *m_verticalLayout = nullptr;
    QHBoxLayout *m_horizontalLayout = nullptr;
    ZuiScrollArea *m_scrollArea = nullptr;
    QWidget *m_scrollAreaWidgetContents = nullptr;
    QTabWidget *m_tabWidget = nullptr;
    QLabel *m_labelNeedRestart = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;
};
