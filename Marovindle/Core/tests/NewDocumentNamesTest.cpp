#include "Marovindle/Core/NewDocumentNames.h"

#include "Platform/TextCodec.h"

#include <gtest/gtest.h>

namespace Application {
namespace {

TEST(NewDocumentNamesTest, EachNameCountsOnAndPassesOverTheNamesOfOpenDocuments) {
    CNewDocumentNames names;
    std::vector<CString> open;
    std::vector<std::string> given;
    const auto next = [&] {
        open.push_back(names.Next(open));
        given.push_back(Platform::Utf16ToUtf8(open.back()));
    };
    next();
    next();
    // A name that went with its document is not given again in the run.
    open.erase(open.begin());
    next();
    // Open documents named as the next ones would be, one of them modified.
    open.push_back(u"Marovindle4*");
    open.push_back(u"Marovindle5");
    next();
    EXPECT_EQ(given, (std::vector<std::string>{"Marovindle1", "Marovindle2", "Marovindle3", "Marovindle6"}));
}

} // namespace
} // namespace Application
