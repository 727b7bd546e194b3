#pragma once

#include <QObject>
#include <qcoro/qcorotask.h>

// The user guide has no state yet; the provider exists so screens can depend on it already.
class UserGuideProvider : public QObject {
    Q_OBJECT
public:
    explicit UserGuideProvider(QObject* parent = nullptr);
    static UserGuideProvider& instance();
};

// Decides whether a guide is due; there is no guide, so it completes at once.
QCoro::Task<> judgeGuide();
