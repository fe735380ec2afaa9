// The serial port component's plain functions shared by every platform: the
// setting words.

#include "platform/comport.h"

#include <gtest/gtest.h>

namespace {

// The loops cast 0 up to the last enumerator, so the enums must run from 0 without gaps and the
// bound must stay the last member. A rate added after br256000 would not be tried until the bound
// moves too.
TEST(ComPortWords, EveryWordReadsBackToItsValueInAnyCase)
{
    for (int i = 0; i <= int(TBaudRate::br256000); ++i) {
        const auto value = static_cast<TBaudRate>(i);
        EXPECT_EQ(StrToBaudRate(BaudRateToStr(value)), value);
        EXPECT_EQ(StrToBaudRate(BaudRateToStr(value).toLower()), value);
    }
    for (int i = 0; i <= int(TDataBits::dbEight); ++i)
        EXPECT_EQ(StrToDataBits(DataBitsToStr(static_cast<TDataBits>(i))), static_cast<TDataBits>(i));
    for (int i = 0; i <= int(TStopBits::sbTwoStopBits); ++i)
        EXPECT_EQ(StrToStopBits(StopBitsToStr(static_cast<TStopBits>(i))), static_cast<TStopBits>(i));
    for (int i = 0; i <= int(TParityBits::prSpace); ++i) {
        const auto value = static_cast<TParityBits>(i);
        // Parity words mix cases, as "None" does, so the upper and the lower case form both differ
        // from the stored spelling.
        EXPECT_EQ(StrToParity(ParityToStr(value).toUpper()), value);
        EXPECT_EQ(StrToParity(ParityToStr(value).toLower()), value);
    }
    for (int i = 0; i <= int(TFlowControl::fcCustom); ++i) {
        const auto value = static_cast<TFlowControl>(i);
        EXPECT_EQ(StrToFlowControl(FlowControlToStr(value).toLower()), value);
    }
}

TEST(ComPortWords, WordsAreTheStoredOnes)
{
    QStringList baud;
    for (int i = 0; i <= int(TBaudRate::br256000); ++i)
        baud << BaudRateToStr(static_cast<TBaudRate>(i));
    // Joining in enum order pins the spelling and the place of the words together: Custom is value
    // 0, 115200 is value 13 and 256000 is value 15.
    EXPECT_EQ(baud.join(QLatin1Char(',')),
              QStringLiteral("Custom,110,300,600,1200,2400,4800,9600,14400,19200,38400,56000,57600,115200,128000,256000"));
    EXPECT_EQ(DataBitsToStr(TDataBits::dbFive), QStringLiteral("5"));
    EXPECT_EQ(DataBitsToStr(TDataBits::dbEight), QStringLiteral("8"));
    EXPECT_EQ(StopBitsToStr(TStopBits::sbOneStopBit), QStringLiteral("1"));
    EXPECT_EQ(StopBitsToStr(TStopBits::sbOne5StopBits), QStringLiteral("1.5"));
    EXPECT_EQ(StopBitsToStr(TStopBits::sbTwoStopBits), QStringLiteral("2"));
    EXPECT_EQ(ParityToStr(TParityBits::prNone), QStringLiteral("None"));
    EXPECT_EQ(ParityToStr(TParityBits::prSpace), QStringLiteral("Space"));
    EXPECT_EQ(FlowControlToStr(TFlowControl::fcHardware), QStringLiteral("Hardware"));
    EXPECT_EQ(FlowControlToStr(TFlowControl::fcCustom), QStringLiteral("Custom"));
}

TEST(ComPortWords, WordsOutsideTheListsReadAsNothing)
{
    // A number close to a listed rate is not rounded to it, and the leading blank in the next
    // check is not trimmed away.
    EXPECT_FALSE(StrToBaudRate(QStringLiteral("115201")));
    EXPECT_FALSE(StrToBaudRate(QStringLiteral(" 9600")));
    EXPECT_FALSE(StrToBaudRate(QString()));
    EXPECT_FALSE(StrToDataBits(QStringLiteral("9")));
    // The stored word has a point, "1.5"; a decimal comma as some locales write it is not
    // accepted.
    EXPECT_FALSE(StrToStopBits(QStringLiteral("1,5")));
    EXPECT_FALSE(StrToParity(QStringLiteral("Nonе"))); // Cyrillic e
    EXPECT_FALSE(StrToFlowControl(QStringLiteral("XonXoff")));
}

} // namespace
