#pragma once
// A render device on the null back end (no native window), torn down after each test.
#include "KR/dev/device/krRenderDevice.h"
#include "KR/support/KrVars.h"

#include <gtest/gtest.h>

#include <memory>

class NullRenderDevice : public ::testing::Test {
protected:
    static constexpr int kWidth = 1024, kHeight = 768;

    void SetUp() override
    {
        KR::g_bResourceFailure = false;
        device = std::make_unique<KR::RenderDevice>();
        ASSERT_TRUE(device->Init(kWidth, kHeight, 0, 0));
        ASSERT_NE(KR::s_pDevice, nullptr);
    }
    void TearDown() override
    {
        device.reset();
        KR::g_bResourceFailure = false;
    }

    std::unique_ptr<KR::RenderDevice> device;
    krtest::ScriptValues vars;
};
