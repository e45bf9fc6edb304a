// A fresh machine with one printer for the spooler's tests: "Test Printer"
// (driver "Test Driver", port USB001, no forms).
#pragma once

#include <gtest/gtest.h>

#include "machine/testing.h"
#include "spool/spool_admin.h"

namespace vmk::spool::testing {

class TestPrinterMachine : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        NewPrinter def{"Test Printer", "Test Driver", "USB001"};
        def.builtinForms = false;
        ASSERT_TRUE(AddPrinter(def));
    }
};

} // namespace vmk::spool::testing
