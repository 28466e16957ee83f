/*
 * Checks the cost parameters of an Argon2id hash string before it is accepted. problem requires
 * the exact "$argon2id$v=19$" head, reads m, t and p in that order with takeParameter, and
 * compares each value with its bounds. It returns the first reason it finds, or nothing.
 */
#include "app/argon2id_cost.h"

#include <charconv>

namespace argon2id_cost {

namespace {

// "name=digits" at the start of `text`, consuming it; false when it is not.
bool takeParameter(std::string_view& text, std::string_view name, unsigned long& value)
{
    // The name must be followed directly by '=', so with name "m" the text "mem=4" and a bare "m"
    // both fail.
    if (!text.starts_with(name) || text.size() <= name.size() || text[name.size()] != '=')
        return false;
    text.remove_prefix(name.size() + 1);
    const char* end = text.data() + text.size();
    // from_chars reads only digits here, with no sign or blanks. A leading zero is refused unless
    // it is the whole number, so "m=0" is read (and later fails the bounds) but "m=065536" is
    // refused.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // No sign, no leading zero, nothing that from_chars reads leniently.
    if (error != std::errc() || stop == text.data() || (text[0] == '0' && stop - text.data() > 1))
        return false;
    text.remove_prefix(std::size_t(stop - text.data()));
    return true;
}

std::optional<std::string> outOfBounds(const char* what, unsigned long value, unsigned long low,
                                       unsigned long high)
{
    if (value >= low && value <= high)
        return std::nullopt;
    return std::string("its Argon2id ") + what + " " + std::to_string(value) + " is outside "
        + std::to_string(low) + " to " + std::to_string(high)
        + " (the console writes m=65536, t=2, p=1)";
}

} // namespace

std::optional<std::string> problem(std::string_view entry)
{
    constexpr std::string_view kHead = "$argon2id$v=19$";
    if (!entry.starts_with(kHead))
        return "its PasswordArgon2id does not start with \"$argon2id$v=19$\"";
    std::string_view rest = entry.substr(kHead.size());
    unsigned long memory = 0, iterations = 0, parallelism = 0;
    const auto separator = [&rest](char c) {
        if (!rest.starts_with(c))
            return false;
        rest.remove_prefix(1);
        return true;
    };
    // For example, "m=65536,t=2,p=1$..." gives 65536, 2 and 1; anything other than '$' after the p
    // value is refused.
    if (!takeParameter(rest, "m", memory) || !separator(',')
        || !takeParameter(rest, "t", iterations) || !separator(',')
        || !takeParameter(rest, "p", parallelism) || !rest.starts_with('$'))
        return "its PasswordArgon2id parameters are not of the form m=<KiB>,t=<n>,p=<n>";
    // Memory, then iterations, then parallelism: only the first value out of range is reported.
    if (auto why = outOfBounds("memory (m, KiB)", memory, kMinMemoryKiB, kMaxMemoryKiB))
        return why;
    if (auto why = outOfBounds("iterations (t)", iterations, kMinIterations, kMaxIterations))
        return why;
    return outOfBounds("parallelism (p)", parallelism, kMinParallelism, kMaxParallelism);
}

} // namespace argon2id_cost
