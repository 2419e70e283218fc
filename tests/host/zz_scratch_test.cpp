/*
 * Powers on the firmware, starts the driver with default options and prints the status, screen
 * text and outstanding pool, checking nothing.
 */
#include <gtest/gtest.h>
#include "host/firmware.h"
namespace host { namespace {
TEST(Scratch, StartDriver) {
  PowerOn();
  EFI_STATUS s = StartDriver();
  printf("status %llx\n", (unsigned long long)s);
  printf("%s\n", ScreenText().c_str());
  printf("pool %llu blocks %llu bytes\n", (unsigned long long)OutstandingPool().Blocks, (unsigned long long)OutstandingPool().Bytes);
}
}}
