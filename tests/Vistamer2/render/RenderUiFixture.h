#pragma once
// Common ground of the render windows' tests: the test's own kernel defaults
// and picture cache, a settings store over a scratch INI file handed to the
// render windows, a panorama holder over a plain definition, a message-box
// answerer and screenshots under the build folder.
#include "../../VistamerKernel/kernel/CacheDefaults.h"

#include "Vistamer2/render/RenderPanoLink.h"
#include "common/WholeTempPaths.h"
#include "Vistamer2/views/ViewSettings.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/panodef/PanoDef.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMessageBox>
#include <QObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>

namespace VoxTest {

// A panorama holder over a definition the test owns: counts locks and
// dirty marks, answers a full size the test chooses.
class FakePano : public QObject, public RenderPanoLink
{
    Q_OBJECT
public:
    explicit FakePano(PanoDef *definition) : def(definition) {}
    PanoDef *Lock() override
    {
        def->mutex.lock();
        ++locks;
        return def;
    }
    void Unlock() override { def->mutex.unlock(); }
    void GetMaxSize(int &width, int &height) override
    {
        width = fullWidth;
        height = fullHeight;
    }
    void SetDirty() override
    {
        ++dirty;
        def->dirty = true;
        emit Updated();
    }
    QObject *Notifier() override { return this; }

    PanoDef *def;
    int fullWidth = 6000;
    int fullHeight = 3000;
    int locks = 0;
    int dirty = 0;

signals:
    void Updated();
};

// Answers the modal message boxes as they open, in order: each answer is the
// button to press and whether to tick the box's check box. Every box's text
// is recorded.
class BoxAnswerer : public QObject
{
public:
    struct Answer
    {
        QMessageBox::StandardButton button;
        bool tick = false;
    };
    explicit BoxAnswerer(QList<Answer> answers) : m_answers(std::move(answers))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(10);
    }
    QStringList texts;
    QStringList titles;

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Boxes opened one after another can share an address: each is
        // marked once answered.
        if (!box || !box->isVisible() || box->property("voxAnswered").toBool())
            return;
        box->setProperty("voxAnswered", true);
        texts << VoxTest::wholeTempPaths(box->text());
        titles << box->windowTitle();
        const Answer a = m_answers.isEmpty() ? Answer{QMessageBox::NoButton} : m_answers.takeFirst();
        if (a.tick && box->checkBox())
            box->checkBox()->setChecked(true);
        QAbstractButton *b = a.button == QMessageBox::NoButton ? nullptr : box->button(a.button);
        if (b)
            b->click();
        else
            box->reject();
    }
    QList<Answer> m_answers;
    QTimer m_timer;
};

inline void saveScreenshot(QWidget *w, const QString &name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
    QDir().mkpath(folder);
    w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The batch window's properties heading shows the output path, broken only
// after a "/" (a name wider than the whole pane aside, which has to break
// inside): every line but the first starts right after a separator when the
// line before holds one, or at the output's size, "( 173 KB )", which is
// never broken.
inline void expectPathBrokenOnlyAfterSeparators(const QTextBlock &heading)
{
    const int size = heading.text().endsWith(QLatin1Char(')')) ? heading.text().lastIndexOf(QLatin1Char('(')) : -1;
    const QTextLayout *layout = heading.layout();
    ASSERT_TRUE(layout);
    ASSERT_GT(layout->lineCount(), 1) << "the path fits one line: the case shows nothing";
    const QString text = heading.text();
    for (int i = 1; i < layout->lineCount(); ++i) {
        const int start = layout->lineAt(i).textStart();
        ASSERT_GT(start, 0);
        const QTextLine before = layout->lineAt(i - 1);
        if (size > 0 && start > size) {
            ADD_FAILURE() << "the size is broken: " << qPrintable(QString(text.mid(size)).remove(QChar(0x2060)));
        } else if (start != size && text.mid(before.textStart(), before.textLength()).contains(QLatin1Char('/'))) {
            EXPECT_EQ(text.at(start - 1), QLatin1Char('/'))
                << "line " << i << " starts at " << qPrintable(QString(text.mid(start)).remove(QChar(0x2060)));
        }
    }
}

// Stricter: a name of the heading's path that fits one line of the pane is
// never broken; one wider than a line breaks only where it must: it starts
// a line of its own, and each of its lines but its last is full (the next
// character would not fit). Widths are those the pane laid out, to within
// the pixel that the layout's rounding may take.
inline void expectNamesBrokenOnlyWhereTheyMust(const QTextBlock &heading)
{
    const qreal rounding = 1.0;
    const QTextLayout *layout = heading.layout();
    ASSERT_TRUE(layout);
    const QString text = heading.text();
    const int size = text.endsWith(QLatin1Char(')')) ? text.lastIndexOf(QLatin1Char('(')) : -1;
    const auto plain = [](QString t) { return t.remove(QChar(0x2060)).replace(QChar(QChar::Nbsp), QLatin1Char(' ')); };
    // The width of text[from, to) as laid out, over every line it spans.
    const auto laidOutWidth = [layout](int from, int to) {
        qreal width = 0;
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const int a = std::max(from, line.textStart()), b = std::min(to, line.textStart() + line.textLength());
            if (a < b)
                width += line.cursorToX(b) - line.cursorToX(a);
        }
        return width;
    };
    for (int i = 1; i < layout->lineCount(); ++i) {
        const int start = layout->lineAt(i).textStart();
        ASSERT_GT(start, 0);
        if (start == size || text.at(start - 1) == QLatin1Char('/'))
            continue;
        const int from = text.lastIndexOf(QLatin1Char('/'), start - 1) + 1;
        int to = text.indexOf(QLatin1Char('/'), start);
        to = to >= 0 ? to + 1 : (size > 0 ? size : text.size());
        const QString name = plain(text.mid(from, to - from));
        const QTextLine before = layout->lineAt(i - 1);
        EXPECT_GT(laidOutWidth(from, to) + rounding, before.width())
            << "the name \"" << qPrintable(name) << "\" fits a line of " << before.width() << " px, and is broken before \""
            << qPrintable(plain(text.mid(start, to - start))) << "\"";
        EXPECT_EQ(layout->lineForTextPosition(from).textStart(), from)
            << "the name \"" << qPrintable(name) << "\" does not start a line of its own";
        const QTextLine after = layout->lineAt(i);
        EXPECT_GT(before.naturalTextWidth() + after.cursorToX(start + 1) - after.cursorToX(start) + rounding,
                  before.width())
            << "line " << i - 1 << " breaks \"" << qPrintable(name) << "\" before it is full";
    }
}

struct RenderUiFixture : CacheDefaults
{
    void SetUp() override
    {
        CacheDefaults::SetUp();
        ASSERT_TRUE(dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath(QStringLiteral("native")));
        settings = std::make_unique<SettingsManager>(dir.filePath(QStringLiteral("settings.ini")));
        RenderServices::instance().settings = settings.get();
        RenderServices::instance().render = nullptr;
        setViewSettings(settings.get());
    }
    void TearDown() override
    {
        RenderServices::instance().settings = nullptr;
        RenderServices::instance().render = nullptr;
        setViewSettings(nullptr);
        settings.reset();
        CacheDefaults::TearDown();
    }
    QTemporaryDir dir;
    std::unique_ptr<SettingsManager> settings;
};

} // namespace VoxTest
