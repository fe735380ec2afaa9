// Shared main of the test programs that need no window: a QCoreApplication,
// then GoogleTest.

#include "support/support.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    vorlo::test::PrepareTestProcess();
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
