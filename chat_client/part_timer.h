#pragma once

#include <QElapsedTimer>

#include <array>
#include <cstddef>

// Time spent in the parts of a history page's arrival on the UI thread, summed while the scroll
// probe runs (it turns the sums on and prints them with its reports). Off, a timed part costs a
// branch.
namespace part_timer {

enum class Part {
    frame,    // a service frame read off the socket and parsed
    records,  // a reply's data read into records
    ingest,   // the records checked against and written to the device store
    store,    // a page joined to the kit's stored list (the display lists and rows it tells)
    rows,     // the history list model's rows brought up to the new list
    layout,   // the history list's layout pass
    paint,    // the history list's paint
    count
};

inline constexpr std::array<const char*, std::size_t(Part::count)> kNames{
    "frame", "records", "ingest", "store", "rows", "layout", "paint"};

struct Sums {
    bool on = false;
    std::array<qint64, std::size_t(Part::count)> ns{};
};

inline Sums& sums() {
    static Sums s;
    return s;
}

class Scope {
public:
    explicit Scope(Part part) : m_part(part) {
        if (sums().on) m_timer.start();
    }
    ~Scope() {
        if (m_timer.isValid()) sums().ns[std::size_t(m_part)] += m_timer.nsecsElapsed();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    Part m_part;
    QElapsedTimer m_timer;
};

}  // namespace part_timer
