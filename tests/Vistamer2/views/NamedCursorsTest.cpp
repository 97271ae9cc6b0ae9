// Every cursor the program names is one the window system takes: the editor's
// tool cursors, the panorama view's black-point and white-point pickers and
// the image view's zoom cursor are made from their built-in pictures without
// a refusal, on X11 as offscreen (CTest runs these once more on xcb), and a
// picture that cannot be read gives a standard shape, never a cursor of a
// null picture (which Qt refuses with "QCursor: Cannot create bitmap cursor;
// invalid bitmap(s)", leaving the pointer undefined).
#include "Vistamer2/tools/EditorCursorPaths.h"
#include "Vistamer2/views/WImage5.h"
#include "Vistamer2/views/WPano5.h"
#include "Zui/Zui.h"
#include "Zui/ZuiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Collects the cursor messages Qt prints while it lives; other messages go on
// to the handler that was in place.
struct CursorMessages
{
    CursorMessages()
    {
        s_caught = &caught;
        s_previous = qInstallMessageHandler(&CursorMessages::handle);
    }
    ~CursorMessages()
    {
        qInstallMessageHandler(s_previous);
        s_caught = nullptr;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (s_caught && message.startsWith(QLatin1String("QCursor")))
            s_caught->append(message);
        else if (s_previous)
            s_previous(type, context, message);
    }
    QStringList caught;
    static inline QStringList *s_caught = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
};

struct UiPath
{
    explicit UiPath(const QStringList &paths) : kept(QDir::searchPaths(QStringLiteral("UI")))
    {
        QDir::setSearchPaths(QStringLiteral("UI"), paths);
    }
    ~UiPath() { QDir::setSearchPaths(QStringLiteral("UI"), kept); }
    QStringList kept;
};

// The cursor the inner widget of a view shows while its black point, then its
// white point picker is on.
std::pair<QCursor, QCursor> pickerCursors(WPano5 &view)
{
    view.BlackPointAction()->trigger();
    const QCursor black = view.ViewWidget()->cursor();
    view.WhitePointAction()->trigger();
    const QCursor white = view.ViewWidget()->cursor();
    view.WhitePointAction()->trigger();
    return {black, white};
}

QCursor zoomCursor(WImage5 &view)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    view.KeyPressEvent(&press);
    const QCursor zoom = view.ViewWidget()->cursor();
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    view.KeyReleaseEvent(&release);
    return zoom;
}

} // namespace

TEST(NamedCursors, BuiltInPicturesMakeCursorsTheWindowSystemTakes)
{
    UiPath ui({QStringLiteral(":/UI")});
    CursorMessages messages;
    QWidget host;
    host.resize(200, 200);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    for (int i = 0; i < EditorCursorPaths::Count; ++i) {
        SCOPED_TRACE(EditorCursorPaths::path(i).toStdString());
        const QCursor cursor = EditorCursorPaths::cursor(i);
        EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
        EXPECT_FALSE(cursor.pixmap().isNull());
        host.setCursor(cursor);
        QCoreApplication::processEvents();
    }
    WPano5 view(nullptr);
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const auto pickers = pickerCursors(view);
    for (const QCursor &picker : {pickers.first, pickers.second}) {
        EXPECT_EQ(picker.shape(), Qt::BitmapCursor);
        EXPECT_EQ(picker.hotSpot(), QPoint(19, 19));
        EXPECT_EQ(picker.pixmap().size(), QSize(40, 40));
    }
    const QCursor zoom = zoomCursor(view);
    EXPECT_EQ(zoom.shape(), Qt::BitmapCursor);
    EXPECT_EQ(zoom.pixmap().size(), QSize(24, 24));
    QCoreApplication::processEvents();
    EXPECT_EQ(messages.caught, QStringList());
    ZuiTest::screenshot(&view, QStringLiteral("cursors_pano_view"));
}

// A view built where its pictures cannot be read (no "UI" folder holds them)
// shows standard shapes and makes no refused cursor.
TEST(NamedCursors, UnreadablePicturesGiveStandardShapes)
{
    QTemporaryDir empty;
    UiPath ui({empty.path()});
    CursorMessages messages;
    WPano5 view(nullptr);
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const auto pickers = pickerCursors(view);
    EXPECT_EQ(pickers.first.shape(), Qt::CrossCursor);
    EXPECT_EQ(pickers.second.shape(), Qt::CrossCursor);
    EXPECT_EQ(zoomCursor(view).shape(), Qt::CrossCursor);
    EXPECT_EQ(EditorCursorPaths::cursor(3).shape(), Qt::SizeVerCursor);
    QCoreApplication::processEvents();
    EXPECT_EQ(messages.caught, QStringList());
}
