/*
 * Drives the registry wrapper over a memory registry that the fixture installs afresh for each
 * test and takes away afterwards. SetAppValue plants values straight into that registry, and the
 * tests read them back through RegKey, GetLanguage and GetRegistryAppName. The application name is
 * set in SetUp and decides which key is read, so a test that plants a value after a first read
 * names the application again.
 */
#include "KSL/data/crRegistry.h"

#include "KSL/core/crThreadError.h"
#include "KSL/data/crRegistryStore.h"

#include <gtest/gtest.h>

using namespace KSL;

namespace {

const char kAppKey[] = "HKEY_LOCAL_MACHINE\\Software\\Corvanth Games\\TestApp";

class RegistryTest : public testing::Test {
protected:
    void SetUp() override
    {
        KSL::SetRegistry(plat::CreateMemoryRegistry());
        SetAppName("TestApp");
    }
    void TearDown() override { KSL::SetRegistry(nullptr); }

    void SetAppValue(const char* name, const char* data)
    {
        KSL::GetRegistry().CreateKey(kAppKey);
        KSL::GetRegistry().SetValue(kAppKey, name, data);
    }
};

} // namespace

TEST_F(RegistryTest, KeysAreCreatedOnOpenAndValuesReadByExactName)
{
    const RegKey root(kLocalMachine);
    RegKey key;
    EXPECT_EQ(key.Open(root, "Software\\Corvanth Games\\TestApp", RegKey::kRead | RegKey::kWrite), nullptr);
    EXPECT_TRUE(KSL::GetRegistry().KeyExists(kAppKey));
    key.SetString("Version", "2.01");
    key.SetString("", "default value");
    EXPECT_EQ(key.GetString("Version"), "2.01");
    // Value names are matched with regard to case, and a value that is not found reads as an empty
    // string.
    EXPECT_EQ(key.GetString("version"), "");
    EXPECT_EQ(key.GetString(""), "default value");

    RegKey readOnly;
    ASSERT_EQ(readOnly.Open(root, "Software\\Corvanth Games\\TestApp", RegKey::kRead), nullptr);
    // The write through a key opened without kWrite leaves the stored "2.01" as it was.
    readOnly.SetString("Version", "9.99");
    EXPECT_EQ(readOnly.GetString("Version"), "2.01");
    key.Close();
    EXPECT_EQ(key.GetString("Version"), "");
}

TEST_F(RegistryTest, ValuesBeyondTheBuffersEndTheEnumeration)
{
    SetAppValue("First", "1");
    // The lookup walks the values in turn and stops at one of 1024 characters, so the short
    // "After", planted behind it, is lost too. The planting order matters here.
    SetAppValue("Long", std::string(1024, 'x').c_str());
    SetAppValue("After", "2");
    const RegKey root(kLocalMachine);
    RegKey key;
    ASSERT_EQ(key.Open(root, "Software\\Corvanth Games\\TestApp", RegKey::kRead), nullptr);
    EXPECT_EQ(key.GetString("First"), "1");
    EXPECT_EQ(key.GetString("Long"), "");
    EXPECT_EQ(key.GetString("After"), "");
}

TEST_F(RegistryTest, AKeyThatCannotBeCreatedIsAnError)
{
    // The argument makes this registry refuse to create keys, so even an opening for reading
    // fails.
    KSL::SetRegistry(plat::CreateMemoryRegistry(true));
    const RegKey root(kLocalMachine);
    RegKey key;
    EXPECT_STREQ(key.Open(root, "Software", RegKey::kRead), "Registry Key Error");
    EXPECT_STREQ(Debug::FindThreadMessageBuffer(), "Registry Key Error -> Erorr creating key Software");
    EXPECT_EQ(GetLanguage(), "English");
    // With no key to read, the name given to SetAppName is returned even for true; with a readable
    // key that lacks the value, true gives an empty string.
    EXPECT_EQ(GetRegistryAppName(true), "TestApp");
}

TEST_F(RegistryTest, LanguageInItsTwoSpellings)
{
    EXPECT_EQ(GetLanguage(), "English");
    SetAppValue("LANGUAGE", "Deutsch");
    // Naming the application drops the cached language, so the next call reads the registry again
    // and still does not accept the upper-case name.
    SetAppName("TestApp");
    EXPECT_EQ(GetLanguage(), "English");

    KSL::SetRegistry(plat::CreateMemoryRegistry());
    SetAppValue("language", "Deutsch");
    EXPECT_EQ(GetLanguage(), "English"); // cached until the application is named again
    SetAppName("TestApp");
    EXPECT_EQ(GetLanguage(), "Deutsch");
}

TEST_F(RegistryTest, RegisteredApplicationName)
{
    EXPECT_EQ(GetRegistryAppName(true), "");
    EXPECT_EQ(GetRegistryAppName(false), "TestApp");
    SetAppValue("AppName", "Registered");
    SetAppName("TestApp");
    EXPECT_EQ(GetRegistryAppName(true), "Registered");
    EXPECT_EQ(GetAppName(), "TestApp");
}
