#include "ZTools/ZMessageProvider.h"

#include <QObject>
#include <gtest/gtest.h>

// A kernel object that is a Qt object and a message provider, as the managers are.
class CastWorker : public QObject, public ZMessageProvider
{
    Q_OBJECT
    Q_INTERFACES(ZMessageProvider)
};

TEST(ZMessageProvider, CastByInterfaceName)
{
    CastWorker w;
    QObject *o = &w;
    EXPECT_EQ(qobject_cast<ZMessageProvider *>(o), static_cast<ZMessageProvider *>(&w));
    QObject plain;
    EXPECT_EQ(qobject_cast<ZMessageProvider *>(&plain), nullptr);
}

#include "ZMessageProviderCastTest.moc"
