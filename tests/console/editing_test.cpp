#include <gtest/gtest.h>

#include <bit>
#include <cstdio>

#include "console/console.hpp"
#include "fortran_edits.inc"

namespace {

TEST(Editing, MatchesFortranRunTimeForEveryReferenceValue) {
  for (const auto& row : kFortranEdits) {
    const double value = std::bit_cast<double>(row.bits);
    EXPECT_EQ(console::edit_e(value, row.w, row.d, row.letter), row.expected)
        << "value " << std::hexfloat << value << " (%.17g " << std::defaultfloat;
  }
}

TEST(Editing, ResultFilesAndTickLabelForms) {
  // Forms quoted for the result files and the plot labels.
  EXPECT_EQ(console::edit_e(12.5, 17, 9), "  1.250000000E+01");
  EXPECT_EQ(console::edit_e(1.5, 15, 7), "  1.5000000E+00");
  EXPECT_EQ(console::edit_e(-0.125, 13, 5), " -1.25000E-01");
  EXPECT_EQ(console::edit_e(1234.5, 9, 1), "  1.2E+03");
  EXPECT_EQ(console::edit_e(-0.05, 9, 1), " -5.0E-02");
  EXPECT_EQ(console::edit_e(1234.5, 8, 1) + " ", " 1.2E+03 ");
}

TEST(Editing, ManyDigitsAndNarrowFields) {
  // Printed by gfortran 12 with 1PE80.61: more digits than any fixed buffer
  // of the editing holds, and the exact binary value of 0.1.
  EXPECT_EQ(console::edit_e(1.0, 80, 61),
            "             1.0000000000000000000000000000000000000000000000000000000000000E+00");
  EXPECT_EQ(console::edit_e(0.1, 80, 61),
            "             1.0000000000000000555111512312578270211815834045410156250000000E-01");
  // Fields too narrow for d digits are asterisks (1PE10.5 of 1, 1PE11.5 of -1),
  // also when d is far beyond the width.
  EXPECT_EQ(console::edit_e(1.0, 10, 5), "**********");
  EXPECT_EQ(console::edit_e(-1.0, 11, 5), "***********");
  EXPECT_EQ(console::edit_e(1.0, 10, 100000000), "**********");
}

TEST(Editing, IntegersRightAligned) {
  EXPECT_EQ(console::edit_i(512, 6), "   512");
  EXPECT_EQ(console::edit_i(-42, 12), "         -42");
  EXPECT_EQ(console::edit_i(1234567, 6), "******");
}

}  // namespace
