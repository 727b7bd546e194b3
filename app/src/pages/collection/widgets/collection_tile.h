#pragma once

#include "src/models/collection_model.h"

#include <QWidget>

#include <functional>

class KUIElidedLabel;
class ProgressSpinner;
class QLabel;
class ScaleButton;

// The content of one collection row: the kind's icon (a picture's own thumbnail), the title and
// a subtitle, pressable through a ScaleButton, and an optional trailing view. `compact` is the
// smaller form of the quick-send card and of batch mode.
class CollectionTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int kThumbDecodeWidth = 200;
    static constexpr int kThumbRingSide = 20;

    CollectionTile(CollectionModel collection, std::function<void()> onTap,
                   std::function<void()> onLongPress, QWidget* trailing, bool compact,
                   QWidget* parent = nullptr);

    const CollectionModel& collection() const { return m_collection; }
    QString titleText() const;
    // The title as drawn at the tile's width: one line, cut with "…" where it has no room.
    QString shownTitle() const;
    // Empty when the tile shows no subtitle.
    QString subtitleText() const;
    // The subtitle as drawn at the tile's width (its lines joined by line breaks).
    QString shownSubtitle() const;
    ScaleButton* pressable() const { return m_pressable; }
    // The icon box (the thumbnail of a picture once it arrived).
    QLabel* iconLabel() const { return m_icon; }
    bool showsThumbnail() const { return m_showsThumbnail; }
    // The ring over a picture that is still loading, or nullptr.
    ProgressSpinner* loadingRing() const { return m_progress; }

    // What the title and the subtitle say for a collection (the subtitle empty: none).
    static QString titleOf(const CollectionModel& collection);
    static QString subtitleOf(const CollectionModel& collection, bool compact);

private:
    void showKindIcon();
    void loadThumbnail();

    CollectionModel m_collection;
    bool m_compact;
    QLabel* m_icon = nullptr;
    KUIElidedLabel* m_title = nullptr;
    KUIElidedLabel* m_subtitle = nullptr;
    ScaleButton* m_pressable = nullptr;
    ProgressSpinner* m_progress = nullptr;
    bool m_showsThumbnail = false;
};
