#include "sim/VirtualSettings.h"

#include <charconv>

namespace lumo::sim {

namespace {

template <typename Number>
bool parseNumber(std::string_view text, Number& value, long minimum, long maximum)
{
    long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < minimum || number > maximum)
        return false;
    value = static_cast<Number>(number);
    return true;
}

std::optional<Fault> faultNamed(std::string_view name)
{
    static constexpr std::pair<std::string_view, Fault> names[] = {
        {"drop", Fault::drop}, {"delay", Fault::delay}, {"shift", Fault::shift},
        {"crc", Fault::crc},   {"nak", Fault::nak},     {"unplug", Fault::unplug},
        {"stuck", Fault::stuck},
    };
    for (const auto& [text, fault] : names) {
        if (text == name)
            return fault;
    }
    return std::nullopt;
}

bool parseRate(std::string_view text, double& rate)
{
    // A decimal fraction 0 to 1 ("0.25", "1").
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
    return error == std::errc() && end == text.data() + text.size() && rate >= 0.0 && rate <= 1.0;
}

} // namespace

std::optional<VirtualSettings> parseVirtualSettings(std::string_view text, std::string& error)
{
    VirtualSettings settings;
    std::size_t start = 0;
    bool first = true;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string_view item = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        if (first && (item == "virtual" || item == "1" || item.empty())) {
            first = false;
            continue;
        }
        first = false;
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            error = "setting '" + std::string(item) + "' has no value (KEY=VALUE)";
            return std::nullopt;
        }
        const std::string_view key = item.substr(0, equals);
        const std::string_view value = item.substr(equals + 1);
        bool valid = true;
        // What a good value looks like, for the complaint about a bad one.
        std::string expected;
        if (key == "kind") {
            expected = "otp or mtp";
            if (value == "otp")
                settings.kind = DeviceKind::otp;
            else if (value == "mtp")
                settings.kind = DeviceKind::mtp;
            else
                valid = false;
        } else if (key == "version") {
            // The firmware's version text: four numbers and the build date.
            expected = "14 characters such as 0.1.5.0-230315";
            valid = value.size() == 14;
            if (valid)
                settings.version = std::string(value);
        } else if (key == "board") {
            expected = "a number from 0 to 255";
            std::uint8_t board = 0;
            valid = parseNumber(value, board, 0, 255);
            settings.board = board;
        } else if (key == "supply") {
            expected = "a number from -128 to 127";
            std::int8_t supply = 0;
            valid = parseNumber(value, supply, -128, 127);
            settings.supply = supply;
        } else if (key == "mode") {
            expected = "a number from 0 to 255";
            std::uint8_t mode = 0;
            valid = parseNumber(value, mode, 0, 255);
            settings.mode = mode;
        } else if (key == "after") {
            expected = "a number of answers";
            valid = parseNumber(value, settings.faultsAfter, 0, 0x7FFFFFFF);
        } else if (key == "seed") {
            expected = "a number";
            valid = parseNumber(value, settings.seed, 0, 0x7FFFFFFF);
        } else if (key == "stimulus") {
            expected = "a file name";
            valid = !value.empty();
            if (valid)
                settings.stimulus = std::string(value);
        } else if (key == "fault") {
            expected = "drop, delay, shift, crc, nak, unplug or stuck, with :RATE from 0 to 1 if wanted";
            const std::size_t colon = value.find(':');
            const auto fault = faultNamed(value.substr(0, colon));
            FaultSetting setting;
            valid = fault.has_value() && (colon == std::string_view::npos || parseRate(value.substr(colon + 1), setting.rate));
            if (valid) {
                setting.fault = *fault;
                settings.faults.push_back(setting);
            }
        } else {
            error = "unknown setting '" + std::string(key) + "'";
            return std::nullopt;
        }
        if (!valid) {
            error = "bad value '" + std::string(value) + "' for " + std::string(key) + ": expected " + expected;
            return std::nullopt;
        }
    }
    return settings;
}

} // namespace lumo::sim
