#pragma once
// A fresh script state whose watchdog stops a call after its shortest limit, one second, so that
// calls that run for good end soon; the limit is put back afterwards.
#include "ScriptStateFixture.h"

class ShortWatchdogTest : public ScriptStateTest {
protected:
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        m_limit = dynamic_cast<KGE::LuaInt*>(KGE::LuaVar::Find("config.LuaWatchdogSeconds"));
        ASSERT_NE(m_limit, nullptr);
        m_usual = m_limit->GetValue();
        m_limit->SetValue(1);
    }
    void TearDown() override
    {
        if (m_limit)
            m_limit->SetValue(m_usual);
        ScriptStateTest::TearDown();
    }
    KGE::LuaInt* m_limit = nullptr;
    int32_t m_usual = 0;
};
