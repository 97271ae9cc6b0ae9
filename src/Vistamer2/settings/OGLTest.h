#pragma once
// The GPU self-test: on a thread of its own, with its own context sharing
// objects with the process's GL context, draws the logo through the blend
// and normalise programs the preview uses into a float texture and reads it
// back at half the logo's size. A correct card gives the logo over grey
// 128, as the CPU draws it (ReferencePicture). A start request while a run
// goes on is dropped; destruction waits for a running test.
#include <QImage>
#include <QMutex>
#include <QThread>

class ZGLContext;

class OGLTest : public QThread
{
    Q_OBJECT
public:
    explicit OGLTest(QObject *parent = nullptr);
    ~OGLTest() override;

    // Stores the upload mode (1 compatibility) for the next run and starts
    // it, unless a run is going on.
    virtual void StartTest(int compatibility);
    // The last run's picture; null until one has finished.
    QImage Result();

    static QImage Logo();
    static QSize HalfSize(const QSize &size);
    // The logo over opaque grey 128, at half size.
    static QImage ReferencePicture();

protected:
    void run() override;

private:
    QMutex m_lock;
    QImage m_result;
    ZGLContext *m_context = nullptr;
    int m_compatibility = 0;
};
