#pragma once
// A test against a running cadhost: a private bus of its own, and the build
// tree's cadhost started on it as the bus would start it (--automation:
// hidden) and serving before the test body runs. Header-only, so test_bus
// itself needs no GoogleTest.
#include <gtest/gtest.h>

#include "tests/support/private_bus.h"

namespace testbus {

class HostTest : public ::testing::Test {
protected:
    // A bus without the .service file still gets its host, started by hand.
    explicit HostTest(Services services = Services::Registered) : bus(services) {}

    // A fixture that adds to this checks HasFatalFailure() after calling it.
    void SetUp() override {
        ASSERT_TRUE(bus.Ok());
        hostPid = bus.StartHost();
        ASSERT_NE(hostPid, 0);
    }

    PrivateBus bus;
    qint64 hostPid = 0;
};

} // namespace testbus
