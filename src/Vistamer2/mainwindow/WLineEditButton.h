#pragma once
// WLineEditButton: the path editor of one row of the locate-files dialog: a
// line edit with completion over the file system and a "..." button that
// picks a file (with Ctrl held: shows the file's folder in the desktop's
// file browser). The editor as a whole loses the focus only when the focus
// leaves both of its parts.
#include <QFrame>

class QLineEdit;
class QPushButton;

class WLineEditButton : public QFrame
{
    Q_OBJECT
public:
    explicit WLineEditButton(QWidget *parent = nullptr);
    ~WLineEditButton() override;

    QLineEdit *lineEdit() const { return m_lineEdit; }
    QPushButton *button() const { return m_button; }

signals:
    void TextChanged(QString text);

public slots:
    void OnPBOpenClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QLineEdit *m_lineEdit = nullptr;
    QPushButton *m_button = nullptr;
};
