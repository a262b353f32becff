// The texture budget's accounting: charges take what fits, give back what they no longer hold, and
// move whole.
#include "Direct3DUtil/TextureBudget.h"

#include <gtest/gtest.h>
#include <utility>

using namespace Direct3DUtil;

TEST(TextureBudget, ChargesTakeWhatFitsWhatIsLeftAndGiveBackWhatTheyNoLongerHold) {
    CTextureBudget budget(100);
    CTextureCharge first(&budget);
    CTextureCharge second(&budget);
    EXPECT_TRUE(first.Take(60));
    EXPECT_FALSE(second.Take(41));
    EXPECT_EQ(second.GetBytes(), 0u);
    EXPECT_TRUE(second.Take(40));
    EXPECT_EQ(budget.GetLeft(), 0u);
    EXPECT_FALSE(second.Take(1));

    first.Keep(10);
    EXPECT_EQ(first.GetBytes(), 10u);
    EXPECT_EQ(budget.GetUsed(), 50u);
    EXPECT_EQ(budget.GetPeak(), 100u);
    first.Keep(20); // keeps no more than it holds
    EXPECT_EQ(first.GetBytes(), 10u);
    second.Join(first);
    EXPECT_EQ(second.GetBytes(), 50u);
    EXPECT_EQ(first.GetBytes(), 0u);
    budget.ResetPeak();
    EXPECT_EQ(budget.GetPeak(), 50u);

    // A lower limit keeps what is taken and refuses what comes after.
    budget.SetLimit(30);
    EXPECT_EQ(budget.GetLeft(), 0u);
    EXPECT_FALSE(first.Take(1));
    second.Release();
    EXPECT_EQ(budget.GetUsed(), 0u);
    EXPECT_TRUE(first.Take(30));
}

TEST(TextureBudget, AChargeMovesWholeAndGivesBackWhenItGoes) {
    CTextureBudget budget(100);
    {
        CTextureCharge charge(&budget);
        ASSERT_TRUE(charge.Take(70));
        CTextureCharge moved(std::move(charge));
        EXPECT_EQ(moved.GetBytes(), 70u);
        CTextureCharge assigned(&budget);
        ASSERT_TRUE(assigned.Take(30));
        assigned = std::move(moved); // gives back its own 30 first
        EXPECT_EQ(assigned.GetBytes(), 70u);
        EXPECT_EQ(budget.GetUsed(), 70u);
    }
    EXPECT_EQ(budget.GetUsed(), 0u);

    // Without a budget there is no limit, and nothing to give back.
    CTextureCharge unlimited;
    EXPECT_TRUE(unlimited.Take(UINT64_MAX / 2));
    unlimited.Release();
    EXPECT_EQ(unlimited.GetBytes(), 0u);
    EXPECT_EQ(CTextureBudget::Program().GetLimit(), CTextureBudget::ProgramLimit);
}
