// The value of interest of a frame and the deviation index's bands, on small
// frames whose areas are known: the collimator's shadow and the direct beam
// are left out, an empty beam gives its median.
#include <gtest/gtest.h>

#include "image_quality/deviation_index.h"
#include "image_quality/value_of_interest.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

namespace iq = image_quality;

constexpr int kSide = 90; // exposure region: the central 30 x 30

struct Areas {
    int shadowRows;        // of the region's 30, from its top: the collimator's shadow
    int directRows;        // of the region's 30, from its bottom: the direct beam
    std::uint16_t anatomy; // the rest
};

std::vector<std::uint16_t> frameOf(const Areas& a)
{
    std::vector<std::uint16_t> pixels(kSide * kSide, 9999); // outside the region: never read
    for (int y = 30; y < 60; ++y)
        for (int x = 30; x < 60; ++x) {
            const int row = y - 30;
            pixels[std::size_t(y * kSide + x)] = row < a.shadowRows ? std::uint16_t(50)
                : row >= 30 - a.directRows                          ? std::uint16_t(4000)
                                                                    : a.anatomy;
        }
    return pixels;
}

TEST(ValueOfInterest, LeavesOutTheShadowAndTheDirectBeam)
{
    struct Case {
        Areas areas;
        std::uint16_t expected;
    };
    for (const Case& c : {
             Case{{0, 30, 0}, 4000},     // an empty beam: its median
             Case{{0, 0, 1500}, 1500},   // anatomy all over
             Case{{8, 6, 1500}, 1500},   // shadow above, direct beam below
             Case{{10, 17, 1500}, 1500}, // anatomy of 3 rows in 30 still counts
             Case{{10, 18, 1500}, 4000}, // 2 rows are none: the beam's median
             Case{{30, 0, 0}, 50},       // all shadow: what there is
         }) {
        const std::vector<std::uint16_t> pixels = frameOf(c.areas);
        EXPECT_EQ(iq::valueOfInterest({pixels.data(), kSide, kSide}), c.expected)
            << c.areas.shadowRows << " shadow rows, " << c.areas.directRows << " direct rows";
    }
}

TEST(DeviationIndex, IsTenLogOfTheRatioBandedAtOneAndThree)
{
    EXPECT_NEAR(*iq::deviationIndex(500, 250), 3.0103, 1e-4);
    EXPECT_NEAR(*iq::deviationIndex(250, 250), 0, 1e-12);
    EXPECT_FALSE(iq::deviationIndex(0, 250));
    EXPECT_FALSE(iq::deviationIndex(250, 0));
    EXPECT_FALSE(iq::deviationIndex(250, std::nan("")));
    struct Case {
        double di;
        iq::DeviationBand band;
    };
    for (const Case& c :
         {Case{0, iq::DeviationBand::Within}, Case{-1, iq::DeviationBand::Within},
          Case{1.05, iq::DeviationBand::Check}, Case{-3, iq::DeviationBand::Check},
          Case{3.01, iq::DeviationBand::Outside}, Case{-7, iq::DeviationBand::Outside}})
        EXPECT_EQ(iq::deviationBand(c.di), c.band) << c.di;
}

} // namespace
