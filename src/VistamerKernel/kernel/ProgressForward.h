#pragma once
// Makes `to` re-emit the progress signals of `from` (typed connections):
// ProgressOpen(QString, QString), ProgressNextStage(int, int, QString),
// ProgressStep() and ProgressClose(), the shape every long task of the
// kernel reports its progress in. Emitted in the thread of `from`.
#include <QObject>
#include <QString>

template <class From, class To> void forwardProgress(From *from, To *to)
{
    QObject::connect(from, qOverload<QString, QString>(&From::ProgressOpen), to,
                     qOverload<QString, QString>(&To::ProgressOpen));
    QObject::connect(from, qOverload<int, int, QString>(&From::ProgressNextStage), to,
                     qOverload<int, int, QString>(&To::ProgressNextStage));
    QObject::connect(from, &From::ProgressStep, to, &To::ProgressStep);
    QObject::connect(from, &From::ProgressClose, to, &To::ProgressClose);
}
