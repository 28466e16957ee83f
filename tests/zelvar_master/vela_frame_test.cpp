// vela-frame on the command line.
#include <gtest/gtest.h>
