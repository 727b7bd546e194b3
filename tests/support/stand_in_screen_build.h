#pragma once

#include "ui/utils/kui_kit_screen_build.h"

#include <QLabel>

#include <exception>

// What the application hands the kit for content that fails to build, in the kit's own tests:
// the built widget, else a label named "standIn". Undone by KUIKitScreenBuild::resetForTests.
inline void installStandInScreenBuild() {
    KUIKitScreenBuild::setHost([](const KUIKitScreenBuild::Builder& build) -> QWidget* {
        try {
            if (QWidget* built = build()) return built;
        } catch (const std::exception&) {
        }
        auto* standIn = new QLabel(QStringLiteral("stand-in"));
        standIn->setObjectName(QStringLiteral("standIn"));
        return standIn;
    });
}
