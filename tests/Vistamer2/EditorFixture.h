#pragma once
// A panorama editor window on a real controller over a small synthetic
// panorama, with its own settings store and application object.
#include "Vistamer2/app/VistamerApp.h"
#include "Vistamer2/editor/EditorFileDialogs.h"
#include "Vistamer2/editor/UIDirtyQuestion.h"
#include "Vistamer2/editor/UIPanoEditor.h"
#include "VistamerKernel/controller/ControllerFixture.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "Zui/Zui.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include <memory>

namespace VoxTest {

// Answers the next modal dialog: Yes or No, with "Remember my choice" ticked or not.
struct QuestionAnswer : QObject
{
    QuestionAnswer(bool yes, bool remember) : m_yes(yes), m_remember(remember)
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            auto *q = qobject_cast<UIDirtyQuestion *>(QApplication::activeModalWidget());
            if (!q)
                return;
            ++asked;
            title = q->windowTitle();
            q->findChild<QCheckBox *>(QStringLiteral("rememberBox"))->setChecked(m_remember);
            auto *box = q->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            box->button(m_yes ? QDialogButtonBox::Yes : QDialogButtonBox::No)->click();
        });
        timer.start(10);
    }
    QTimer timer;
    int asked = 0;
    QString title;
    bool m_yes, m_remember;
};

struct EditorTest : VoxTest::PanoFixture
{
    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<VistamerApp> app;
    UIPanoEditor *editor = nullptr;
    void closeEditor()
    {
        delete editor;
        editor = nullptr;
    }

    void SetUp() override
    {
        PanoFixture::SetUp();
        settings = std::make_unique<SettingsManager>(dir.filePath(QStringLiteral("s.ini")));
        setAppSettings(settings.get());
        app = std::make_unique<VistamerApp>(settings.get());
    }
    void TearDown() override
    {
        closeEditor();
        app.reset();
        setAppSettings(nullptr);
        settings.reset();
        PanoFixture::TearDown();
    }
    void open(const QString &project = QString())
    {
        if (!pano)
            make(project, 3, false);
        editor = new UIPanoEditor(pano.get());
    }
    template <class T> T *child(const char *name) { return editor->findChild<T *>(QString::fromLatin1(name)); }
    QAction *actionNamed(const QString &text)
    {
        for (QAction *a : editor->findChildren<QAction *>())
            if (a->text() == text)
                return a;
        return nullptr;
    }
    QStackedWidget *stack() { return child<QStackedWidget>("m_swTool"); }
};

// The editor as the program builds it: the toolkit started, so "UI:" names
// resolve to the built-in pictures; the style sheet a test applies goes
// with it.
struct ToolkitEditorTest : EditorTest
{
    void SetUp() override
    {
        ZuiInit();
        EditorTest::SetUp();
    }
    void TearDown() override
    {
        qApp->setStyleSheet(QString());
        EditorTest::TearDown();
        ZuiExit();
    }
};

// The editor with its "Save project file" question answered by `answer`
// (empty: cancelled) and counted in `asked`; the file questions are as they
// were again afterwards.
struct EditorSavesAnswered : EditorTest
{
    EditorFileDialogs kept = EditorFileDialogs::current();
    int asked = 0;
    QString answer;

    void SetUp() override
    {
        EditorTest::SetUp();
        EditorFileDialogs::current().saveProjectFileName = [this](const QString &, QWidget *) {
            ++asked;
            return answer;
        };
    }
    void TearDown() override
    {
        EditorFileDialogs::current() = kept;
        EditorTest::TearDown();
    }
};

} // namespace VoxTest
