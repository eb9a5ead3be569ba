/*
 * Builds a back end, a system and a device in that order before each test, each resting on the one
 * before, and counts the live objects afterwards. Tests release what they created before TearDown,
 * or the count exceeds one.
 */
#pragma once
#include "platform/gfx/gfxNullBackend.h"
#include "platform/gfx/gfxSystem.h"

#include <gtest/gtest.h>

// A device on the null back end with a 64x48 back buffer; checks that nothing leaks.
class NullDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend = std::make_shared<plat::GfxNullBackend>(plat::GfxSettings{});
        system = std::make_unique<plat::GfxSystem>(backend);
        plat::GfxPresentParams pp;
        pp.backBufferWidth = 64;
        pp.backBufferHeight = 48;
        ASSERT_EQ(system->CreateDevice(pp, &device), plat::GfxResult::Ok);
    }
    void TearDown() override
    {
        // Only the back buffer the device owns may remain.
        device->SetTexture(0, nullptr);
        plat::GfxLiveCounts live = device->LiveCounts();
        EXPECT_EQ(live.Total(), 1u) << "objects leaked";
        device.reset();
    }

    // The caller owns the returned declaration and must release it, otherwise TearDown counts 2
    // live objects instead of 1.
    plat::GfxVertexDecl* MakeDecl()
    {
        static const plat::GfxVertexElement elements[] = {
            {0, 0, plat::GfxDeclType::Float3, 0, plat::GfxDeclUsage::Position, 0},
            {0, 12, plat::GfxDeclType::Color, 0, plat::GfxDeclUsage::Color, 0},
            plat::GfxDeclEnd,
        };
        plat::GfxVertexDecl* decl = nullptr;
        EXPECT_EQ(device->CreateVertexDeclaration(elements, &decl), plat::GfxResult::Ok);
        return decl;
    }

    // Members are destroyed in reverse order, so the system goes before this pointer to the back
    // end.
    std::shared_ptr<plat::GfxNullBackend> backend;
    std::unique_ptr<plat::GfxSystem> system;
    std::unique_ptr<plat::GfxDevice> device;
};
