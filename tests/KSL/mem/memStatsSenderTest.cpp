/*
 * Checks that senders join a shared list when built and leave it when destroyed, ordered by
 * priority and then by construction. CollectStats joins their texts in that same order. The exact
 * lists expected here need a process with no other live sender.
 */
#include "KSL/mem/memStatsSender.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using KSL::StatsSender;

namespace {

class NamedSender : public StatsSender {
public:
    NamedSender(int priority, std::string name) : StatsSender(priority), m_name(std::move(name)) {}
    int GetStats(float, int, int detail, char* buffer, int size) override
    {
        if (detail < 1)
            return 0;
        // snprintf returns the length the whole text needs, which can exceed the buffer, so the
        // result goes through StatsTextLength together with the size.
        return KSL::StatsTextLength(snprintf(buffer, static_cast<size_t>(size), "%s\n", m_name.c_str()), size);
    }
    const char* GetName() override { return m_name.c_str(); }

private:
    std::string m_name;
};

std::vector<std::string> Names()
{
    std::vector<std::string> names;
    for (auto [priority, sender] : KSL::GetStatsSenders())
        names.push_back(std::to_string(priority) + ":" + sender->GetName());
    return names;
}

} // namespace

TEST(StatsSenders, ListedByPriorityThenConstruction)
{
    auto a = std::make_unique<NamedSender>(900, "a");
    auto b = std::make_unique<NamedSender>(100, "b");
    auto c = std::make_unique<NamedSender>(900, "c");
    auto d = std::make_unique<NamedSender>(0, "d");
    EXPECT_EQ(Names(), (std::vector<std::string>{"0:d", "100:b", "900:a", "900:c"}));
    EXPECT_EQ(KSL::CollectStats(1.0f, 0, 1), "d\nb\na\nc\n");
    EXPECT_EQ(KSL::CollectStats(1.0f, 0, 0), "");

    // Destroyed out of order, so removal from the middle is covered too.
    a.reset();
    EXPECT_EQ(Names(), (std::vector<std::string>{"0:d", "100:b", "900:c"}));
    c.reset();
    b.reset();
    d.reset();
    EXPECT_TRUE(Names().empty());
}
