// PLACEHOLDER: removed once real tests exist.
#include <gtest/gtest.h>
TEST(Placeholder, Builds) { SUCCEED(); }
