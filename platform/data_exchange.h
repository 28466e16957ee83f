// Data exchange between a dialog's controls and the members of its class, with
// the platform's range checks. A dialog declares once what it binds (control
// id, member, kind, bounds); Dialog::UpdateData then moves the values:
//
//   members to controls: each member is written into its control as text;
//   controls to members: each entry is read and checked in declaration order.
//   The first entry that is refused stops the exchange: the platform's prompt
//   for it is returned and no member changes, so every member keeps the value
//   of its last accepted entry.
//
// The prompts are the platform's own texts. GUI thread only, like the dialogs.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace platform {

// A decimal number as the platform reads it from an edit: blanks or tabs
// around it, an optional sign, digits with an optional decimal point (at least
// one digit), an optional exponent. Nothing else: no "inf", "nan", hex or
// thousands separators.
std::optional<double> parseDecimal(const QString& text);
// An unsigned integer: blanks or tabs around decimal digits, nothing else (no
// sign, so "-1" is refused), at most 4294967295.
std::optional<uint32_t> parseUnsigned(const QString& text);

// How a float goes into its edit and into a prompt: "%g" with the six
// significant digits a float holds (25 -> "25", 0.5 -> "0.5", 100 -> "100").
QString floatText(float value);

// The value an entry gives, or the prompt that refuses it.
template <class T>
struct Entry {
    std::optional<T> value;
    QString prompt; // empty when accepted
};

// "Enter a number." when the text is no decimal number, "Enter a number
// between MIN and MAX." when its value (as a float) lies outside the bounds.
Entry<float> readFloatEntry(const QString& text, float min, float max);
// "Enter a positive integer." when the text is no unsigned integer, "Enter an
// integer between MIN and MAX." when it lies outside the bounds.
Entry<uint32_t> readUnsignedEntry(const QString& text, uint32_t min, uint32_t max);

class DataExchange {
public:
    // The member must live as long as the exchange (a member of the same
    // dialog). Bindings are exchanged in the order they are declared.
    void bindFloat(int id, float& member, float min, float max);
    void bindUnsigned(int id, uint32_t& member, uint32_t min, uint32_t max);

    struct Refusal {
        int id = 0;
        QString prompt;
    };
    using ReadText = std::function<QString(int id)>;
    using WriteText = std::function<void(int id, const QString& text)>;

    // Controls to members: all of them, or none and the first refusal.
    std::optional<Refusal> save(const ReadText& read) const;
    // Members to controls.
    void load(const WriteText& write) const;

private:
    struct FloatBinding {
        float* member;
        float min, max;
    };
    struct UnsignedBinding {
        uint32_t* member;
        uint32_t min, max;
    };
    struct Binding {
        int id;
        std::variant<FloatBinding, UnsignedBinding> kind;
    };
    std::vector<Binding> m_bindings;
};

} // namespace platform
