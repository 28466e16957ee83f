// outcome.h - a measured value, or the reason it could not be measured.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace image_quality {

template <typename T>
class [[nodiscard]] Outcome {
public:
    Outcome(T value) : m_value(std::move(value)) { }
    static Outcome failure(std::string reason)
    {
        Outcome outcome;
        outcome.m_error = std::move(reason);
        return outcome;
    }

    bool ok() const { return m_value.has_value(); }
    // Only when ok().
    const T& value() const
    {
        assert(ok());
        return *m_value;
    }
    T& value()
    {
        assert(ok());
        return *m_value;
    }
    // Empty when ok().
    const std::string& error() const { return m_error; }

private:
    Outcome() = default;
    std::optional<T> m_value;
    std::string m_error;
};

} // namespace image_quality
