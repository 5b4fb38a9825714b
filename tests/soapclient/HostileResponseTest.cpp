#include <gtest/gtest.h>
TEST(HostileResponse, Placeholder) {}
