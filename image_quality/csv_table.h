// csv_table.h - the small numeric CSV files of the image-quality figures: one
// header line of column names, then rows of decimal numbers.
#pragma once

#include "outcome.h"

#include <string>
#include <string_view>
#include <vector>

namespace image_quality {

struct CsvTable {
    std::vector<std::string> columns;
    std::vector<std::vector<double>> rows; // each as long as columns
};

// Fails with a reason naming the line when a row has the wrong number of
// fields or a field is not a finite number, or when there are no rows.
Outcome<CsvTable> parseCsvTable(std::string_view text);
// The column of that name, or -1.
int columnIndex(const CsvTable& table, std::string_view name);
// Numbers with up to 9 significant digits, so they read back as written.
std::string formatCsvTable(const CsvTable& table);

} // namespace image_quality
