// The fixture of the loader's tests: its globals put back and the test storage's counts started
// afresh around each test, a fresh temporary working directory while it runs, and afterwards
// every column given back and nothing released that the storage never handed out.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/fixture_directory.h"
#include "tests/support/loader_state.h"
#include "tests/support/test_storage.h"

class LoaderTest : public testing::Test {
   protected:
    void SetUp() override {
        resetLoaderState();
        testStorage::reset();
    }
    void TearDown() override {
        resetLoaderState();
        EXPECT_EQ(testStorage::outstanding(), 0);
        EXPECT_EQ(testStorage::foreignReleases(), 0);
    }

    FixtureDirectory directory_;
};
