/*
 * Starts the end-to-end tests, registering the server environment before they run.
 */
#include <gtest/gtest.h>

#include "support/test_server.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  addTestServerEnvironment();
  return RUN_ALL_TESTS();
}
