#include "platform/sys/sysLibrary.h"

#include <gtest/gtest.h>

#include <string>

using plat::FindLibraryFunction;
using plat::LoadSystemLibrary;

// A function of a loaded library is found and can be called; the library loads again as often as
// it is asked for.
TEST(SystemLibrary, FunctionsOfALoadedLibraryAreFoundAndCalled)
{
    std::string error;
    void* maths = LoadSystemLibrary("libm.so.6", error);
    ASSERT_NE(maths, nullptr) << error;
    double (*squareRoot)(double) = nullptr;
    FindLibraryFunction(maths, "sqrt", squareRoot, error);
    ASSERT_NE(squareRoot, nullptr) << error;
    EXPECT_EQ(squareRoot(6.25), 2.5);
    EXPECT_EQ(LoadSystemLibrary("libm.so.6", error), maths);
    EXPECT_EQ(error, "");
}

// What failed first is what the error says: a missing library, then nothing more for the functions
// looked for in it; a missing function of a loaded library by its name.
TEST(SystemLibrary, TheFirstFailureIsTheOneReported)
{
    std::string error;
    void* missing = LoadSystemLibrary("libnot-a-library.so.0", error);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(error.rfind("cannot load libnot-a-library.so.0: ", 0), 0u) << error;
    const std::string first = error;
    void (*function)() = reinterpret_cast<void (*)()>(1);
    FindLibraryFunction(missing, "anything", function, error);
    EXPECT_EQ(function, nullptr);
    FindLibraryFunction(LoadSystemLibrary("libm.so.6", error), "no_such_function", function, error);
    EXPECT_EQ(function, nullptr);
    EXPECT_EQ(error, first);

    std::string second;
    FindLibraryFunction(LoadSystemLibrary("libm.so.6", second), "no_such_function", function, second);
    EXPECT_EQ(second, "no function no_such_function in a loaded library");
}
