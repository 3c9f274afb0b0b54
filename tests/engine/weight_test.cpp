#include <gtest/gtest.h>

#include "engine/fault.h"
#include "engine/weight.h"
#include "tests/support/texts.h"

TEST(Weight, ResultLinesToTheCharacter) {
    fault::Arm();
    const double area = weight::AreaSquareMetres(761036.5566560234);
    EXPECT_EQ(weight::AreaLine(area), support::WorkedExampleAreaLine);
    EXPECT_EQ(weight::WeightLine(weight::PieceWeight(7.85, area, 3)),
              support::WorkedExampleWeightLine);
    EXPECT_EQ(weight::AreaLine(weight::AreaSquareMetres(1000000)), "展开面积  1  平方米");
    EXPECT_EQ(weight::AreaSquareMetres(1), 1e-6);
}

TEST(Weight, OverflowIsAFault) {
    fault::Arm();
    EXPECT_THROW(weight::PieceWeight(1e308, 100, 1e6), fault::CalcError);
    fault::Arm();
    // Underflow is no fault.
    EXPECT_EQ(weight::PieceWeight(4.9e-324, 1e-6, 0.01), 0);
}
