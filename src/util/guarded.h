#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace vireo {

// A value behind its own lock. A holder that leaves by an exception poisons the value: every later
// user is told so and can report the field's state error instead of using half-updated data.
template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : m_value(std::move(value)) {}

    class Access {
    public:
        explicit Access(Guarded& owner)
            : m_owner(&owner), m_lock(owner.m_mutex), m_exceptions(std::uncaught_exceptions()) {}
        Access(Access&& other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr)),
              m_lock(std::move(other.m_lock)),
              m_exceptions(other.m_exceptions) {}
        ~Access() {
            if (m_owner && std::uncaught_exceptions() > m_exceptions)
                m_owner->m_poisoned = true;
        }
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;
        Access& operator=(Access&&) = delete;
        T& operator*() { return m_owner->m_value; }
        T* operator->() { return &m_owner->m_value; }

    private:
        Guarded* m_owner;
        std::unique_lock<std::mutex> m_lock;
        int m_exceptions;
    };

    // The locked value, or nothing when an earlier holder failed while holding it.
    std::optional<Access> lock() {
        std::optional<Access> access(std::in_place, *this);
        if (m_poisoned)
            return std::nullopt;
        return access;
    }

private:
    std::mutex m_mutex;
    bool m_poisoned = false;
    T m_value{};
};

}  // namespace vireo
