#pragma once

class QAbstractScrollArea;

// Bouncing scroll on `area`: a touch drag past either end stretches and springs back, and a
// fling runs on and bounces. The mouse keeps its clicks, the wheel its steps.
void enableBouncingScroll(QAbstractScrollArea* area);
