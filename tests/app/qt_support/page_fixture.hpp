/*
 * Provides sample values and a base fixture for page widget tests. The samples are a fixed
 * session-not-found error and a client identity with a fresh random id. The fixture makes sure the
 * offscreen test application exists before each test and gives every test its own FakeAppModel.
 */
#pragma once

#include "qt_support/fake_app_model.hpp"
#include "qt_support/qt_test_support.hpp"

#include <gtest/gtest.h>

namespace corvane::testing {

inline StructuredError sampleError() {
    return StructuredError(ErrorCode::sessionNotFound, "The session was not found.", "terminal_send_command",
                           std::nullopt, false, "List sessions again and use a current session id.");
}

inline ClientIdentity sampleClient() {
    return ClientIdentity(UUID::random(), "MCP stdio client", std::nullopt, 42, 0, {}, {});
}

/// A widget test over the fake application model, on the offscreen test application.
class PagesTest : public ::testing::Test {
protected:
    void SetUp() override { corvane::testing::testApplication(); }

    BridgeStatus status() const { return model.status(); }

    FakeAppModel model;
};

} // namespace corvane::testing
