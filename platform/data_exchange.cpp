/*
 * Turns an edit's text into a bounded float or unsigned integer, or into the prompt that refuses
 * it, and moves bound dialog members to and from their controls. An anchored regular expression
 * checks the syntax, readFloatEntry and readUnsignedEntry add the bounds and the prompt, and
 * DataExchange::save runs every binding through them in declaration order. save collects deferred
 * stores and applies them only after every binding has been accepted. load writes members back
 * with the same number format the prompts use.
 */
#include "platform/data_exchange.h"

#include <QRegularExpression>

#include <cstdlib>
#include <locale.h>

namespace platform {

namespace {

// The C locale's number format, whatever locale the application runs in (Qt
// sets the user's at start, which may write a decimal comma).
locale_t cNumericLocale()
{
    // Created on the first call and kept for the rest of the process, so every parse shares one C
    // locale.
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    return c;
}

QString prompt(const char* text)
{
    // The prompts are ASCII literals; %1 and %2 are filled by arg() at the call sites.
    return QString::fromLatin1(text);
}

} // namespace

std::optional<double> parseDecimal(const QString& text)
{
    static const QRegularExpression decimal(QStringLiteral(
        "^[ \\t]*([+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?)[ \\t]*$"));
    const QRegularExpressionMatch match = decimal.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern admits only ASCII characters, so the Latin-1 conversion loses nothing.
    const QByteArray number = match.captured(1).toLatin1();
    // Out of the double range gives an infinity or zero, which the range
    // check then judges like any other value.
    return strtod_l(number.constData(), nullptr, cNumericLocale());
}

std::optional<uint32_t> parseUnsigned(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("^[ \\t]*([0-9]+)[ \\t]*$"));
    const QRegularExpressionMatch match = digits.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    // The digit run may be of any length. "4294967296" converts but fails the UINT32_MAX check,
    // and a run too long for 64 bits fails with ok false, so no value wraps.
    const qulonglong value = match.captured(1).toULongLong(&ok);
    if (!ok || value > UINT32_MAX)
        return std::nullopt;
    return uint32_t(value);
}

QString floatText(float value)
{
    // Six significant digits round away float noise, e.g. 0.1f gives "0.1", not "0.100000001".
    return QString::number(double(value), 'g', 6);
}

Entry<float> readFloatEntry(const QString& text, float min, float max)
{
    const std::optional<double> number = parseDecimal(text);
    if (!number)
        return {std::nullopt, prompt("Enter a number.")};
    // The member is a float: the bounds apply to what it will hold.
    const float value = float(*number);
    // The negated test refuses any value that does not lie inside both bounds.
    if (!(value >= min && value <= max))
        return {std::nullopt,
                prompt("Enter a number between %1 and %2.").arg(floatText(min), floatText(max))};
    return {value, {}};
}

Entry<uint32_t> readUnsignedEntry(const QString& text, uint32_t min, uint32_t max)
{
    const std::optional<uint32_t> value = parseUnsigned(text);
    if (!value)
        return {std::nullopt, prompt("Enter a positive integer.")};
    if (*value < min || *value > max)
        return {std::nullopt, prompt("Enter an integer between %1 and %2.").arg(min).arg(max)};
    return {value, {}};
}

void DataExchange::bindFloat(int id, float& member, float min, float max)
{
    m_bindings.push_back({id, FloatBinding{&member, min, max}});
}

void DataExchange::bindUnsigned(int id, uint32_t& member, uint32_t min, uint32_t max)
{
    m_bindings.push_back({id, UnsignedBinding{&member, min, max}});
}

std::optional<DataExchange::Refusal> DataExchange::save(const ReadText& read) const
{
    // Every entry is checked before any member changes.
    std::vector<std::function<void()>> stores;
    for (const Binding& binding : m_bindings) {
        const QString text = read(binding.id);
        QString refused;
        if (const auto* f = std::get_if<FloatBinding>(&binding.kind)) {
            const Entry<float> entry = readFloatEntry(text, f->min, f->max);
            if (entry.value)
                stores.push_back([member = f->member, value = *entry.value] { *member = value; });
            refused = entry.prompt;
        } else if (const auto* u = std::get_if<UnsignedBinding>(&binding.kind)) {
            const Entry<uint32_t> entry = readUnsignedEntry(text, u->min, u->max);
            if (entry.value)
                stores.push_back([member = u->member, value = *entry.value] { *member = value; });
            refused = entry.prompt;
        }
        // An empty prompt means the entry was accepted. The first refusal returns before any store
        // runs.
        if (!refused.isEmpty())
            return Refusal{binding.id, refused};
    }
    // Reached only when every binding was accepted.
    for (const auto& store : stores)
        store();
    return std::nullopt;
}

void DataExchange::load(const WriteText& write) const
{
    for (const Binding& binding : m_bindings) {
        if (const auto* f = std::get_if<FloatBinding>(&binding.kind))
            write(binding.id, floatText(*f->member));
        else if (const auto* u = std::get_if<UnsignedBinding>(&binding.kind))
            write(binding.id, QString::number(*u->member));
    }
}

} // namespace platform
