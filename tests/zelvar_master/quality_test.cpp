// Correction quality against the virtual detector's ground truth.
#include <gtest/gtest.h>
