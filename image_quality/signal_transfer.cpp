// signal_transfer.cpp - the STP: region means, the straight-line fit and its file.
#include "signal_transfer.h"

#include "csv_table.h"

#include <cmath>

namespace image_quality {

double exposureRegionMean(const FrameView& frame)
{
    const Region r = exposureRegion(frame);
    double sum = 0;
    for (int y = r.y; y < r.y + r.height; ++y) {
        // Each row is summed in an integer and only then added to the double, so the row totals
        // carry no rounding.
        std::uint64_t row = 0; // exact: a row of 16-bit values fits many times over
        for (int x = r.x; x < r.x + r.width; ++x)
            row += frame.at(x, y);
        sum += double(row);
    }
    return sum / (double(r.width) * double(r.height));
}

Outcome<SignalTransfer> fitSignalTransfer(std::vector<StpPoint> points)
{
    using Result = Outcome<SignalTransfer>;
    // A straight line needs at least two points.
    if (points.size() < 2)
        return Result::failure("the STP needs flat exposures at two kerma values or more");
    double sk = 0, sv = 0;
    for (const auto& p : points) {
        // Every point is checked before anything is summed, so a NaN or infinity cannot reach the
        // fit.
        if (!std::isfinite(p.kermaUGy) || !std::isfinite(p.meanAdu) || p.kermaUGy < 0)
            return Result::failure("an STP kerma is a finite number of µGy, 0 or more");
        sk += p.kermaUGy;
        sv += p.meanAdu;
    }
    const double n = double(points.size());
    // The fit works on deviations from these means, so gain and offset come from centred sums.
    const double mk = sk / n, mv = sv / n;
    double skk = 0, skv = 0, svv = 0;
    for (const auto& p : points) {
        skk += (p.kermaUGy - mk) * (p.kermaUGy - mk);
        skv += (p.kermaUGy - mk) * (p.meanAdu - mv);
        svv += (p.meanAdu - mv) * (p.meanAdu - mv);
    }
    // All points at one kerma leave skk at zero and the slope undefined.
    if (!(skk > 0))
        return Result::failure("the STP needs flat exposures at two different kerma values");
    SignalTransfer stp;
    // Least-squares slope: covariance over kerma variance; points (0 µGy, 100) and (10 µGy, 300)
    // give mk 5, mv 200, skk 50, skv 1000, so gain 20, offset 100 and r² 1.
    stp.gainAduPerUGy = skv / skk;
    if (!(stp.gainAduPerUGy > 0))
        return Result::failure("the panel's value does not rise with the kerma");
    stp.offsetAdu = mv - stp.gainAduPerUGy * mk;
    stp.rSquared = svv > 0 ? skv * skv / (skk * svv) : 1.0;
    // The points are kept with the fit so that signalTransferCsv can write them out again.
    stp.points = std::move(points);
    return stp;
}

std::string signalTransferCsv(const SignalTransfer& stp)
{
    // The file stores the measured points, not the fitted line; parseSignalTransferCsv fits them
    // again, so gain, offset and r² are recomputed on reading.
    CsvTable table{{"kerma_ugy", "mean_adu"}, {}};
    for (const auto& p : stp.points)
        table.rows.push_back({p.kermaUGy, p.meanAdu});
    return formatCsvTable(table);
}

Outcome<SignalTransfer> parseSignalTransferCsv(std::string_view text)
{
    auto table = parseCsvTable(text);
    if (!table.ok())
        return Outcome<SignalTransfer>::failure(table.error());
    const int kerma = columnIndex(table.value(), "kerma_ugy");
    const int mean = columnIndex(table.value(), "mean_adu");
    if (kerma < 0 || mean < 0)
        return Outcome<SignalTransfer>::failure(
            "the STP file has no kerma_ugy and mean_adu columns");
    std::vector<StpPoint> points;
    // Values are taken by column position, so other columns in the file are skipped.
    for (const auto& row : table.value().rows)
        points.push_back({row[std::size_t(kerma)], row[std::size_t(mean)]});
    return fitSignalTransfer(std::move(points));
}

} // namespace image_quality
