#pragma once
// The panorama list of a real main window, with the kernel managers, over
// small synthetic panoramas whose pictures the test writes: each panorama is
// announced by the panorama manager, gets its card and its first preview.
#include "Vistamer2/app/VistamerApp.h"
#include "Vistamer2/mainwindow/VistamerQT.h"
#include "Vistamer2/panos/UIPano.h"
#include "Vistamer2/panos/UIPanosView.h"
#include "VistamerKernel/controller/ControllerFixture.h"
#include "VistamerKernel/kernel/KernelModule.h"
#include "VistamerKernel/managers/PanosManager.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "Zui/Zui.h"
#include "common/WholeTempPaths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAction>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace VoxTest {

// Answers the message boxes that open, in turn, with the given buttons,
// noting each box's text.
class MessageBoxSequence : public QObject
{
public:
    explicit MessageBoxSequence(QList<QMessageBox::StandardButton> buttons) : m_buttons(std::move(buttons))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || m_buttons.isEmpty())
                return;
            texts << VoxTest::wholeTempPaths(box->text());
            QAbstractButton *button = box->button(m_buttons.takeFirst());
            EXPECT_NE(button, nullptr) << qPrintable(box->text());
            if (button)
                button->click();
            else
                box->done(QMessageBox::Cancel);
        });
        m_timer.start(10);
    }
    QStringList texts;

private:
    QList<QMessageBox::StandardButton> m_buttons;
    QTimer m_timer;
};

// Runs `act` on each modal dialog of type T that shows (and is not closed
// by it yet), counting them: the user answering a dialog.
template <class T> class ModalAnswer : public QObject
{
public:
    explicit ModalAnswer(std::function<void(T *)> act) : m_act(std::move(act))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto *d = qobject_cast<T *>(QApplication::activeModalWidget())) {
                ++asked;
                m_act(d);
            }
        });
        m_timer.start(10);
    }
    // Rejects each one.
    ModalAnswer() : ModalAnswer([](T *d) { d->reject(); }) {}
    int asked = 0;

private:
    std::function<void(T *)> m_act;
    QTimer m_timer;
};

// A file dialog given `path` and accepted.
inline void choose(QDialog *dialog, const QString &path)
{
    if (auto *files = qobject_cast<QFileDialog *>(dialog)) {
        // A file dialog leaves its name field alone while the field has the
        // focus (it has once the window is active): then the choice would
        // not reach it and the dialog would refuse to close.
        if (QWidget *focus = files->focusWidget())
            focus->clearFocus();
        files->selectFile(path);
    }
    dialog->accept();
}

struct PanoCards : ::testing::Test
{
    QTemporaryDir dir;
    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<VistamerApp> app;
    int made = 0;

    void SetUp() override
    {
        kernelInit(QStringLiteral("Vistamer Oxel 4.4.1"));
        ZuiInit();
        settings = std::make_unique<SettingsManager>(dir.filePath(QStringLiteral("settings.ini")));
        setAppSettings(settings.get());
        app = std::make_unique<VistamerApp>(settings.get());
        app->createManagers();
        app->createMainWindow();
    }
    void TearDown() override
    {
        app.reset();
        setAppSettings(nullptr);
        settings.reset();
        ZuiExit();
        kernelExit();
    }

    UIPanosView *view() const { return VistamerApp::mainWindow()->panosView(); }
    QString path(const QString &name) const { return dir.filePath(name); }

    // A definition of `count` pictures of its own; `adjust` runs before the
    // panorama manager announces it.
    UIPano *open(const QString &project, bool modified, const std::function<void(PanoDef *)> &adjust = {},
                 int count = 3)
    {
        PanoDef *def = makeDefinition(dir, project, count, QStringLiteral("pano%1_").arg(made++));
        def->dirty = modified;
        if (adjust)
            adjust(def);
        Pano *pano = VistamerApp::panosManager()->CreatePano(def);
        EXPECT_NE(pano, nullptr);
        // Null when the card has closed itself (its automatic Close).
        QPointer<UIPano> card = view()->Cards().value(view()->Cards().size() - 1);
        EXPECT_FALSE(card.isNull());
        if (card) {
            EXPECT_TRUE(waitIdle(card));
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return card.data();
    }
    static bool waitIdle(UIPano *card)
    {
        QPointer<UIPano> guard(card);
        QElapsedTimer clock;
        clock.start();
        while (guard && guard->IsBusy() && clock.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        // The preview's last queued signals (Updated) are delivered too.
        QCoreApplication::processEvents();
        return !guard || !guard->IsBusy();
    }
    static bool dirty(Pano *pano)
    {
        PanoLocker lock(pano);
        return pano->definition->dirty;
    }
    // The card's action of that text (its menus' and buttons'), or null.
    static QAction *cardAction(UIPano *card, const QString &text)
    {
        for (QAction *a : card->findChildren<QAction *>())
            if (a->text() == text)
                return a;
        return nullptr;
    }
};

} // namespace VoxTest
