#pragma once

#include <QHash>
#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

// The kit core's extension points: another module may offer the widget of a named slot, such as
// the bar for joining a group's running call in a group chat. The chat asks for its slots and
// shows what comes back; no module of this program offers one, so a look-up answers with none.
class KIMUIKitExtensions {
public:
    // The group chat's call bar; its parameters hold "GroupId".
    static inline const QString kJoinInGroup = QStringLiteral("join in group");

    // Makes the slot's widget for `parameters` under `parent`; none when it has nothing to show.
    // A provider may fail by throwing; the asking screen logs that.
    using Provider = std::function<QCoro::Task<QWidget*>(QVariantMap parameters, QWidget* parent)>;

    // Registers (or, with an empty provider, removes) the provider of `extensionID`.
    static void setProvider(const QString& extensionID, Provider provider);
    // The provider's widget, or none without a provider.
    static QCoro::Task<QWidget*> getExtension(QString extensionID, QVariantMap parameters,
                                              QWidget* parent);

private:
    static QHash<QString, Provider>& providers();
};
