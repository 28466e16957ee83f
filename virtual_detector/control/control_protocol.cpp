// control_protocol.cpp - names, number formats and the state line of the control channel.
#include "control_protocol.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

namespace vd {
namespace {

// Each table pairs an enumerator with its word on the channel. Its first entry is also what nameOf
// gives for a value not listed.
constexpr std::array<std::pair<Scene, const char*>, 4> kScenes{{
    {Scene::Phantom, "phantom"},
    {Scene::EmptyBeam, "empty"},
    {Scene::Edge, "edge"},
    {Scene::EdgeVertical, "edge-vertical"},
}};

constexpr std::array<std::pair<PanelModel, const char*>, 2> kModels{{
    {PanelModel::Panel, "panel"},
    {PanelModel::Physical, "physical"},
}};

constexpr std::array<std::pair<Fault, const char*>, 6> kFaults{{
    {Fault::None, "none"},
    {Fault::DropMidFrame, "drop-mid-frame"},
    {Fault::FailTransfer, "fail-transfer"},
    {Fault::Malformed, "malformed"},
    {Fault::Stall, "stall"},
    {Fault::StallBeforeFrame, "stall-before-frame"},
}};

// The search is linear. A value not in the table yields the first entry's name ("phantom",
// "panel", "none") rather than a null pointer.
template <typename Enum, std::size_t N>
const char* nameOf(const std::array<std::pair<Enum, const char*>, N>& table, Enum value)
{
    for (const auto& [item, name] : table)
        if (item == value)
            return name;
    return table[0].second;
}

// The whole word must match exactly and with case, so "Phantom" or "edge " gives nothing.
template <typename Enum, std::size_t N>
std::optional<Enum> valueOf(const std::array<std::pair<Enum, const char*>, N>& table,
                            std::string_view word)
{
    for (const auto& [item, name] : table)
        if (word == name)
            return item;
    return std::nullopt;
}

bool allDigits(std::string_view text)
{
    // An empty text counts as not all digits. This is what makes parseDecimal refuse both "5."
    // (empty fraction) and ".5" (empty whole part).
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Up to four digits with an optional fraction of up to kDoseRatePlaces
// digits, 0 to maximum.
std::optional<double> parseDecimal(std::string_view text, double maximum)
{
    // Without a point the fraction stands in as "0", so the shape checks pass. "1000" splits into
    // "1000" and "0", and "3.2" into "3" and "2".
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view("0") : text.substr(point + 1);
    // The shape is checked first because from_chars alone would also take a minus sign, "inf" or
    // "nan". With six places, "0.1234567" is refused for its length.
    if (!allDigits(whole) || whole.size() > 4 || !allDigits(fraction)
        || fraction.size() > std::size_t(kDoseRatePlaces))
        return std::nullopt;
    double value = 0;
    auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // All of the text must be consumed and the value must not exceed maximum. For the lag (maximum
    // 0.2), "0.25" has a valid shape but is refused here.
    if (error != std::errc() || end != text.data() + text.size() || value > maximum)
        return std::nullopt;
    return value;
}

// Whole text, decimal digits only, no overflow.
template <typename Unsigned>
std::optional<Unsigned> parseUnsigned(std::string_view text, int base = 10)
{
    // For an unsigned type, from_chars takes no sign, leading space or "0x" prefix. It reports a
    // value too large for the type as out of range, for example "65536" for uint16_t. With base
    // 16, the digits a-f and A-F are accepted.
    Unsigned value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

const char* sceneName(Scene scene)
{
    return nameOf(kScenes, scene);
}

std::optional<Scene> parseScene(std::string_view word)
{
    return valueOf(kScenes, word);
}

const char* panelModelName(PanelModel model)
{
    return nameOf(kModels, model);
}

std::optional<PanelModel> parsePanelModel(std::string_view word)
{
    return valueOf(kModels, word);
}

const char* faultName(Fault fault)
{
    return nameOf(kFaults, fault);
}

std::optional<Fault> parseFault(std::string_view word)
{
    return valueOf(kFaults, word);
}

std::optional<double> parseDoseRate(std::string_view text)
{
    return parseDecimal(text, kMaxDoseRate);
}

std::optional<double> parseKerma(std::string_view text)
{
    return parseDecimal(text, kMaxKermaUGy);
}

std::optional<double> parseLagFraction(std::string_view text)
{
    return parseDecimal(text, kMaxLagFraction);
}

double roundDoseRate(double aduPerMs)
{
    // The negated test sends NaN and negatives to 0, where a plain "<= 0" test would let NaN
    // through to the rounding.
    if (!(aduPerMs > 0)) // also NaN
        return 0;
    if (aduPerMs >= kMaxDoseRate)
        return kMaxDoseRate;
    // With six places the scale is 10^6. For example, 3.2000004 × 10^6 = 3200000.4, which rounds
    // to 3200000 and divides back to 3.2.
    const double scale = std::pow(10.0, kDoseRatePlaces);
    return std::round(aduPerMs * scale) / scale;
}

std::optional<int> parseStallMs(std::string_view text)
{
    if (!allDigits(text))
        return std::nullopt;
    // A digit string too long for unsigned fails in the parse. One that fits but exceeds
    // kMaxStallMs, such as 3600001, fails the range check.
    auto value = parseUnsigned<unsigned>(text);
    if (!value || *value > unsigned(kMaxStallMs))
        return std::nullopt;
    return int(*value);
}

std::string formatDoseRate(double aduPerMs)
{
    char text[64];
    // Fixed notation without a precision writes the shortest digits that read back as the same
    // double, with no exponent: 3.2 becomes "3.2" and 1000 becomes "1000". Only a value too long
    // for the 64-byte buffer fails, and then "0" is returned.
    auto [end, error] = std::to_chars(text, text + sizeof text, aduPerMs, std::chars_format::fixed);
    if (error != std::errc())
        return "0";
    return std::string(text, end);
}

std::string formatState(const DetectorState& s)
{
    char option[8];
    // Only the low eight bits are written, as two upper-case hex digits after "0x", so 0x140
    // becomes "0x40". This keeps the value within parseState's limit of 0xFF.
    std::snprintf(option, sizeof option, "0x%02X", unsigned(s.option & 0xFF));
    std::string line;
    // Pairs are joined by single spaces with none before the first, which is the form parseState
    // splits on.
    auto add = [&line](const char* key, const std::string& value) {
        if (!line.empty())
            line += ' ';
        line += key;
        line += '=';
        line += value;
    };
    add("port", std::to_string(s.port));
    add("seed", std::to_string(s.seed));
    add("console", s.consoleConnected ? "1" : "0");
    add("frames", std::to_string(s.framesSent));
    add("scene", sceneName(s.scene));
    add("dose-rate", formatDoseRate(s.doseRate));
    add("fault", faultName(s.fault));
    add("stall-ms", std::to_string(s.stallMs));
    add("expper", std::to_string(s.exposePeriodMs));
    add("option", option);
    add("image-mode", s.patternMode ? "pattern" : "normal");
    add("pace-gbit", s.paceGbit ? "1" : "0");
    add("model", panelModelName(s.model));
    // Kerma and lag are rounded first, so their text has at most the kDoseRatePlaces decimals that
    // parseDecimal accepts.
    add("kerma", formatDoseRate(roundDoseRate(s.kermaUGy)));
    add("lag", formatDoseRate(roundDoseRate(s.lagFraction)));
    return line;
}

std::optional<DetectorState> parseState(std::string_view text)
{
    std::map<std::string_view, std::string_view> values;
    // The text is split at each single space, and empty pieces from doubled spaces are skipped. A
    // piece without '=' fails the whole line. A key given twice keeps its last value.
    while (!text.empty()) {
        const auto space = text.find(' ');
        const std::string_view pair = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        if (pair.empty())
            continue;
        const auto equals = pair.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        // The split is at the first '=', so a value may itself contain '=' and may be empty.
        values[pair.substr(0, equals)] = pair.substr(equals + 1);
    }
    // A missing key reads as an empty value, which every parser below refuses. So a missing
    // required key leaves the result empty.
    auto value = [&values](const char* key) -> std::string_view {
        auto it = values.find(key);
        return it == values.end() ? std::string_view() : it->second;
    };
    auto flag = [&value](const char* key) -> std::optional<bool> {
        if (value(key) == "0" || value(key) == "1")
            return value(key) == "1";
        return std::nullopt;
    };
    // The number is parsed as a magnitude with the sign removed, so -2147483648 (magnitude
    // 0x80000000) still fits. Negating in int64 keeps that case from overflowing. A lone "-"
    // leaves an empty magnitude and fails.
    auto signedNumber = [&value](const char* key) -> std::optional<std::int32_t> {
        std::string_view text = value(key);
        const bool negative = !text.empty() && text[0] == '-';
        auto magnitude = parseUnsigned<std::uint32_t>(negative ? text.substr(1) : text);
        if (!magnitude || *magnitude > (negative ? 0x80000000u : 0x7FFFFFFFu))
            return std::nullopt;
        return negative ? std::int32_t(-std::int64_t(*magnitude)) : std::int32_t(*magnitude);
    };
    // The option mask is written "0x" and two hexadecimal digits.
    std::string_view optionText = value("option");
    // An upper-case "0X" or a bare number is refused. A "0x" with nothing after it leaves empty
    // text, which the hex parse refuses.
    if (optionText.substr(0, 2) != "0x")
        return std::nullopt;

    auto port = parseUnsigned<std::uint16_t>(value("port"));
    auto seed = parseUnsigned<std::uint64_t>(value("seed"));
    auto console = flag("console");
    auto frames = parseUnsigned<std::uint32_t>(value("frames"));
    auto scene = parseScene(value("scene"));
    auto doseRate = parseDoseRate(value("dose-rate"));
    auto fault = parseFault(value("fault"));
    auto stallMs = parseStallMs(value("stall-ms"));
    auto expper = signedNumber("expper");
    // Any count of hex digits is taken, so "0x0040" reads as 0x40. The check below refuses masks
    // above 0xFF.
    auto option = parseUnsigned<std::uint32_t>(optionText.substr(2), 16);
    auto imageMode = value("image-mode");
    auto pace = flag("pace-gbit");
    if (!port || !seed || !console || !frames || !scene || !doseRate || !fault || !stallMs
        || !expper || !option || *option > 0xFF || (imageMode != "normal" && imageMode != "pattern")
        || !pace)
        return std::nullopt;
    // Written since the physical model came; missing from earlier servers.
    const auto model = values.count("model") ? parsePanelModel(value("model")) : PanelModel::Panel;
    // Both branches yield optional<double>, so a missing key gives 0.0 and only a present but bad
    // value is empty.
    const auto kerma = values.count("kerma") ? parseKerma(value("kerma")) : 0.0;
    const auto lag = values.count("lag") ? parseLagFraction(value("lag")) : 0.0;
    // A present but unreadable model, kerma or lag fails the line just as a required key would.
    if (!model || !kerma || !lag)
        return std::nullopt;
    DetectorState s;
    s.model = *model;
    s.kermaUGy = *kerma;
    s.lagFraction = *lag;
    s.port = *port;
    s.seed = *seed;
    s.consoleConnected = *console;
    s.framesSent = *frames;
    s.scene = *scene;
    s.doseRate = *doseRate;
    s.fault = *fault;
    s.stallMs = *stallMs;
    s.exposePeriodMs = *expper;
    s.option = *option;
    // The check above has already limited the text to "normal" or "pattern", so this only tells
    // the two apart.
    s.patternMode = imageMode == "pattern";
    s.paceGbit = *pace;
    return s;
}

} // namespace vd
