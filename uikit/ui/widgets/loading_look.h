#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The program's loading looks. Each place that shows one takes it from the table below, so the
// table is the one place that says which place looks how.
enum class KUILoadingLook {
    fadingCircle,  // twelve dots round a circle, fading one after the other
    dotsWave,      // a row of dots rising and falling in turn (StaggeredDotsWave)
    ring,          // three quarters of a turning ring (KUIKitProgressSpinner)
};

namespace KUILoadingLooks {

// The loading overlay over the whole window, with its status text and its notices.
inline constexpr KUILoadingLook kOverlay = KUILoadingLook::fadingCircle;
// The splash, an empty message list, a merged record's list, a profile waiting for its data, a
// video's loading box and a picture page that is still opening.
inline constexpr KUILoadingLook kContentWave = KUILoadingLook::dotsWave;
// The progress indicators of pages and lists, and a picture loading in the picture view.
inline constexpr KUILoadingLook kProgress = KUILoadingLook::ring;

}  // namespace KUILoadingLooks

// One frame of `look` in the square `box` in `color`, at `phase` (0 to 1 over one period; 0 is
// the resting frame).
void kuiPaintLoadingFrame(QPainter* painter, KUILoadingLook look, const QRectF& box,
                          const QColor& color, qreal phase);
