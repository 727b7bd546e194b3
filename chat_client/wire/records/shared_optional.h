#pragma once

#include <QExplicitlySharedDataPointer>
#include <QSharedData>

#include <optional>
#include <utility>

// An optional value kept out of line and shared by every copy until one of them is written (copy
// on write, like Qt's own containers). A record with many optional parts of which it carries one
// pays a pointer for each part it lacks instead of the part's full size, and copies of the record
// share the part. It reads and writes like std::optional: const access reads the shared value,
// non-const access makes the value this copy's own first.
template <class T>
class SharedOptional {
public:
    using value_type = T;

    SharedOptional() noexcept = default;
    SharedOptional(std::nullopt_t) noexcept {}
    SharedOptional(const T& value) : m_d(new Box(value)) {}
    SharedOptional(T&& value) : m_d(new Box(std::move(value))) {}
    SharedOptional(const std::optional<T>& value) {
        if (value) m_d.reset(new Box(*value));
    }
    SharedOptional(std::optional<T>&& value) {
        if (value) m_d.reset(new Box(std::move(*value)));
    }

    SharedOptional& operator=(std::nullopt_t) noexcept {
        m_d.reset();
        return *this;
    }
    SharedOptional& operator=(const T& value) {
        if (isOwn()) {
            m_d->value = value;
        } else {
            m_d.reset(new Box(value));
        }
        return *this;
    }
    SharedOptional& operator=(T&& value) {
        if (isOwn()) {
            m_d->value = std::move(value);
        } else {
            m_d.reset(new Box(std::move(value)));
        }
        return *this;
    }
    SharedOptional& operator=(const std::optional<T>& value) {
        if (value) return *this = *value;
        m_d.reset();
        return *this;
    }
    SharedOptional& operator=(std::optional<T>&& value) {
        if (value) return *this = std::move(*value);
        m_d.reset();
        return *this;
    }

    template <class... Args>
    T& emplace(Args&&... args) {
        m_d.reset(new Box(T(std::forward<Args>(args)...)));
        return m_d->value;
    }
    void reset() noexcept { m_d.reset(); }

    bool has_value() const noexcept { return bool(m_d); }
    explicit operator bool() const noexcept { return bool(m_d); }

    const T* operator->() const { return &m_d->value; }
    T* operator->() { return &own(); }
    const T& operator*() const& { return m_d->value; }
    T& operator*() & { return own(); }
    T&& operator*() && { return std::move(own()); }

    const T& value() const& {
        if (!m_d) throw std::bad_optional_access();
        return m_d->value;
    }
    T& value() & {
        if (!m_d) throw std::bad_optional_access();
        return own();
    }
    T&& value() && {
        if (!m_d) throw std::bad_optional_access();
        return std::move(own());
    }
    template <class U>
    T value_or(U&& fallback) const& {
        return m_d ? m_d->value : static_cast<T>(std::forward<U>(fallback));
    }

    // A plain optional holding a copy, for code that takes one.
    std::optional<T> toOptional() const {
        return m_d ? std::optional<T>(m_d->value) : std::optional<T>();
    }
    operator std::optional<T>() const { return toOptional(); }

    // Both hold the same stored value (not a copy of it); two empty ones do too.
    bool isSharedWith(const SharedOptional& other) const noexcept { return m_d == other.m_d; }

    friend bool operator==(const SharedOptional& a, const SharedOptional& b) {
        if (a.m_d == b.m_d) return true;
        return a.m_d && b.m_d && a.m_d->value == b.m_d->value;
    }
    friend bool operator==(const SharedOptional& a, std::nullopt_t) noexcept { return !a.m_d; }
    friend bool operator==(const SharedOptional& a, const T& b) {
        return a.m_d && a.m_d->value == b;
    }

private:
    struct Box : QSharedData {
        explicit Box(const T& v) : value(v) {}
        explicit Box(T&& v) : value(std::move(v)) {}
        T value;
    };
    bool isOwn() const { return m_d && m_d->ref.loadRelaxed() == 1; }
    T& own() {
        m_d.detach();
        return m_d->value;
    }

    QExplicitlySharedDataPointer<Box> m_d;
};
