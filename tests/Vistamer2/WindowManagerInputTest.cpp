// The window-manager entries themselves: openbox frames a window, and a wheel
// turn sent through the X server reaches the widget under the pointer as a
// spontaneous event, which a plain scroll area scrolls by. The program's own
// window cases (tests named UnderWindowManager*) rest on both.
#include "common/WindowManager.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

class WheelSeen : public QObject
{
public:
    int spontaneous = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Wheel && e->spontaneous())
            ++spontaneous;
        return false;
    }
};

} // namespace

TEST(UnderWindowManagerInput, WheelThroughTheXServerScrollsAPlainScrollArea)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    QScrollArea area;
    auto *inner = new QWidget;
    auto *layout = new QVBoxLayout(inner);
    for (int i = 0; i < 60; ++i)
        layout->addWidget(new QLabel(QStringLiteral("line %1").arg(i)));
    area.setWidget(inner);
    area.resize(300, 200);
    area.show();
    ASSERT_TRUE(VoxWm::waitFramed(&area));
    ASSERT_TRUE(VoxWm::settled(&area));
    WheelSeen seen;
    area.viewport()->installEventFilter(&seen);
    ASSERT_EQ(area.verticalScrollBar()->value(), 0);
    ASSERT_TRUE(VoxWm::wheel(area.viewport(), QPoint(100, 100), -3));
    EXPECT_GT(seen.spontaneous, 0);
    EXPECT_GT(area.verticalScrollBar()->value(), 0);
}
