// csv_table.cpp - reading and writing the figures' CSV files.
#include "csv_table.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace image_quality {
namespace {

// Splits at every comma, with no quoting, and trims spaces and tabs from each field; the views
// point into the caller's text. For example, "a, b,," gives the four fields "a", "b", "" and "".
std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    for (;;) {
        const auto comma = line.find(',');
        std::string_view field = line.substr(0, comma);
        while (!field.empty() && (field.front() == ' ' || field.front() == '\t'))
            field.remove_prefix(1);
        while (!field.empty() && (field.back() == ' ' || field.back() == '\t'))
            field.remove_suffix(1);
        fields.push_back(field);
        if (comma == std::string_view::npos)
            return fields;
        line.remove_prefix(comma + 1);
    }
}

} // namespace

Outcome<CsvTable> parseCsvTable(std::string_view text)
{
    CsvTable table;
    // Blank lines are counted too, so a reported line number matches the line in an editor.
    int lineNumber = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        // Dropping a trailing carriage return lets files with CRLF line endings parse like LF
        // ones.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        const auto fields = splitFields(line);
        // The first non-blank line becomes the header, whatever it holds; names are not checked
        // for duplicates or emptiness.
        if (table.columns.empty()) {
            for (auto field : fields)
                table.columns.emplace_back(field);
            continue;
        }
        if (fields.size() != table.columns.size())
            return Outcome<CsvTable>::failure("line " + std::to_string(lineNumber) + " has "
                                              + std::to_string(fields.size()) + " fields, not "
                                              + std::to_string(table.columns.size()));
        std::vector<double> row;
        for (auto field : fields) {
            double value = 0;
            // from_chars takes no leading '+' and follows no locale. It does read "inf" and "nan",
            // which the isfinite test then refuses.
            const auto [stop, error] =
                std::from_chars(field.data(), field.data() + field.size(), value);
            if (field.empty() || error != std::errc() || stop != field.data() + field.size()
                || !std::isfinite(value))
                return Outcome<CsvTable>::failure("line " + std::to_string(lineNumber) + ": '"
                                                  + std::string(field) + "' is not a number");
            row.push_back(value);
        }
        table.rows.push_back(std::move(row));
    }
    // A file with only a header fails here.
    if (table.rows.empty())
        return Outcome<CsvTable>::failure("no rows of numbers");
    return table;
}

// An exact, case-sensitive match; with duplicate names the first column wins.
int columnIndex(const CsvTable& table, std::string_view name)
{
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        if (table.columns[i] == name)
            return int(i);
    return -1;
}

std::string formatCsvTable(const CsvTable& table)
{
    std::string text;
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        text += (i ? "," : "") + table.columns[i];
    text += '\n';
    for (const auto& row : table.rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            char number[32];
            // %.9g keeps nine significant digits: 1.0/3 is written 0.333333333 and 12345678901 as
            // 1.23456789e+10, which parseCsvTable reads back.
            std::snprintf(number, sizeof number, "%.9g", row[i]);
            text += (i ? "," : "");
            text += number;
        }
        text += '\n';
    }
    return text;
}

} // namespace image_quality
