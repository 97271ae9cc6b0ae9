#pragma once
// The process-wide usage-statistics manager. For now it records nothing; it
// only exists so modules can share one instance.
#include <QObject>

class ZAnalyticsManager : public QObject
{
    Q_OBJECT
public:
    // The process-wide manager, created when there is none.
    static ZAnalyticsManager *instance();
    // With a manager: it becomes the process-wide one. With null: as instance().
    static void adoptInstance(ZAnalyticsManager *manager);
    // Deletes the process-wide manager, if any.
    static void destroyInstance();

    int bufferLimit() const { return m_bufferLimit; }
    bool isActive() const { return m_active; }

signals:
    void flushRequested();

public slots:
    void send() {}

private:
    ZAnalyticsManager();
    int m_bufferLimit = 10;
    bool m_active = true;
};
